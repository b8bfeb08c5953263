# Helpers for the system tests: each test sources this, then runs as
#   test_X.sh BUILD_DIR [scenario]
# in a scratch directory of its own that is removed at the end.
set -euo pipefail

build_dir=$(cd "$1" && pwd)
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
scratch=$(mktemp -d /tmp/tavik-system-XXXXXX)
trap 'rm -rf "$scratch"' EXIT

# A user's cache settings (a remote storage, a compiler check, a cache
# directory) must not reach the caches these tests run: each test sets its own.
for var in $(compgen -e); do
  case $var in CCACHE_* | SCCACHE_* | DISTCC_* | ICECC_*) unset "$var" ;; esac
done

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# Exit status 77 tells CTest the test was skipped.
skip() {
  echo "SKIP: $*"
  exit 77
}

# The real drivers' directory, found before the shim goes on PATH.
real_bin=$(dirname "$(command -v clang || echo /usr/bin/clang)")

# Installs the build into a prefix of its own with `cmake --install`, exactly
# as a user would, and sets shim_dir to the masquerade directory.
install_shim() {
  cmake --install "$build_dir" --prefix "$scratch/prefix" >/dev/null
  shim_dir=$scratch/prefix/lib/tavik-clang-shim
  [[ -x $shim_dir/tavik-clang-shim && -L $shim_dir/clang && -L $shim_dir/clang++ ]] ||
    fail "install layout: $(ls -l "$shim_dir")"
}

# A directory holding a `clang-cl` link to the real one, for PATH.
clang_cl_dir() {
  local cl
  cl=$(command -v clang-cl || true)
  if [[ -z $cl ]] && command -v llvm-config >/dev/null; then
    cl=$(llvm-config --bindir)/clang-cl
  fi
  [[ -x $cl ]] || skip "no clang-cl on this machine (Debian: clang-tools)"
  mkdir -p "$scratch/cl"
  ln -sf "$cl" "$scratch/cl/clang-cl"
  echo "$scratch/cl"
}

# Machine type of a COFF object: 8664 for AMD64.
coff_machine() {
  od -An -tx2 -N2 "$1" | tr -d ' '
}

# Compiles ccache served from its cache since the statistics were last zeroed.
ccache_hits() {
  ccache --print-stats | awk '$1 == "direct_cache_hit" || $1 == "preprocessed_cache_hit" { n += $2 } END { print n + 0 }'
}

# The stand-in "real compiler": the machine's clang (or clang-cl) with a
# version line of its own and, from version 2 on, one more code-generation
# flag (function sections: a section per function, `.text.f` for f).
# Preprocessing is untouched, so only the compiler's identity tells a cache.
make_standin() {  # make_standin NAME REAL VERSION [VERSION-TEXT [DIR]]; DIR defaults to $standin
  local name=$1 real=$2 version=$3 text=${4:-$3} dir=${5:-$standin} flag=""
  if [[ $version -ge 2 ]]; then
    flag=-ffunction-sections
    [[ $name == clang-cl ]] && flag=/Gy
  fi
  mkdir -p "$dir"
  # Replaced in place, as a package upgrade replaces the file. clang-cl in
  # the GNU driver's mode (a compile written for clang) reads GNU's flag.
  cat >"$dir/$name.new" <<SH
#!/bin/sh
flag="$flag"
for a in "\$@"; do
  case \$a in
    -v|--version) echo "stand-in $name version $text" >&2 ;;
    --driver-mode=gcc|--driver-mode=g++) [ -n "\$flag" ] && flag=-ffunction-sections ;;
  esac
done
exec "$real" \$flag "\$@"
SH
  chmod 755 "$dir/$name.new"
  mv "$dir/$name.new" "$dir/$name"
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

# A TCP port on loopback that nothing listens on now.
free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# sccache's client gives a server it starts about ten seconds, which a busy
# machine may not give it ("Timed out waiting for server startup"). So the
# test starts the server itself, on a free port of its own, in the
# foreground of a background job, and waits for it to listen (up to 120 s).
# `sccache --stop-server` ends it.
start_sccache_server() {
  SCCACHE_SERVER_PORT=$(free_port)
  export SCCACHE_SERVER_PORT
  SCCACHE_NO_DAEMON=1 SCCACHE_START_SERVER=1 sccache >>"$scratch/sccache-server.log" 2>&1 &
  local pid=$! _
  for _ in $(seq 1200); do
    (exec 3<>"/dev/tcp/127.0.0.1/$SCCACHE_SERVER_PORT") 2>/dev/null && return 0
    kill -0 "$pid" 2>/dev/null || fail "the sccache server stopped: $(tail -5 "$scratch/sccache-server.log")"
    sleep 0.1
  done
  fail "the sccache server did not listen within 120 s"
}

# A Redis server of the test's own on loopback, on a free port (another one
# if something takes it first), waited for up to 60 s: a loaded machine may
# be slow to start it. Sets redis_port and redis_pid; the caller's EXIT trap
# ends it with stop_redis.
start_redis() {
  mkdir -p "$scratch/redis"
  redis_pid=
  for _ in 1 2 3 4 5; do
    redis_port=$(free_port)
    redis-server --port "$redis_port" --bind 127.0.0.1 --save "" --appendonly no --dir "$scratch/redis" \
      >"$scratch/redis/log" 2>&1 &
    redis_pid=$!
    for _ in $(seq 300); do
      redis-cli -h 127.0.0.1 -p "$redis_port" ping 2>/dev/null | grep -q PONG && return 0
      kill -0 "$redis_pid" 2>/dev/null || break
      sleep 0.2
    done
    kill "$redis_pid" 2>/dev/null || true
    wait "$redis_pid" 2>/dev/null || true
    redis_pid=
  done
  fail "redis-server did not start: $(tail -5 "$scratch/redis/log")"
}
stop_redis() {
  [[ -z ${redis_pid:-} ]] || { kill "$redis_pid"; wait "$redis_pid"; } 2>/dev/null || true
}

# Rewrites FILE with one bit of its ELF build-id flipped, as a new build of
# the same size would be (a new file, so a running copy is not touched).
relink_build_id() {
  python3 - "$1" <<'PY'
import os, sys
path = sys.argv[1]
data = bytearray(open(path, 'rb').read())
note = b'\x04\x00\x00\x00\x14\x00\x00\x00\x03\x00\x00\x00GNU\x00'
at = data.find(note)
assert at >= 0, 'no build-id in ' + path
data[at + len(note)] ^= 1
with open(path + '.new', 'wb') as f:
    f.write(data)
os.chmod(path + '.new', os.stat(path).st_mode)
os.replace(path + '.new', path)
PY
}
