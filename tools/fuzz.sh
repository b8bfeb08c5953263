#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer on) and runs each for a set time, starting from
# the checked-in seeds: tools/fuzz.sh [seconds per target, default 60];
# TAVIK_FUZZ_JOBS targets side by side (default 2).
# New inputs go to build-fuzz/corpus/, never into the checked-in seeds.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}

cmake -S . -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DTAVIK_FUZZ=ON -DTAVIK_WERROR=ON \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-fuzz --target fuzz_debug_quote fuzz_path_components fuzz_shim_note fuzz_targets_msvc fuzz_clang_cl_options

# Two targets at a time (each one process, each its full time), their
# reports printed in order when both are done.
run_target() {
  local target=$1 work=build-fuzz/corpus/$1
  mkdir -p "$work"
  build-fuzz/tavik-cli/tests/fuzz/fuzz_$target -max_total_time="$seconds" -print_final_stats=1 \
    -artifact_prefix="build-fuzz/crash-$target-" "$work" "tavik-cli/tests/fuzz/corpus/$target" 2>&1 |
    grep -E '^(#[0-9]+ +DONE|stat::number_of_executed_units|==[0-9]+==|SUMMARY|artifact_prefix)|Test unit written' || true
}
jobs=${TAVIK_FUZZ_JOBS:-2}
targets=(debug_quote path_components shim_note targets_msvc clang_cl_options)
for ((at = 0; at < ${#targets[@]}; at += jobs)); do
  batch=("${targets[@]:at:jobs}")
  for target in "${batch[@]}"; do run_target "$target" >"build-fuzz/$target.log" & done
  wait
  for target in "${batch[@]}"; do
    echo "--- fuzzing $target for ${seconds}s"
    cat "build-fuzz/$target.log"
    # libFuzzer's status is lost in the pipe above; a crash leaves an artifact.
    if compgen -G "build-fuzz/crash-$target-*" >/dev/null; then
      echo "fuzzing $target found a failure: $(ls build-fuzz/crash-$target-*)" >&2
      exit 1
    fi
  done
done
echo "fuzzing: no failures"
