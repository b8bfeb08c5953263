#!/usr/bin/env bash
# The built shim is hardened as the build's TAVIK_HARDENING asks (the
# default: all of it), checked on the executable with readelf and nm, and at
# run time: its load address differs from start to start, and its relocated
# read-only data is made read-only (strace shows the mprotect succeed at a
# different address each time).
# Debian's hardening-check reads static-pie executables as shared libraries
# and looks for the stack protector only among dynamic symbols, which a
# static executable has none of; its answers are printed, not trusted.
#   test_hardening.sh BUILD_DIR
source "$(dirname "$0")/lib.sh"
command -v readelf >/dev/null && command -v nm >/dev/null || skip "binutils is not installed"
shim=$build_dir/tavik-cli/tavik-clang-shim
hardening=$(sed -n 's/^TAVIK_HARDENING:STRING=//p' "$build_dir/CMakeCache.txt")
sanitized=$(sed -n 's/^TAVIK_SANITIZE:BOOL=//p' "$build_dir/CMakeCache.txt")
static=$(sed -n 's/^TAVIK_STATIC:BOOL=//p' "$build_dir/CMakeCache.txt")
libc=$(sed -n 's/^TAVIK_SHIM_LIBC:INTERNAL=//p' "$build_dir/CMakeCache.txt")
[[ $sanitized == ON ]] && skip "sanitized builds are not hardened"
wants() { [[ ";$hardening;" == *";$1;"* ]]; }

header=$(readelf -hW "$shim")
segments=$(readelf -lW "$shim")
dynamic=$(readelf -dW "$shim" 2>/dev/null || true)
symbols=$(nm "$shim" 2>/dev/null || true)
checked=()

# The stack is never executable, whatever the build.
grep -qE 'GNU_STACK +(0x[0-9a-f]+ +){5}RW ' <<<"$segments" || fail "executable stack: $(grep GNU_STACK <<<"$segments")"

if wants pie && [[ $static == ON ]]; then
  grep -q 'Type: *DYN' <<<"$header" || fail "not position-independent: $(grep Type: <<<"$header")"
  ! grep -q INTERP <<<"$segments" || fail "a static-pie executable needs no loader: $(grep INTERP <<<"$segments")"
  grep -q 'FLAGS_1.*PIE' <<<"$dynamic" || fail "no PIE flag: $dynamic"
  checked+=(static-pie)
fi
if wants relro; then
  grep -q GNU_RELRO <<<"$segments" || fail "no GNU_RELRO segment"
  grep -q 'BIND_NOW' <<<"$dynamic" || [[ -z $dynamic ]] || fail "no BIND_NOW: $dynamic"
  checked+=(relro)
fi
if wants stack-protector; then
  grep -qE ' T __stack_chk_fail$' <<<"$symbols" || fail "no stack protector: __stack_chk_fail is not linked in"
  checked+=(stack-protector)
fi
if wants fortify; then
  # glibc only: musl has no checked functions. Fortified calls show as *_chk.
  if [[ $libc == glibc ]]; then
    checked+=("fortify ($(grep -cE ' T __[a-z_]+_chk$' <<<"$symbols") checked functions linked)")
  else
    checked+=("fortify (not available with $libc)")
  fi
fi

# At run time: two starts, each handing over to a fake compiler that is `true`.
if command -v strace >/dev/null && wants relro; then
  mkdir -p "$scratch/shim" "$scratch/real"
  cp "$shim" "$scratch/shim/clang"
  ln -s "$(type -P true)" "$scratch/real/clang"
  strace_bin=$(command -v strace)
  relro_calls() {
    PATH=$scratch/shim:$scratch/real "$strace_bin" -qq -e trace=mprotect -o "$scratch/trace" "$scratch/shim/clang" -c x.c ||
      fail "the shim did not hand over"
    # Only the shim's own calls: the trace ends at its exec of `true`.
    grep -m1 -E 'mprotect\(0x[0-9a-f]+, [0-9]+, PROT_READ\) = 0' "$scratch/trace" | sed -E 's/mprotect\((0x[0-9a-f]+).*/\1/'
  }
  first=$(relro_calls)
  second=$(relro_calls)
  [[ -n $first ]] || fail "relocated read-only data was not made read-only at start-up: $(cat "$scratch/trace")"
  if wants pie && [[ $static == ON ]]; then
    [[ $first != "$second" ]] || fail "the same load address twice ($first): not randomized"
    checked+=("randomized ($first, $second)")
  fi
  checked+=("read-only after start-up")
fi

if command -v hardening-check >/dev/null; then
  echo "hardening-check says (not trusted for static executables):"
  hardening-check "$shim" | sed 's/^/  /' || true
fi
echo "PASS: ${checked[*]}"
