#!/usr/bin/env bash
# Installs what is missing, builds and starts the bench. With no serial hardware found (or
# with ORBBENCH_SIM=1) it first starts the module simulator on a pseudo-terminal and attaches
# the bench to it. Extra arguments go to orbbench.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
scripts/build.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

args=("$@")
have_hw=0
for d in /dev/serial0 /dev/serial1 /dev/ttyUSB*; do [ -e "$d" ] && have_hw=1; done
if [ "${ORBBENCH_SIM:-}" = 1 ] || { [ "$have_hw" = 0 ] && [ "${ORBBENCH_SIM:-}" != 0 ]; }; then
  if [ -x build/tools/modsim/orbbench-modsim ]; then
    ptyfile=$(mktemp)
    build/tools/modsim/orbbench-modsim --print-pty > "$ptyfile" &
    sim=$!
    trap 'kill $sim 2>/dev/null || true; rm -f "$ptyfile"' EXIT
    for _ in $(seq 50); do [ -s "$ptyfile" ] && break; sleep 0.1; done
    pty=$(head -n1 "$ptyfile")
    echo "Simulated module on $pty"
    args=(-d "$pty" "${args[@]}")
  fi
fi
build/orbbench "${args[@]}"
