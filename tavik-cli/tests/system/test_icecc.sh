#!/usr/bin/env bash
# icecream in front of the shim, with a scheduler and two daemons of the
# test's own:
#   test_icecc.sh BUILD_DIR remote|masquerade|masquerade-no-daemon
# remote: `icecc clang` with the shim first on PATH; icecream preprocesses
#   through the shim and the second daemon compiles the job in the clang
#   environment made by icecc-create-env.
# masquerade: icecream's masquerade directory and the shim's on one PATH, in
#   both orders, with the daemons there; masquerade-no-daemon: the same with
#   none. Each compile ends within the time limit, with an object or with
#   icecream's own message.
# Everything runs in a network namespace of its own holding only loopback
# (icecream broadcasts to find its scheduler), and in a mount namespace whose
# /var/run/icecc is private, so that no daemon of the machine is involved;
# the second daemon gets a /var/run/icecc of its own on top. Stopped at the
# end, whatever happens.
if [[ -z ${TAVIK_ICECC_NAMESPACES:-} ]]; then
  command -v icecc >/dev/null && command -v iceccd >/dev/null || { echo "SKIP: icecc is not installed"; exit 77; }
  unshare -n -m true 2>/dev/null || { echo "SKIP: cannot make network and mount namespaces (needs root)"; exit 77; }
  exec unshare -n -m --propagation private env TAVIK_ICECC_NAMESPACES=1 "$0" "$@"
fi
source "$(dirname "$0")/lib.sh"
scenario=$2
ip link set lo up || fail "cannot bring loopback up"
mkdir -p /var/run/icecc
mount -t tmpfs tmpfs /var/run/icecc || fail "cannot mount a private /var/run/icecc"
chown icecc:icecc /var/run/icecc 2>/dev/null || true
install_shim
chmod 755 "$scratch"
real_clang=$(command -v clang) || skip "no clang on this machine"
printf 'int f(int x) { return x * 3; }\n' >"$scratch/a.c"
printf 'int f(int);\nint main(void) { return f(0); }\n' >"$scratch/m.c"
mkdir -p "$scratch/logs" "$scratch/envs1" "$scratch/envs2"
chown icecc:icecc "$scratch/logs" "$scratch/envs1" "$scratch/envs2" 2>/dev/null || true
chmod 777 "$scratch/logs"

pids=()
stop_all() {
  for pid in "${pids[@]}"; do kill -TERM -- "-$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$scratch"
}
trap stop_all EXIT
start() {  # start COMMAND...: in a session of its own, stopped at the end
  setsid "$@" >>"$scratch/logs/stderr" 2>&1 &
  pids+=($!)
}

masq=/usr/lib/icecc/bin
[[ -x $masq/clang ]] || skip "no clang in $masq"
if [[ $scenario != masquerade-no-daemon ]]; then
  # The daemons see an idle machine, whatever else runs on it (see the file).
  cc -shared -fPIC -O2 -o "$scratch/idle-load.so" "$here/icecc_idle_load.c" -ldl ||
    fail "cannot build the load preload"
  chmod 755 "$scratch/idle-load.so"
  export LD_PRELOAD=$scratch/idle-load.so
  port=18765
  start icecc-scheduler -p $port -l "$scratch/logs/scheduler.log" -vv
  sleep 0.3
  # The client's daemon takes no jobs of others; the second one compiles.
  start iceccd -s 127.0.0.1:$port -N client --no-remote -m 1 -b "$scratch/envs1" -l "$scratch/logs/client.log" -vv -p 10250
  start unshare -m --propagation private sh -c \
    "mount -t tmpfs tmpfs /var/run/icecc && chown icecc:icecc /var/run/icecc; exec iceccd -s 127.0.0.1:$port -N server -m 2 -b '$scratch/envs2' -l '$scratch/logs/server.log' -vv -p 10251"
  unset LD_PRELOAD  # the daemons only
  (cd "$scratch" && icecc-create-env --clang "$real_clang" >"$scratch/logs/create-env" 2>&1) || fail "icecc-create-env: $(tail -5 "$scratch/logs/create-env")"
  export ICECC_VERSION=$(ls "$scratch"/*.tar.gz)
  for _ in $(seq 60); do
    grep -q "Connected to scheduler" "$scratch/logs/client.log" 2>/dev/null &&
      grep -q "Connected to scheduler" "$scratch/logs/server.log" 2>/dev/null && break
    sleep 0.5
  done
  grep -q "Connected to scheduler" "$scratch/logs/server.log" || fail "the daemons did not reach the scheduler: $(tail -5 "$scratch"/logs/*.log)"
else
  export ICECC_SCHEDULER_HOST=127.0.0.1  # nothing listens: compiles stay local
fi
remote_jobs() {
  local n
  n=$(grep -c "Remote compilation completed with exit code 0" "$scratch/logs/server.log" 2>/dev/null) || true
  echo "${n:-0}"
}

compile() {  # compile PATH COMMAND...: status, with output in $scratch/out
  rm -f "$scratch/prog"
  [[ " ${*:2} " != *" -c "* ]] || rm -f "$scratch/a.o"
  local status=0
  (cd "$scratch" && PATH=$1 ICECC_DEBUG=debug timeout 90 "${@:2}") >"$scratch/out" 2>&1 || status=$?
  [[ $status -ne 124 ]] || fail "the compile did not end within 90 s: $(tail -5 "$scratch/out")"
  return $status
}

case $scenario in
  remote)
    before=$(remote_jobs)
    # The scheduler would build on the client when the machine looks busy (a
    # test run in parallel): name the host to use, and ask icecream (its own
    # test switch) not to build locally.
    export ICECC_PREFERRED_HOST=server ICECC_TEST_REMOTEBUILD=1
    compile "$shim_dir:/usr/bin:/bin" icecc clang -c a.c -o a.o || fail "icecc clang: $(tail -20 "$scratch/out")"
    [[ $(remote_jobs) -gt $before ]] || fail "not compiled by the second daemon: $(tail -20 "$scratch/out")"
    grep -q "$shim_dir/clang" "$scratch/out" || fail "icecream did not run the shim: $(grep -i invok "$scratch/out")"
    file "$scratch/a.o" | grep -q 'ELF 64-bit LSB relocatable' || fail "not an object: $(file "$scratch/a.o")"
    echo "PASS: preprocessed through the shim, compiled by the second daemon"
    ;;
  masquerade | masquerade-no-daemon)
    for order in shim-first wrapper-first; do
      if [[ $order == shim-first ]]; then p=$shim_dir:$masq:/usr/bin:/bin; else p=$masq:$shim_dir:/usr/bin:/bin; fi
      status=0
      compile "$p" clang -c a.c -o a.o || status=$?
      if [[ $order == wrapper-first && $scenario == masquerade-no-daemon ]]; then
        # icecream compiling locally runs the next clang on PATH (the shim)
        # in place of itself; the shim finds icecream's clang again, and
        # icecream stops with its own message.
        [[ $status -eq 111 ]] && grep -q "invoked itself recursively" "$scratch/out" ||
          fail "$order: expected icecream's recursion message and 111, got $status: $(tail -5 "$scratch/out")"
        echo "$order: icecream's message, status 111"
        continue
      fi
      [[ $status -eq 0 && -f $scratch/a.o ]] || fail "$order: status $status: $(tail -20 "$scratch/out")"
      echo "$order: object built ($(remote_jobs) remote jobs so far)"
      # A link is never sent away: with a daemon icecream runs the linker as
      # its child, and the shim passes over the program that started it.
      status=0
      compile "$p" clang m.c a.o -o prog || status=$?
      if [[ $order == wrapper-first && $scenario == masquerade-no-daemon ]]; then
        [[ $status -eq 111 ]] && grep -q "invoked itself recursively" "$scratch/out" ||
          fail "$order: link: expected icecream's recursion message and 111, got $status: $(tail -5 "$scratch/out")"
        echo "$order: link: icecream's message, status 111"
      else
        [[ $status -eq 0 && -x $scratch/prog ]] || fail "$order: link: status $status: $(tail -20 "$scratch/out")"
        echo "$order: linked"
      fi
    done
    echo "PASS"
    ;;
  *) fail "unknown scenario $scenario" ;;
esac
