#!/usr/bin/env bash
# distcc in front of the shim, with a distccd of the test's own on loopback:
#   test_distcc.sh BUILD_DIR remote|make|msvc|masquerade
# The daemon listens on 127.0.0.1 only, accepts 127.0.0.1 only, and is
# stopped when the test ends, whatever happens.
source "$(dirname "$0")/lib.sh"
scenario=$2
command -v distcc >/dev/null && command -v distccd >/dev/null || skip "distcc is not installed (Debian: distcc)"

install_shim
# distccd drops root for its own user, which must reach the shim and the sources.
chmod 755 "$scratch"
base_path=$PATH
export DISTCC_DIR=$scratch/distcc-client DISTCC_FALLBACK=0
mkdir -p "$DISTCC_DIR"
unset DISTCC_VERBOSE DISTCC_SAVE_TEMPS CC CXX


# The daemon and its workers form a session of their own, stopped together.
daemon_pid=
daemon_log=
stop_daemon() {
  if [[ -n $daemon_pid ]]; then
    kill -TERM -- "-$daemon_pid" 2>/dev/null || true
    wait "$daemon_pid" 2>/dev/null || true
    for _ in $(seq 50); do
      pgrep -s "$daemon_pid" >/dev/null || break
      sleep 0.1
    done
    kill -KILL -- "-$daemon_pid" 2>/dev/null || true
    daemon_pid=
  fi
  [[ -z $daemon_log ]] || rm -f "$daemon_log"
}
trap 'stop_daemon; rm -rf "$scratch"' EXIT

# Starts distccd with `$1` as its PATH; sets port and daemon_log.
start_daemon() {
  daemon_log=$(mktemp /tmp/tavik-distccd-log-XXXXXX)
  chmod 666 "$daemon_log"  # written after the daemon has dropped root
  port=$(free_port)
  setsid env PATH="$1" distccd --daemon --no-detach --allow 127.0.0.1 --listen 127.0.0.1 --port "$port" \
    --jobs 4 --log-file="$daemon_log" --log-level=debug 2>"$scratch/distccd.stderr" &
  daemon_pid=$!
  for _ in $(seq 50); do
    grep -q 'listening on' "$daemon_log" 2>/dev/null && return 0
    sleep 0.1
  done
  fail "distccd did not start: $(cat "$daemon_log")"
}

# Jobs the daemon compiled successfully.
remote_jobs() {
  grep -c 'COMPILE_OK' "$daemon_log" || true
}
# Whether the daemon's count reaches N: it logs a job once the client has
# its result, so on a busy machine the line may come a moment later.
remote_jobs_reach() {
  local _
  for _ in $(seq 100); do
    [[ $(remote_jobs) -ge $1 ]] && return 0
    sleep 0.1
  done
  return 1
}

elf_object() {
  [[ $(file "$1") == *"ELF 64-bit LSB relocatable"* ]] || fail "$1 is not an ELF object: $(file "$1")"
}

work=$scratch/work
mkdir -p "$work"
chmod 755 "$work"
cd "$work"
printf 'int add(int a, int b) { return a + b; }\n' >a.c
printf '#include <string>\nstd::size_t len(const std::string& s) { return s.size(); }\n' >b.cc

case $scenario in
  remote)
    start_daemon "$shim_dir:$real_bin:/usr/bin:/bin"
    export PATH="$shim_dir:$base_path" DISTCC_HOSTS="127.0.0.1:$port"
    distcc clang -c a.c -o a.o
    distcc clang++ -c b.cc -o b.o
    elf_object a.o
    elf_object b.o
    remote_jobs_reach 2 && [[ $(remote_jobs) -eq 2 ]] ||
      fail "expected 2 remote jobs: $(grep job_summary "$daemon_log")"
    # distccd's masquerade check found the shim's links first on its PATH.
    grep -q "$shim_dir/clang is a safe symlink to tavik-clang-shim" "$daemon_log" || fail "clang did not run through the shim"
    grep -q "$shim_dir/clang++ is a safe symlink to tavik-clang-shim" "$daemon_log" || fail "clang++ did not run through the shim"
    ;;

  make)
    start_daemon "$shim_dir:$real_bin:/usr/bin:/bin"
    export PATH="$shim_dir:$base_path" DISTCC_HOSTS="127.0.0.1:$port/4"
    objects=
    calls=
    for i in $(seq 0 11); do
      printf 'int f%d(void) { return %d; }\n' "$i" "$i" >"unit$i.c"
      objects+=" unit$i.o"
      calls+=" + f$i()"
      echo "int f$i(void);" >>decls.h
    done
    printf '#include <stdio.h>\n#include "decls.h"\nint main(void) { printf("%%d\\n", 0%s); return 0; }\n' "$calls" >main.c
    printf 'OBJS =%s main.o\nprog: $(OBJS)\n\tclang -o $@ $(OBJS)\n%%.o: %%.c\n\t$(CC) -c $< -o $@\n' "$objects" >Makefile
    make -j4 CC="distcc clang" >/dev/null
    [[ $(./prog) == 66 ]] || fail "program printed $(./prog)"
    remote_jobs_reach 13 && [[ $(remote_jobs) -eq 13 ]] || fail "expected all 13 compiles remote, got $(remote_jobs)"
    ;;

  msvc)
    # distcc's client puts "-target <its host triple>" after the arguments of
    # every clang command, for the local preprocessing and for the server's
    # compile, and the GNU driver builds for the last target named. Through
    # the shim both steps name the MSVC target again after it: the job is
    # distributed, with no fallback, and the object is the GNU driver's for
    # the command as written (but for the COFF time stamp and the name of
    # the file the server compiled, which distcc's own temporary name is).
    cl_dir=$(clang_cl_dir)
    start_daemon "$shim_dir:$cl_dir:$real_bin:/usr/bin:/bin"
    export PATH="$shim_dir:$cl_dir:$base_path" DISTCC_HOSTS="127.0.0.1:$port"
    # C++ without the library's headers, which are MSVC's: exceptions and a
    # virtual call, whose code differs most between the two drivers' modes.
    printf 'struct B { virtual int f(); };\nint h(B *b, int x) { try { if (x) throw 1; } catch (int) { return 1; } return b->f(); }\n' >e.cc
    for driver in clang clang++; do
      src=a.c
      [[ $driver == clang++ ]] && src=e.cc
      before=$(remote_jobs)
      rm -f a.obj gnu.obj
      distcc $driver --target=x86_64-pc-windows-msvc -O2 -c $src -o a.obj 2>"$scratch/err" ||
        fail "$driver: the distributed compile failed: $(cat "$scratch/err")"
      [[ ! -s $scratch/err ]] || fail "$driver: messages: $(cat "$scratch/err")"
      remote_jobs_reach $((before + 1)) || fail "$driver: the job was not distributed: $(tail -5 "$daemon_log")"
      [[ $(coff_machine a.obj) == 8664 ]] || fail "$driver: not an AMD64 COFF object: $(file a.obj)"
      "$real_bin/$driver" --target=x86_64-pc-windows-msvc -O2 -c $src -o gnu.obj
      # The sections' contents and the symbols but the file's name.
      for o in a.obj gnu.obj; do
        llvm-objdump -s -t "$o" | sed -e 1,2d -e '/(nx 1) 0x00000000 \.file$/,+1d' >"$o.dump"
      done
      diff a.obj.dump gnu.obj.dump >/dev/null || fail "$driver: not the GNU driver's object: $(diff a.obj.dump gnu.obj.dump | head -20)"
    done
    # The local preprocessing on its own: the MSVC target's macros.
    PATH="$shim_dir:$cl_dir:$base_path" clang --target=x86_64-pc-windows-msvc -E -dM a.c -target x86_64-linux-gnu >macros
    grep -q '^#define _MSC_VER ' macros || fail "the preprocessing is not the MSVC target's"
    ! grep -q '^#define __linux__ ' macros || fail "the preprocessing is the host's"
    echo "distributed with no fallback: the GNU driver's objects for C and C++, the MSVC target's preprocessing"
    ;;

  masquerade)
    # distcc drops the PATH entries up to its own directory before it runs the
    # compiler, so its masquerade directory and the shim's work in either order.
    masq=/usr/lib/distcc
    [[ -L $masq/clang && -L $masq/clang++ ]] || skip "no clang links in $masq (update-distcc-symlinks)"
    start_daemon "$shim_dir:$real_bin:/usr/bin:/bin"
    n=0
    for order in "$masq:$shim_dir" "$shim_dir:$masq"; do
      for hosts in localhost "127.0.0.1:$port"; do
        rm -f a.o b.o
        before=$(remote_jobs)
        PATH="$order:$base_path" DISTCC_HOSTS=$hosts clang -c a.c -o a.o || fail "clang, PATH $order, hosts $hosts"
        PATH="$order:$base_path" DISTCC_HOSTS=$hosts clang++ -c b.cc -o b.o || fail "clang++, PATH $order, hosts $hosts"
        elf_object a.o
        elf_object b.o
        if [[ $hosts == localhost ]]; then
          [[ $(remote_jobs) -eq $before ]] || fail "localhost compiles reached the daemon"
        else
          remote_jobs_reach $((before + 2)) && [[ $(remote_jobs) -eq $((before + 2)) ]] ||
            fail "PATH $order: compiles did not reach the daemon"
        fi
        n=$((n + 1))
      done
    done
    ;;

  *)
    fail "unknown scenario $scenario"
    ;;
esac
echo "PASS: $scenario"
