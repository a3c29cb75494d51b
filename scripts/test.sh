#!/usr/bin/env bash
# Sets up, builds and runs every test through ctest; then the Windows stage (scripts/test-windows.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
BUILD=${BUILD_DIR:-build}
cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo ${CMAKE_ARGS:-}
cmake --build "$BUILD" -j"$(nproc)"
(cd "$BUILD" && ctest --output-on-failure -j"$(nproc)" ${CTEST_ARGS:-})
BUILD_DIR=$BUILD bash scripts/test-windows.sh
