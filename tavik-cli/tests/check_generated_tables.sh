#!/usr/bin/env bash
# Reruns a generator in tools/ on the data it reads and compares its output
# with the checked-in file in tavik-cli/src/generated/.
#   check_generated_tables.sh SOURCE_DIR driver_option_table|unicode_tables
# Exit status 77: the generator's input is not at hand here.
set -euo pipefail
source_dir=$1
table=$2
generated=$source_dir/tavik-cli/src/generated/$table.generated.cc
case $table in
  driver_option_table)
    inc=/usr/lib/llvm-14/include/clang/Driver/Options.inc
    if [[ ! -f $inc ]]; then
      echo "SKIP: no $inc (Debian: libclang-14-dev)"
      exit 77
    fi
    made=$(python3 "$source_dir/tools/gen_driver_options.py" "$inc" -)
    ;;
  unicode_tables)
    # The character database comes from the npm registry; without node, npm
    # or the registry there is nothing to compare with.
    if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
      echo "SKIP: node and npm are needed to fetch the Unicode character database"
      exit 77
    fi
    scratch=$(mktemp -d)
    trap 'rm -rf "$scratch"' EXIT
    package=$(grep -o "^const PACKAGE = '[^']*'" "$source_dir/tools/gen_unicode_tables.mjs" | cut -d"'" -f2)
    version=$(grep -o "^const VERSION = '[^']*'" "$source_dir/tools/gen_unicode_tables.mjs" | cut -d"'" -f2)
    if ! (cd "$scratch" && npm pack "$package@$version" --silent >pack.out 2>&1 && tar xzf "$(tail -n1 pack.out)"); then
      echo "SKIP: could not fetch $package@$version from the npm registry:"
      cat "$scratch/pack.out"
      exit 77
    fi
    made=$(node "$source_dir/tools/gen_unicode_tables.mjs" "$scratch/package" -)
    ;;
  *)
    echo "unknown table $table" >&2
    exit 2
    ;;
esac
if ! diff -u "$generated" <(printf '%s\n' "$made"); then
  echo "FAIL: $generated is not what its generator makes" >&2
  exit 1
fi
echo "$generated is its generator's output"
