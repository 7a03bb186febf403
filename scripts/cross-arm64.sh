#!/usr/bin/env bash
# Builds the arm64 Debian package (64-bit Raspberry Pi OS, Debian arm64) with Debian's cross
# toolchain and multiarch packages. The font converter, the icon and the man pages come from a
# native build (build-native), since cross-built programs cannot run here.
#
# Usage: cross-arm64.sh [--chroot DIR | --here]
#   --chroot DIR  (default DIR: build-arm64-root) build inside a Debian bookworm root made with
#                 debootstrap in DIR, leaving this machine's packages alone; needs root.
#   --here        install the arm64 packages on this machine (a dedicated build box or container).
# Output: build-arm64/orbbench_<version>_arm64.deb
set -euo pipefail
cd "$(dirname "$0")/.."
src=$(pwd)
mode=chroot
root=$src/build-arm64-root
case "${1:-}" in
--here) mode=here ;;
--chroot) root=$(realpath -m "${2:?--chroot needs a folder}") ;;
"") ;;
*) echo "usage: $0 [--chroot DIR | --here]" >&2; exit 2 ;;
esac

ARM_PKGS=(libsdl2-dev:arm64 libsqlite3-dev:arm64 libsqlitecpp-dev:arm64 libftdi1-dev:arm64
  libgpiod-dev:arm64 libfftw3-dev:arm64 libmosquitto-dev:arm64 zlib1g-dev:arm64)
TOOL_PKGS=(crossbuild-essential-arm64 cmake ninja-build pkg-config nlohmann-json3-dev
  xfonts-shinonome xfonts-mplus xfonts-base fakeroot dpkg-dev file lintian ca-certificates)

native() {
  # Only what the cross build borrows: converter, icon writer, and the four programs for --help.
  cmake -S "$src" -B "$src/build-native" -G Ninja -DCMAKE_BUILD_TYPE=Release -DORB_TESTS=OFF \
    -DORB_BENCH=OFF -DCMAKE_INSTALL_PREFIX=/usr >/dev/null
  cmake --build "$src/build-native" -j "$(nproc)" --target fontconv orb_install_files
}

cross() {
  export DEBIAN_FRONTEND=noninteractive
  dpkg --add-architecture arm64
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${TOOL_PKGS[@]}" "${ARM_PKGS[@]}"
  cmake -S "$src" -B "$src/build-arm64" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$src/cmake/aarch64-linux-gnu.cmake" -DORB_TESTS=OFF -DORB_BENCH=OFF \
    -DORB_HOST_TOOLS="$src/build-native" -DCMAKE_INSTALL_PREFIX=/usr >/dev/null
  cmake --build "$src/build-arm64" -j "$(nproc)" --target orb_install_files
  (cd "$src/build-arm64" && fakeroot cpack -G DEB >/dev/null)
  deb=$(ls -t "$src"/build-arm64/orbbench_*_arm64.deb | head -1)
  file "$src"/build-arm64/orbbench "$src"/build-arm64/tools/*/orbbench-*
  echo "$deb: $(du -k "$deb" | cut -f1) kB"
  lintian --fail-on error "$deb"
}

if [ "${ORB_CROSS_INSIDE:-}" = 1 ]; then
  cross
  exit 0
fi

native
if [ $mode = here ]; then
  [ "$(id -u)" -eq 0 ] || { echo "--here installs packages: run as root" >&2; exit 1; }
  cross
  exit 0
fi

[ "$(id -u)" -eq 0 ] || { echo "making a chroot needs root (or use --here)" >&2; exit 1; }
if [ ! -x "$root/usr/bin/apt-get" ]; then
  command -v debootstrap >/dev/null || apt-get install -y -q debootstrap
  debootstrap --variant=minbase bookworm "$root" http://deb.debian.org/debian
fi
# The tree appears at the same path inside, so the native folder's absolute paths still hold.
mkdir -p "$root$src" "$root/proc"
cleanup() {
  umount "$root$src" 2>/dev/null || true
  umount "$root/proc" 2>/dev/null || true
}
trap cleanup EXIT
mount --bind "$src" "$root$src"
mount -t proc proc "$root/proc"
cp /etc/resolv.conf "$root/etc/resolv.conf"
chroot "$root" env ORB_CROSS_INSIDE=1 PATH=/usr/sbin:/usr/bin:/sbin:/bin bash "$src/scripts/cross-arm64.sh"
