#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, and only those
# that are missing (apt-get update runs only when something is to be installed).
set -euo pipefail

packages=(
  cmake ninja-build g++ libgtest-dev   # the build and the unit tests
  libxxhash-dev xxhash                 # the companion's content digest (XXH3); xxhsum for its reference values
  clang clang-tools                    # the real drivers the end-to-end tests hand over to
  clang-16                             # another LLVM release, whose clang-cl brings its own GNU driver
  libclang-14-dev                      # LLVM's driver option table, which the checked-in table is made from
  fakeroot                             # a library only the loader's cache names, for the identity's tests
  mingw-w64-x86-64-dev                 # Windows headers for compiles of real sources on the MSVC road
  libclang-rt-14-dev                   # libFuzzer and the sanitizer runtimes for clang
  file                                 # checking the objects they produce
  make ccache distcc python3           # build systems driving the shim in the system tests
  autoconf automake                    # an autotools project on the MSVC road
  sccache icecc llvm                   # caches and wrappers in front of it; llvm-objdump for COFF objects
  redis-server                         # ccache's remote storage, shared by two machines in a system test
  meson lld                            # a build system that puts a cache in front of the compiler by itself; its
                                       # sanity check links for the MSVC target (lld-link)
  cargo librust-cc-dev                 # a cargo build script compiling C through it
  pandoc                               # the manual page, made from the manual's Markdown
  dpkg-dev mandoc groff-base bsdextrautils man-db  # the Debian package, the manual page's lint and lookup
  valgrind strace linux-perf           # the benchmark's instruction, system-call and fault counts
  musl-tools                           # the shim linked against musl (the default build)
  g++-aarch64-linux-gnu qemu-user-static  # the aarch64 build and its suites under emulation
  musl-dev:arm64 libgtest-dev:arm64 libc6:arm64 libstdc++6:arm64
  devscripts lintian                   # release artifacts: hardening-check, the packages' lint
)

sudo_cmd=()
[[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)

# The arm64 packages come from the same archive, as a foreign architecture.
update_needed=false
if ! dpkg --print-foreign-architectures | grep -qx arm64; then
  "${sudo_cmd[@]}" dpkg --add-architecture arm64
  update_needed=true
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})) || $update_needed; then
  echo "installing: ${missing[*]}"
  apt_get=("$(dirname "$0")/apt-get-waiting.sh")
  "${apt_get[@]}" update -qq
  if ((${#missing[@]})); then
    "${apt_get[@]}" install -y -qq --no-install-recommends "${missing[@]}"
  fi
fi
