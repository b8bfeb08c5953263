#!/usr/bin/env bash
# Caches and wrappers in front of the installed shim, with the real tools.
#   test_caches.sh BUILD_DIR SCENARIO
# ccache-upgrade, sccache-upgrade: ccache and sccache as launchers, each with
#   the documented recipes built from `tavik-clang-which --identity`; the real
#   compiler behind the shim changes as upgrades change it, and every build
#   must give the current compiler's object, never a stale one from the
#   cache, while unchanged compilers are served from it:
#   (a) an upgrade in place (new version text, new code generation);
#   (b) a switch to another clang earlier on PATH;
#   (c) a same-version rebuild: the driver replaced by one whose -v text is
#       unchanged but whose code generation differs;
#   (d) clang-cl replaced, on the MSVC road;
#   (e) a PATH without clang-cl: hits, and no "compiler check failed";
#   (f) a new build of the shim (an upgrade; it decides part of what
#       clang-cl receives): a miss on each road, then hits.
#   Each road builds several files, each object compared with the same
#   compile made without a cache.
# sccache-msvc: sccache on the MSVC road, which adds `-x c` to what it
#   runs: several files with GNU options (debug information among them),
#   cold and warm, each object that of the same compile without sccache, and
#   the warm build served from the cache.
# ccache-masquerade: Debian's ccache masquerade directory (/usr/lib/ccache)
#   and the shim's on one PATH, in both orders: a compile, a link and a
#   compile-and-link end, the programs work, and each compile gives the
#   object of the compiler there is before and after a change of it; with
#   ccache's directory first, compiles are cached. (icecream's: test_icecc.sh.)
# ccache-other-names: ccache's program under names of the user's: a link to
#   Debian's masquerade link, a hard link to ccache itself, a link to a
#   versioned copy (ccache-4.7); in either order with the shim's directory,
#   a compile, a link and a compile-and-link end, and the programs work.
# in-place-after-work: processes that work for a while (valgrind's start-up,
#   a script's own work) and then become the compiler in place are no exec
#   loop: valgrind tracing ccache's link run in place and `nice clang`, and
#   a bash script that spends a second and a half and then execs clang.
# ccache-config-elsewhere: the persistent recipe in the user's ccache
#   configuration, as documented (the command by its full path): another
#   project, run with only /usr/bin:/bin on PATH and nothing else in its
#   environment, is still cached, with no failed compiler checks.
# meson-sccache, meson-ccache: Meson, with CC unset on a machine whose only C
#   compiler on PATH is clang (the shim), puts the cache it finds in front of
#   it by itself; with the recipe in force (ccache's in its configuration,
#   sccache's in the environment) a compiler change gives fresh objects.
source "$(dirname "$0")/lib.sh"
scenario=$2
install_shim
real_clang=$(command -v clang) || skip "no clang on this machine"

standin=$scratch/standin
mkdir -p "$standin"
printf 'int f(int x) { return x * 3; }\nint g(int x) { return f(x) + 1; }\n' >"$scratch/a.c"
export PATH="$shim_dir:$standin:/usr/bin:/bin"

case $scenario in
  ccache-upgrade | sccache-upgrade)
    cache=${scenario%-upgrade}
    command -v "$cache" >/dev/null || skip "$cache is not installed"
    command -v llvm-objdump >/dev/null || skip "llvm-objdump is not installed (Debian: llvm)"
    cl=$(clang_cl_dir)/clang-cl
    newer=$scratch/newer-clang
    roads=(c msvc)
    if [[ $cache == ccache ]]; then
      zero() { ccache --zero-stats >/dev/null; }
      hits() { ccache_hits; }
    else
      export SCCACHE_DIR=$scratch/sccache SCCACHE_IDLE_TIMEOUT=0
      trap 'sccache --stop-server >/dev/null 2>&1 || true; rm -rf "$scratch"' EXIT
      start_sccache_server  # on a port of its own: the server is this test's
      zero() { sccache --zero-stats >/dev/null; }
      hits() { sccache --show-stats | awk '/^Cache hits  / { print $3; exit }'; }
    fi
    # build LABEL PATH C-VERSION MSVC-VERSION: a cold and a warm build of
    # each road under PATH; each object must be the current compiler's, and
    # the warm builds must be hits.
    build() {
      local label=$1 path=$2 want_c=$3 want_msvc=$4 cold_miss=${5:-} round road
      # The documented recipes that take the identity when the build starts.
      if [[ $cache == sccache ]]; then
        SCCACHE_C_CUSTOM_CACHE_BUSTER=$(PATH=$path tavik-clang-which --identity)
        export SCCACHE_C_CUSTOM_CACHE_BUSTER
      elif [[ $form == at-start ]]; then
        PATH=$path tavik-clang-which --identity >"$scratch/compiler.identity"
        export CCACHE_EXTRAFILES=$scratch/compiler.identity
      elif [[ $form == at-start-string ]]; then
        CCACHE_COMPILERCHECK="string:$(PATH=$path tavik-clang-which --identity)"
        export CCACHE_COMPILERCHECK
      fi
      for round in cold warm; do
        zero
        for road in "${roads[@]}"; do
          [[ $road == msvc && -z $want_msvc ]] && continue
          rm -f "$scratch/a.o" "$scratch/a.obj"
          if [[ $road == c ]]; then
            (cd "$scratch" && PATH=$path "$cache" clang -c a.c -o a.o) >"$scratch/out" 2>&1 ||
              fail "$label, $round: $(cat "$scratch/out")"
            [[ $(object_version "$scratch/a.o") == "$want_c" ]] ||
              fail "$label, $round: a.o is compiler $(object_version "$scratch/a.o")'s, not $want_c's"
          else
            (cd "$scratch" && PATH=$path "$cache" clang --target=x86_64-pc-windows-msvc -c a.c -o a.obj) \
              >"$scratch/out" 2>&1 || fail "$label, $round, MSVC: $(cat "$scratch/out")"
            [[ $(object_version "$scratch/a.obj") == "$want_msvc" ]] ||
              fail "$label, $round: a.obj is compiler $(object_version "$scratch/a.obj")'s, not $want_msvc's"
          fi
        done
        if [[ $round == cold && -n $cold_miss && $(hits) -ne 0 ]]; then
          fail "$label: $(hits) compiles served from the cache, none expected"
        fi
        if [[ $round == warm ]]; then
          local want_hits=1
          [[ -n $want_msvc && ${#roads[@]} -eq 2 ]] && want_hits=2
          [[ $(hits) -ge $want_hits ]] || fail "$label: the warm build was not served from the cache ($(hits) hits)"
        fi
      done
      echo "$label: fresh objects, then hits"
    }
    standin_cl=$scratch/standin-cl  # apart, so that (e) can leave it out
    # ccache's recipes, each with a cache of its own: the identity taken
    # when the build starts, as a file ccache hashes with every compile
    # (CCACHE_EXTRAFILES) or as its compiler check (string:...), and asked
    # on every compile (a command in ccache's configuration).
    forms=(at-start)
    [[ $cache == ccache ]] && forms=(at-start at-start-string per-compile)
    for form in "${forms[@]}"; do
      echo "--- $cache, the identity ${form/-/ }"
      if [[ $cache == ccache ]]; then
        export CCACHE_DIR=$scratch/ccache-$form
        unset CCACHE_COMPILERCHECK CCACHE_EXTRAFILES
        [[ $form == per-compile ]] && ccache --set-config compiler_check="$(command -v tavik-clang-which) --identity %compiler%"
      fi
      base=$shim_dir:$standin:$standin_cl:/usr/bin:/bin
      make_standin clang "$real_clang" 1
      make_standin clang-cl "$cl" 1 1 "$standin_cl"
      build "version 1" "$base" 1 1
      make_standin clang "$real_clang" 2
      build "(a) clang upgraded in place" "$base" 2 1
      make_standin clang-cl "$cl" 2 2 "$standin_cl"
      build "(d) clang-cl upgraded in place" "$base" 2 2
      make_standin clang "$real_clang" 1 2  # the version text of 2, the code of 1
      [[ $(PATH=$base clang -v 2>&1 | head -1) == "stand-in clang version 2" ]] || fail "the rebuild's -v text changed"
      build "(c) clang rebuilt, same version text" "$base" 1 2
      make_standin clang "$real_clang" 2 3 "$newer"
      build "(b) another clang earlier on PATH" "$shim_dir:$newer:$standin:$standin_cl:/usr/bin:/bin" 2 2
      # (e) No clang-cl on PATH (Debian's default): the identity leaves the
      # road out and the cache goes on caching.
      [[ $(PATH=$shim_dir:$standin:/usr/bin:/bin tavik-clang-which --identity) != *"clang-cl"* ]] ||
        fail "no clang-cl, yet the identity names one"
      build "(e) no clang-cl on PATH" "$shim_dir:$standin:/usr/bin:/bin" 1 ""
      # The compilers of (c) again, cached there; the shim rebuilt.
      relink_build_id "$shim_dir/tavik-clang-shim"
      build "(f) the shim upgraded" "$base" 1 2 miss
      if [[ $cache == ccache ]]; then
        failed=$(ccache --print-stats | awk '$1 == "compiler_check_failed" { print $2 }')
        [[ $failed == 0 ]] || fail "ccache counted $failed failed compiler checks"
      fi
      rm -rf "$newer"
    done
    echo "PASS"
    ;;
  ccache-masquerade)
    command -v ccache >/dev/null || skip "ccache is not installed"
    masq=/usr/lib/ccache
    [[ -x $masq/clang ]] || skip "no clang in $masq"
    cl_dir=$(clang_cl_dir)
    export CCACHE_DIR=$scratch/ccache
    export CCACHE_COMPILERCHECK="$(command -v tavik-clang-which) --identity %compiler%"
    printf 'int f(int);\nint main(void) { return f(0) == 1 ? 0 : 3; }\n' >"$scratch/m.c"
    printf 'int f(int x) { return x + 1; }\n' >"$scratch/one.c"
    for order in ccache-first shim-first; do
      if [[ $order == ccache-first ]]; then p=$masq:$shim_dir; else p=$shim_dir:$masq; fi
      p=$p:$standin:/usr/bin:/bin:$cl_dir
      # What ccache caches, it caches with ccache's directory first (ccache
      # runs the compiler as its child, and the shim passes over the program
      # that started it), and sees a change of the compiler with the
      # launcher's setting; with the shim first, the shim passes over
      # ccache's links and the compiler runs uncached.
      for version in 1 2; do
        make_standin clang "$real_clang" $version
        for round in cold warm; do
          rm -f "$scratch/a.o"
          ccache --zero-stats >/dev/null
          status=0
          (cd "$scratch" && PATH=$p timeout 60 clang -c a.c -o a.o) >"$scratch/out" 2>&1 || status=$?
          [[ $status -ne 124 ]] || fail "$order: the compile did not end within 60 s"
          [[ $status -eq 0 && -f $scratch/a.o ]] || fail "$order: status $status: $(cat "$scratch/out")"
          [[ $(object_version "$scratch/a.o") == "$version" ]] ||
            fail "$order, version $version, $round: a.o is version $(object_version "$scratch/a.o")'s"
          want=0
          [[ $order == ccache-first && $round == warm ]] && want=1
          [[ $(ccache_hits) -eq $want ]] || fail "$order, $round: $(ccache_hits) hits, not $want"
        done
      done
      # What ccache does not cache (a link) it runs in place of itself: the
      # shim passes over ccache's links and runs the compiler.
      (cd "$scratch" && PATH=$p timeout 60 clang -c one.c -o one.o) >"$scratch/out" 2>&1 ||
        fail "$order, compile: $(cat "$scratch/out")"
      for link in "m.c one.o" "m.c one.c"; do
        rm -f "$scratch/prog"
        status=0
        # shellcheck disable=SC2086
        (cd "$scratch" && PATH=$p timeout 60 clang $link -o prog) >"$scratch/out" 2>&1 || status=$?
        [[ $status -eq 0 ]] || fail "$order, clang $link -o prog: status $status: $(cat "$scratch/out")"
        "$scratch/prog" || fail "$order, clang $link: the program does not work"
      done
      ccache -C >/dev/null
      echo "$order: compiles (cached: $([[ $order == ccache-first ]] && echo yes || echo no)), a link, a compile-and-link"
    done
    echo "PASS"
    ;;
  ccache-other-names)
    command -v ccache >/dev/null || skip "ccache is not installed"
    [[ -x /usr/lib/ccache/clang ]] || skip "no clang in /usr/lib/ccache"
    ccache_bin=$(readlink -f "$(command -v ccache)")
    export CCACHE_DIR=$scratch/ccache
    printf 'int f(int);\nint main(void) { return f(0) == 1 ? 0 : 3; }\n' >"$scratch/m.c"
    printf 'int f(int x) { return x + 1; }\n' >"$scratch/one.c"
    forms=(link-to-link versioned)
    mkdir -p "$scratch/link-to-link" "$scratch/versioned" "$scratch/bin" "$scratch/hard"
    ln -s /usr/lib/ccache/clang "$scratch/link-to-link/clang"
    cp "$ccache_bin" "$scratch/bin/ccache-4.7"
    ln -s ../bin/ccache-4.7 "$scratch/versioned/clang"
    # A hard link needs ccache's own file system.
    if ln "$ccache_bin" "$scratch/hard/clang" 2>/dev/null; then forms+=(hard); fi
    for form in "${forms[@]}"; do
      for order in ccache-first shim-first; do
        if [[ $order == ccache-first ]]; then p=$scratch/$form:$shim_dir; else p=$shim_dir:$scratch/$form; fi
        p=$p:/usr/bin:/bin
        for cmd in "-c one.c -o one.o" "m.c one.o -o prog" "m.c one.c -o prog"; do
          rm -f "$scratch/prog"
          status=0
          # shellcheck disable=SC2086
          (cd "$scratch" && PATH=$p timeout 60 clang $cmd) >"$scratch/out" 2>&1 || status=$?
          [[ $status -eq 0 ]] || fail "$form, $order, clang $cmd: status $status: $(cat "$scratch/out")"
          [[ $cmd == -c* ]] || "$scratch/prog" || fail "$form, $order, clang $cmd: the program does not work"
        done
        echo "$form, $order: a compile, a link and a compile-and-link"
      done
    done
    echo "PASS"
    ;;
  in-place-after-work)
    command -v valgrind >/dev/null || skip "valgrind is not installed"
    grep -q '^TAVIK_SANITIZE:BOOL=ON' "$build_dir/CMakeCache.txt" &&
      skip "the sanitized build: AddressSanitizer's runtime does not run under valgrind"
    command -v ccache >/dev/null || skip "ccache is not installed"
    export CCACHE_DIR=$scratch/ccache PATH=$shim_dir:/usr/bin:/bin
    printf 'int main(void) { return 0; }\n' >"$scratch/m.c"
    (cd "$scratch" && clang -c m.c -o m.o) || fail "compile m.c"
    # valgrind traces every program the process becomes but the real
    # compiler, which would take minutes under it.
    vg=(valgrind -q --trace-children=yes "--trace-children-skip=$(readlink -f "$real_clang"),/usr/bin/clang*")
    run() {  # run LABEL COMMAND...
      local label=$1 status=0
      shift
      rm -f "$scratch/m" "$scratch/a.o"
      (cd "$scratch" && timeout 300 "$@") >"$scratch/out" 2>&1 || status=$?
      [[ $status -eq 0 ]] || fail "$label: status $status: $(cat "$scratch/out")"
      ! grep -q "exec loop" "$scratch/out" || fail "$label: $(cat "$scratch/out")"
      echo "$label: built"
    }
    run "valgrind, ccache's link run in place" "${vg[@]}" ccache clang m.o -o m
    [[ -x $scratch/m ]] || fail "no program"
    run "valgrind, nice clang -c" "${vg[@]}" nice -n 5 clang -c a.c -o a.o
    printf '#!/bin/bash\nSECONDS=0\nwhile ((SECONDS < 2)); do :; done\nexec clang -c a.c -o a.o\n' >"$scratch/work.sh"
    chmod +x "$scratch/work.sh"
    run "bash working two seconds, then exec clang" "$scratch/work.sh"
    [[ -f $scratch/a.o ]] || fail "no object"
    echo "PASS"
    ;;
  ccache-config-elsewhere)
    command -v ccache >/dev/null || skip "ccache is not installed"
    command -v gcc >/dev/null || skip "no gcc on this machine"
    # The persistent recipe goes into the user's ccache configuration, which
    # every other project of theirs reads too, also where PATH has no
    # tavik-clang-which (cron, an IDE, env -i): named by its full path, the
    # check still runs there, and another compiler keeps being cached.
    export CCACHE_DIR=$scratch/ccache
    ccache --set-config compiler_check="$(command -v tavik-clang-which) --identity %compiler%"
    (cd "$scratch" && ccache clang -c a.c -o a.o) || fail "this project's compile"
    mkdir -p "$scratch/other"
    printf 'int g(void) { return 7; }\n' >"$scratch/other/g.c"
    ccache --zero-stats >/dev/null
    for _ in 1 2; do
      (cd "$scratch/other" && env -i HOME="$scratch" CCACHE_DIR="$CCACHE_DIR" PATH=/usr/bin:/bin ccache gcc -c g.c -o g.o) \
        >"$scratch/out" 2>&1 || fail "another project's gcc: $(cat "$scratch/out")"
    done
    failed=$(ccache --print-stats | awk '$1 == "compiler_check_failed" { print $2 }')
    [[ $failed == 0 ]] || fail "another project: $failed failed compiler checks"
    [[ $(ccache_hits) -eq 1 ]] || fail "another project's second compile was not served ($(ccache_hits) hits)"
    echo "another project, PATH /usr/bin:/bin and nothing else: cached, no failed checks"
    echo "PASS"
    ;;
  meson-sccache | meson-ccache)
    cache=${scenario#meson-}
    command -v meson >/dev/null || skip "meson is not installed"
    command -v "$cache" >/dev/null || skip "$cache is not installed"
    # A machine whose only C compiler on PATH is clang: no cc, no gcc. Meson
    # picks `clang` (the shim) and, with CC unset, puts the cache it finds in
    # front of it (sccache before ccache, so only one is offered).
    tools=$scratch/tools
    mkdir -p "$tools"
    for t in meson ninja python3 ld ar rm "$cache"; do ln -s "$(command -v "$t")" "$tools/$t"; done
    unset CC CXX CFLAGS
    path=$shim_dir:$standin:$tools
    if [[ $cache == ccache ]]; then
      export CCACHE_DIR=$scratch/ccache
      ccache --set-config compiler_check="$(command -v tavik-clang-which) --identity %compiler%"  # the user's configuration
      zero() { ccache --zero-stats >/dev/null; }
      hits() { ccache_hits; }
    else
      export SCCACHE_DIR=$scratch/sccache SCCACHE_IDLE_TIMEOUT=0
      trap 'sccache --stop-server >/dev/null 2>&1 || true; rm -rf "$scratch"' EXIT
      start_sccache_server
      zero() { sccache --zero-stats >/dev/null; }
      hits() { sccache --show-stats | awk '/^Cache hits  / { print $3; exit }'; }
    fi
    cp -r "$here/projects/meson-fresh" "$scratch/project"
    # A clean build (a CI job, the build directory made afresh) must get the
    # current compiler's object, cold and warm. (The same directory each
    # time: with -g, ccache hashes the working directory.)
    for version in 1 2; do
      make_standin clang "$real_clang" $version
      # The documented recipe for sccache: the buster set when the build starts.
      [[ $cache == sccache ]] && export SCCACHE_C_CUSTOM_CACHE_BUSTER="$(PATH=$path tavik-clang-which --identity)"
      for round in cold warm; do
        zero
        rm -rf "$scratch/project/b"
        (cd "$scratch/project" && PATH=$path meson setup b && PATH=$path meson compile -C b) \
          >"$scratch/out" 2>&1 || fail "version $version, $round: $(tail -20 "$scratch/out")"
        grep -qE "^C compiler for the host machine: $cache clang " "$scratch/out" ||
          fail "Meson did not put $cache in front of clang: $(grep 'C compiler' "$scratch/out")"
        object=$scratch/project/b/libfresh.a.p/a.c.o
        [[ $(object_version "$object") == "$version" ]] ||
          fail "version $version, $round: the object is version $(object_version "$object")'s"
        [[ $round == cold || $(hits) -ge 1 ]] || fail "version $version: the warm build was not a hit"
      done
    done
    echo "PASS: Meson put $cache in front of the shim by itself; fresh objects after a compiler change, hits before"
    ;;
  sccache-msvc)
    command -v sccache >/dev/null || skip "sccache is not installed"
    command -v llvm-objdump >/dev/null || skip "llvm-objdump is not installed (Debian: llvm)"
    cl_dir=$(clang_cl_dir)
    export PATH=$shim_dir:/usr/bin:/bin:$cl_dir
    export SCCACHE_DIR=$scratch/sccache SCCACHE_IDLE_TIMEOUT=0
    trap 'sccache --stop-server >/dev/null 2>&1 || true; rm -rf "$scratch"' EXIT
    start_sccache_server
    printf '#define K 5\n' >"$scratch/k.h"
    printf '#include "k.h"\nint b(int x) { return x * K; }\n' >"$scratch/b.c"
    printf 'int c(unsigned char x) { char y = (char)x; return y < 0; }\n' >"$scratch/c.c"
    flags=(--target=x86_64-pc-windows-msvc -O2 -g -std=c99 -funsigned-char)
    # The sections and symbols (clang-cl stamps the header with the time).
    contents() { llvm-objdump -s -t "$1" | tail -n +3; }
    for f in a b c; do
      (cd "$scratch" && clang "${flags[@]}" -c $f.c -o $f.ref.obj) || fail "uncached $f.c"
    done
    for round in cold warm; do
      sccache --zero-stats >/dev/null
      for f in a b c; do
        rm -f "$scratch/$f.obj"
        (cd "$scratch" && timeout 60 sccache clang "${flags[@]}" -c $f.c -o $f.obj) >"$scratch/out" 2>&1 ||
          fail "$round, $f.c: $(cat "$scratch/out")"
        ! grep -q "unknown argument ignored" "$scratch/out" || fail "$round, $f.c: $(cat "$scratch/out")"
        cmp -s <(contents "$scratch/$f.obj") <(contents "$scratch/$f.ref.obj") ||
          fail "$round: $f.obj differs from the uncached compile's"
      done
      hits=$(sccache --show-stats | awk '/^Cache hits  / { print $3; exit }')
      [[ $round == cold || $hits -ge 3 ]] || fail "the warm build was not served from the cache ($hits hits)"
    done
    echo "PASS: each object the uncached compile's, cold and warm ($hits hits)"
    ;;
  *) fail "unknown scenario $scenario" ;;
esac
