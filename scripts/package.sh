#!/usr/bin/env bash
# Builds the Debian package of Tarn as a release: an optimised build with
# Debian's hardening flags (dpkg-buildflags) in build-package/, then cpack, the
# package's contents and lintian. Prints the path of the .deb at the end.
#
#   sudo apt install ./build-package/tarn_<version>_amd64.deb
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
scripts/setup.sh
export CCACHE_BASEDIR=$root CCACHE_NOHASHDIR=true
dir=build-package
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)" \
  -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS) -Wl,-z,now" >/dev/null
# Only what the package holds; the tests are not built here.
cmake --build "$dir" -j"${TARN_JOBS:-2}" --target tarn_installables
(cd "$dir" && cpack -G DEB >/dev/null)
deb=$(ls "$root/$dir"/tarn_*.deb)
dpkg-deb --info "$deb"
dpkg-deb --contents "$deb"
echo "== lintian"
lintian --pedantic "$deb" 2>&1 | grep -v "running with root privileges" || true
echo "Package: $deb"
