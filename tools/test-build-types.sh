#!/usr/bin/env bash
# The build types the default build (Release) does not cover, as a
# contributor and a packager build them:
#   Debug       the unit and end-to-end suites (the system suites run on the
#               release builds: they test the company the shim keeps);
#   MinSizeRel  the shim and the companion, and a sample compiled through it;
#   None        likewise, with Debian's packaging flags (dpkg-buildflags).
# Each is a separate build directory beside PREFIX (default build-test).
#   tools/test-build-types.sh [prefix]
set -euo pipefail
cd "$(dirname "$0")/.."
prefix=${1:-build-test}

configure() {
  local dir=$1
  shift
  cmake -S . -B "$dir" -G Ninja -DTAVIK_WERROR=ON ${TAVIK_CMAKE_LAUNCHER:+"$TAVIK_CMAKE_LAUNCHER"} "$@" >/dev/null
}

# The installed shim, started as `clang` in front of the real one, compiles
# and links the sample and the program runs.
smoke() {
  local dir=$1 scratch source=$PWD
  scratch=$(mktemp -d)
  cmake --install "$dir" --prefix "$scratch/prefix" >/dev/null
  (cd "$scratch" && PATH="$scratch/prefix/lib/tavik-clang-shim:$PATH" clang -o hello "$source/examples/hello.c" && ./hello >/dev/null)
  rm -rf "$scratch"
}

echo "=== $prefix-debug (Debug: unit and end-to-end suites)"
configure "$prefix-debug" -DCMAKE_BUILD_TYPE=Debug
cmake --build "$prefix-debug"
ctest --test-dir "$prefix-debug" --output-on-failure --timeout 900 -j "$(nproc)" -E '^(system|generated)\.'

echo "=== $prefix-minsizerel (MinSizeRel: the shim compiles a sample)"
configure "$prefix-minsizerel" -DCMAKE_BUILD_TYPE=MinSizeRel -DBUILD_TESTING=OFF
cmake --build "$prefix-minsizerel"
smoke "$prefix-minsizerel"

echo "=== $prefix-none (None with dpkg-buildflags: the shim compiles a sample)"
(
  eval "$(dpkg-buildflags --export=sh)"
  export CXXFLAGS="$CXXFLAGS $CPPFLAGS"
  configure "$prefix-none" -DCMAKE_BUILD_TYPE=None -DBUILD_TESTING=OFF
  cmake --build "$prefix-none"
)
smoke "$prefix-none"
