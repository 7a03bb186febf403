#!/usr/bin/env bash
# Installs what is missing, checks formatting and layering, builds, and runs every test:
#   0. clang build with ThreadSanitizer: the tests of the code shared between threads (queues,
#      application pass, serial port, the recorder's port reader, the build output reader);
#   1. g++ release build: unit and integration tests (integration ones start their own Xvfb);
#   2. clang build with AddressSanitizer + UndefinedBehaviorSanitizer: unit tests, then every
#      libFuzzer target for a few seconds.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh

echo "== formatting and layering"
git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run -Werror
scripts/check_layers.sh

jobs=$(nproc)
echo "== clang ThreadSanitizer build"
CC=clang CXX=clang++ cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DORB_TSAN=ON \
  -DORB_BENCH=OFF -DORB_APP=OFF >/dev/null
cmake --build build-tsan -j "$jobs" --target test_util test_core test_serial test_record test_firmware
export TSAN_OPTIONS=halt_on_error=1
for t in test_util test_core test_serial test_record test_firmware; do
  build-tsan/tests/$t --gtest_brief=1
done
echo "== g++ build"
scripts/build.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORB_WERROR=ON
ctest --test-dir build --output-on-failure -j "$jobs" -LE integration
ctest --test-dir build --output-on-failure -L integration

echo "== clang ASan/UBSan build"
CC=clang CXX=clang++ scripts/build.sh build-asan -DCMAKE_BUILD_TYPE=Debug -DORB_SANITIZE=ON \
  -DORB_FUZZ=ON -DORB_BENCH=OFF -DORB_APP=OFF -DORB_WERROR=ON
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir build-asan --output-on-failure -j "$jobs" -L 'unit|fuzz'

echo "All tests passed."
