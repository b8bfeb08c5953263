#!/usr/bin/env bash
# Reruns tools/gen_driver_options.py on the installed LLVM option table and
# compares its output with the checked-in table.
#   check_generated_table.sh SOURCE_DIR
set -euo pipefail
source_dir=$1
inc=/usr/lib/llvm-14/include/clang/Driver/Options.inc
if [[ ! -f $inc ]]; then
  echo "SKIP: no $inc (Debian: libclang-14-dev)"
  exit 77
fi
table=$source_dir/tavik-cli/src/bin/tavik_clang_shim/driver_option_table.cc
if ! diff -u "$table" <(python3 "$source_dir/tools/gen_driver_options.py" "$inc" -); then
  echo "FAIL: $table is not what tools/gen_driver_options.py makes of $inc" >&2
  exit 1
fi
echo "the checked-in table is the generator's"
