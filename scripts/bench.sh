#!/usr/bin/env bash
# Times automatic runs of the real program against the plain loop of the same VISA calls
# (bench/run_benchmark.py): builds an optimised program in build-bench (or $BENCH_BUILD_DIR),
# then prints a table of medians. Takes about ten minutes on an idle machine; keep it idle.
# Extra arguments go to run_benchmark.py (--repeat N, --json FILE).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh test
build="${BENCH_BUILD_DIR:-build-bench}"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DCORVLOAD_SANITIZE=OFF \
      -DCORVLOAD_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target corvload instant_visa reference_loop
exec /usr/bin/python3 bench/run_benchmark.py --program "$build/corvload" \
     --visa-library "$build/libinstant_visa.so" --reference "$build/reference_loop" "$@"
