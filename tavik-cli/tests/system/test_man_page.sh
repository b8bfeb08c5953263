#!/usr/bin/env bash
# The manual page lints clean, at every level mandoc knows, and man finds it
# where the README says.
#   test_man_page.sh BUILD_DIR MAN_PAGE (the page made from tavik-cli/doc/tavik-clang-shim.md)
source "$(dirname "$0")/lib.sh"
page=$2
command -v mandoc >/dev/null || skip "mandoc is not installed"
out=$(mandoc -T lint "$page" 2>&1) || true
[[ -z $out ]] || fail "mandoc -T lint: $out"
groff_out=$(groff -ww -z -man "$page" 2>&1) || fail "groff: $groff_out"
[[ -z $groff_out ]] || fail "groff -ww: $groff_out"
# man's own rendering at 80 columns gives no warning (lintian runs the same,
# and a wide table or a line that cannot be adjusted fails the release).
if command -v man >/dev/null; then
  man_warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null)
  [[ -z $man_warnings ]] || fail "man --warnings: $man_warnings"
fi
# Every diagnostic the shim can write is documented. (Rendered once: grep -q
# leaving a pipe early would fail the pipeline under pipefail.)
rendered=$(mandoc -T utf8 "$page" | col -b)
for text in "unrecognized argv" "passthrough mode but" "detected --target" "exec(" "memory allocation of"; do
  grep -qF -- "$text" <<<"$rendered" || fail "not documented: $text"
done
# Commands the manual shows inline read the same once the page is rendered,
# by mandoc and by groff (what man shows): no space lost, no quote turned
# typographic. Rendered on lines too long to break and with spaces of
# justification squeezed, so that only the page's own text decides.
manual=$(dirname "$0")/../../doc/tavik-clang-shim.md
wide=$(mandoc -T utf8 -O width=1000 "$page" | col -b | tr -s ' ')
groff_rendered=$(groff -man -Tutf8 -P-c -rLL=1000n "$page" 2>/dev/null | col -b | tr -s ' ')
mapfile -t commands < <(grep -oE '[A-Z_]+="[^"]*"' "$manual" | tr -s ' ' | sort -u)
((${#commands[@]} >= 3)) || fail "found only ${#commands[@]} inline commands in the manual: ${commands[*]}"
for text in "${commands[@]}"; do
  grep -qF -- "$text" <<<"$wide" || fail "mandoc renders $text otherwise"
  grep -qF -- "$text" <<<"$groff_rendered" || fail "groff renders $text otherwise"
done
# Installed into a prefix, as the README says: man finds both names once
# PREFIX/bin is on PATH, and `man -l` reads the file directly.
if command -v man >/dev/null; then
  install_shim
  prefix=$scratch/prefix
  for name in tavik-clang-shim tavik-clang-which; do
    found=$(PATH=$prefix/bin:$PATH MANPATH= man -w "$name" 2>&1) || fail "man -w $name with PREFIX/bin on PATH: $found"
    [[ $found == "$prefix/share/man/man1/tavik-clang-shim.1.gz" ||
       $found == "$prefix/share/man/man1/$name.1.gz" ]] || fail "man -w $name found $found"
  done
  MANPAGER=cat MANWIDTH=80 man -l "$prefix/share/man/man1/tavik-clang-shim.1.gz" 2>/dev/null |
    grep -q "TAVIK-CLANG-WHICH" || fail "man -l does not render the installed page"
else
  echo "man is not installed: the installed page was not looked up"
fi
echo "PASS"
