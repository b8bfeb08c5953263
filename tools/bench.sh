#!/usr/bin/env bash
# Builds the shim and its benchmark (Release, static) and runs the benchmark:
# tools/bench.sh [rounds]   (default 2000; about 20 seconds per 1000 rounds here)
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build build-bench --target tavik_bench
echo "machine: $(nproc) cores, $(uname -sr), $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'); $(date -u +%F)"
build-bench/tavik-cli/bench/tavik_bench "${1:-2000}"
