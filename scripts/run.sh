#!/usr/bin/env bash
# Builds Corvload and starts it, on the built-in simulated instrument unless
# CORVLOAD_VISA_LIBRARY names another VISA.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh build
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVLOAD_TESTS=OFF >/dev/null
cmake --build build --target corvload -j "$(nproc)"
export CORVLOAD_VISA_LIBRARY="${CORVLOAD_VISA_LIBRARY-@sim}"
exec build/corvload
