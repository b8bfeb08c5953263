#!/usr/bin/env bash
# The manual page lints clean, at every level mandoc knows.
#   test_man_page.sh BUILD_DIR MAN_PAGE
source "$(dirname "$0")/lib.sh"
page=$2
command -v mandoc >/dev/null || skip "mandoc is not installed"
out=$(mandoc -T lint "$page" 2>&1) || true
[[ -z $out ]] || fail "mandoc -T lint: $out"
groff_out=$(groff -ww -z -man "$page" 2>&1) || fail "groff: $groff_out"
[[ -z $groff_out ]] || fail "groff -ww: $groff_out"
# Every diagnostic the shim can write is documented. (Rendered once: grep -q
# leaving a pipe early would fail the pipeline under pipefail.)
rendered=$(mandoc -T utf8 "$page" | col -b)
for text in "unrecognized argv" "passthrough mode but" "detected --target" "exec(" "memory allocation of"; do
  grep -qF -- "$text" <<<"$rendered" || fail "not documented: $text"
done
echo "PASS"
