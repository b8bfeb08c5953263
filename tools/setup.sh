#!/usr/bin/env bash
# From a fresh checkout: installs the missing Debian packages, builds, installs
# the shim into ./prefix and compiles a sample through it.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

tools/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build
cmake --install build --prefix "$root/prefix" >/dev/null
shim_dir="$root/prefix/lib/tavik-clang-shim"
echo "installed: $(ls "$shim_dir" | tr '\n' ' ')in $shim_dir"

echo "--- compiling examples/hello.c through the shim"
export PATH="$shim_dir:$PATH"
echo "clang on PATH is now: $(command -v clang)"
echo "the real driver it starts: $(tavik-clang-which)"
mkdir -p build/example
clang -c examples/hello.c -o build/example/hello.o
clang build/example/hello.o -o build/example/hello
build/example/hello
