#!/usr/bin/env bash
# A cache in front of the shim never hands back a wrong or stale object, on
# either road, and shares wherever the same cache without the shim would:
#   test_cache_fidelity.sh BUILD_DIR SCENARIO
# ccache-roads: six sources (two with a header, two with the same flags and
#   different code), built on the clang road and the MSVC road with GNU-style
#   dependency options, through ccache with its default check and with each
#   documented recipe: every object equals the same compile made without a
#   cache, cold, warm (all hits) and after the header changes; the
#   dependency files name the header.
# sccache-files: the same on the clang road through sccache with its buster.
# cmake-ninja-msvc: a nine-file CMake project for an MSVC target, generated
#   for Ninja (compiler-made dependency files) with ccache as the launcher:
#   objects equal to a build without the cache, and a changed header
#   rebuilds exactly the files that include it.
# library-revision: a package revision that changes only libclang-cpp (its
#   version text and build-id; every file given a new time, the driver's
#   bytes unchanged), in a mount namespace: every recipe gives the new
#   compiler's objects.
# gcc-revision: the same for gcc, whose revision changes only cc1 (the
#   driver the same bytes at a new time): `ccache gcc` is fresh under both
#   recipes that leave gcc a check of its own.
# remote-paths: ccache's remote storage on a Redis server of the test's own
#   and one sccache directory, shared by two machines whose PATHs differ only
#   where no compile reaches (the llvm directory appended or in front, no
#   /bin, clang-cl under each user's home, clang-cl on one machine only):
#   machine 2 is served every object machine 1 stored.
# base-dir: two checkouts of one project at different paths, built with
#   absolute paths into one cache: nothing is shared without ccache's
#   base_dir; with base_dir set to a common parent, everything is, each
#   object right.
source "$(dirname "$0")/lib.sh"
scenario=$2
install_shim
real_clang=$(command -v clang) || skip "no clang on this machine"
command -v ccache >/dev/null || skip "ccache is not installed"
base_path=$shim_dir:/usr/bin:/bin
export PATH=$base_path
work=$scratch/work
mkdir -p "$work"

write_sources() {
  printf '#define SCALE 3\n' >"$work/h.h"
  printf '#include "h.h"\nint one(int x) { return x * SCALE; }\n' >"$work/one.c"
  printf 'int two(int x) { return x + 2; }\n' >"$work/two.c"
  printf '#include "h.h"\nint three(int x) { return x - SCALE; }\n' >"$work/three.c"
  printf 'int four(void) { return 4; }\n' >"$work/four.c"
  printf 'int five(int x) { return x ^ 5; }\n' >"$work/five.c"
  printf 'extern "C" int six(int x) { return x * 6; }\n' >"$work/six.cpp"
}
sources=(one.c two.c three.c four.c five.c six.cpp)

# The same object: ELF objects byte for byte; COFF objects by their
# sections and symbols (clang-cl stamps the header with the time).
same_object() {
  if [[ $1 == *.obj ]]; then
    cmp -s <(llvm-objdump -s -t "$1" | tail -n +3) <(llvm-objdump -s -t "$2" | tail -n +3)
  else
    cmp -s "$1" "$2"
  fi
}

# compile LAUNCHER ROAD SRC OUT-DIR: one compile as a GNU-style build runs
# it, dependency file included; LAUNCHER "" compiles without a cache.
compile() {
  local launcher=$1 road=$2 src=$3 out=$4 driver=clang ext=o target=()
  [[ $src == *.cpp ]] && driver=clang++
  if [[ $road == msvc ]]; then
    ext=obj target=(--target=x86_64-pc-windows-msvc)
  fi
  local obj=$out/${src%.*}.$ext
  mkdir -p "$out"
  rm -f "$obj" "$obj.d"
  (cd "$work" && timeout 120 $launcher "$driver" "${target[@]}" -MD -MT "$obj" -MF "$obj.d" -O2 -c "$src" -o "$obj") \
    >"$scratch/out" 2>&1 || fail "$launcher $road $src: $(tail -5 "$scratch/out")"
  [[ -s $obj ]] || fail "$launcher $road $src: no object"
}

# build_checked LAUNCHER LABEL: every source on every road through the
# launcher, each object and dependency file checked against a compile
# without the cache.
build_checked() {
  local launcher=$1 label=$2 road src obj ref
  for road in "${roads[@]}"; do
    for src in "${sources[@]}"; do
      compile "" "$road" "$src" "$scratch/ref"
      compile "$launcher" "$road" "$src" "$scratch/cached"
      for obj in "$scratch/cached/${src%.*}".*; do
        [[ $obj == *.d ]] && continue
        ref=$scratch/ref/${obj##*/}
        same_object "$obj" "$ref" || fail "$label, $road, $src: the object differs from an uncached compile"
        [[ -s $obj.d ]] || fail "$label, $road, $src: no dependency file"
        if grep -q '#include' "$work/$src"; then
          grep -q 'h\.h' "$obj.d" || fail "$label, $road, $src: the dependency file misses h.h: $(cat "$obj.d")"
        fi
      done
    done
  done
}

count_compiles() { echo $((${#roads[@]} * ${#sources[@]})); }

case $scenario in
  ccache-roads | sccache-files)
    command -v llvm-objdump >/dev/null || skip "llvm-objdump is not installed (Debian: llvm)"
    write_sources
    if [[ $scenario == ccache-roads ]]; then
      cl_dir=$(clang_cl_dir)
      export PATH=$shim_dir:/usr/bin:/bin:$cl_dir
      roads=(c msvc)
      forms=(default at-start string per-compile)
      hits() { ccache_hits; }
      zero() { ccache --zero-stats >/dev/null; }
    else
      command -v sccache >/dev/null || skip "sccache is not installed"
      export SCCACHE_DIR=$scratch/sccache SCCACHE_IDLE_TIMEOUT=0
      trap 'sccache --stop-server >/dev/null 2>&1 || true; rm -rf "$scratch"' EXIT
      start_sccache_server
      roads=(c)  # sccache cannot compile for MSVC (system.caches.sccache-msvc)
      forms=(buster)
      hits() { sccache --show-stats | awk '/^Cache hits  / { print $3; exit }'; }
      zero() { sccache --zero-stats >/dev/null; }
    fi
    n=$(count_compiles)
    for form in "${forms[@]}"; do
      write_sources
      export CCACHE_DIR=$scratch/ccache-$form
      unset CCACHE_EXTRAFILES CCACHE_COMPILERCHECK
      case $form in
        at-start)
          tavik-clang-which --identity >"$scratch/compiler.identity"
          export CCACHE_EXTRAFILES=$scratch/compiler.identity
          ;;
        string) export CCACHE_COMPILERCHECK="string:$(tavik-clang-which --identity)" ;;
        # The per-build form: the build's environment, not a configuration file.
        per-compile) export CCACHE_COMPILERCHECK="$(command -v tavik-clang-which) --identity %compiler%" ;;
        buster) export SCCACHE_C_CUSTOM_CACHE_BUSTER="$(tavik-clang-which --identity)" ;;
      esac
      launcher=${scenario%%-*}
      zero
      build_checked "$launcher" "$form, cold"
      [[ $(hits) -eq 0 ]] || fail "$form: $(hits) hits in a cold build: objects shared between files"
      zero
      build_checked "$launcher" "$form, warm"
      [[ $(hits) -eq $n ]] || fail "$form: the warm build was served $(hits) of $n"
      printf '#define SCALE 4\n' >"$work/h.h"
      zero
      build_checked "$launcher" "$form, header changed"
      want=$((n - 2 * ${#roads[@]}))
      [[ $(hits) -eq $want ]] || fail "$form, header changed: $(hits) hits, not $want (one.c and three.c recompiled)"
      echo "$launcher, $form: $n objects right cold, all served warm, the header's dependents recompiled"
    done
    echo "PASS"
    ;;
  cmake-ninja-msvc)
    command -v cmake >/dev/null && command -v ninja >/dev/null || skip "cmake or ninja is missing"
    command -v llvm-objdump >/dev/null || skip "llvm-objdump is not installed (Debian: llvm)"
    cl_dir=$(clang_cl_dir)
    export PATH=$shim_dir:/usr/bin:/bin:$cl_dir
    src=$scratch/nine
    mkdir -p "$src"
    printf '#define BASE 10\n' >"$src/base.h"
    files=()
    for i in 1 2 3 4 5 6 7 8 9; do
      if ((i % 3 == 0)); then
        printf '#include "base.h"\nint f%d(int x) { return x * BASE + %d; }\n' "$i" "$i" >"$src/f$i.c"
      else
        printf 'int f%d(int x) { return x + %d; }\n' "$i" "$i" >"$src/f$i.c"
      fi
      files+=("f$i.c")
    done
    { echo 'cmake_minimum_required(VERSION 3.16)'
      echo 'project(nine C)'
      echo "add_library(nine OBJECT ${files[*]})"; } >"$src/CMakeLists.txt"
    # As the manual gives it, with ccache as the launcher.
    configure() {  # configure DIR [LAUNCHER]
      cmake -S "$src" -B "$1" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_SYSTEM_NAME=Windows \
        -DCMAKE_C_COMPILER=clang -DCMAKE_C_COMPILER_TARGET=x86_64-pc-windows-msvc \
        -DCMAKE_TRY_COMPILE_TARGET_TYPE=STATIC_LIBRARY ${2:+-DCMAKE_C_COMPILER_LAUNCHER=$2} >"$scratch/configure.log" 2>&1 ||
        fail "configure: $(tail -20 "$scratch/configure.log")"
    }
    export CCACHE_DIR=$scratch/ccache
    tavik-clang-which --identity >"$scratch/compiler.identity"
    export CCACHE_EXTRAFILES=$scratch/compiler.identity
    check_build() {  # check_build LABEL: the cached build's objects against the uncached one's
      local i a b
      cmake --build "$scratch/plain" >"$scratch/build.log" 2>&1 || fail "$1, plain: $(tail -20 "$scratch/build.log")"
      cmake --build "$scratch/cached" >"$scratch/build.log" 2>&1 || fail "$1, cached: $(tail -20 "$scratch/build.log")"
      ! grep -q 'unknown argument\|warning' "$scratch/build.log" || fail "$1: $(grep -m3 'warning' "$scratch/build.log")"
      for i in 1 2 3 4 5 6 7 8 9; do
        a=$(find "$scratch/cached" -name "f$i.c.obj") b=$(find "$scratch/plain" -name "f$i.c.obj")
        [[ -n $a && -n $b ]] || fail "$1: no object for f$i.c"
        [[ $(coff_machine "$a") == 8664 ]] || fail "$1: f$i.c.obj is not an AMD64 COFF object"
        same_object "$a" "$b" || fail "$1: f$i.c.obj differs from the build without ccache"
      done
    }
    configure "$scratch/plain"
    configure "$scratch/cached" ccache
    check_build "first build"
    # Ninja's own record: each object depends on the header it includes.
    deps=$(ninja -C "$scratch/cached" -t deps)
    [[ $deps == *base.h* ]] || fail "ninja recorded no header dependencies"
    sleep 1  # a newer time than the objects, on a file system with coarse times
    printf '#define BASE 20\n' >"$src/base.h"
    dirty=$(ninja -C "$scratch/cached" -n -d explain 2>&1 | grep -o 'f[0-9]\.c\.obj is dirty' | sort -u | tr '\n' ' ')
    [[ $dirty == "f3.c.obj is dirty f6.c.obj is dirty f9.c.obj is dirty " ]] ||
      fail "after the header changed, ninja would rebuild: ${dirty:-nothing}"
    check_build "after the header changed"
    echo "cmake, Ninja, MSVC target, ccache: 9 objects equal to an uncached build; the header's 3 dependents rebuilt"
    echo "PASS"
    ;;
  library-revision | gcc-revision)
    unshare -m true 2>/dev/null || skip "cannot make a mount namespace here (needs root)"
    if [[ $scenario == library-revision ]]; then
      driver=$(readlink -f "$real_clang")
      library=$(ldd "$driver" | awk '$1 == "libclang-cpp.so.14" || $1 ~ /^libclang-cpp/ { print $3; exit }')
      [[ -f $library ]] || skip "this clang loads no libclang-cpp"
      library=$(readlink -f "$library")
      old=$("$driver" -dumpversion)
      new=${old%.*}.$(( ${old##*.} + 3 ))  # same length for a one-digit last part
      [[ ${#new} -eq ${#old} ]] || skip "version $old cannot be changed in place"
      compile_one() { (cd "$work" && ccache clang -c four.c -o four.o) >"$scratch/out" 2>&1 || fail "$(cat "$scratch/out")"; }
      version_of() { readelf -p .comment "$work/four.o" | grep -o 'clang version [0-9.]*' | awk '{ print $3 }'; }
      forms=(at-start string per-compile)
    else
      command -v gcc >/dev/null || skip "no gcc on this machine"
      driver=$(readlink -f "$(command -v gcc)")
      library=$(gcc -print-prog-name=cc1)
      [[ -f $library ]] || skip "no cc1"
      library=$(readlink -f "$library")
      echo 'int x;' >"$scratch/x.c"
      gcc -c "$scratch/x.c" -o "$scratch/x.o"
      old=$(readelf -p .comment "$scratch/x.o" | grep -o 'Debian [0-9][^)]*[0-9]' | head -1)
      [[ -n $old ]] || skip "gcc writes no Debian revision ending in a digit into its objects"
      new=${old%?}$(( (${old: -1} + 1) % 10 ))
      compile_one() { (cd "$work" && ccache gcc -c four.c -o four.o) >"$scratch/out" 2>&1 || fail "$(cat "$scratch/out")"; }
      version_of() { readelf -p .comment "$work/four.o" | grep -o 'Debian [0-9][^)]*[0-9]' | head -1; }
      forms=(at-start per-compile)  # the string: form replaces gcc's check (system.shared_caches.mixed-compilers)
    fi
    write_sources
    # The revised library: its version text and its build-id changed, as a
    # rebuild changes them, at the same size.
    python3 - "$library" "$scratch/revised" "$old" "$new" <<'PY'
import sys
src, dst, old, new = sys.argv[1:]
data = bytearray(open(src, 'rb').read())
assert len(old) == len(new)
data = data.replace(old.encode(), new.encode())
note = b'\x04\x00\x00\x00\x14\x00\x00\x00\x03\x00\x00\x00GNU\x00'
at = data.find(note)
assert at >= 0, 'no build-id'
data[at + len(note)] ^= 1
open(dst, 'wb').write(data)
PY
    cp "$driver" "$scratch/driver-copy"  # the same bytes, a new time
    chmod --reference="$library" "$scratch/revised"
    for form in "${forms[@]}"; do
      export CCACHE_DIR=$scratch/ccache-$form
      unset CCACHE_EXTRAFILES CCACHE_COMPILERCHECK
      take() {
        case $form in
          at-start)
            tavik-clang-which --identity >"$scratch/compiler.identity"
            export CCACHE_EXTRAFILES=$scratch/compiler.identity
            ;;
          string) export CCACHE_COMPILERCHECK="string:$(tavik-clang-which --identity)" ;;
          per-compile) ccache --set-config compiler_check="$(command -v tavik-clang-which) --identity %compiler%" ;;
        esac
      }
      take
      compile_one
      [[ $(version_of) == "$old" ]] || fail "$form: the first object is not from $old: $(version_of)"
      ccache --zero-stats >/dev/null
      compile_one
      [[ $(ccache_hits) -eq 1 ]] || fail "$form: the unchanged compiler's second build was not a hit"
      export -f take compile_one version_of fail
      export form work scratch old new library driver
      unshare -m --propagation private bash -c '
        set -euo pipefail
        mount --bind "$scratch/revised" "$library"
        mount --bind "$scratch/driver-copy" "$driver"
        take
        compile_one
        [[ $(version_of) == "$new" ]] || fail "$form: after the revision, the object is from $(version_of), not $new"
      '
      echo "$form: the revised ${scenario%-revision}'s object ($new), not the cached one"
    done
    echo "PASS"
    ;;
  remote-paths)
    command -v redis-server >/dev/null || skip "redis-server is not installed"
    cl=$(readlink -f "$(clang_cl_dir)/clang-cl")
    llvm_bin=$(dirname "$(readlink -f "$real_clang")")
    [[ -x $llvm_bin/clang && -x $llvm_bin/clang++ ]] || skip "no llvm directory holding clang and clang++"
    write_sources
    roads=(c)
    for home in alice bob; do
      mkdir -p "$scratch/$home/.local/clang-cl"
      ln -s "$cl" "$scratch/$home/.local/clang-cl/clang-cl"
    done
    trap 'stop_redis; sccache --stop-server >/dev/null 2>&1 || true; rm -rf "$scratch"' EXIT
    start_redis
    # Machine 1's PATH, then machine 2's: the same compiler files reached
    # differently.
    rows=("the llvm directory appended|$base_path|$base_path:$llvm_bin"
          "the llvm directory in front|$base_path|$shim_dir:$llvm_bin:/usr/bin:/bin"
          "no /bin (merged /usr)|$base_path|$shim_dir:/usr/bin"
          "clang-cl under alice's and bob's homes|$base_path:$scratch/alice/.local/clang-cl|$base_path:$scratch/bob/.local/clang-cl"
          "clang-cl on machine 1 only|$base_path:$scratch/alice/.local/clang-cl|$base_path")
    n=0
    for row in "${rows[@]}"; do
      IFS='|' read -r label path1 path2 <<<"$row"
      for form in at-start per-compile; do
        n=$((n + 1))
        export CCACHE_REMOTE_STORAGE="redis://127.0.0.1:$redis_port/$n"
        on() {  # on MACHINE PATH: a build of every source with the recipe, on that machine
          export CCACHE_DIR=$scratch/ccache-$n-$1
          unset CCACHE_EXTRAFILES
          if [[ $form == per-compile ]]; then
            PATH=$2 ccache --set-config compiler_check="$(command -v tavik-clang-which) --identity %compiler%"
          else
            PATH=$2 tavik-clang-which --identity >"$scratch/identity-$1"
            export CCACHE_EXTRAFILES=$scratch/identity-$1
          fi
          ccache --zero-stats >/dev/null
          PATH=$2 build_checked ccache "$label, $form, machine $1"
        }
        on 1 "$path1"
        on 2 "$path2"
        remote=$(ccache --print-stats | awk '$1 == "remote_storage_hit" { print $2 }')
        [[ $remote -eq ${#sources[@]} ]] ||
          fail "$label, $form: machine 2 was served $remote of the ${#sources[@]} objects machine 1 stored"
        echo "$label, $form: machine 2 served ${#sources[@]} of ${#sources[@]}"
      done
    done
    if command -v sccache >/dev/null; then
      unset CCACHE_REMOTE_STORAGE
      hits() { sccache --show-stats | awk '/^Cache hits  / { print $3; exit }'; }
      for row in "${rows[@]:0:3}"; do
        IFS='|' read -r label path1 path2 <<<"$row"
        export SCCACHE_DIR=$scratch/sccache-${label//[^a-z]/} SCCACHE_IDLE_TIMEOUT=0
        for machine in 1 2; do
          path=$path1
          [[ $machine == 2 ]] && path=$path2
          start_sccache_server
          SCCACHE_C_CUSTOM_CACHE_BUSTER=$(PATH=$path tavik-clang-which --identity)
          export SCCACHE_C_CUSTOM_CACHE_BUSTER
          PATH=$path build_checked sccache "sccache, $label, machine $machine"
          [[ $machine == 1 ]] || [[ $(hits) -eq ${#sources[@]} ]] ||
            fail "sccache, $label: machine 2 was served $(hits) of ${#sources[@]}"
          sccache --stop-server >/dev/null 2>&1
        done
        echo "sccache, $label: machine 2 served ${#sources[@]} of ${#sources[@]}"
      done
    fi
    echo "PASS"
    ;;
  base-dir)
    # Two checkouts of one project at different paths (alice's and bob's,
    # or two CI runners' work directories), built as CMake builds, with
    # absolute paths, sharing one cache directory with the first recipe.
    write_sources
    tavik-clang-which --identity >"$scratch/compiler.identity"
    export CCACHE_EXTRAFILES=$scratch/compiler.identity
    checkouts=("$scratch/home/alice/src/proj" "$scratch/runner/work/7/proj")
    for co in "${checkouts[@]}"; do
      mkdir -p "$co/include" "$co/build"
      cp "$work"/*.c "$work/six.cpp" "$co/"
      cp "$work/h.h" "$co/include/h.h"
    done
    # build_tree CHECKOUT: every source with absolute paths, from its build directory.
    build_tree() {
      local co=$1 src driver
      for src in "${sources[@]}"; do
        driver=clang
        [[ $src == *.cpp ]] && driver=clang++
        (cd "$co/build" && ccache "$driver" -I"$co/include" -O2 -c "$co/$src" -o "$co/build/${src%.*}.o") \
          >"$scratch/out" 2>&1 || fail "$co $src: $(cat "$scratch/out")"
      done
    }
    for with_base_dir in no yes; do
      export CCACHE_DIR=$scratch/ccache-base-dir-$with_base_dir
      if [[ $with_base_dir == yes ]]; then export CCACHE_BASEDIR=$scratch; else unset CCACHE_BASEDIR; fi
      build_tree "${checkouts[0]}"
      ccache --zero-stats >/dev/null
      build_tree "${checkouts[1]}"
      served=$(ccache_hits)
      if [[ $with_base_dir == no ]]; then
        [[ $served -eq 0 ]] || fail "without base_dir, the second checkout was served $served objects: update the docs"
        echo "checkouts at different paths, no base_dir: the second served 0 of ${#sources[@]}"
        continue
      fi
      [[ $served -eq ${#sources[@]} ]] || fail "base_dir: the second checkout was served $served of ${#sources[@]}"
      # Each served object is what the compiler gives for that checkout,
      # with the relative paths ccache hands it under base_dir.
      for src in "${sources[@]}"; do
        driver=clang
        [[ $src == *.cpp ]] && driver=clang++
        (cd "${checkouts[1]}/build" && "$driver" -I../include -O2 -c "../$src" -o "$scratch/ref.o")
        cmp -s "$scratch/ref.o" "${checkouts[1]}/build/${src%.*}.o" || fail "base_dir: ${src}'s object differs from an uncached compile"
      done
      echo "checkouts at different paths, base_dir their common parent: the second served ${#sources[@]} of ${#sources[@]}"
    done
    echo "PASS"
    ;;
  *) fail "unknown scenario $scenario" ;;
esac
