#!/usr/bin/env bash
# The install step of the README's commands on a machine where another
# process holds the apt lock (a fresh cloud machine's automatic updates):
# it says so, waits, and goes on once the lock is free.
#   test_setup.sh BUILD_DIR
source "$(dirname "$0")/lib.sh"
[[ $(id -u) -eq 0 ]] || skip "taking dpkg's lock needs root"
lock=/var/lib/dpkg/lock-frontend
[[ -e $lock ]] || skip "no $lock here"
# Hold the lock as apt does (an fcntl lock) for 4 seconds.
python3 -c '
import fcntl, os, sys, time
fd = os.open(sys.argv[1], os.O_RDWR)
fcntl.lockf(fd, fcntl.LOCK_EX)
print("held", flush=True)
time.sleep(4)
' "$lock" >"$scratch/holder" &
holder=$!
for _ in $(seq 100); do [[ -s $scratch/holder ]] && break; sleep 0.1; done
[[ -s $scratch/holder ]] || fail "the lock holder did not start"
start=$SECONDS
status=0
# `apt-get check` takes the lock and downloads nothing.
"$here/../../../tools/apt-get-waiting.sh" check >"$scratch/out" 2>&1 || status=$?
elapsed=$((SECONDS - start))
wait "$holder"
[[ $status -eq 0 ]] || fail "status $status: $(cat "$scratch/out")"
grep -q "another process holds the apt lock" "$scratch/out" || fail "no line about the wait: $(cat "$scratch/out")"
grep -q "got the lock after" "$scratch/out" || fail "no line about the lock freed: $(cat "$scratch/out")"
((elapsed >= 3)) || fail "it did not wait for the lock (${elapsed} s)"
echo "PASS: waited ${elapsed} s for the lock, with a line saying so"
