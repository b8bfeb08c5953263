#!/usr/bin/env bash
# GNU-style builds for an MSVC target through the installed shim, judged
# against the GNU driver (`clang --target=x86_64-pc-windows-msvc`, run
# directly) on the same project: C and C++ files, a shared header, the C
# library's headers from mingw-w64 (reached through INCLUDE, which both
# drivers read for this target), objects only.
#   test_msvc_road.sh BUILD_DIR SCENARIO
# cmake-ninja, cmake-makefiles: CMake with Ninja, and with Unix Makefiles
#   (which hands the includes over in a response file), in Debug, Release
#   and RelWithDebInfo, with a SYSTEM include directory and CMake's own
#   checks (flags, and a C++ exception probe): each check answers as for the
#   GNU driver; every object equals the GNU driver's (but for the COFF time
#   stamp, and for the debug records where there are some) and has debug
#   sections exactly where the GNU driver's has; each compile's cc1 line
#   (from -###) equals the GNU driver's (cc1_differences below); clang-cl
#   warns of no option; a changed header
#   rebuilds exactly the files that include it.
# make-deps: a hand-written Makefile with -MD -MP and GNU options: the
#   dependency files name the .obj targets, the objects are the GNU
#   driver's, and a changed header rebuilds exactly its includers; the same
#   build through ccache gives each object of the uncached build.
# differential: a table of compiles written for clang, each run through the
#   shim and with the GNU driver in two copies of one directory: the same
#   status, the same files (objects equal but for the COFF time stamp; with
#   -g, but for the debug records, which hold the command line), the same
#   standard output and first line of messages; links by their -### line
#   (the same linker arguments).
# cmake-probes: a CMake project that probes cl's warning flags and keeps the
#   accepted ones, checks -Werror, and builds C++ with exceptions: every
#   object the GNU driver's (which refuses the cl flags), Debug and Release.
# meson-probes: a Meson cross build with the target in the compiler's
#   command: get_supported_arguments over 24 flags answers as for the GNU
#   driver but for the cl warning flags clang-cl accepts, the -Werror
#   checks alike, a warning's colour (b_colorout=always) byte for byte, and
#   the object the GNU driver's (debug records aside).
# autotools: an autoconf and automake project configured for the target in
#   CC ("clang --target=..."), its programs linked by lld-link: every
#   configure result and a -Werror check as for the GNU driver, every object
#   the GNU driver's.
# absolute-paths: sources given by absolute paths that clang-cl would read
#   as its own options (/opt/..., cl's /o), as CMake gives them.
# other-release: clang-cl of LLVM 16 before clang-cl 14 on PATH: compiles
#   written for clang, with cl flags a probe admits and an option clang 14
#   lacks (-fms-runtime-lib=dll), give clang 16's GNU driver's objects; a
#   compile written for cl gives clang-cl 16's.
source "$(dirname "$0")/lib.sh"
scenario=$2
install_shim
real_clang=$(command -v clang) || skip "no clang on this machine"
real_clang=$(readlink -f "$real_clang")
real_clangxx=$(dirname "$real_clang")/clang++
[[ -d /usr/share/mingw-w64/include ]] || skip "no mingw-w64 headers (Debian: mingw-w64-x86-64-dev)"
command -v llvm-objdump >/dev/null || skip "llvm-objdump is not installed (Debian: llvm)"
cl_dir=$(clang_cl_dir)
export INCLUDE=/usr/share/mingw-w64/include
export PATH=$shim_dir:/usr/bin:/bin:$cl_dir
target=x86_64-pc-windows-msvc

src=$scratch/src
mkdir -p "$src"
printf '#define SCALE 3\nint helper(int x);\n' >"$src/h.h"
cat >"$src/a.c" <<'EOF'
#include <stdio.h>
#include <string.h>
#include "h.h"
int a(const char *s) {
  char buffer[64];
  snprintf(buffer, sizeof buffer, "%s:%d", s, SCALE);
  return (int)strlen(buffer) + (char)0xff;
}
EOF
printf '#include "h.h"\nint helper(int x) { return x * SCALE; }\n' >"$src/b.c"
printf 'int c(int x) { return x + 2; }\n' >"$src/c.c"
cat >"$src/d.cpp" <<'EOF'
#include <string.h>
extern "C" {
#include "h.h"
}
struct Counter { int n = SCALE; int next() { return ++n; } };
extern "C" int d(const char *s) { Counter c; return c.next() + (int)strlen(s); }
EOF

# Whether OBJECT has CodeView debug sections.
has_debug() {
  llvm-objdump -h "$1" | grep -q 'debug\$S' && echo yes || echo no
}

# OBJECT's sections and symbols, its debug sections left out.
without_debug() {
  llvm-objcopy --strip-debug "$1" "$scratch/stripped.obj"
  llvm-objdump -s -t "$scratch/stripped.obj" | tail -n +3
}

# Whether two files are equal but for a COFF header's time stamp, which
# clang sets on every compile.
same_object() {
  python3 - "$1" "$2" <<'PY'
import sys
a, b = [bytearray(open(p, 'rb').read()) for p in sys.argv[1:]]
for o in (a, b):
    if o[:2] in (b'\x64\x86', b'\x4c\x01', b'\x64\xaa'):
        o[4:8] = bytes(4)
sys.exit(0 if a == b else 1)
PY
}

# The differences between the cc1 lines of each compile in a compilation
# database and the GNU driver's for the same command; nothing when there
# are none.
cc1_differences() {
  python3 - "$1" "$real_clang" "$real_clangxx" <<'PY'
import json, os, shlex, subprocess, sys
database, gnu_c, gnu_cxx = sys.argv[1:]
PAIRED = {'-mllvm', '-stack-protector', '-fdiagnostics-format', '-main-file-name', '-o', '-x', '-MT', '-U',
          '-dependency-file', '-triple', '-target-cpu', '-tune-cpu', '-mrelocation-model', '-pic-level',
          '-resource-dir', '-internal-isystem', '-ferror-limit', '-fmessage-length',
          '-fms-compatibility-version'}
def cc1(argv, cwd):
    run = subprocess.run(argv + ['-###'], cwd=cwd, capture_output=True, text=True)
    lines = [l for l in run.stderr.splitlines() if '"-cc1"' in l]
    if run.returncode != 0 or len(lines) != 1:
        sys.exit('no cc1 line for %s: %s' % (argv, run.stderr))
    words, out, i = shlex.split(lines[0])[1:], set(), 0
    while i < len(words):
        if words[i] in PAIRED and i + 1 < len(words):
            out.add(words[i] + ' ' + words[i + 1]); i += 2
        else:
            out.add(words[i]); i += 1
    return out
problems = []
for entry in json.load(open(database)):
    argv = shlex.split(entry['command'])
    gnu = [gnu_cxx if argv[0].endswith('++') else gnu_c] + argv[1:]
    through_shim, direct = cc1(argv, entry['directory']), cc1(gnu, entry['directory'])
    cl_only = through_shim - direct
    gnu_only = direct - through_shim
    if cl_only or gnu_only:
        problems.append('%s: through the shim only %s, GNU driver only %s' % (
            os.path.basename(entry['file']), sorted(cl_only), sorted(gnu_only)))
print('\n'.join(problems))
PY
}

case $scenario in
  cmake-ninja | cmake-makefiles)
    command -v cmake >/dev/null || skip "cmake is missing"
    generator=Ninja build_tool=(ninja -v -C)
    if [[ $scenario == cmake-makefiles ]]; then
      # Its response files: includes_C.rsp for every compile.
      generator="Unix Makefiles" build_tool=(make VERBOSE=1 -C)
    else
      command -v ninja >/dev/null || skip "ninja is missing"
    fi
    mkdir -p "$src/sys"
    printf '#define SYSTEM_SCALE 2\n' >"$src/sys/sysdep.h"
    printf '#include <sysdep.h>\nint scaled(int x) { return x * SYSTEM_SCALE; }\n' >>"$src/b.c"
    printf 'extern "C" int e(int x) { try { if (x) throw x; } catch (int v) { return v; } return 0; }\n' >>"$src/d.cpp"
    cat >"$src/CMakeLists.txt" <<'EOF'
cmake_minimum_required(VERSION 3.16)
project(fidelity C CXX)
include(CheckCCompilerFlag)
include(CheckCXXSourceCompiles)
check_c_compiler_flag(-Wall HAVE_WALL)
check_c_compiler_flag(-fno-strict-aliasing HAVE_NO_STRICT_ALIASING)
check_c_compiler_flag(-Wstrict-prototypes HAVE_STRICT_PROTOTYPES)
check_c_compiler_flag(-funsigned-char HAVE_UNSIGNED_CHAR)
check_cxx_source_compiles("int main() { try { throw 1; } catch (int) {} return 0; }" HAVE_CXX_EXCEPTIONS)
set(CMAKE_C_STANDARD 11)
set(CMAKE_CXX_STANDARD 17)
add_library(fidelity OBJECT a.c b.c c.c d.cpp)
target_include_directories(fidelity SYSTEM PRIVATE sys)
foreach(flag WALL NO_STRICT_ALIASING STRICT_PROTOTYPES UNSIGNED_CHAR)
  if(NOT HAVE_${flag})
    message(STATUS "flag check ${flag}: no")
  endif()
endforeach()
if(HAVE_UNSIGNED_CHAR)
  target_compile_options(fidelity PRIVATE $<$<COMPILE_LANGUAGE:C>:-funsigned-char>)
endif()
target_compile_options(fidelity PRIVATE $<$<COMPILE_LANGUAGE:C>:-fno-stack-protector -ffunction-sections>)
EOF
    # configure DIR C-COMPILER CXX-COMPILER BUILD-TYPE, as the manual gives it. CMake's runtime
    # choice: its default (the DLL runtime, msvcrt or msvcrtd) but in Release, where the static one.
    configure() {
      local runtime=()
      [[ $4 == Release ]] && runtime=(-DCMAKE_MSVC_RUNTIME_LIBRARY=MultiThreaded)
      cmake -S "$src" -B "$1" -G "$generator" -DCMAKE_BUILD_TYPE="$4" -DCMAKE_SYSTEM_NAME=Windows "${runtime[@]}" \
        -DCMAKE_C_COMPILER="$2" -DCMAKE_CXX_COMPILER="$3" -DCMAKE_C_COMPILER_TARGET=$target \
        -DCMAKE_CXX_COMPILER_TARGET=$target -DCMAKE_TRY_COMPILE_TARGET_TYPE=STATIC_LIBRARY \
        -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >"$1.configure.log" 2>&1 ||
        fail "configure $1: $(tail -20 "$1.configure.log")"
    }
    for type in Debug Release RelWithDebInfo; do
      shim_build=$scratch/shim-$type gnu_build=$scratch/gnu-$type
      configure "$shim_build" clang clang++ "$type"
      configure "$gnu_build" "$real_clang" "$real_clangxx" "$type"
      for check in HAVE_WALL HAVE_NO_STRICT_ALIASING HAVE_STRICT_PROTOTYPES HAVE_UNSIGNED_CHAR HAVE_CXX_EXCEPTIONS; do
        want=$(grep "^$check:" "$gnu_build/CMakeCache.txt")
        got=$(grep "^$check:" "$shim_build/CMakeCache.txt")
        [[ $want == *=1 ]] || fail "$type: the GNU driver's check $want"
        [[ $got == "$want" ]] || fail "$type: CMake's check through the shim: $got, the GNU driver's: $want"
      done
      "${build_tool[@]}" "$shim_build" >"$shim_build.build.log" 2>&1 || fail "$type: $(tail -20 "$shim_build.build.log")"
      "${build_tool[@]}" "$gnu_build" >"$gnu_build.build.log" 2>&1 ||
        fail "$type, GNU driver: $(tail -20 "$gnu_build.build.log")"
      if [[ $scenario == cmake-makefiles ]]; then
        grep -q '@CMakeFiles/fidelity.dir/includes_C.rsp' "$shim_build.build.log" ||
          fail "$type: CMake gave no response file, the scenario's point: $(grep -m1 'a.c.obj' "$shim_build.build.log")"
      fi
      if grep -E 'unknown argument ignored|argument unused' "$shim_build.build.log"; then
        fail "$type: clang-cl ignored an option the build gave"
      fi
      for file in a.c b.c c.c d.cpp; do
        obj=CMakeFiles/fidelity.dir/$file.obj
        [[ -f $shim_build/$obj && -f $gnu_build/$obj ]] || fail "$type: no $obj"
        want=$(has_debug "$gnu_build/$obj") got=$(has_debug "$shim_build/$obj")
        [[ $got == "$want" ]] || fail "$type, $file: debug sections through the shim: $got, the GNU driver's: $want"
        # The debug records hold the command line and the build directory.
        if [[ $want == yes ]]; then
          cmp -s <(without_debug "$shim_build/$obj") <(without_debug "$gnu_build/$obj") ||
            fail "$type, $file: the object (debug records aside) differs from the GNU driver's"
        else
          same_object "$shim_build/$obj" "$gnu_build/$obj" || fail "$type, $file: the object differs from the GNU driver's"
        fi
      done
      [[ $type == Release || $(has_debug "$gnu_build/CMakeFiles/fidelity.dir/a.c.obj") == yes ]] ||
        fail "$type: the GNU driver gave no debug information"
      # One C runtime, the one CMake chose, named in each object.
      want_runtime=msvcrt
      [[ $type == Debug ]] && want_runtime=msvcrtd
      [[ $type == Release ]] && want_runtime=libcmt
      directives=$(llvm-objdump -s -j .drectve "$shim_build/CMakeFiles/fidelity.dir/a.c.obj" | tail -n +4 |
        cut -c44- | tr -d '\n' | tr '[:upper:]' '[:lower:]')
      [[ $directives == *"defaultlib:$want_runtime."* ]] || fail "$type: a.c.obj does not name $want_runtime: $directives"
      for other in libcmt libcmtd msvcrt msvcrtd oldnames; do
        [[ $other == "$want_runtime" || $directives != *"defaultlib:$other."* ]] ||
          fail "$type: a.c.obj names $other beside $want_runtime: $directives"
      done
      differences=$(cd "$shim_build" && cc1_differences compile_commands.json) || fail "$type: $differences"
      [[ -z $differences ]] || fail "$type: $differences"
      # The header: exactly its two includers and d.cpp.
      touch -d '+2 seconds' "$src/h.h"
      "${build_tool[@]}" "$shim_build" >"$shim_build.rebuild.log" 2>&1 ||
        fail "$type: $(tail -20 "$shim_build.rebuild.log")"
      rebuilt=$(grep -oE -- '-o CMakeFiles/fidelity.dir/[abcd]\.(c|cpp)\.obj' "$shim_build.rebuild.log" |
        sed 's|.*/||' | sort -u | tr '\n' ' ')
      [[ $rebuilt == "a.c.obj b.c.obj d.cpp.obj " ]] || fail "$type: after h.h changed the build rebuilt: $rebuilt"
      echo "$type: checks, objects, debug sections and cc1 lines as the GNU driver's; h.h rebuilds a, b and d"
    done
    ;;

  make-deps)
    command -v make >/dev/null || skip "make is missing"
    command -v ccache >/dev/null || skip "ccache is not installed"
    cat >"$src/Makefile" <<'EOF'
CFLAGS = --target=x86_64-pc-windows-msvc -O2 -g -std=gnu99 -MD -MP -fno-stack-protector -funsigned-char
OBJS = a.obj b.obj c.obj
all: $(OBJS)
%.obj: %.c
	$(CC) $(CFLAGS) -c $< -o $@
-include $(OBJS:.obj=.d)
EOF
    # build DIR CC: a fresh copy of the project built there.
    build() {
      rm -rf "$1" && cp -r "$src" "$1"
      make -C "$1" CC="$2" >"$1.log" 2>&1 || fail "make CC=$2: $(tail -20 "$1.log")"
      ! grep -E 'unknown argument ignored|argument unused' "$1.log" || fail "clang-cl ignored an option (CC=$2)"
    }
    build "$scratch/gnu" "$real_clang"
    build "$scratch/shim" clang
    for o in a b c; do
      [[ $(has_debug "$scratch/shim/$o.obj") == yes ]] || fail "$o.obj has no debug information"
      cmp -s <(without_debug "$scratch/shim/$o.obj") <(without_debug "$scratch/gnu/$o.obj") ||
        fail "$o.obj (debug records aside) differs from the GNU driver's"
      cmp -s "$scratch/shim/$o.d" "$scratch/gnu/$o.d" ||
        fail "$o.d: $(cat "$scratch/shim/$o.d"), the GNU driver's: $(cat "$scratch/gnu/$o.d")"
    done
    grep -q '^a.obj: a.c' "$scratch/shim/a.d" || fail "a.d names another target: $(cat "$scratch/shim/a.d")"
    touch -d '+2 seconds' "$scratch/shim/h.h"
    make -C "$scratch/shim" CC=clang >"$scratch/rebuild.log" 2>&1 || fail "$(cat "$scratch/rebuild.log")"
    rebuilt=$(grep -oE -- '-o [abc]\.obj' "$scratch/rebuild.log" | tr '\n' ' ')
    [[ $rebuilt == "-o a.obj -o b.obj " ]] || fail "after h.h changed make rebuilt: $rebuilt"
    # Through ccache, cold and warm, in the directory of an uncached build
    # (debug information holds it): each object and dependency file that
    # build's. The debug information also records the compiler's command
    # line, to which ccache adds -fcolor-diagnostics: it is compared apart.
    export CCACHE_DIR=$scratch/ccache
    build "$scratch/work" clang
    mkdir -p "$scratch/reference"
    cp "$scratch/work"/*.obj "$scratch/work"/*.d "$scratch/reference/"
    for round in cold warm; do
      rm -f "$scratch/work"/*.obj "$scratch/work"/*.d
      make -C "$scratch/work" CC="ccache clang" >"$scratch/work.log" 2>&1 || fail "$round: $(tail -20 "$scratch/work.log")"
      for o in a b c; do
        [[ $(has_debug "$scratch/work/$o.obj") == yes ]] || fail "$round: $o.obj has no debug information"
        cmp -s <(without_debug "$scratch/work/$o.obj") <(without_debug "$scratch/reference/$o.obj") ||
          fail "$round: $o.obj through ccache differs from the uncached one"
        cmp -s "$scratch/work/$o.d" "$scratch/reference/$o.d" || fail "$round: $o.d through ccache"
      done
    done
    [[ $(ccache_hits) -ge 3 ]] || fail "the warm build was not served from the cache ($(ccache_hits) hits)"
    echo "make -MD -MP: dependency files as the GNU driver's, objects with debug information, exact rebuilds; ccache alike"
    ;;

  differential)
    cat >"$src/e.cpp" <<'EOF'
struct D { ~D(); };
void g();
struct B { virtual int f(); };
struct C : B { int f() override { return 2; } };
int h(int x) { D d; try { if (x) throw 1; g(); } catch (int) { return 1; } return 0; }
int k(B *b) { return dynamic_cast<C *>(b) ? b->f() : 0; }
#if !__cpp_exceptions
int no_exceptions;
#endif
EOF
    printf 'int u(void) { int unused; return 0; }\n' >"$src/u.c"
    printf 'int w = undeclared;\n' >"$src/w.c"
    mkdir -p "$src/sys" "$src/libdir"
    printf 'int from_system_dir;\n' >"$src/sys/s.h"
    printf '#include <s.h>\nconst char *q = X;\n' >"$src/i.c"
    printf -- '-isystem sys -MMD\n"-DX=\\"a b\\""\n' >"$src/inc.rsp"
    printf -- '-std=c99 -O2 -c a.c\n' >"$src/args.rsp"
    printf -- '-g -c a.c -o a.obj\n' >"$src/debug.rsp"
    printf -- '\xef\xbb\xbf-c a.c\n' >"$src/bom.rsp"
    printf -- "-c 'a.c' '-DQ=\\\\x' -o q.obj\n" >"$src/quoted.rsp"
    printf -- '-c\va.c\n' >"$src/vt.rsp"
    printf -- '@self.rsp\n' >"$src/self.rsp"
    printf -- '-c a.c # -DCOMMENT\n' >"$src/hash.rsp"
    cat >"$src/win.rsp" <<'EOF'
-E -dM "a.c" -DW=\"x\" "-DQ=p""q" -DE=\\x -DM="a\\"
EOF
    printf '/utf-8 %s\n' "$(cat "$src/win.rsp")" >"$src/cl-win.rsp"
    printf -- "/utf-8 -c 'a.c' '-DQ=\\\\x' -o q.obj\n" >"$src/cl-quoted.rsp"
    printf -- '/wd4100 -c\va.c\n' >"$src/cl-vt.rsp"
    printf -- '\xef\xbb\xbf/utf-8 -c a.c\n' >"$src/cl-bom.rsp"
    printf -- '/utf-8 -c a.c # -DCOMMENT\n' >"$src/cl-hash.rsp"
    python3 -c "open('$src/utf16.rsp', 'wb').write('\ufeff-c a.c -DU=\u00e9\n'.encode('utf-16-le'))"
    python3 -c "open('$src/cl-utf16.rsp', 'wb').write('\ufeff/utf-8 -c a.c -DU=\u00e9\n'.encode('utf-16-be'))"
    printf '\t.text\n\t.globl f\nf:\n\tmovl $1, %%eax\n\tret\n' >"$src/as.s"
    printf 'int p(void) { return 4; }\n' >"$src/p.i"
    "$real_clang" --target=$target -c "$src/c.c" -o "$src/libdir/c.obj"
    cases=(
      # driver|arguments, split at spaces
      "clang|-c a.c -o a.obj"
      "clang|-c a.c"
      "clang|-O2 -g -std=c11 -c a.c -o a.obj"
      "clang++|-c d.cpp -o d.obj"
      "clang++|-c e.cpp -o e.obj"
      "clang++|-O2 -c e.cpp -o e.obj"
      "clang++|-fno-exceptions -c e.cpp -o e.obj"
      "clang++|-fno-exceptions -fexceptions -c e.cpp -o e.obj"
      "clang++|-fno-rtti -O1 -c e.cpp -o e.obj"
      "clang|-Wall -Wno-unused-variable -Werror -c u.c -o u.obj"
      "clang|-Wno-unused-variable -Wall -Werror -c u.c -o u.obj"
      "clang|-fstack-protector-strong -fno-stack-protector -c a.c -o a.obj"
      "clang|-fno-stack-protector -fstack-protector-strong -c a.c -o a.obj"
      "clang|-O0 -O2 -c a.c -o a.obj"
      "clang|-O3 -O2 -c a.c -o a.obj"
      "clang|-fno-strict-aliasing -O2 -c a.c -o a.obj"
      "clang|-D_DLL -D_MT -Xclang --dependent-lib=msvcrt -O2 -c a.c -o a.obj"
      "clang|-D_DLL -D_MT -Xclang --dependent-lib=msvcrtd -g -c a.c -o a.obj"
      "clang|-D_MT -Xclang --dependent-lib=libcmt -O2 -c a.c -o a.obj"
      "clang|-D_MT -Xclang --dependent-lib=libcmtd -g -c a.c -o a.obj"
      "clang|-O2 -g -std=c11 -MD -MP -c a.c -o a.obj"
      "clang|-S a.c -o out.s"
      "clang|-S a.c"
      "clang|-E a.c -o a.i"
      "clang|-S -emit-llvm a.c"
      "clang|-c -emit-llvm a.c"
      "clang|-c a.c -o -"
      # Several sources and no -o; a .c source under clang++ (C++, with a
      # warning).
      "clang|-c a.c c.c"
      "clang|-S a.c c.c"
      "clang++|-c c.c -o c.obj"
      # What the GNU driver writes beside the object, GCC's precompiled
      # header, inputs that are not C, standard input without -x.
      "clang|-save-temps -c a.c"
      "clang|-MMD -S a.c"
      "clang|-x c-header h.h"
      "clang|-c as.s"
      "clang|-c p.i -o p.obj"
      "clang|-c -"
      # Response files the GNU driver's reader reads its own way, or cannot.
      "clang|@bom.rsp"
      "clang|@quoted.rsp"
      "clang|@vt.rsp"
      "clang|@missing.rsp -c a.c"
      "clang|@libdir -c a.c"
      "clang|@self.rsp -c a.c"
      "clang|-c a.c b.c -o x.obj"
      "clang|-c w.c"
      "clang|-fipa-pta -c a.c"
      "clang|-mllvm -x86-asm-syntax=att -S a.c -o a.s"
      "clang|-masm=intel -S a.c -o a.s"
      "clang|@args.rsp"
      "clang|@inc.rsp -c i.c -o i.obj"
      "clang|@debug.rsp"
      # The driver's own message options, read before /clang:.
      "clang|-Werror -Wl,--foo -c a.c -o a.obj"
      "clang|-Wl,--foo -Werror -Wno-error=unused-command-line-argument -c a.c -o a.obj"
      "clang|-fcolor-diagnostics -Wall -c u.c -o u.obj"
      "clang|-fdiagnostics-color=always -Wall -c u.c -o u.obj"
      "clang|-Llibdir -c a.c -o a.obj"
      # Sources after --, long spellings.
      "clang|-c -- a.c"
      "clang++|-c -o e.obj -- e.cpp"
      "clang|--compile a.c --output=a.obj"
      "clang|--compile a.c --output a.obj"
      # cl's help, asked to tell clang-cl from clang (cargo's cc from
      # 1.2.11): refused as the GNU driver refuses it.
      "clang|-?"
      "clang|/?"
      "clang++|-?"
      # cl warning flags a GNU-style build's probes admitted: compared with
      # the GNU driver's compile of the same line without them, first
      # messages too where the flags change no warning.
      "clang++|/W4 /wd4100 -wd4127 /utf-8 -O2 -c e.cpp -o e.obj|without-cl"
      "clang|/W4 /WX- -g -c a.c -o a.obj|without-cl"
      "clang|/W4 -Werror -c as.s -o as.obj|without-cl"
      "clang|/wd4100 -Werror -c as.s|without-cl"
      "clang|--target=aarch64-pc-windows-msvc /wd4100 -Werror -c c.c -o c.obj|without-cl"
      # Each of what the GNU driver does its own way, with such a flag.
      "clang|/utf-8 -Werror -x c-header h.h|without-cl"
      "clang|/utf-8 -c a.c c.c|without-cl"
      "clang|/utf-8 -S a.c c.c|without-cl"
      "clang|/bigobj c.obj|without-cl"
      "clang|/utf-8 -save-temps -c a.c|without-cl"
      "clang|/utf-8 -MMD -S a.c|without-cl"
      "clang++|/utf-8 -c c.c -o c.obj|without-cl"
      "clang|/utf-8 -E -dD a.c|without-cl"
      "clang++|/utf-8 -fignore-exceptions -c e.cpp -o e.obj|without-cl"
      "clang|/utf-8 -c a.c missing.o|without-cl"
      "clang|/utf-8 @bom.rsp|without-cl"
      "clang|/utf-8 @quoted.rsp|without-cl"
      "clang|/utf-8 @vt.rsp|without-cl"
      "clang|/utf-8 @missing.rsp -c a.c|without-cl"
      "clang|/utf-8 @hash.rsp|without-cl"
      "clang|/utf-8 --rsp-quoting=windows @win.rsp|without-cl"
      # The flag itself in a response file: the files are read by the
      # shim, by the GNU driver's rules.
      "clang|@cl-quoted.rsp|without-cl"
      "clang|@cl-vt.rsp|without-cl"
      "clang|@cl-bom.rsp|without-cl"
      "clang|@cl-hash.rsp|without-cl"
      "clang|--rsp-quoting=windows @cl-win.rsp|without-cl"
      "clang|@cl-utf16.rsp|without-cl"
    )
    # run_both DRIVER ARGS...: the shim's run in shim/, the GNU driver's in
    # gnu/, each in a fresh copy of the sources.
    # With gnu_without_cl set, the GNU driver's run leaves out the cl flags
    # (the arguments that begin with / or are -wd..., and those in a
    # response file @cl-NAME.rsp, for which it reads NAME.rsp).
    run_both() {
      local driver=$1 gnu_driver=$real_clang
      shift
      [[ $driver == clang++ ]] && gnu_driver=$real_clangxx
      local gnu_args=("$@")
      if [[ -n ${gnu_without_cl:-} ]]; then
        gnu_args=()
        # @cl-NAME.rsp is NAME.rsp with a cl flag more.
        for a in "$@"; do [[ $a == /* || $a == -wd* ]] || gnu_args+=("${a/#@cl-/@}"); done
      fi
      rm -rf "$scratch/shim" "$scratch/gnu"
      cp -r "$src" "$scratch/shim"
      cp -r "$src" "$scratch/gnu"
      (cd "$scratch/shim" && { $driver --target=$target "$@" </dev/null >stdout 2>stderr && echo 0 >status || echo $? >status; })
      (cd "$scratch/gnu" && { "$gnu_driver" --target=$target "${gnu_args[@]}" </dev/null >stdout 2>stderr && echo 0 >status || echo $? >status; })
    }
    for c in "${cases[@]}"; do
      IFS='|' read -r driver words note <<<"$c"
      read -r -a args <<<"$words"
      gnu_without_cl=
      [[ $note == without-cl ]] && gnu_without_cl=1
      run_both "$driver" "${args[@]}"
      what="$driver ${args[*]}"
      s=$scratch/shim g=$scratch/gnu
      [[ $(cat "$s/status") == "$(cat "$g/status")" ]] ||
        fail "$what: status $(cat "$s/status"), the GNU driver's $(cat "$g/status"): $(head -3 "$s/stderr")"
      files=$(cd "$s" && find . -type f | sort) gnu_files=$(cd "$g" && find . -type f | sort)
      [[ $files == "$gnu_files" ]] || fail "$what: files $(echo $files), the GNU driver's $(echo $gnu_files)"
      # cl's warning levels keep their effect on the messages.
      if [[ $note != without-cl || " ${args[*]} " != *" /W"[0-4X]* ]]; then
        [[ $(head -1 "$s/stderr") == "$(head -1 "$g/stderr")" ]] ||
          fail "$what: first message '$(head -1 "$s/stderr")', the GNU driver's '$(head -1 "$g/stderr")'"
      fi
      for f in $files; do
        case $f in
          ./stderr | ./status | ./libdir/*) ;;
          ./stdout) same_object "$s/$f" "$g/$f" || fail "$what: standard output differs from the GNU driver's" ;;
          # A precompiled header holds its directory's path and its header's
          # time: it is clang's, and written where the GNU driver writes it.
          *.gch) [[ $(head -c 4 "$s/$f") == CPCH ]] || fail "$what: $f is no precompiled header" ;;
          *.obj | *.o | *.bc)
            if [[ $what == *-g* || $what == *debug.rsp* ]]; then
              [[ $(has_debug "$s/$f") == yes ]] || fail "$what: $f has no debug records"
              cmp -s <(without_debug "$s/$f") <(without_debug "$g/$f") ||
                fail "$what: $f differs from the GNU driver's (debug records aside)"
            else
              same_object "$s/$f" "$g/$f" || fail "$what: $f differs from the GNU driver's"
            fi
            ;;
          *) cmp -s "$s/$f" "$g/$f" || fail "$what: $f differs from the GNU driver's" ;;
        esac
      done
    done
    echo "${#cases[@]} compiles: status, files, objects and first messages as the GNU driver's"
    # CCC_OVERRIDE_OPTIONS edits the driver's own arguments, with a cl flag
    # among them too.
    gnu_without_cl=1
    export CCC_OVERRIDE_OPTIONS='+-DOVERRIDDEN x-O2'
    run_both clang /utf-8 -O2 -E -dM a.c
    unset CCC_OVERRIDE_OPTIONS
    grep -q '^#define OVERRIDDEN 1' "$scratch/shim/stdout" || fail "CCC_OVERRIDE_OPTIONS: no OVERRIDDEN through the shim"
    cmp -s "$scratch/shim/stdout" "$scratch/gnu/stdout" || fail "CCC_OVERRIDE_OPTIONS: -E -dM differs from the GNU driver's"
    # Links: the same linker arguments (-###, in another order) and so the
    # same output file.
    links=("libdir/c.obj" "libdir/c.obj -o prog" "libdir/c.obj -shared -o plug" "libdir/c.obj -Llibdir -lfoo -o prog"
           "libdir/c.obj -L libdir -o prog"
           "libdir/c.obj -nostdlib -o prog" "libdir/c.obj -nodefaultlibs -o prog" "libdir/c.obj -nostartfiles -o prog"
           "a.c -o prog" "a.c libdir/c.obj -O2 -o prog")
    # The temporary objects of a compile and link in one are named apart.
    link_words() {
      (cd "$src" && "$@" -### 2>&1) | grep -E '^ "[^"]*(ld|link)[^"]*" ' | python3 -c '
import re, shlex, sys
words = [re.sub(r"^/tmp/(\w+)-\w+\.(o|obj)$", r"TEMPORARY-\1", w) for w in shlex.split(sys.stdin.read())[1:]]
print(" ".join(sorted(words)))'
    }
    for l in "${links[@]}"; do
      read -r -a args <<<"$l"
      got=$(link_words clang --target=$target "${args[@]}")
      want=$(link_words "$real_clang" --target=$target "${args[@]}")
      [[ -n $want && $got == "$want" ]] || fail "link $l: through the shim: $got; the GNU driver: $want"
    done
    echo "${#links[@]} links: the GNU driver's linker arguments"
    ;;

  cmake-probes)
    # A project built with both MSVC and GCC: it probes cl's warning flags
    # and keeps those the compiler accepts, probes -Werror on an unused
    # argument, and builds C++ with exceptions. Through the shim clang-cl
    # accepts the cl flags; every object must still be the GNU driver's,
    # which refuses them.
    command -v cmake >/dev/null && command -v ninja >/dev/null || skip "cmake or ninja is missing"
    printf 'int f(int unused) { try { throw 1; } catch (int v) { return v; } }\n' >"$src/p.cpp"
    cat >"$src/CMakeLists.txt" <<'EOF'
cmake_minimum_required(VERSION 3.16)
project(probes C CXX)
include(CheckCCompilerFlag)
include(CheckCSourceCompiles)
foreach(flag /W4 /wd4100 /utf-8 /permissive- /bigobj -Wall)
  string(MAKE_C_IDENTIFIER "HAVE${flag}" var)
  check_c_compiler_flag(${flag} ${var})
  if(${var})
    add_compile_options(${flag})
  endif()
endforeach()
set(CMAKE_REQUIRED_FLAGS "-Werror -Wl,--no-such-linker-flag")
check_c_source_compiles("int main(void) { return 0; }" HAVE_WERROR_UNUSED)
add_library(probes OBJECT a.c b.c p.cpp)
EOF
    for type in Debug Release; do
      for side in shim gnu; do
        cc=clang cxx=clang++
        [[ $side == gnu ]] && cc=$real_clang cxx=$real_clangxx
        cmake -S "$src" -B "$scratch/$side-$type" -G Ninja -DCMAKE_BUILD_TYPE=$type -DCMAKE_SYSTEM_NAME=Windows \
          -DCMAKE_C_COMPILER=$cc -DCMAKE_CXX_COMPILER=$cxx -DCMAKE_C_COMPILER_TARGET=$target \
          -DCMAKE_CXX_COMPILER_TARGET=$target -DCMAKE_TRY_COMPILE_TARGET_TYPE=STATIC_LIBRARY \
          >"$scratch/$side-$type.log" 2>&1 || fail "configure $side $type: $(tail -20 "$scratch/$side-$type.log")"
        ninja -C "$scratch/$side-$type" >>"$scratch/$side-$type.log" 2>&1 ||
          fail "build $side $type: $(tail -20 "$scratch/$side-$type.log")"
      done
      grep -q '^HAVE_W4:INTERNAL=1' "$scratch/shim-$type/CMakeCache.txt" ||
        fail "$type: clang-cl refused /W4 through the shim, the scenario's point: $(grep '^HAVE' "$scratch/shim-$type/CMakeCache.txt")"
      want=$(grep '^HAVE_WERROR_UNUSED:' "$scratch/gnu-$type/CMakeCache.txt")
      got=$(grep '^HAVE_WERROR_UNUSED:' "$scratch/shim-$type/CMakeCache.txt")
      [[ $got == "$want" ]] || fail "$type: the -Werror check through the shim: $got, the GNU driver's: $want"
      count=0
      for o in $(cd "$scratch/gnu-$type" && find . -name '*.obj' | sort); do
        # Debug's records hold the command line: compared without them.
        if [[ $type == Debug ]]; then
          cmp -s <(without_debug "$scratch/shim-$type/$o") <(without_debug "$scratch/gnu-$type/$o")
        else
          same_object "$scratch/shim-$type/$o" "$scratch/gnu-$type/$o"
        fi || fail "$type: $o differs from the GNU driver's: $(ninja -C "$scratch/shim-$type" -t commands | grep -F "${o#./}")"
        count=$((count + 1))
      done
      [[ $count == 3 ]] || fail "$type: $count objects, not 3"
    done
    echo "cl flags admitted by the probes: every object the GNU driver's, the -Werror check alike"
    ;;

  meson-probes)
    command -v meson >/dev/null && command -v ninja >/dev/null || skip "meson or ninja is missing"
    command -v lld-link >/dev/null || skip "no lld-link for Meson's sanity check (Debian: lld)"
    ar=$(command -v llvm-ar-14 || command -v llvm-ar) || skip "no llvm-ar"
    cat >"$src/meson.build" <<'EOF'
project('probes', 'c')
cc = meson.get_compiler('c')
flags = ['/W4', '/wd4100', '/utf-8', '-Wall', '-Wextra', '-Wshadow', '-Wno-unused-parameter', '-Wformat=2',
         '-fno-common', '-fvisibility=hidden', '-Wl,--as-needed', '-fstack-protector-strong', '-Wfoo-unknown',
         '-fno-such-flag', '-mno-such', '-Wdate-time', '-Wvla', '-Wmissing-prototypes', '-Wstrict-prototypes',
         '-Wundef', '-pipe', '-fno-strict-aliasing', '-Wimplicit-fallthrough', '-Werror=implicit-function-declaration']
supported = cc.get_supported_arguments(flags)
message('supported: ' + ' '.join(supported))
message('werror-unused: @0@'.format(cc.compiles('int f(void) { int x; return 0; }',
                                                args: ['-Werror', '-Wunused-variable'], name: 'werror')))
message('werror-clean: @0@'.format(cc.compiles('int f(void) { return 0; }', args: ['-Werror', '-Wall'], name: 'clean')))
add_project_arguments(supported, language: 'c')
static_library('u', 'u.c')
EOF
    printf 'int u(void) { int unused; return 0; }\n' >"$src/u.c"
    for side in shim gnu; do
      cc=clang
      [[ $side == gnu ]] && cc=$real_clang
      # Meson's sanity check links a program: no C runtime to link here.
      cat >"$scratch/cross-$side.txt" <<EOF
[binaries]
c = ['$cc', '--target=$target']
ar = '$ar'
[built-in options]
c_link_args = ['-fuse-ld=lld', '-nostdlib', '-Wl,/entry:main']
[host_machine]
system = 'windows'
cpu_family = 'x86_64'
cpu = 'x86_64'
endian = 'little'
EOF
      # The build machine's compiler is the system's, whatever CC says.
      env -u CC -u CXX meson setup --cross-file "$scratch/cross-$side.txt" -Db_colorout=always "$scratch/$side" "$src" \
        >"$scratch/$side.log" 2>&1 || fail "meson setup $side: $(tail -20 "$scratch/$side.log")"
      CLICOLOR_FORCE=1 ninja -C "$scratch/$side" >"$scratch/$side.build" 2>&1 ||
        fail "build $side: $(tail -20 "$scratch/$side.build")"
    done
    gnu_supported=$(grep '^Message: supported:' "$scratch/gnu.log")
    shim_supported=$(grep '^Message: supported:' "$scratch/shim.log")
    [[ $shim_supported == "${gnu_supported/supported:/supported: /W4 /wd4100 /utf-8}" ]] ||
      fail "get_supported_arguments through the shim: $shim_supported; the GNU driver's: $gnu_supported"
    for check in werror-unused werror-clean; do
      want=$(grep "^Message: $check:" "$scratch/gnu.log") got=$(grep "^Message: $check:" "$scratch/shim.log")
      [[ -n $want && $got == "$want" ]] || fail "$check through the shim: $got; the GNU driver's: $want"
    done
    want=$(grep -a -m1 'warning' "$scratch/gnu.build") got=$(grep -a -m1 'warning' "$scratch/shim.build")
    [[ $want == *$'\e['* && $got == "$want" ]] || fail "the warning through the shim: '$got'; the GNU driver's: '$want'"
    o=$(cd "$scratch/gnu" && find . -name '*.obj')
    cmp -s <(without_debug "$scratch/shim/$o") <(without_debug "$scratch/gnu/$o") ||
      fail "$o differs from the GNU driver's (debug records aside)"
    echo "Meson: supported arguments as the GNU driver's and the three cl flags, -Werror checks, colour, object alike"
    ;;

  autotools)
    command -v autoreconf >/dev/null && command -v automake >/dev/null || skip "autoconf or automake is missing"
    command -v lld-link >/dev/null || skip "no lld-link for configure's test programs (Debian: lld)"
    cat >"$src/configure.ac" <<'EOF'
AC_INIT([probe], [1.0])
AM_INIT_AUTOMAKE([foreign no-dependencies])
AC_PROG_CC
AC_PROG_RANLIB
AM_PROG_AR
AC_CHECK_HEADERS([stdint.h])
saved=$CFLAGS
CFLAGS="$CFLAGS -Werror -Wunused-variable"
AC_COMPILE_IFELSE([AC_LANG_PROGRAM([], [[int x;]])], [werror=no], [werror=yes])
CFLAGS=$saved
AC_MSG_NOTICE([-Werror catches an unused variable: $werror])
AC_CONFIG_FILES([Makefile])
AC_OUTPUT
EOF
    printf 'noinst_LIBRARIES = libp.a\nlibp_a_SOURCES = a.c b.c c.c\n' >"$src/Makefile.am"
    (cd "$src" && autoreconf -i) >"$scratch/autoreconf.log" 2>&1 || fail "autoreconf: $(tail -20 "$scratch/autoreconf.log")"
    for side in shim gnu; do
      cc=clang
      [[ $side == gnu ]] && cc=$real_clang
      mkdir -p "$scratch/$side"
      # configure links test programs: no C runtime to link here.
      (cd "$scratch/$side" && "$src/configure" --host=x86_64-w64-mingw32 CC="$cc --target=$target" AR=llvm-ar \
        RANLIB=llvm-ranlib CFLAGS="-O2" LDFLAGS="-fuse-ld=lld -nostdlib -Wl,/entry:main" && make) \
        >"$scratch/$side.log" 2>&1 || fail "configure and make, $side: $(tail -20 "$scratch/$side.log")"
      # Every result configure found, but the compiler's own name.
      grep -E '^ac_cv_|^#define' "$scratch/$side/config.log" | grep -vE 'CC_value|prog_CC|ac_ct_CC' >"$scratch/$side.results"
      grep 'catches an unused variable' "$scratch/$side.log" >>"$scratch/$side.results"
    done
    grep -q 'catches an unused variable: yes' "$scratch/gnu.results" || fail "the GNU driver's -Werror check: $(cat "$scratch/gnu.results")"
    diff "$scratch/gnu.results" "$scratch/shim.results" >"$scratch/results.diff" ||
      fail "configure through the shim found otherwise: $(cat "$scratch/results.diff")"
    for o in a.o b.o c.o; do
      same_object "$scratch/shim/$o" "$scratch/gnu/$o" || fail "$o differs from the GNU driver's"
    done
    echo "autotools: $(wc -l <"$scratch/gnu.results") configure results as the GNU driver's, every object the GNU driver's"
    ;;

  absolute-paths)
    [[ -w /opt ]] || skip "cannot write to /opt here (needs root)"
    dir=$(mktemp -d /opt/tavik-msvc-XXXXXX)
    trap 'rm -rf "$scratch" "$dir"' EXIT
    cp "$src"/*.c "$src"/h.h "$dir/"
    cd "$scratch"
    clang --target=$target -MMD -c "$dir/b.c" -o b.obj >"$scratch/out" 2>&1 || fail "$(cat "$scratch/out")"
    [[ $(coff_machine b.obj) == 8664 ]] || fail "b.obj is no AMD64 object"
    grep -q "^b.obj: $dir/b.c $dir/h.h" b.d || fail "b.d: $(cat b.d)"
    echo "a source under /opt (cl's /o) compiles, its dependency file right"
    ;;

  other-release)
    # clang-cl of another LLVM release before clang-cl 14 on PATH: a compile
    # written for clang gets that release's GNU driver, options 14 lacks
    # included, beside the cl flags a probe admits; one written for cl gets
    # that clang-cl.
    other=/usr/lib/llvm-16/bin/clang
    [[ -x $other ]] || skip "no clang of another LLVM release (Debian: clang-16)"
    mkdir -p "$scratch/other"
    ln -s "$other" "$scratch/other/clang-cl"
    export PATH=$shim_dir:$scratch/other:/usr/bin:/bin
    cd "$src"
    rows=(
      # driver|the shim's arguments|the reference's (its driver, then arguments)
      "clang|-O2 -c c.c -o shim.obj|$other -O2 -c c.c -o ref.obj"
      "clang|/W4 /utf-8 -fms-runtime-lib=dll -O2 -c c.c -o shim.obj|$other -fms-runtime-lib=dll -O2 -c c.c -o ref.obj"
      "clang++|/wd4100 -g -c d.cpp -o shim.obj|${other}++ -g -c d.cpp -o ref.obj"
      "clang|/c /O2 /MD c.c /Foshim.obj|$scratch/other/clang-cl /c /O2 /MD c.c /Foref.obj"
    )
    for row in "${rows[@]}"; do
      IFS='|' read -r driver words reference <<<"$row"
      read -r -a args <<<"$words"
      read -r -a ref <<<"$reference"
      rm -f shim.obj ref.obj
      $driver --target=$target "${args[@]}" >"$scratch/out" 2>&1 || fail "$driver $words: $(cat "$scratch/out")"
      "${ref[0]}" --target=$target "${ref[@]:1}" >"$scratch/out" 2>&1 || fail "$reference: $(cat "$scratch/out")"
      if [[ $words == *-g* ]]; then
        cmp -s <(without_debug shim.obj) <(without_debug ref.obj) || fail "$driver $words: not $reference's object"
      else
        same_object shim.obj ref.obj || fail "$driver $words: not $reference's object"
      fi
    done
    # clang 16's option reached its GNU driver: the DLL runtime's libraries.
    clang --target=$target /utf-8 -fms-runtime-lib=dll -c c.c -o shim.obj
    grep -aq 'msvcrt' shim.obj || fail "-fms-runtime-lib=dll: the object names no msvcrt"
    echo "${#rows[@]} compiles as clang-cl 16 and its GNU driver give them, an option clang 14 lacks among them"
    ;;

  *) fail "unknown scenario $scenario" ;;
esac
