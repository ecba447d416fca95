#!/usr/bin/env bash
# Builds Corvload with AddressSanitizer and UndefinedBehaviorSanitizer and runs every test:
# the unit and widget tests, the end-to-end suite on the real program, and the format check.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh test

echo "== format"
mapfile -t sources < <(git ls-files '*.cpp' '*.h' 2>/dev/null || find . -name '*.cpp' -o -name '*.h')
clang-format --dry-run --Werror "${sources[@]}"

echo "== build (sanitizers)"
cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DCORVLOAD_SANITIZE=ON >/dev/null
cmake --build build-sanitize -j "$(nproc)"

echo "== tests"
ctest --test-dir build-sanitize --output-on-failure -j "$(nproc)"
