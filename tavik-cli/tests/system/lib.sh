# Helpers for the system tests: each test sources this, then runs as
#   test_X.sh BUILD_DIR [scenario]
# in a scratch directory of its own that is removed at the end.
set -euo pipefail

build_dir=$(cd "$1" && pwd)
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
scratch=$(mktemp -d /tmp/tavik-system-XXXXXX)
trap 'rm -rf "$scratch"' EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# Exit status 77 tells CTest the test was skipped.
skip() {
  echo "SKIP: $*"
  exit 77
}

# The real drivers' directory, found before the shim goes on PATH.
real_bin=$(dirname "$(command -v clang || echo /usr/bin/clang)")

# Installs the build into a prefix of its own with `cmake --install`, exactly
# as a user would, and sets shim_dir to the masquerade directory.
install_shim() {
  cmake --install "$build_dir" --prefix "$scratch/prefix" >/dev/null
  shim_dir=$scratch/prefix/lib/tavik-clang-shim
  [[ -x $shim_dir/tavik-clang-shim && -L $shim_dir/clang && -L $shim_dir/clang++ ]] ||
    fail "install layout: $(ls -l "$shim_dir")"
}

# A directory holding a `clang-cl` link to the real one, for PATH.
clang_cl_dir() {
  local cl
  cl=$(command -v clang-cl || true)
  if [[ -z $cl ]] && command -v llvm-config >/dev/null; then
    cl=$(llvm-config --bindir)/clang-cl
  fi
  [[ -x $cl ]] || skip "no clang-cl on this machine (Debian: clang-tools)"
  mkdir -p "$scratch/cl"
  ln -sf "$cl" "$scratch/cl/clang-cl"
  echo "$scratch/cl"
}

# Machine type of a COFF object: 8664 for AMD64.
coff_machine() {
  od -An -tx2 -N2 "$1" | tr -d ' '
}

# Compiles ccache served from its cache since the statistics were last zeroed.
ccache_hits() {
  ccache --print-stats | awk '$1 == "direct_cache_hit" || $1 == "preprocessed_cache_hit" { n += $2 } END { print n + 0 }'
}
