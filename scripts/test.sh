#!/usr/bin/env bash
# Builds Corvload with AddressSanitizer and UndefinedBehaviorSanitizer and runs every test:
# the unit and widget tests, the end-to-end suite on the real program, the format check, and
# each fuzz target for 20 s (built with clang in build-fuzz/; any finding fails the run).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh test
sudo=()
[[ $(id -u) -eq 0 ]] || sudo=(sudo)

echo "== format"
mapfile -t sources < <(git ls-files '*.cpp' '*.h' 2>/dev/null || find . -name '*.cpp' -o -name '*.h')
clang-format --dry-run --Werror "${sources[@]}"

echo "== build (sanitizers)"
cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DCORVLOAD_SANITIZE=ON \
      -DCORVLOAD_PRECOMPILE_HEADERS=ON >/dev/null
cmake --build build-sanitize -j "$(nproc)"

echo "== tests"
# VXI-11 clients (pyvisa-py, lxi-tools) find corvload-sim through the port mapper on port 111.
# Started here when none runs, and stopped again at the end.
rpcbind_pid=
if command -v rpcbind >/dev/null && ! rpcinfo -p 127.0.0.1 >/dev/null 2>&1; then
  rpcbind -w 2>/dev/null || "${sudo[@]}" rpcbind -w
  rpcbind_pid=$(pidof rpcbind || true)
fi
stop_rpcbind() { if [[ -n "$rpcbind_pid" ]]; then kill $rpcbind_pid 2>/dev/null || true; fi; }
trap stop_rpcbind EXIT
ctest --test-dir build-sanitize --output-on-failure -j "$(nproc)"

echo "== fuzz"
scripts/fuzz.sh 20
