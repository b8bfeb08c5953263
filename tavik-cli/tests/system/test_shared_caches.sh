#!/usr/bin/env bash
# Caches a team shares, wrappers stacked between the shim and the compiler,
# and other compilers beside it, with the real tools and the documented
# recipes built from `tavik-clang-which --identity`:
#   test_shared_caches.sh BUILD_DIR SCENARIO
# ccache-remote: ccache's remote storage on a Redis server of the test's own
#   (127.0.0.1, a port of its own), shared by two machines, each with a local
#   cache of its own.
# ccache-shared-dir: two CI jobs in two containers sharing one cache
#   directory; and with ccache's content check, where each job builds the
#   shim from source (the same bytes at another time).
# sccache-shared-dir: one sccache cache directory used by two servers in
#   turn, as a CI cache restored into a fresh job.
#   In all three, machine 2 is a mount namespace where the shim's prefix and
#   the compilers are copies on a tmpfs (the same bytes and times, another
#   device, other inodes), as a container or a colleague's machine holds
#   them. Machine 2 must be served every object machine 1 stored, and after
#   its compiler changes it must get fresh objects, while machine 1 still
#   gets its own.
# wrapper-chain: distcc's masquerade directory after the shim's and before
#   it, icecream's after it (no daemon: it compiles locally), and a script
#   that runs the next clang on PATH; ccache in front with each recipe: a
#   change of the compiler behind the wrapper gives a fresh object.
# mixed-compilers: the build also runs `ccache gcc`: with the first recipe
#   in force, a change of gcc gives a fresh gcc object; the `string:` form
#   does not (pinned: it is documented as unfit for such builds).
source "$(dirname "$0")/lib.sh"
scenario=$2
install_shim
real_clang=$(command -v clang) || skip "no clang on this machine"
real_clangxx=$(command -v clang++) || skip "no clang++ on this machine"
standin=$scratch/standin
make_standin clang "$real_clang" 1
make_standin clang++ "$real_clangxx" 1
printf 'int f(int x) { return x * 3; }\nint g(int x) { return f(x) + 1; }\n' >"$scratch/a.c"
printf 'int f(int x) { return x + 5; }\nint h(int x) { return f(x) * 2; }\n' >"$scratch/b.c"
printf 'extern "C" int f(int x) { return x - 1; }\nint k(int x) { return f(x) ^ 7; }\n' >"$scratch/c.cpp"
base_path=$shim_dir:$standin:/usr/bin:/bin
export PATH=$base_path

# compile_all LAUNCHER VERSION: each source through the launcher; each
# object must be the given compiler version's.
compile_all() {
  local launcher=$1 want=$2 src obj driver
  for src in a.c b.c c.cpp; do
    obj=${src%.*}.o
    driver=clang
    [[ $src == *.cpp ]] && driver=clang++
    rm -f "$scratch/$obj"
    (cd "$scratch" && timeout 120 "$launcher" "$driver" -c "$src" -o "$obj") >"$scratch/out" 2>&1 ||
      fail "$launcher $driver $src: $(tail -5 "$scratch/out")"
    [[ $(object_version "$scratch/$obj") == "$want" ]] ||
      fail "$src: the object is compiler $(object_version "$scratch/$obj")'s, not $want's"
  done
}

# The first recipe: the identity taken when the build starts, as a file
# ccache hashes into every compile.
take_identity() {
  tavik-clang-which --identity >"$scratch/compiler.identity.$1"
  export CCACHE_EXTRAFILES=$scratch/compiler.identity.$1
}

# on_machine2 FUNCTION: runs FUNCTION in a mount namespace where the shim's
# prefix and the stand-in compilers are tmpfs copies of themselves.
on_machine2() {
  rm -rf "$scratch/m2"
  mkdir -p "$scratch/m2"
  cp -a "$scratch/prefix" "$scratch/m2/prefix"
  cp -a "$standin" "$scratch/m2/standin"
  local fn
  for fn in $(declare -F | awk '{ print $3 }'); do export -f "${fn?}"; done
  export scratch standin shim_dir real_clang real_clangxx
  unshare -m --propagation private bash -c '
    set -euo pipefail
    device_before=$(stat -c %d "$standin/clang")
    mount -t tmpfs tmpfs "$scratch/prefix" && cp -a "$scratch/m2/prefix/." "$scratch/prefix/"
    mount -t tmpfs tmpfs "$standin" && cp -a "$scratch/m2/standin/." "$standin/"
    [[ $(stat -c %d "$standin/clang") != "$device_before" ]] || fail "machine 2 has the same device"
    '"$1"
}

need_namespace() {
  unshare -m true 2>/dev/null || skip "cannot make a mount namespace for machine 2 here (needs root)"
}

case $scenario in
  ccache-remote | ccache-shared-dir)
    need_namespace
    command -v ccache >/dev/null || skip "ccache is not installed"
    if [[ $scenario == ccache-remote ]]; then
      command -v redis-server >/dev/null || skip "redis-server is not installed"
      trap 'stop_redis; rm -rf "$scratch"' EXIT
      start_redis
      export CCACHE_REMOTE_STORAGE="redis://127.0.0.1:$redis_port"
      export CCACHE_DIR=$scratch/ccache-machine1
      m2_dir=$scratch/ccache-machine2  # a local cache of its own
    else
      export CCACHE_DIR=$scratch/ccache-shared
      m2_dir=$CCACHE_DIR
    fi
    take_identity 1
    ccache --zero-stats >/dev/null
    compile_all ccache 1
    [[ $(ccache_hits) -eq 0 ]] || fail "machine 1's first build was served from an empty cache"
    echo "machine 1: 3 objects stored"

    machine2() {
      export CCACHE_DIR=$m2_dir
      take_identity 2
      cmp -s "$scratch/compiler.identity.1" "$scratch/compiler.identity.2" ||
        fail "the identity differs on machine 2: $(diff "$scratch/compiler.identity.1" "$scratch/compiler.identity.2")"
      ccache --zero-stats >/dev/null
      compile_all ccache 1
      [[ $(ccache_hits) -eq 3 ]] || fail "machine 2 was served $(ccache_hits) of the 3 objects machine 1 stored"
      if [[ -n ${CCACHE_REMOTE_STORAGE:-} ]]; then
        remote=$(ccache --print-stats | awk '$1 == "remote_storage_hit" { print $2 }')
        [[ $remote -eq 3 ]] || fail "machine 2: $remote remote storage hits, not 3"
      fi
      echo "machine 2: served 3 of 3 objects machine 1 stored"
      make_standin clang "$real_clang" 2
      make_standin clang++ "$real_clangxx" 2
      take_identity 2
      compile_all ccache 2
      echo "machine 2, compiler changed: fresh objects"
    }
    export m2_dir
    on_machine2 machine2
    # Machine 1's compiler did not change: it still gets its own objects.
    ccache --zero-stats >/dev/null
    compile_all ccache 1
    [[ $(ccache_hits) -eq 3 ]] || fail "machine 1 was not served its own objects afterwards"
    if [[ $scenario == ccache-shared-dir ]]; then
      # A shim built from source in each job: the same bytes at another
      # time. ccache's default check hashes the time of the file it starts
      # (the shim); with its content check the jobs still share objects.
      export CCACHE_DIR=$scratch/ccache-content CCACHE_COMPILERCHECK=content
      take_identity 1
      compile_all ccache 1
      rebuilt_shim() {
        touch -d '+1 hour' "$shim_dir/tavik-clang-shim"
        take_identity 2
        ccache --zero-stats >/dev/null
        compile_all ccache 1
        [[ $(ccache_hits) -eq 3 ]] || fail "a shim of another time, content check: $(ccache_hits) of 3 served"
        echo "machine 2, the shim built at another time, content check: served 3 of 3"
      }
      on_machine2 rebuilt_shim
    fi
    echo "PASS"
    ;;
  sccache-shared-dir)
    need_namespace
    command -v sccache >/dev/null || skip "sccache is not installed"
    export SCCACHE_DIR=$scratch/sccache SCCACHE_IDLE_TIMEOUT=0
    trap 'sccache --stop-server >/dev/null 2>&1 || true; rm -rf "$scratch"' EXIT
    start_sccache_server
    hits() { sccache --show-stats | awk '/^Cache hits  / { print $3; exit }'; }
    export SCCACHE_C_CUSTOM_CACHE_BUSTER=$(tavik-clang-which --identity)
    compile_all sccache 1
    [[ $(hits) -eq 0 ]] || fail "machine 1's first build was served from an empty cache"
    sccache --stop-server >/dev/null 2>&1
    echo "machine 1: 3 objects stored"
    machine2() {
      # Another server, as a fresh CI job starts one, on the restored directory.
      trap 'sccache --stop-server >/dev/null 2>&1 || true' EXIT
      start_sccache_server
      identity=$(tavik-clang-which --identity)
      [[ $identity == "$SCCACHE_C_CUSTOM_CACHE_BUSTER" ]] || fail "the identity differs on machine 2: $identity"
      compile_all sccache 1
      [[ $(hits) -eq 3 ]] || fail "machine 2 was served $(hits) of the 3 objects machine 1 stored"
      echo "machine 2: served 3 of 3 objects machine 1 stored"
      make_standin clang "$real_clang" 2
      make_standin clang++ "$real_clangxx" 2
      export SCCACHE_C_CUSTOM_CACHE_BUSTER=$(tavik-clang-which --identity)
      compile_all sccache 2
      echo "machine 2, compiler changed: fresh objects"
    }
    export -f hits
    on_machine2 machine2
    echo "PASS"
    ;;
  wrapper-chain)
    command -v ccache >/dev/null || skip "ccache is not installed"
    # The manual's wrapper script (Loop detection): the next clang, with PATH cut after its
    # own directory.
    script_dir=$scratch/next-clang
    mkdir -p "$script_dir"
    sed -n '/^set -f; own=\$(cd/,/exec clang "\$@"/p' "$here/../../doc/tavik-clang-shim.md" >"$script_dir/body"
    [[ -s $script_dir/body ]] || fail "the manual's wrapper script was not found"
    { echo '#!/bin/sh'; cat "$script_dir/body"; } >"$script_dir/clang"
    chmod 755 "$script_dir/clang"
    setups=("shim, then distcc's masquerade|$shim_dir:/usr/lib/distcc:$standin:/usr/bin:/bin"
            "distcc's masquerade, then the shim|/usr/lib/distcc:$shim_dir:$standin:/usr/bin:/bin"
            "shim, then a script running the next clang|$shim_dir:$script_dir:$standin:/usr/bin:/bin")
    [[ -x /usr/lib/distcc/clang ]] || skip "distcc's masquerade directory has no clang"
    export DISTCC_HOSTS=localhost DISTCC_DIR=$scratch/distcc
    # icecream compiles locally when no daemon answers; a daemon of this
    # machine's own would take the job elsewhere, so it is left out then.
    if [[ -x /usr/lib/icecc/bin/clang && ! -S /var/run/icecc/iceccd.socket && ! -S /var/run/iceccd.socket ]]; then
      setups+=("shim, then icecream's masquerade|$shim_dir:/usr/lib/icecc/bin:$standin:/usr/bin:/bin")
      export ICECC_SCHEDULER_HOST=127.0.0.1
    fi
    n=0
    for setup in "${setups[@]}"; do
      label=${setup%%|*} path=${setup#*|}
      for form in at-start per-compile; do
        n=$((n + 1))
        export CCACHE_DIR=$scratch/ccache-$n
        unset CCACHE_EXTRAFILES
        [[ $form == per-compile ]] && ccache --set-config compiler_check="$(command -v tavik-clang-which) --identity %compiler%"
        make_standin clang "$real_clang" 1
        for round in cold warm changed; do
          version=1
          if [[ $round == changed ]]; then
            version=2
            make_standin clang "$real_clang" 2
          fi
          [[ $form == at-start ]] && PATH=$path take_identity "$n"
          ccache --zero-stats >/dev/null
          rm -f "$scratch/a.o"
          (cd "$scratch" && PATH=$path timeout 60 ccache clang -c a.c -o a.o) >"$scratch/out" 2>&1 ||
            fail "$label, $form: $(tail -5 "$scratch/out")"
          [[ $(object_version "$scratch/a.o") == "$version" ]] ||
            fail "$label, $form, $round: the object is compiler $(object_version "$scratch/a.o")'s, not $version's"
          # The unchanged compiler's second build is a hit, or this proves nothing.
          [[ $round != warm || $(ccache_hits) -eq 1 ]] || fail "$label, $form: the warm build was not a hit"
        done
        echo "$label, the identity ${form/-/ }: fresh after the change behind the wrapper"
      done
    done
    echo "PASS"
    ;;
  mixed-compilers)
    command -v ccache >/dev/null || skip "ccache is not installed"
    real_gcc=$(command -v gcc) || skip "no gcc on this machine"
    # gcc_build FORM VERSION WANT: the build's `ccache gcc`, with the recipe.
    gcc_build() {
      local form=$1 want=$2
      case $form in
        at-start) take_identity gcc ;;
        string) export CCACHE_COMPILERCHECK="string:$(tavik-clang-which --identity)" ;;
        per-compile) ccache --set-config compiler_check="$(command -v tavik-clang-which) --identity %compiler%" ;;
      esac
      rm -f "$scratch/a.o"
      (cd "$scratch" && ccache gcc -c a.c -o a.o) >"$scratch/out" 2>&1 || fail "$form: $(cat "$scratch/out")"
      [[ $(object_version "$scratch/a.o") == "$want" ]]
    }
    for form in at-start per-compile string; do
      export CCACHE_DIR=$scratch/ccache-$form
      unset CCACHE_EXTRAFILES CCACHE_COMPILERCHECK
      make_standin gcc "$real_gcc" 1
      gcc_build "$form" 1 || fail "$form: not gcc 1's object"
      ccache --zero-stats >/dev/null
      gcc_build "$form" 1 || fail "$form: not gcc 1's object"
      [[ $(ccache_hits) -eq 1 ]] || fail "$form: the second gcc build was not a hit"
      make_standin gcc "$real_gcc" 2
      if [[ $form == string ]]; then
        # The string replaces ccache's own check for every compiler.
        ! gcc_build "$form" 2 || fail "string: gcc's change was seen: update the docs"
        echo "the string: form: gcc 1's object after gcc changed (documented limit)"
      else
        gcc_build "$form" 2 || fail "$form: gcc 1's object after gcc changed"
        echo "the identity ${form/-/ }: a fresh gcc object after gcc changed"
      fi
    done
    echo "PASS"
    ;;
  *) fail "unknown scenario $scenario" ;;
esac
