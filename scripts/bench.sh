#!/usr/bin/env bash
# Times automatic runs of the real program against the plain loop of the same VISA calls, and
# over loopback VXI-11 to corvload-sim against pyvisa-py (bench/run_benchmark.py): builds an
# optimised program in build-bench (or $BENCH_BUILD_DIR), then prints tables of medians. Takes
# about twenty minutes on an idle machine; keep it idle.
# Extra arguments go to run_benchmark.py (--repeat N, --json FILE, --only PART).
# scripts/bench.sh --pause-zero [--before] runs only the rows at pause 0 (bench/pause_zero.py):
# the window and corvload-run against pyvisa-py and bare libtirpc calls; a few minutes.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh test
build="${BENCH_BUILD_DIR:-build-bench}"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DCORVLOAD_SANITIZE=OFF \
      -DCORVLOAD_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target corvload corvload-run corvload-sim instant_visa \
      reference_loop rpc_floor

# pyvisa-py finds the gateway only through the port mapper; started here when none runs.
rpcbind_pid=
if ! rpcinfo -p 127.0.0.1 >/dev/null 2>&1; then
  sudo=()
  [[ $(id -u) -eq 0 ]] || sudo=(sudo)
  "${sudo[@]}" rpcbind -w
  rpcbind_pid=$(pidof rpcbind || true)
fi
stop_rpcbind() { if [[ -n "$rpcbind_pid" ]]; then kill $rpcbind_pid 2>/dev/null || true; fi; }
trap stop_rpcbind EXIT

if [[ "${1:-}" == "--pause-zero" ]]; then
  shift
  /usr/bin/python3 bench/pause_zero.py --program "$build/corvload" \
    --headless "$build/corvload-run" --sim "$build/corvload-sim" --rpc-floor "$build/rpc_floor" "$@"
  exit
fi

/usr/bin/python3 bench/run_benchmark.py --program "$build/corvload" \
  --visa-library "$build/libinstant_visa.so" --reference "$build/reference_loop" \
  --sim "$build/corvload-sim" --rpc-floor "$build/rpc_floor" "$@"
