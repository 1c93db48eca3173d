#!/usr/bin/env bash
# Runs the fuzz targets for as long as one likes:
#   bash scripts/fuzz.sh [SECONDS_PER_TARGET] [TARGET...]
# (default 600 seconds, every target). Builds the clang sanitizer build with the targets
# if needed, runs up to one target per core at a time, keeps each target's corpus in
# build/fuzz/corpus/<target> between runs, writes crashes to build/fuzz/artifacts/, and
# prints each target's executions and whether it found anything.
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS_PER_TARGET=${1:-600}
shift || true
bash scripts/install-deps.sh
CC=clang CXX=clang++ cmake -S . -B build/sanitize -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTAVO_SANITIZE=ON -DTAVO_FUZZ=ON -DTAVO_BENCH=OFF >/dev/null
cmake --build build/sanitize -j"$(nproc)"
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for t in build/sanitize/bin/fuzz_*; do targets+=("$(basename "$t")"); done
fi
mkdir -p build/fuzz/artifacts build/fuzz/logs
export ASAN_OPTIONS="detect_leaks=1:allocator_may_return_null=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
run_one() {
  local t=$1 short=${1#fuzz_}
  mkdir -p "build/fuzz/corpus/$t"
  build/sanitize/bin/"$t" -max_total_time="$SECONDS_PER_TARGET" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="build/fuzz/artifacts/$t-" \
    "build/fuzz/corpus/$t" "tests/fuzz/seeds/$short" >"build/fuzz/logs/$t.log" 2>&1 && rc=0 || rc=$?
  local execs
  execs=$(grep -m1 'stat::number_of_executed_units' "build/fuzz/logs/$t.log" | awk '{print $2}')
  printf '%-12s %12s executions  %s\n' "$t" "${execs:-?}" "$([ "$rc" = 0 ] && echo ok || echo "FOUND A PROBLEM (build/fuzz/logs/$t.log)")"
}
export -f run_one
export SECONDS_PER_TARGET
printf '%s\n' "${targets[@]}" | xargs -P "$(nproc)" -I{} bash -c 'run_one {}'
