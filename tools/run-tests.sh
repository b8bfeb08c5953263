#!/usr/bin/env bash
# Builds everything with warnings as errors and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/install-deps.sh
build=${TAVIK_TEST_BUILD_DIR:-build-test}
cmake -S . -B "$build" -G Ninja -DTAVIK_WERROR=ON "$@" >/dev/null
cmake --build "$build"
ctest --test-dir "$build" --output-on-failure --timeout 300 -j "$(nproc)"
