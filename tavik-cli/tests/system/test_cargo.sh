#!/usr/bin/env bash
# A cargo build script compiling C with the `cc` crate through the installed
# shim, offline with Debian's cargo and its packaged crates:
#   test_cargo.sh BUILD_DIR host|msvc
# host: the crate builds and its C object is the host's (ELF).
# msvc: for x86_64-pc-windows-msvc (archiver llvm-lib-14) the build script's C
#   goes to clang-cl through the shim and gives an AMD64 COFF archive; cc's
#   GNU-style flags (-g, -ffunction-sections, -fdata-sections,
#   -fno-omit-frame-pointer) reach clang-cl as GNU's, without a warning, and
#   the object has debug information, as it has with clang-cl's own /Z7 in
#   CFLAGS_x86_64_pc_windows_msvc. Debian's rustc has no standard library for
#   that target, so cargo stops after the build script, at the crate itself.
# msvc-gnu-driver: the same build for x86_64-pc-windows-msvc, with the
#   target given by cc and with it in CC ("clang --target=..."), through the
#   shim and with the GNU driver (the real clang) as CC: cc writes the same
#   command, and the objects are equal but for the COFF time stamp and the
#   debug records, which hold the compiler's path and command line.
source "$(dirname "$0")/lib.sh"
scenario=$2
cargo=/usr/bin/cargo rustc=/usr/bin/rustc
[[ -x $cargo && -x $rustc ]] || skip "Debian's cargo is not installed"
[[ -d /usr/share/cargo/registry ]] && ls -d /usr/share/cargo/registry/cc-* >/dev/null 2>&1 ||
  skip "the packaged cc crate is not installed (Debian: librust-cc-dev)"
install_shim
cp -r "$here/cargo-probe" "$scratch/crate"
mkdir -p "$scratch/crate/.cargo"
cat >"$scratch/crate/.cargo/config.toml" <<TOML
[source.crates-io]
replace-with = "debian"
[source.debian]
directory = "/usr/share/cargo/registry"
TOML
export CARGO_HOME=$scratch/cargo-home RUSTC=$rustc CC=clang
build() {  # build [cargo arguments...]: status; output in $scratch/out
  local status=0
  (cd "$scratch/crate" && "$cargo" build --offline -vv "$@") >"$scratch/out" 2>&1 || status=$?
  return $status
}
object() { ls "$scratch"/crate/target/x86_64-pc-windows-msvc/debug/build/tavik-cc-probe-*/out/src/probe.o; }

case $scenario in
  host)
    export PATH=$shim_dir:/usr/bin:/bin
    build || fail "cargo build: $(tail -20 "$scratch/out")"
    grep -q 'running: "clang"' "$scratch/out" || fail "cc did not run clang: $(grep running "$scratch/out")"
    obj=$(ls "$scratch"/crate/target/debug/build/tavik-cc-probe-*/out/src/probe.o)
    file "$obj" | grep -q 'ELF 64-bit LSB relocatable' || fail "not a host object: $(file "$obj")"
    echo "PASS: the crate built, its C through the shim"
    ;;
  msvc)
    cl_dir=$(clang_cl_dir)
    # The archiver the docs name: Debian's llvm-14 (which rustc brings).
    [[ -x /usr/bin/llvm-lib-14 ]] || skip "no /usr/bin/llvm-lib-14 (Debian: llvm-14)"
    export PATH=$shim_dir:/usr/bin:/bin:$cl_dir AR=llvm-lib-14
    for debug in none /Z7; do
      rm -rf "$scratch/crate/target"
      if [[ $debug == /Z7 ]]; then export CFLAGS_x86_64_pc_windows_msvc=/Z7; fi
      status=0
      build --target x86_64-pc-windows-msvc || status=$?
      # The build script ran and made its archive; the crate itself cannot
      # be built with Debian's rustc.
      lib=$(ls "$scratch"/crate/target/x86_64-pc-windows-msvc/debug/build/tavik-cc-probe-*/out/probe.lib 2>/dev/null) ||
        fail "no probe.lib: $(tail -20 "$scratch/out")"
      [[ $status -ne 0 ]] && grep -qE "can't find crate for .(std|core)." "$scratch/out" ||
        fail "expected cargo to stop at the crate for want of a standard library: status $status"
      obj=$(object)
      [[ $(coff_machine "$obj") == 8664 ]] || fail "not an AMD64 COFF object: $(file "$obj")"
      for flag in -g -ffunction-sections -fdata-sections -fno-omit-frame-pointer; do
        grep -qF -- "$flag" "$scratch/out" || fail "cc no longer passes $flag"
      done
      ! grep -F "unknown argument ignored in clang-cl" "$scratch/out" || fail "clang-cl ignored cc's flags"
      sections=$(llvm-objdump -h "$obj")
      grep -q 'debug\$S' <<<"$sections" || fail "no debug information (extra flags: $debug): $sections"
      echo "debug $debug: COFF archive built, debug sections: $(grep -c 'debug\$' <<<"$sections")"
    done
    echo "PASS"
    ;;
  msvc-gnu-driver)
    cl_dir=$(clang_cl_dir)
    # The archiver the docs name: Debian's llvm-14 (which rustc brings).
    [[ -x /usr/bin/llvm-lib-14 ]] || skip "no /usr/bin/llvm-lib-14 (Debian: llvm-14)"
    real_clang=$(readlink -f "$(command -v clang)")
    export PATH=$shim_dir:/usr/bin:/bin:$cl_dir AR=llvm-lib-14
    # The object's sections and symbols, debug records left out.
    without_debug() {
      llvm-objcopy --strip-debug "$1" "$scratch/stripped.obj"
      llvm-objdump -s -t "$scratch/stripped.obj" | tail -n +3
    }
    for form in "" " --target=x86_64-pc-windows-msvc"; do
      for cc in "clang$form" "$real_clang$form"; do
        rm -rf "$scratch/crate/target"
        export CC_x86_64_pc_windows_msvc=$cc
        build --target x86_64-pc-windows-msvc || true
        obj=$(object 2>/dev/null) || fail "CC=$cc: no object: $(tail -20 "$scratch/out")"
        [[ $(coff_machine "$obj") == 8664 ]] || fail "CC=$cc: not an AMD64 COFF object: $(file "$obj")"
        grep -o 'running: .*probe.c"' "$scratch/out" | sed "s|\"${cc%% *}\"|CC|" >"$scratch/command.${cc%%/*}"
        without_debug "$obj" >"$scratch/object.${cc%%/*}"
      done
      cmp -s "$scratch/command.clang$form" "$scratch/command." ||
        fail "CC=clang$form: cc wrote another command: $(cat "$scratch/command.clang$form") / $(cat "$scratch/command.")"
      cmp -s "$scratch/object.clang$form" "$scratch/object." ||
        fail "CC=clang$form: the object differs from the GNU driver's"
      echo "CC=clang$form: $(cat "$scratch/command.")"
      echo "  the GNU driver's object"
    done
    echo "PASS"
    ;;
  *) fail "unknown scenario $scenario" ;;
esac
