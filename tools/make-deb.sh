#!/usr/bin/env bash
# Builds the Debian package from a configured and built build directory:
#   tools/make-deb.sh BUILD_DIR OUT_DIR     -> OUT_DIR/tavik-clang-shim_VERSION_ARCH.deb
# The files are those `cmake --install` puts under /usr (stripped), plus the
# package's copyright, changelog and lintian overrides from packaging/debian.
# Time stamps come from SOURCE_DATE_EPOCH (default: the last commit), so the
# same build gives the same bytes.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$1" && pwd)
mkdir -p "$2"
out=$(cd "$2" && pwd)

cache() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
version=$(cache CMAKE_PROJECT_VERSION)
# The architecture is the built executable's.
machine=$(readelf -h "$build/tavik-cli/tavik-clang-shim" | sed -n 's/^ *Machine: *//p')
case $machine in
  *X86-64*) arch=amd64 ;;
  AArch64) arch=arm64 ;;
  *) echo "make-deb.sh: no Debian architecture for machine $machine" >&2; exit 1 ;;
esac
maintainer=$(cat "$root/packaging/maintainer")
epoch=${SOURCE_DATE_EPOCH:-$(git -C "$root" log -1 --format=%ct)}
export SOURCE_DATE_EPOCH=$epoch

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
DESTDIR=$stage cmake --install "$build" --prefix /usr --strip >/dev/null
doc=$stage/usr/share/doc/tavik-clang-shim
install -d "$doc" "$stage/usr/share/lintian/overrides" "$stage/DEBIAN"
fill() {
  sed -e "s|@VERSION@|$version|g" -e "s|@MAINTAINER@|$maintainer|g" -e "s|@ARCH@|$arch|g" \
    -e "s|@DATE@|$(LC_ALL=C date -u -R -d "@$epoch")|g" -e "s|@SIZE@|${size:-0}|g" "$1"
}
fill "$root/packaging/debian/copyright.in" >"$doc/copyright"
# This release's entry is its section of NEWS, word for word.
news=$(awk -v title="tavik-clang-shim $version" '
  $0 == title { inside = 1; getline; next }
  inside && /^tavik-clang-shim / { exit }
  inside { print }' "$root/NEWS" | sed -e '/./,$!d' | sed -e :a -e '/^\n*$/{$d;N;ba' -e '}')
if [[ -z $news ]]; then
  echo "make-deb.sh: NEWS has no section for $version" >&2
  exit 1
fi
fill "$root/packaging/debian/changelog.in" | awk -v news="$news" '$0 == "@NEWS@" { print news; next } { print }' |
  gzip -9n >"$doc/changelog.gz"
cp "$root/packaging/debian/lintian-overrides" "$stage/usr/share/lintian/overrides/tavik-clang-shim"

# Modes as a package wants them, whatever the umask of the build was.
find "$stage" -type d -exec chmod 0755 {} +
find "$stage/usr" -type f ! -path '*/lib/tavik-clang-shim/tavik-clang-shim' ! -path '*/lib/tavik-clang-shim/tavik-clang-which' \
  -exec chmod 0644 {} +
(cd "$stage" && find usr -type f | LC_ALL=C sort | xargs md5sum) >"$stage/DEBIAN/md5sums"
chmod 0644 "$stage/DEBIAN/md5sums"
size=$(du -sk --exclude=DEBIAN "$stage" | cut -f1)
fill "$root/packaging/debian/control.in" >"$stage/DEBIAN/control"
# A static shim (every build but a sanitized or TAVIK_STATIC=OFF one) needs
# nothing; a dynamic one depends on the libraries it was linked with.
exe=$stage/usr/lib/tavik-clang-shim/tavik-clang-shim
companion=$stage/usr/lib/tavik-clang-shim/tavik-clang-which
if readelf -lW "$exe" | grep -q INTERP; then
  shlibs=$stage.shlibs
  mkdir -p "$shlibs/debian"
  printf 'Source: tavik-clang-shim\n\nPackage: tavik-clang-shim\nArchitecture: any\n' >"$shlibs/debian/control"
  depends=$(cd "$shlibs" && dpkg-shlibdeps -O --ignore-missing-info "$exe" "$companion" 2>/dev/null | sed -n 's/^shlibs:Depends=//p')
  rm -rf "$shlibs"
  [[ -n $depends ]] || { echo "make-deb.sh: cannot work out the libraries $exe needs" >&2; exit 1; }
  sed -i "/^Maintainer:/a Depends: $depends" "$stage/DEBIAN/control"
fi
find "$stage" -exec touch -h -d "@$epoch" {} +

deb=$out/tavik-clang-shim_${version}_${arch}.deb
dpkg-deb --root-owner-group -Zxz --build "$stage" "$deb" >/dev/null
echo "$deb"
