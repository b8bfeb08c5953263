#!/usr/bin/env bash
# Builds the shim and its benchmark (Release, static) and runs the benchmark:
#   tools/bench.sh [rounds [scaling-rounds]]   (defaults 2000 and 200)
# 1. the default build (musl) against the direct start, the glibc and musl
#    floors and an sh wrapper, with the glibc build of the shim beside it;
# 2. an account of one start of each: faults by region, system calls by
#    kind, instructions (tavik-cli/bench/start_account.py);
# 3. the cost against PATH length, argument count and environment size.
# About 25 seconds per 1000 rounds here, and a minute for the rest.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh
configure() { cmake -S . -B "$1" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF "${@:2}" >/dev/null; }
configure build-bench -DTAVIK_MUSL=ON
cmake --build build-bench --target tavik_bench
configure build-bench-glibc -DTAVIK_MUSL=OFF
cmake --build build-bench-glibc --target tavik-clang-shim
bench=build-bench/tavik-cli/bench
glibc_shim=$PWD/build-bench-glibc/tavik-cli/tavik-clang-shim

echo "machine: $(nproc) cores, $(uname -sr), $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'); $(date -u +%F)"
$bench/tavik_bench "${1:-2000}" "$glibc_shim" glibc
echo
floors=("floor-glibc=$bench/tavik_bench_floor")
[[ -x $bench/tavik_bench_floor_musl ]] && floors+=("floor-musl=$bench/tavik_bench_floor_musl")
python3 tavik-cli/bench/start_account.py "$bench/tavik_bench_noop" "${floors[@]}" \
  "default=build-bench/tavik-cli/tavik-clang-shim" "glibc=$glibc_shim"
$bench/tavik_bench --scaling "${2:-200}"
