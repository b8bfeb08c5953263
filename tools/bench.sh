#!/usr/bin/env bash
# Builds the shim and its benchmark (Release, static) and runs the benchmark:
#   tools/bench.sh [rounds [scaling-rounds [ccache-rounds [ancestor-rounds]]]]
#   (defaults 2000, 200, 30, 300)
# 1. the default build (musl, hardened) against the direct start, the glibc
#    and musl floors and an sh wrapper; beside it in the same rounds, the
#    glibc build and the musl build with no hardening and with each
#    hardening alone, so that each one's cost can be read off;
# 2. an account of one start: faults by region, system calls by kind,
#    instructions (tavik-cli/bench/start_account.py);
# 3. the cost against PATH length, argument count and environment size;
# 4. a ccache hit through the shim with each compiler check, beside ccache's
#    default check with and without the shim (tavik-cli/bench/ccache_hits.h);
# 5. a script compiler's start below build tools with long command lines
#    (tavik-cli/bench/ancestors.h).
# About a minute per 1000 rounds here, and a minute for the rest.
# TAVIK_BENCH_BASELINE=<git revision> adds the default build of that revision
# to the same rounds ("baseline") in 1 and 5, for a change's cost read off
# one run.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh
configure() { cmake -S . -B "$1" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF "${@:2}" >/dev/null; }
configure build-bench -DTAVIK_MUSL=ON -DTAVIK_HARDENING="pie;stack-protector;fortify;relro"
cmake --build build-bench --target tavik_bench
bench=build-bench/tavik-cli/bench

# The other builds: name, then cache settings.
others=()
baseline=()
other_build() {
  local name=$1
  shift
  configure "build-bench-$name" "$@"
  cmake --build "build-bench-$name" --target tavik-clang-shim >/dev/null
  others+=("$PWD/build-bench-$name/tavik-cli/tavik-clang-shim" "$name")
}
other_build glibc -DTAVIK_MUSL=OFF -DTAVIK_HARDENING="pie;stack-protector;fortify;relro"
other_build unhardened -DTAVIK_MUSL=ON -DTAVIK_HARDENING=none
for h in pie stack-protector relro; do
  other_build "only-$h" -DTAVIK_MUSL=ON -DTAVIK_HARDENING="$h"
done

if [[ -n ${TAVIK_BENCH_BASELINE:-} ]]; then
  rev=$(git rev-parse --short "$TAVIK_BENCH_BASELINE")
  rm -rf build-bench-baseline-src
  git worktree prune
  git worktree add --detach build-bench-baseline-src "$rev" >/dev/null
  cmake -S build-bench-baseline-src -B build-bench-baseline -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
    -DTAVIK_MUSL=ON >/dev/null
  cmake --build build-bench-baseline --target tavik-clang-shim >/dev/null
  # This tree's build beside it, in the same kind of slot: a variant's place
  # in the round moves its figure by a few hundredths, so the default
  # build's own lines are no fair comparison.
  others+=("$PWD/build-bench/tavik-cli/tavik-clang-shim" "this tree"
           "$PWD/build-bench-baseline/tavik-cli/tavik-clang-shim" "baseline $rev")
  baseline=("$PWD/build-bench-baseline/tavik-cli/tavik-clang-shim" "baseline $rev")
fi

echo "machine: $(nproc) cores, $(uname -sr), $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'); $(date -u +%F)"
$bench/tavik_bench "${1:-2000}" "${others[@]}"
echo
floors=("floor-glibc=$bench/tavik_bench_floor")
[[ -x $bench/tavik_bench_floor_musl ]] && floors+=("floor-musl=$bench/tavik_bench_floor_musl")
python3 tavik-cli/bench/start_account.py "$bench/tavik_bench_noop" "${floors[@]}" \
  "default=build-bench/tavik-cli/tavik-clang-shim" "glibc=${others[0]}" "unhardened=${others[2]}"
$bench/tavik_bench --scaling "${2:-200}"
echo
# 4. A ccache hit with each compiler check (clang-cl from LLVM's own directory).
if command -v ccache >/dev/null && command -v llvm-config >/dev/null; then
  $bench/tavik_bench --ccache "${3:-30}" "$(command -v ccache)" "$(dirname "$(command -v clang)")" "$(llvm-config --bindir)"
else
  echo "ccache hits: skipped, ccache or llvm-config is missing"
fi
echo
# 5. A script compiler below long command lines.
$bench/tavik_bench --ancestors "${4:-300}" "${baseline[@]}"
