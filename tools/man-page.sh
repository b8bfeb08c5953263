#!/usr/bin/env bash
# The manual page, made from the manual (Markdown) by pandoc:
#   tools/man-page.sh MANUAL.md OUT.1 VERSION
# Two touches make pandoc's page lint clean for mandoc and groff -ww: no
# paragraph macro right after a heading (pandoc writes one, which both skip
# with a warning), and the constant-width font by its two-letter name (pandoc
# writes \f[C], and \f[V] in tables, which mandoc does not know).
set -euo pipefail
manual=$1 out=$2 version=$3
command -v pandoc >/dev/null || { echo "man-page.sh: pandoc is needed (Debian: pandoc)" >&2; exit 1; }
pandoc --standalone --from markdown-smart --to man -M footer="tavik-clang-shim $version" "$manual" |
  awk 'prev ~ /^\.S[HS] / && $0 == ".PP" { prev = $0; next } { print; prev = $0 }' |
  sed -e 's/\\f\[[CV]\]/\\f(CR/g' >"$out.tmp"
mv "$out.tmp" "$out"
