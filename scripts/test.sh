#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite twice: a normal build
# with g++, and a build with AddressSanitizer and UndefinedBehaviorSanitizer with clang,
# which also runs every fuzz target for a short, bounded time. GUI tests run under Xvfb,
# started here when no display is set.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

JOBS=${TAVO_JOBS:-$(nproc)}

run_ctest() {
  local dir=$1
  shift
  if [ -z "${DISPLAY:-}" ]; then
    xvfb-run -a -s "-screen 0 1280x1024x24" ctest --test-dir "$dir" --output-on-failure -j"$JOBS" "$@"
  else
    ctest --test-dir "$dir" --output-on-failure -j"$JOBS" "$@"
  fi
}

echo "== normal build (g++)"
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/release -j"$JOBS"
run_ctest build/release

echo "== sanitizer build (clang, AddressSanitizer + UndefinedBehaviorSanitizer)"
CC=clang CXX=clang++ cmake -S . -B build/sanitize -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTAVO_SANITIZE=ON -DTAVO_FUZZ=ON -DTAVO_BENCH=OFF >/dev/null
cmake --build build/sanitize -j"$JOBS"
export ASAN_OPTIONS="detect_leaks=1:allocator_may_return_null=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
run_ctest build/sanitize
echo "== all tests passed"
