#!/usr/bin/env bash
# Every release artifact from one command, into OUT_DIR (default dist/):
#   tavik-clang-shim_VERSION_amd64.deb, tavik-clang-shim_VERSION_arm64.deb
#   tavik-clang-shim-VERSION-linux-x86_64.tar.gz, ...-linux-aarch64.tar.gz
#   SHA256SUMS
# Each architecture is built from scratch in a build directory of its own
# (the default build: static, musl, hardened), the aarch64 one with Debian's
# cross toolchain. A tarball holds the install layout under one directory
# (lib/tavik-clang-shim/, bin/, share/man/, LICENSE) and works wherever it is
# unpacked. Time stamps come from SOURCE_DATE_EPOCH (default: the last
# commit) and build paths are mapped away, so two runs give the same bytes.
# Then every artifact is unpacked into a scratch directory, put on PATH and
# used to compile a program with the real clang; the aarch64 ones run under
# qemu-user (tools/binfmt-aarch64.sh) and hand over to this machine's clang.
#   tools/release.sh [OUT_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
tools/install-deps.sh >&2
out=${1:-dist}
mkdir -p "$out"
out=$(cd "$out" && pwd)
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct)}
version=$(sed -n 's/^project(tavik-clang-shim VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
rm -f "$out"/tavik-clang-shim[_-]*.deb "$out"/tavik-clang-shim-*.tar.gz "$out/SHA256SUMS"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# build ARCH MACHINE [cmake settings...]: the .deb and the tarball of one architecture.
build() {
  local arch=$1 machine=$2
  shift 2
  local b=$work/build-$arch name=tavik-clang-shim-$version-linux-$machine
  echo "=== $arch" >&2
  cmake -S . -B "$b" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DTAVIK_MUSL=ON \
    "-DCMAKE_CXX_FLAGS=-ffile-prefix-map=$root=. -ffile-prefix-map=$b=." "$@" >/dev/null
  [[ $(sed -n 's/^TAVIK_SHIM_LIBC:INTERNAL=//p' "$b/CMakeCache.txt") == musl ]] || {
    echo "release.sh: the $arch build did not get musl" >&2
    exit 1
  }
  cmake --build "$b" --target tavik-clang-shim tavik-clang-which tavik_man_page >/dev/null
  tools/make-deb.sh "$b" "$out" >/dev/null

  local stage=$work/stage-$arch
  cmake --install "$b" --prefix "$stage/$name" --strip >/dev/null
  cp LICENSE "$stage/$name/"
  find "$stage" -type d -exec chmod 0755 {} +
  find "$stage" -type f ! -name tavik-clang-shim ! -name tavik-clang-which -exec chmod 0644 {} +
  find "$stage" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
  tar --sort=name --owner=0 --group=0 --numeric-owner --mtime="@$SOURCE_DATE_EPOCH" --format=gnu \
    -C "$stage" -cf - "$name" | gzip -9n >"$out/$name.tar.gz"
}
build amd64 x86_64
build arm64 aarch64 -DCMAKE_TOOLCHAIN_FILE="$root/tools/toolchains/aarch64-linux-gnu.cmake"
(cd "$out" && sha256sum -- *.deb *.tar.gz >SHA256SUMS)

# smoke ARTIFACT: unpacked, on PATH, compiling and linking a program.
real_bin=$(dirname "$(command -v clang)")
smoke() {
  local artifact=$1 t lib
  t=$(mktemp -d "$work/smoke-XXXXXX")
  case $artifact in
    *.deb) dpkg-deb -x "$artifact" "$t/root" && lib=$t/root/usr/lib/tavik-clang-shim ;;
    *.tar.gz) tar -xzf "$artifact" -C "$t" && lib=$(echo "$t"/tavik-clang-shim-*/lib/tavik-clang-shim) ;;
  esac
  printf '#include <stdio.h>\nint main(void) { puts("smoke"); return 0; }\n' >"$t/s.c"
  # Under its own name the shim stands for clang: the version line proves
  # the unpacked executable ran and handed over.
  local v
  v=$(PATH="$lib:$real_bin:/usr/bin:/bin" "$lib/tavik-clang-shim" --version | head -1)
  [[ $v == *"clang version"* ]] || { echo "smoke test of $(basename "$artifact"): $v" >&2; exit 1; }
  # The companion names the driver the shim just ran.
  local which
  which=$(PATH="$lib:$real_bin:/usr/bin:/bin" "$lib/tavik-clang-which")
  [[ $which == "$real_bin/clang" ]] || { echo "smoke test of $(basename "$artifact"): tavik-clang-which: $which" >&2; exit 1; }
  PATH="$lib:$real_bin:/usr/bin:/bin" clang "$t/s.c" -o "$t/s"
  [[ $("$t/s") == smoke ]] || { echo "smoke test of $(basename "$artifact") failed" >&2; exit 1; }
  echo "smoke test passed: $(basename "$artifact") ($v)" >&2
}
for a in "$out"/*amd64.deb "$out"/*x86_64.tar.gz; do smoke "$a"; done
if reason=$(tools/binfmt-aarch64.sh); then
  for a in "$out"/*arm64.deb "$out"/*aarch64.tar.gz; do smoke "$a"; done
else
  echo "smoke tests of the aarch64 artifacts skipped: $reason" >&2
fi
cat "$out/SHA256SUMS"
