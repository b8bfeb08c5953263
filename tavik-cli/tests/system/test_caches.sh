#!/usr/bin/env bash
# Caches and wrappers in front of the installed shim, with the real tools.
#   test_caches.sh BUILD_DIR SCENARIO
# ccache-upgrade: ccache as a launcher, with the documented compiler check;
#   the real compiler behind the shim is changed as an upgrade changes it
#   (new version text, new code generation, the same preprocessor output)
#   and the next build must give the new compiler's object, on the
#   passthrough road and the MSVC road.
# sccache-upgrade: the same with sccache and its documented recipe.
# sccache-msvc: sccache on the MSVC road fails, with clang-cl's own message:
#   sccache adds `-x c`, which clang-cl does not take.
# ccache-masquerade: ccache's masquerade directory and the shim's on one
#   PATH, in both orders: a compile ccache caches ends, with the object of the
#   compiler there is before and after a change of it; a link, which ccache
#   does not cache, never ends (pinned under a timeout: the set-up is
#   documented as unsupported). (icecream's: test_icecc.sh.)
source "$(dirname "$0")/lib.sh"
scenario=$2
install_shim
real_clang=$(command -v clang) || skip "no clang on this machine"

# The stand-in "real compiler": the machine's clang (or clang-cl) with a
# version line of its own and, from version 2 on, one more code-generation
# flag (function sections: a section per function, `.text.f` for f).
# Preprocessing is untouched, so only the compiler's identity tells a cache.
standin=$scratch/standin
mkdir -p "$standin"
make_standin() {  # make_standin NAME REAL VERSION
  local name=$1 real=$2 version=$3 flag=""
  if [[ $version -ge 2 ]]; then
    flag=-ffunction-sections
    [[ $name == clang-cl ]] && flag=/Gy
  fi
  # Replaced in place, as a package upgrade replaces the file.
  cat >"$standin/$name.new" <<SH
#!/bin/sh
for a in "\$@"; do
  case \$a in -v|--version) echo "stand-in $name version $version" >&2 ;; esac
done
exec "$real" $flag "\$@"
SH
  chmod 755 "$standin/$name.new"
  mv "$standin/$name.new" "$standin/$name"
}
# The compiler's version: 1 when f has no section of its own, 2 when it has.
object_version() {
  if [[ $1 == *.obj ]]; then
    # COFF: /Gy gives each function a .text section of its own.
    if [[ $(llvm-objdump -h "$1" | grep -c ' \.text ') -ge 2 ]]; then echo 2; else echo 1; fi
    return
  fi
  if readelf -SW "$1" | grep -q '\.text\.f '; then echo 2; else echo 1; fi
}
printf 'int f(int x) { return x * 3; }\nint g(int x) { return f(x) + 1; }\n' >"$scratch/a.c"
export PATH="$shim_dir:$standin:/usr/bin:/bin"

case $scenario in
  ccache-upgrade)
    command -v ccache >/dev/null || skip "ccache is not installed"
    cl=$(clang_cl_dir)/clang-cl
    command -v llvm-objdump >/dev/null || skip "llvm-objdump is not installed (Debian: llvm)"
    export CCACHE_DIR=$scratch/ccache
    # The documented setting: the cache identifies the compiler by what the
    # real drivers say of themselves, through the shim, on both roads.
    export CCACHE_COMPILERCHECK='%compiler% -v;%compiler% --target=x86_64-pc-windows-msvc -v'
    for version in 1 2; do
      make_standin clang "$real_clang" $version
      make_standin clang-cl "$cl" $version  # by its name: clang's driver mode comes from it
      for round in cold warm; do
        rm -f "$scratch"/a.o "$scratch"/a.obj
        (cd "$scratch" && ccache clang -c a.c -o a.o && ccache clang --target=x86_64-pc-windows-msvc -c a.c -o a.obj) ||
          fail "version $version, $round build"
        [[ $(object_version "$scratch/a.o") == "$version" ]] || fail "version $version, $round: a.o is version $(object_version "$scratch/a.o")'s"
        [[ $(object_version "$scratch/a.obj") == "$version" ]] || fail "version $version, $round: a.obj is version $(object_version "$scratch/a.obj")'s"
      done
    done
    hits=$(ccache_hits)
    [[ $hits -ge 4 ]] || fail "the warm builds were not served from the cache ($hits hits)"
    echo "PASS: each compiler's own objects on both roads; $hits hits"
    ;;
  ccache-masquerade)
    command -v ccache >/dev/null || skip "ccache is not installed"
    masq=/usr/lib/ccache
    [[ -x $masq/clang ]] || skip "no clang in $masq"
    cl_dir=$(clang_cl_dir)
    export CCACHE_DIR=$scratch/ccache
    export CCACHE_COMPILERCHECK='%compiler% -v;%compiler% --target=x86_64-pc-windows-msvc -v'
    printf 'int f(int);\nint main(void) { return f(0); }\n' >"$scratch/m.c"
    for order in wrapper-first shim-first; do
      if [[ $order == wrapper-first ]]; then p=$masq:$shim_dir; else p=$shim_dir:$masq; fi
      p=$p:$standin:/usr/bin:/bin:$cl_dir
      # What ccache caches works, and sees a change of the compiler with the
      # launcher's setting: ccache runs the compiler as its child, and the
      # shim passes over the program that started it.
      for version in 1 2; do
        make_standin clang "$real_clang" $version
        for round in cold warm; do
          rm -f "$scratch/a.o"
          status=0
          (cd "$scratch" && PATH=$p timeout 60 clang -c a.c -o a.o) >"$scratch/out" 2>&1 || status=$?
          [[ $status -ne 124 ]] || fail "$order: the compile did not end within 60 s"
          [[ $status -eq 0 && -f $scratch/a.o ]] || fail "$order: status $status: $(cat "$scratch/out")"
          [[ $(object_version "$scratch/a.o") == "$version" ]] ||
            fail "$order, version $version, $round: a.o is version $(object_version "$scratch/a.o")'s"
        done
      done
      # What ccache does not cache (a link here) it hands to the compiler in
      # place of itself, with an exec: the shim, started by whatever started
      # ccache, finds ccache's clang again, and the two replace each other
      # for ever in one process. Nothing the shim can see tells it so; the
      # set-up is documented as unsupported, and this pins that it still
      # never ends, so that a change is noticed.
      status=0
      (cd "$scratch" && PATH=$p timeout 10 clang m.c a.o -o prog) >"$scratch/out" 2>&1 || status=$?
      [[ $status -eq 124 ]] || fail "$order: a link through ccache's masquerade ended (status $status): update the docs"
      ccache -C >/dev/null
      echo "$order: each compiler's own objects; a link never ends (unsupported, documented)"
    done
    echo "PASS"
    ;;
  sccache-upgrade)
    command -v sccache >/dev/null || skip "sccache is not installed"
    export SCCACHE_DIR=$scratch/sccache SCCACHE_IDLE_TIMEOUT=0
    # A port of its own on loopback: the server is this test's.
    export SCCACHE_SERVER_PORT=$((20000 + RANDOM % 20000))
    trap 'sccache --stop-server >/dev/null 2>&1 || true; rm -rf "$scratch"' EXIT
    for version in 1 2; do
      make_standin clang "$real_clang" $version
      # The documented recipe: sccache mixes this value into every C
      # compile's key; the build sets it from what the real driver says of
      # itself, through the shim, when it starts.
      SCCACHE_C_CUSTOM_CACHE_BUSTER=$(clang -v 2>&1)
      export SCCACHE_C_CUSTOM_CACHE_BUSTER
      for round in cold warm; do
        rm -f "$scratch/a.o"
        (cd "$scratch" && sccache clang -c a.c -o a.o) || fail "version $version, $round build"
        [[ $(object_version "$scratch/a.o") == "$version" ]] || fail "version $version, $round: a.o is version $(object_version "$scratch/a.o")'s"
      done
    done
    hits=$(sccache --show-stats | awk '/^Cache hits  / { print $3; exit }')
    echo "PASS: each compiler's own objects; $hits hits since the last start"
    ;;
  sccache-msvc)
    command -v sccache >/dev/null || skip "sccache is not installed"
    cl_dir=$(clang_cl_dir)
    export PATH=$shim_dir:/usr/bin:/bin:$cl_dir
    export SCCACHE_DIR=$scratch/sccache SCCACHE_IDLE_TIMEOUT=0 SCCACHE_SERVER_PORT=$((20000 + RANDOM % 20000))
    trap 'sccache --stop-server >/dev/null 2>&1 || true; rm -rf "$scratch"' EXIT
    status=0
    (cd "$scratch" && timeout 60 sccache clang --target=x86_64-pc-windows-msvc -c a.c -o a.obj) >"$scratch/out" 2>&1 ||
      status=$?
    [[ $status -ne 0 && $status -ne 124 && ! -e $scratch/a.obj ]] || fail "expected a failure, got status $status"
    grep -q "unknown argument ignored in clang-cl: '-x'" "$scratch/out" || fail "not clang-cl's message: $(cat "$scratch/out")"
    echo "PASS: fails with clang-cl's message (status $status)"
    ;;
  *) fail "unknown scenario $scenario" ;;
esac
