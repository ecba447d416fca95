#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (build-fuzz/) and runs each on its seeds in
# fuzz/corpus/TARGET for a while, one after the other.
#   scripts/fuzz.sh [SECONDS] [TARGET...]   SECONDS per target (default 300), every target
#                                           when none is named
# The inputs a run finds are kept in build-fuzz/corpus/TARGET for the next run. A crash, a leak,
# undefined behaviour, an input that takes over 10 s or allocates over 512 MiB at once, or a
# failed property stops that target with its input in build-fuzz/findings/TARGET/, and the script
# then fails. Each target's executions and result are listed at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-300}
shift || true

echo "== build (fuzz targets, clang)"
cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=clang \
      -DCMAKE_CXX_COMPILER=clang++ -DCORVLOAD_FUZZ=ON -DCORVLOAD_TESTS=OFF \
      -DCORVLOAD_PRECOMPILE_HEADERS=ON >/dev/null
cmake --build build-fuzz -j "$(nproc)" --target corvload_fuzzers

targets=("$@")
[[ ${#targets[@]} -gt 0 ]] || mapfile -t targets < build-fuzz/fuzz-targets.txt

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export QT_QPA_PLATFORM=offscreen
summary=()
failed=0
for target in "${targets[@]}"; do
  echo "== fuzz $target (${seconds} s)"
  corpus=build-fuzz/corpus/$target
  findings=build-fuzz/findings/$target
  log=build-fuzz/fuzz-$target.log
  mkdir -p "$corpus" "$findings"
  result=ok
  if ! "build-fuzz/fuzz/${target}_fuzz" -max_total_time="$seconds" -timeout=10 \
         -rss_limit_mb=2048 -malloc_limit_mb=512 -print_final_stats=1 \
         -artifact_prefix="$findings/" "$corpus" "fuzz/corpus/$target" >"$log" 2>&1; then
    result="FINDING (see $log and $findings/)"
    failed=1
    tail -n 40 "$log"
  fi
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  summary+=("$(printf '%-18s %12s executions  %s' "$target" "${execs:-?}" "$result")")
done
echo "== fuzz summary"
printf '%s\n' "${summary[@]}"
exit "$failed"
