#!/usr/bin/env bash
# Builds the Debian package from one tree (default: build) and checks it with lintian.
# Usage: package.sh [dir]   -> <dir>/orbbench_<version>_<arch>.deb
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORB_WERROR=ON -DCMAKE_INSTALL_PREFIX=/usr >/dev/null
cmake --build "$dir" -j "$(nproc)" --target orb_install_files
(cd "$dir" && fakeroot cpack -G DEB >/dev/null)
deb=$(ls -t "$dir"/orbbench_*.deb | head -1)
echo "$deb: $(du -k "$deb" | cut -f1) kB"
lintian --fail-on error "$deb"
