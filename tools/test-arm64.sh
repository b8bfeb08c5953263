#!/usr/bin/env bash
# The unit and end-to-end suites against the aarch64 build, cross-compiled
# with Debian's toolchain and run under qemu-user-static through binfmt_misc
# (registered by tools/binfmt-aarch64.sh). The aarch64 shim hands over to
# aarch64 fake compilers and, in the tests that use them, to this machine's
# own clang. The system tests are left out: they check packaging and build
# systems, which the x86-64 run covers, and under emulation they would take
# most of CI's time for little more evidence.
#   tools/test-arm64.sh [build-dir]   (default build-test-arm64)
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build-test-arm64}
if ! binfmt=$(tools/binfmt-aarch64.sh); then
  echo "=== aarch64 suites skipped: $binfmt"
  exit 0
fi
echo "=== $dir (aarch64 under qemu-user, binfmt_misc $binfmt)"
cmake -S . -B "$dir" -G Ninja -DTAVIK_WERROR=ON -DCMAKE_TOOLCHAIN_FILE=tools/toolchains/aarch64-linux-gnu.cmake \
  ${TAVIK_CMAKE_LAUNCHER:+"$TAVIK_CMAKE_LAUNCHER"} >/dev/null
cmake --build "$dir"
# Tests that cannot hold under the emulator skip themselves, saying why; the
# model test runs fewer random cases (each start costs qemu's start-up).
TAVIK_EMULATOR=qemu-aarch64 TAVIK_EMULATOR_BINFMT_FLAGS=${binfmt#flags } TAVIK_MODEL_CASES=500 \
  ctest --test-dir "$dir" --output-on-failure --timeout 900 -j "$(nproc)" -E '^system\.'
