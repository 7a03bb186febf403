#!/usr/bin/env bash
# Installs the Debian packages the bench needs to build, run and test (only what is missing).
set -euo pipefail

PKGS=(
  build-essential cmake ninja-build pkg-config git ccache
  clang libclang-rt-14-dev llvm clang-format
  libsdl2-dev libsqlite3-dev sqlite3 libsqlitecpp-dev libftdi1-dev libgpiod-dev libfftw3-dev
  xfonts-shinonome xfonts-mplus xfonts-base
  libgtest-dev libgmock-dev libbenchmark-dev libvterm-dev zlib1g-dev python3
  xvfb xauth xdotool xclip x11-apps x11-xkb-utils imagemagick procps libx11-dev libxtst-dev xterm
  nlohmann-json3-dev libmosquitto-dev mosquitto mosquitto-clients
  help2man lintian dpkg-dev fakeroot file
)

missing=()
for p in "${PKGS[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
echo "Installing: ${missing[*]}"
$SUDO apt-get update -q
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
