#!/usr/bin/env bash
# Every system call the shim makes, failed in turn with each error it can
# really return (strace's fault injection), on four runs: a compiler found
# and started (a script, and an ELF program, which the lookup examines
# otherwise), no compiler on PATH, and an exec that fails. Each outcome must
# follow the rules: the run ends, and either the compiler starts with the
# arguments unchanged and nothing on standard error, or exactly one whole
# line beginning "tavik-clang-shim: " with status 2, 126, 127 or 101, or
# SIGABRT where the rules abort (a failed descriptor check). Never another
# signal, never a hang, never a second line.
#   test_faults.sh BUILD_DIR
# Prints the table of what each failure led to (the documentation's table is
# taken from it).
source "$(dirname "$0")/lib.sh"
command -v strace >/dev/null || skip "strace is not installed"
grep -q '^TAVIK_SANITIZE:BOOL=ON' "$build_dir/CMakeCache.txt" &&
  skip "the sanitized build: its runtime's own start-up calls are not the shim's"
strace -qq -o /dev/null -e trace=getpid -e inject=getpid:retval=1 true 2>/dev/null ||
  skip "strace cannot inject faults here (ptrace not permitted?)"
install_shim
shim=$shim_dir/clang
# Found now: the runs' PATH holds only what the shim is to search.
strace_bin=$(command -v strace)
timeout_bin=$(command -v timeout)

# The errors each call can really return, as its manual page lists them.
declare -A errors=(
  [poll]="EINTR EINVAL ENOMEM EFAULT"
  [fcntl]="EBADF EINTR"
  [open]="EACCES ENOENT EMFILE ENFILE ENOMEM EINTR"
  [openat]="EACCES ENOENT EMFILE ENFILE ENOMEM EINTR"
  [dup]="EMFILE EBADF"
  [rt_sigaction]="EINVAL"
  [mprotect]="ENOMEM EACCES"
  [readlink]="EACCES EIO ELOOP ENAMETOOLONG ENOENT ENOMEM ENOTDIR"
  [statx]="EACCES ELOOP ENAMETOOLONG ENOENT ENOMEM ENOTDIR ENOSYS"
  [newfstatat]="EACCES ENOENT ENOMEM"
  [read]="EINTR EIO EISDIR"
  [close]="EINTR EIO"
  [set_tid_address]="ENOSYS"
  [execve]="EACCES E2BIG EIO ELOOP ENOENT ENOEXEC ENOMEM ETXTBSY"
  [brk]="ENOMEM"
  [mmap]="ENOMEM"
  [write]="EINTR EIO ENOSPC EPIPE EAGAIN EBADF"
  [clock_gettime]="EINVAL EFAULT"
  [getdents64]="EBADF EFAULT EINVAL ENOENT ENOTDIR"
)
# Not failed: the C library's own start-up before main (up to the shim's
# first call, the descriptor check's poll), which stops any of its programs
# when it fails (musl without its thread pointer, glibc when it cannot
# protect its relocations); getpid, getppid and exit_group, which cannot fail.
skip_calls=" getpid getppid exit_group "

real=$scratch/real
noexec=$scratch/noexec
mkdir -p "$real" "$noexec"
# The compiler records how it was started. Without execute permission the
# same script makes the exec fail, unless an injected ENOEXEC sends it to sh,
# which the rules count as a hand-over.
printf '#!/bin/sh\nprintf "%%s\\n" "$0" "$@" >"$RECORD"\n' >"$real/clang"
cp "$real/clang" "$noexec/clang"
chmod 755 "$real/clang"
chmod 644 "$noexec/clang"
export RECORD=$scratch/record
# The same record from an ELF program, as a real compiler is.
elf=$scratch/elf
mkdir -p "$elf"
command -v cc >/dev/null || skip "no C compiler to build the ELF stand-in"
printf '#include <stdio.h>\n#include <stdlib.h>\nint main(int c, char **v) {\n  FILE *f = fopen(getenv("RECORD"), "w");\n  for (int i = 0; i < c; i++) fprintf(f, "%%s\\n", v[i]);\n  return fclose(f) != 0;\n}\n' >"$scratch/record.c"
cc -O1 -o "$elf/clang" "$scratch/record.c" || fail "cannot build the ELF stand-in"

declare -A compilers=([started]=$real/clang [started-elf]=$elf/clang [not-found]="" [exec-fails]=$noexec/clang)
declare -A runs=(
  [started]="$shim_dir:/nonexistent:$real"
  [started-elf]="$shim_dir:/nonexistent:$elf"
  [not-found]="$shim_dir:/nonexistent"
  [exec-fails]="$shim_dir:$noexec"
)

# Runs the shim, with `inject` given to strace when set; sets status, err, started.
run_shim() {
  local path=$1 inject=${2:-} opts=(-qq -o "$scratch/trace")
  if [[ -n $inject ]]; then
    opts+=(-e "trace=${inject%%:*}" -e "inject=$inject")
  fi
  rm -f "$RECORD"
  status=0
  (cd "$scratch" && PATH=$path "$timeout_bin" 20 "$strace_bin" "${opts[@]}" "$shim" -c 'a b.c' 2>"$scratch/err") || status=$?
  err=$(cat "$scratch/err")
  started=$([[ -f $RECORD ]] && tr '\n' ' ' <"$RECORD" || true)
}

table=$scratch/table
failures=0
for run in started started-elf not-found exec-fails; do
  path=${runs[$run]}
  # The calls the shim makes on this run: the trace from its first own call
  # up to the execve that succeeds, the hand-off.
  run_shim "$path"
  # Kept apart: every injected run below writes its own trace.
  cp "$scratch/trace" "$scratch/trace.plain"
  mapfile -t calls < <(awk -F'(' '/^poll\(/ { main = 1 } main && /^[a-z_0-9]+\(/ { print $1 }
                                 /^execve\(.* = 0$/ && ++n == 2 { exit }' "$scratch/trace.plain")
  ((${#calls[@]} > 5)) || fail "$run: no trace of the shim's calls: $(head -5 "$scratch/trace")"
  declare -A seen=()
  for call in "${calls[@]}"; do
    seen[$call]=$((${seen[$call]:-0} + 1))
    nth=${seen[$call]}
    [[ $skip_calls == *" $call "* ]] && continue
    [[ -n ${errors[$call]:-} ]] || { echo "$run: no error list for $call"; failures=$((failures + 1)); continue; }
    # strace counts the calls of the C library's start-up too (not the
    # execve that started the shim).
    when=$((nth + $(awk -F'(' -v c="$call" '/^poll\(/ { exit } $1 == c && c != "execve" { n++ } END { print n + 0 }' "$scratch/trace.plain")))
    for e in ${errors[$call]}; do
      # An ELF program the kernel does not know goes to sh as a script,
      # which then reads the binary: no outcome of the shim's.
      [[ $run == started-elf && $call == execve && $e == ENOEXEC ]] && continue
      run_shim "$path" "$call:error=$e:when=$when"
      lines=$(printf '%s' "$err" | awk 'END { print NR }')
      verdict=""
      if ((status == 124)); then
        verdict="FAIL: did not end"
      elif ((status == 0)); then
        if [[ $started != "${compilers[$run]} -c a b.c " ]]; then verdict="FAIL: status 0 but the compiler got [$started]"
        elif [[ -n $err ]]; then verdict="FAIL: started, but standard error holds [$err]"
        else outcome="started"; fi
      elif ((status == 2 || status == 101 || status == 126 || status == 127)); then
        if [[ -n $started ]]; then verdict="FAIL: status $status after the compiler ran"
        # Standard error not open for writing: the line is lost, the status kept.
        elif [[ $call == write && $e == EBADF && -z $err && $status -ne 101 ]]; then outcome="$status, no line"
        elif [[ $lines -ne 1 || $err != "tavik-clang-shim: "* ]] || [[ $(tail -c1 "$scratch/err" | od -An -c | tr -d ' ') != '\n' ]]; then
          verdict="FAIL: status $status with standard error [$err]"
        else outcome="$status: ${err#tavik-clang-shim: }"; fi
      elif ((status == 128 + 6)); then
        # SIGABRT: only where the rules abort: the descriptor check, and
        # memory that cannot be had, after one line saying so.
        if [[ $call == poll && -z $err ]]; then outcome="SIGABRT"
        elif [[ $call == brk || $call == mmap ]] && [[ $err =~ ^memory\ allocation\ of\ [0-9]+\ bytes\ failed$ ]]; then
          outcome="SIGABRT: $err"
        else verdict="FAIL: SIGABRT, standard error [$err]"; fi
      else
        verdict="FAIL: status $status, standard error [$err]"
      fi
      if [[ -n $verdict ]]; then
        echo "$run, $call #$nth, $e: $verdict"
        failures=$((failures + 1))
        continue
      fi
      # The path of the scratch directory varies: show it as a name.
      printf '%s\t%s #%s\t%s\t%s\n' "$run" "$call" "$nth" "$e" "${outcome//$scratch/SCRATCH}" >>"$table"
    done
  done
  unset seen
done
column -t -s $'\t' "$table"
((failures == 0)) || fail "$failures outcomes broke the rules"
echo "PASS: $(wc -l <"$table") injected failures, each ended by the rules"
