#!/usr/bin/env bash
# Builds the shim and its benchmark (Release, static) and runs the benchmark:
#   tools/bench.sh [rounds]   (default 2000; about 25 seconds per 1000 rounds here)
# Where musl-tools is installed, the shim linked against musl is measured in
# the same rounds, beside the default glibc build.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build build-bench --target tavik_bench
other=()
if [[ -f /usr/lib/x86_64-linux-musl/libc.a ]]; then
  cmake -S . -B build-bench-musl -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DTAVIK_MUSL=ON >/dev/null
  cmake --build build-bench-musl --target tavik-clang-shim
  other=("$PWD/build-bench-musl/tavik-cli/tavik-clang-shim" musl)
fi
echo "machine: $(nproc) cores, $(uname -sr), $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'); $(date -u +%F)"
build-bench/tavik-cli/bench/tavik_bench "${1:-2000}" "${other[@]}"
