#!/usr/bin/env bash
# Builds the Debian package of this build tree into a temporary folder, lists
# it, checks its contents and dependencies, and runs lintian on it where it is
# installed. Usage: check-deb.sh CPACK CPackConfig.cmake
set -euo pipefail
cpack=$1 config=$2
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
"$cpack" --config "$config" -G DEB -B "$out" >"$out/cpack.log" 2>&1 || { cat "$out/cpack.log"; exit 1; }
deb=$(ls "$out"/tarn_*.deb)
echo "== $(basename "$deb")"
dpkg-deb --info "$deb"
echo "== contents"
dpkg-deb --contents "$deb" | tee "$out/contents"
fail=0
expect() { # mode path [link target]
  if ! awk -v m="$1" -v p="./$2" -v t="${3:-}" '
      $1 == m && $6 == p && (t == "" || $8 == t) { found = 1 } END { exit !found }' "$out/contents"; then
    echo "MISSING: $1 $2 ${3:-}"; fail=1
  fi
}
expect lrwxrwxrwx usr/bin/tarn ../lib/tarn/tarn
expect -rwxr-xr-x usr/lib/tarn/tarn
expect -rwxr-xr-x usr/lib/tarn/TarnIEMenuExt
expect -rw-r--r-- usr/lib/tarn/Config/main.ini
expect -rw-r--r-- usr/lib/tarn/Lang/0x0407.dll
expect lrwxrwxrwx usr/lib/tarn/Help ../../share/tarn/Help
for page in TarnOnlineHelp CreateURLDownload BTConfigHelp BTTask-setting; do
  for lang in ENG DEU; do
    expect -rw-r--r-- "usr/share/tarn/Help/${page}_${lang}.mht"
    expect -rw-r--r-- "usr/share/tarn/Help/${page}_${lang}.html"
  done
done
expect -rw-r--r-- usr/share/applications/tarn.desktop
expect -rw-r--r-- usr/share/icons/hicolor/scalable/apps/tarn.svg
expect -rw-r--r-- usr/share/icons/hicolor/48x48/apps/tarn.png
expect -rw-r--r-- usr/share/man/man1/tarn.1.gz
expect -rw-r--r-- usr/share/doc/tarn/copyright
expect -rw-r--r-- usr/share/doc/tarn/changelog.gz
grep -q ' ./usr/share/metainfo/.*\.metainfo\.xml$' "$out/contents" || { echo "MISSING: metainfo"; fail=1; }
# The programs are stripped, and the desktop entry names the companion where the package puts it.
dpkg-deb -x "$deb" "$out/root"
for program in tarn TarnIEMenuExt; do
  if file "$out/root/usr/lib/tarn/$program" | grep -q 'not stripped'; then echo "NOT STRIPPED: $program"; fail=1; fi
done
grep -qx 'Exec="/usr/lib/tarn/TarnIEMenuExt" add-link' "$out/root/usr/share/applications/tarn.desktop" \
  || { echo "WRONG: the add-link action's Exec line"; fail=1; }
depends=$(dpkg-deb --field "$deb" Depends)
for package in libqt6core6 libqt6gui6 libqt6widgets6 libqt6network6 libqt6svg6 libcurl4 libsmbclient libnettle8 qt6-qpa-plugins; do
  case ", $depends," in *", $package "* | *", $package,"*) ;; *) echo "MISSING DEPENDENCY: $package"; fail=1 ;; esac
done
if command -v lintian >/dev/null; then
  echo "== lintian"
  # Errors and warnings fail; pedantic and informational tags are shown.
  lintian --pedantic "$deb" 2>&1 | grep -v "running with root privileges" | tee "$out/lintian" || true
  if grep -E '^(E|W): ' "$out/lintian"; then fail=1; fi
else
  echo "lintian is not installed (scripts/setup.sh installs it): not run"
fi
[ $fail -eq 0 ] && echo "Package checks passed."
exit $fail
