#!/usr/bin/env bash
# tools/release.sh, run twice from clean build directories into two output
# directories: the artifacts are byte for byte the same, each tarball holds
# the install layout and the licence, and lintian finds no error or warning
# in either package. (release.sh smoke-tests every artifact itself.)
#   test_release.sh BUILD_DIR
source "$(dirname "$0")/lib.sh"
for tool in aarch64-linux-gnu-g++ lintian dpkg-deb git; do
  command -v "$tool" >/dev/null || skip "$tool is not installed"
done
# The release builds every architecture from scratch, whatever this build is:
# once, from the default build's suite, is enough.
[[ $(sed -n 's/^TAVIK_SHIM_LIBC:INTERNAL=//p' "$build_dir/CMakeCache.txt") == musl &&
  $(sed -n 's/^TAVIK_SANITIZE:BOOL=//p' "$build_dir/CMakeCache.txt") != ON ]] ||
  skip "the release is checked from the default (musl) build's suite"
release=$here/../../../tools/release.sh
git -C "$here" rev-parse --git-dir >/dev/null 2>&1 || skip "not a git checkout (the time stamps come from the last commit)"

"$release" "$scratch/first" >/dev/null 2>"$scratch/first.log" || fail "first run: $(tail -20 "$scratch/first.log")"
"$release" "$scratch/second" >/dev/null 2>"$scratch/second.log" || fail "second run: $(tail -20 "$scratch/second.log")"
diff "$scratch/first/SHA256SUMS" "$scratch/second/SHA256SUMS" >&2 || fail "two runs gave different bytes"
[[ $(wc -l <"$scratch/first/SHA256SUMS") -eq 4 ]] || fail "expected 4 artifacts: $(cat "$scratch/first/SHA256SUMS")"
(cd "$scratch/first" && sha256sum --quiet -c SHA256SUMS) || fail "SHA256SUMS does not match the files"
grep -c "smoke test passed" "$scratch/first.log" >&2 || true

for machine in x86_64 aarch64; do
  listing=$(tar -tzf "$scratch"/first/tavik-clang-shim-*-linux-$machine.tar.gz | sed 's|^[^/]*/||' | sort | tr '\n' ' ')
  expected="LICENSE bin/ bin/tavik-clang-shim bin/tavik-clang-which lib/ lib/tavik-clang-shim/ lib/tavik-clang-shim/clang lib/tavik-clang-shim/clang++ lib/tavik-clang-shim/tavik-clang-shim lib/tavik-clang-shim/tavik-clang-which share/ share/man/ share/man/man1/ share/man/man1/tavik-clang-shim.1.gz share/man/man1/tavik-clang-which.1.gz"
  [[ $listing == " $expected " || $listing == "$expected " ]] || fail "$machine tarball holds: $listing"
done

for deb in "$scratch"/first/*.deb; do
  report=$(lintian --fail-on none "$deb" 2>&1 | grep -v 'running with root privileges' || true)
  ! grep -qE '^[EW]: ' <<<"$report" || fail "lintian on $(basename "$deb"): $report"
  echo "lintian $(basename "$deb"): ${report:-clean}"
done
echo "PASS: $(tr '\n' ' ' <"$scratch/first/SHA256SUMS" | awk '{print $2, $4, $6, $8}')"
