#!/usr/bin/env bash
# The Debian package of this build: made by tools/make-deb.sh (as the release
# does), unpacked with dpkg-deb into a scratch root, and the shim run from there.
#   test_package.sh BUILD_DIR
source "$(dirname "$0")/lib.sh"
command -v dpkg-deb >/dev/null || skip "dpkg-deb is not installed"

deb=$("$here/../../../tools/make-deb.sh" "$build_dir" "$scratch/out" 2>"$scratch/make-deb.log") ||
  fail "make-deb.sh: $(tail -20 "$scratch/make-deb.log")"

field() { dpkg-deb -f "$deb" "$1"; }
[[ $(field Package) == tavik-clang-shim ]] || fail "Package: $(field Package)"
[[ -n $(field Version) && -n $(field Maintainer) && -n $(field Description) ]] || fail "control: $(dpkg-deb -f "$deb")"
shim_file=$build_dir/tavik-cli/tavik-clang-shim
if [[ $(file "$shim_file") == *"static"*" linked"* ]]; then
  [[ -z $(field Depends) ]] || fail "a static shim needs no Depends: $(field Depends)"
else
  [[ -n $(field Depends) ]] || fail "a dynamic shim must declare its libraries"
fi

root=$scratch/root
dpkg-deb -x "$deb" "$root"
lib=$root/usr/lib/tavik-clang-shim
[[ -x $lib/tavik-clang-shim && $(readlink "$lib/clang") == tavik-clang-shim && $(readlink "$lib/clang++") == tavik-clang-shim ]] ||
  fail "layout: $(ls -l "$lib")"
[[ $(readlink "$root/usr/bin/tavik-clang-shim") == ../lib/tavik-clang-shim/tavik-clang-shim ]] || fail "bin link"
[[ -f $root/usr/share/man/man1/tavik-clang-shim.1.gz ]] || fail "no manual page"
# The companion, beside the shim, on PATH through /usr/bin, with its page.
[[ -x $lib/tavik-clang-which && $(readlink "$root/usr/bin/tavik-clang-which") == ../lib/tavik-clang-shim/tavik-clang-which &&
   $(readlink "$root/usr/share/man/man1/tavik-clang-which.1.gz") == tavik-clang-shim.1.gz ]] ||
  fail "companion layout: $(ls -l "$lib" "$root/usr/bin" "$root/usr/share/man/man1")"
which_out=$(PATH="$lib:$real_bin:/usr/bin:/bin" "$root/usr/bin/tavik-clang-which" clang++)
[[ $which_out == "$real_bin/clang++" ]] || fail "tavik-clang-which clang++: $which_out"
[[ -f $root/usr/share/doc/tavik-clang-shim/copyright && -f $root/usr/share/doc/tavik-clang-shim/changelog.gz ]] ||
  fail "no copyright or changelog: $(ls "$root/usr/share/doc/tavik-clang-shim")"

# Compile and run through the unpacked shim.
printf '#include <stdio.h>\nint main(void) { puts("packaged"); return 0; }\n' >"$scratch/p.c"
PATH="$lib:$real_bin:/usr/bin:/bin" clang "$scratch/p.c" -o "$scratch/p"
[[ $("$scratch/p") == packaged ]] || fail "program output"
# Under its own name it stands for clang.
version=$(PATH="$lib:$real_bin:/usr/bin:/bin" "$root/usr/bin/tavik-clang-shim" --version | head -1)
[[ $version == *"clang version"* ]] || fail "tavik-clang-shim --version: $version"
echo "PASS: $(basename "$deb")"
