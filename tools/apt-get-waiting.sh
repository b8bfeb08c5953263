#!/usr/bin/env bash
# apt-get, as root or through sudo, waiting while another process holds the
# apt or dpkg lock instead of failing at once: a fresh cloud machine's
# automatic updates hold it for minutes after boot.
#   tools/apt-get-waiting.sh ARGS...      (TAVIK_APT_WAIT_SECONDS, default 1800)
set -euo pipefail
sudo_cmd=()
[[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
limit=${TAVIK_APT_WAIT_SECONDS:-1800}
waited=0
while :; do
  status=0
  # Lock::Timeout=0: fail at once on a held lock, so that this loop can say
  # what it waits for (apt's own wait is silent).
  out=$("${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=0 "$@" 2>&1) || status=$?
  if [[ $status -ne 0 ]] && grep -qE "Could not get lock|Unable to acquire the dpkg frontend lock|Unable to lock" <<<"$out"; then
    if ((waited == 0)); then
      echo "apt-get: another process holds the apt lock (automatic updates, another install); waiting for it" \
        "(up to ${limit} s)"
    fi
    if ((waited >= limit)); then
      printf '%s\n' "$out" >&2
      echo "apt-get: the lock was still held after ${waited} s" >&2
      exit 1
    fi
    sleep 2
    waited=$((waited + 2))
    continue
  fi
  [[ -z $out ]] || printf '%s\n' "$out"
  ((waited == 0)) || echo "apt-get: got the lock after ${waited} s"
  exit "$status"
done
