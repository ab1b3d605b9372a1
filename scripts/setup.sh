#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing Tarn need.
# Does nothing when they are all present.
set -euo pipefail
packages=(
  cmake ninja-build g++ clang libclang-rt-14-dev ccache pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev libfontconfig-dev
  libcurl4-openssl-dev libsmbclient-dev samba libssl-dev nettle-dev libcpp-httplib-dev zlib1g-dev libzstd-dev
  libgtest-dev libgmock-dev googletest
  xvfb xauth x11-utils libx11-dev imagemagick xdotool trayer openssl
  python3 file dpkg-dev lintian desktop-file-utils appstream
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "Installing: ${missing[*]}"
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
