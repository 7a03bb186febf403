#!/usr/bin/env bash
# Installs what is missing, builds and starts the bench. With no serial device found it first
# starts the module simulator on a pseudo-terminal and attaches the bench to it:
#   ORBBENCH_SIM=1  always start the simulator;  ORBBENCH_SIM=0  never.
# Extra arguments go to orbbench; a "-d DEVICE" of your own means a real module is there.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target orbbench orbbench-modsim

args=("$@")
have_hw=0
for d in /dev/serial0 /dev/serial1 /dev/ttyUSB* /dev/ttyACM*; do [ -e "$d" ] && have_hw=1; done
for a in "${args[@]}"; do [ "$a" = -d ] && have_hw=1; done
if [ "${ORBBENCH_SIM:-}" = 1 ] || { [ "$have_hw" = 0 ] && [ "${ORBBENCH_SIM:-}" != 0 ]; }; then
  ptyfile=$(mktemp)
  build/tools/modsim/orbbench-modsim --print-pty > "$ptyfile" &
  sim=$!
  trap 'kill $sim 2>/dev/null || true; rm -f "$ptyfile"' EXIT
  for _ in $(seq 50); do [ -s "$ptyfile" ] && break; sleep 0.1; done
  pty=$(head -n1 "$ptyfile")
  if [ -z "$pty" ]; then
    echo "The module simulator did not start." >&2
    exit 1
  fi
  echo "Simulated module on $pty"
  args=(-d "$pty" "${args[@]}")
fi
build/orbbench "${args[@]}"
