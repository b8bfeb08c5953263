#!/usr/bin/env bash
# Build systems driving the installed shim for real:
#   test_build_systems.sh BUILD_DIR cmake|make|make-no-path|ccache-cmake|ccache-make|cmake-msvc|cmake-path-change
source "$(dirname "$0")/lib.sh"
scenario=$2

install_shim
cp -r "$here/projects" "$scratch/projects"
src=$scratch/projects/hello
base_path=$PATH
export PATH="$shim_dir:$base_path"
# Nothing of the caller's compiler set-up may leak in.
unset CC CXX CFLAGS CXXFLAGS CCACHE_PREFIX

expected_output="hello from C and C++"
real_version=$("$real_bin/clang" -dumpversion)

run_hello() {
  local out
  out=$("$1")
  [[ $out == "$expected_output" ]] || fail "program printed '$out'"
}

# The shim with nothing after it on PATH refuses: the build goes through it.
check_routed_through_shim() {
  local log=$scratch/refused.log
  if PATH="$shim_dir" "$@" >"$log" 2>&1; then fail "built without a real clang after the shim"; fi
  grep -q "tavik-clang-shim: passthrough mode but \`clang\` is not on PATH" "$log" ||
    fail "no shim diagnostic in: $(head -c 2000 "$log")"
}


case $scenario in
  cmake)
    CC=clang CXX=clang++ cmake -S "$src" -B "$scratch/b" -G Ninja >"$scratch/configure.log"
    grep -q "compiler C: Clang $real_version at $shim_dir/clang\$" "$scratch/configure.log" ||
      fail "C compiler identification: $(grep compiler "$scratch/configure.log")"
    grep -q "compiler CXX: Clang $real_version at $shim_dir/clang++\$" "$scratch/configure.log" ||
      fail "C++ compiler identification: $(grep compiler "$scratch/configure.log")"
    cmake --build "$scratch/b" >/dev/null
    run_hello "$scratch/b/hello"
    check_routed_through_shim "$(command -v cmake)" -S "$src" -B "$scratch/refused" -G Ninja \
      -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_MAKE_PROGRAM="$(command -v ninja)"
    ;;

  cmake-path-change)
    # CMake keeps the shim's path from configure time, not the compiler's:
    # a build under another PATH compiles with the clang that PATH gives.
    for which in first second; do
      mkdir -p "$scratch/$which"
      for driver in clang clang++; do
        printf '#!/bin/sh\necho "$*" >>"%s/%s.log"\nexec "%s/%s" "$@"\n' "$scratch" "$which" "$real_bin" "$driver" \
          >"$scratch/$which/$driver"
        chmod 755 "$scratch/$which/$driver"
      done
    done
    PATH=$shim_dir:$scratch/first:$base_path CC=clang CXX=clang++ \
      cmake -S "$src" -B "$scratch/b" -G Ninja >"$scratch/configure.log"
    grep -q "^CMAKE_C_COMPILER:.*=$shim_dir/clang\$" "$scratch/b/CMakeCache.txt" ||
      fail "cached C compiler: $(grep '^CMAKE_C_COMPILER:' "$scratch/b/CMakeCache.txt")"
    [[ -s $scratch/first.log && ! -e $scratch/second.log ]] || fail "configure did not run the first clang alone"
    configure_runs=$(wc -l <"$scratch/first.log")
    PATH=$shim_dir:$scratch/second:$base_path cmake --build "$scratch/b" >/dev/null
    run_hello "$scratch/b/hello"
    [[ $(wc -l <"$scratch/first.log") -eq $configure_runs ]] || fail "the build ran the clang of configure time"
    grep -q -- '-c .*main.c' "$scratch/second.log" || fail "the build did not compile with the second clang"
    echo "configured with the first clang ($configure_runs runs), built with the second: $(wc -l <"$scratch/second.log") runs"
    ;;

  make)
    make -C "$src" CC=clang CXX=clang++ >/dev/null
    run_hello "$src/hello"
    make -C "$src" clean >/dev/null
    check_routed_through_shim "$(command -v make)" -C "$src" CC=clang CXX=clang++
    ;;

  make-no-path)
    # A build started with no PATH never reaches the shim: make runs a plain
    # command itself and does not find `clang`; the shell finds the real one
    # on its own default PATH.
    make -C "$src" clean >/dev/null
    status=0
    (cd "$src" && env -i "$(command -v make)" CC=clang CXX=clang++) >"$scratch/out" 2>&1 || status=$?
    [[ $status -ne 0 ]] && grep -q "clang: No such file or directory" "$scratch/out" ||
      fail "env -i make: status $status: $(head -c 2000 "$scratch/out")"
    found=$(env -i sh -c 'command -v clang') || fail "env -i sh finds no clang"
    [[ $found != "$shim_dir"/* ]] || fail "env -i sh found the shim: $found"
    echo "env -i make: clang not found; env -i sh: $found"
    ;;

  ccache-cmake | ccache-make)
    command -v ccache >/dev/null || skip "ccache is not installed"
    export CCACHE_DIR=$scratch/ccache CCACHE_LOGFILE=$scratch/ccache.log
    # The documented recipe: the real drivers' identity, taken when the
    # build starts, in a file ccache hashes. (Its freshness:
    # system.caches.ccache-upgrade.)
    (cd "$scratch" && tavik-clang-which --identity >compiler.identity)
    export CCACHE_EXTRAFILES=$scratch/compiler.identity
    ccache --zero-stats >/dev/null
    if [[ $scenario == ccache-cmake ]]; then
      build() {
        rm -rf "$scratch/b"
        CC=clang CXX=clang++ cmake -S "$src" -B "$scratch/b" -G Ninja \
          -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache >/dev/null
        cmake --build "$scratch/b" >/dev/null
        run_hello "$scratch/b/hello"
      }
    else
      build() {
        make -C "$src" clean >/dev/null
        make -C "$src" CC="ccache clang" CXX="ccache clang++" >/dev/null
        run_hello "$src/hello"
      }
    fi
    build
    [[ $(ccache_hits) -eq 0 ]] || fail "cache hits on a cold cache"
    build
    hits=$(ccache_hits)
    [[ $hits -ge 2 ]] || fail "second build not served from the cache ($hits hits): $(ccache --print-stats | tr '\t\n' '= ')"
    # ccache ran the shim, found first on PATH, as the compiler.
    grep -q "$shim_dir/clang" "$CCACHE_LOGFILE" || fail "ccache did not run the shim: $(grep -i compiler "$CCACHE_LOGFILE" | head -5)"
    ;;

  cmake-msvc)
    cl_dir=$(clang_cl_dir)
    src=$scratch/projects/windows
    # CMake drives `clang` with GNU-style options, which clang-cl takes too
    # once compiler-generated dependency files are off.
    configure() {
      cmake -S "$src" -B "$1" -G "Unix Makefiles" -DCMAKE_BUILD_TYPE=Release -DCMAKE_DEPENDS_USE_COMPILER=OFF \
        -DCMAKE_SYSTEM_NAME=Windows -DCMAKE_C_COMPILER=clang -DCMAKE_C_COMPILER_TARGET=x86_64-pc-windows-msvc \
        -DCMAKE_TRY_COMPILE_TARGET_TYPE=STATIC_LIBRARY
    }
    PATH="$shim_dir:$cl_dir:$base_path" configure "$scratch/b" >"$scratch/configure.log"
    PATH="$shim_dir:$cl_dir:$base_path" cmake --build "$scratch/b" >/dev/null
    obj=$(find "$scratch/b" -name 'win.c.obj')
    [[ -f $obj ]] || fail "no object"
    [[ $(coff_machine "$obj") == 8664 ]] || fail "not an AMD64 COFF object: $(od -An -tx1 -N4 "$obj")"
    # Without clang-cl the shim refuses rather than compile for Linux.
    if configure "$scratch/refused" >"$scratch/refused.log" 2>&1 && cmake --build "$scratch/refused" >>"$scratch/refused.log" 2>&1; then
      fail "built without clang-cl"
    fi
    grep -rq "clang-cl\` is not on PATH" "$scratch/refused.log" "$scratch/refused/CMakeFiles" ||
      fail "no shim diagnostic: $(tail -20 "$scratch/refused.log")"
    ;;

  *)
    fail "unknown scenario $scenario"
    ;;
esac
echo "PASS: $scenario"
