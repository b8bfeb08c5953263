#!/usr/bin/env bash
# Every test, as CI runs them:
#   1. the unit and end-to-end suites on the default build (static, Release,
#      the shim linked with musl);
#   2. the same suites against the shim linked statically with glibc, the
#      build made where musl is missing;
#   3. the same suites built with AddressSanitizer and UndefinedBehaviorSanitizer;
#   4. the unit and end-to-end suites against the aarch64 build under
#      qemu-user (tools/test-arm64.sh);
#   5. every other CMake build type (tools/test-build-types.sh): the unit and
#      end-to-end suites on a Debug build, the shim of MinSizeRel and of None
#      with Debian's packaging flags built and compiling a sample;
#   6. each fuzzer for TAVIK_FUZZ_SECONDS seconds (default 60; 0 skips them).
# Warnings are errors in every build.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/install-deps.sh

# The project's own builds compile through ccache, in a cache of their own
# (build-cache/, never the user's): the glibc build's objects are mostly the
# default build's, and a second run compiles little. The scripts below add
# this to every configure of theirs.
if command -v ccache >/dev/null; then
  export TAVIK_CMAKE_LAUNCHER="-DCMAKE_CXX_COMPILER_LAUNCHER=env;CCACHE_DIR=$PWD/build-cache;ccache"
fi

started=$SECONDS
stage_started=$SECONDS
stage_done() {
  echo "=== $1: $((SECONDS - stage_started)) s (all so far: $((SECONDS - started)) s)"
  stage_started=$SECONDS
}

run_suite() {
  local dir=$1
  shift
  echo "=== $dir $*"
  cmake -S . -B "$dir" -G Ninja -DTAVIK_WERROR=ON ${TAVIK_CMAKE_LAUNCHER:+"$TAVIK_CMAKE_LAUNCHER"} "$@" >/dev/null
  cmake --build "$dir"
  ctest --test-dir "$dir" --output-on-failure --timeout 900 -j "$(nproc)"
  stage_done "$dir"
}

run_suite build-test -DTAVIK_MUSL=ON
# The road's differential check reads the same lines the same way in every
# build: its 150 lines run once, the other builds write 50 (the seed's first).
export TAVIK_DIFFERENTIAL_LINES=50
run_suite build-test-glibc -DTAVIK_MUSL=OFF
run_suite build-test-asan -DTAVIK_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
unset TAVIK_DIFFERENTIAL_LINES
tools/test-arm64.sh build-test-arm64
stage_done "aarch64 under emulation"
tools/test-build-types.sh build-test
stage_done "the other build types"

seconds=${TAVIK_FUZZ_SECONDS:-60}
if [[ $seconds -gt 0 ]]; then
  echo "=== fuzzing, ${seconds}s per target"
  tools/fuzz.sh "$seconds"
  stage_done "fuzzing"
fi
