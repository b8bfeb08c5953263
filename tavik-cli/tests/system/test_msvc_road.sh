#!/usr/bin/env bash
# GNU-style builds for an MSVC target through the installed shim, judged
# against the GNU driver (`clang --target=x86_64-pc-windows-msvc`, run
# directly) on the same project: C and C++ files, a shared header, the C
# library's headers from mingw-w64 (reached through INCLUDE, which both
# drivers read for this target), objects only.
#   test_msvc_road.sh BUILD_DIR SCENARIO
# cmake-ninja: CMake and Ninja in Debug, Release and RelWithDebInfo, with
#   CMake's own flag checks: each check answers as for the GNU driver;
#   every object has debug sections exactly where the GNU driver's has
#   them; each compile's cc1 line (from -###) equals the GNU driver's but for
#   clang-cl's own defaults (cc1_differences below); clang-cl warns of no
#   option; a changed header rebuilds exactly the files that include it.
# make-deps: a hand-written Makefile with -MMD -MP and GNU options: the
#   dependency files name the .obj targets, the objects are the GNU
#   driver's, and a changed header rebuilds exactly its includers; the same
#   build through ccache gives each object of the uncached build.
# absolute-paths: sources given by absolute paths that clang-cl would read
#   as its own options (/opt/..., cl's /o), as CMake gives them.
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

# The differences between the cc1 lines of each compile in a compilation
# database and the GNU driver's for the same command, less clang-cl's own
# defaults; nothing when there are none. The defaults, as documented
# (README, "Windows targets"):
# 1. the C runtime directives of /MT and its macro (--dependent-lib=libcmt,
#    --dependent-lib=oldnames, -D_MT);
# 2. /volatile:ms, aliasing as cl assumes it (-relaxed-aliasing), /GS
#    (-stack-protector 2) when the build asks for no level;
# 3. C++ exceptions only with /EH (the GNU driver turns them on);
# 4. how diagnostics and assembly look, and LTO visibility
#    (-fdiagnostics-format msvc, -x86-asm-syntax=intel,
#    -flto-visibility-public-std).
cc1_differences() {
  python3 - "$1" "$real_clang" "$real_clangxx" <<'PY'
import json, os, shlex, subprocess, sys
database, gnu_c, gnu_cxx = sys.argv[1:]
PAIRED = {'-mllvm', '-stack-protector', '-fdiagnostics-format', '-main-file-name', '-o', '-x', '-MT',
          '-dependency-file', '-triple', '-target-cpu', '-tune-cpu', '-mrelocation-model', '-pic-level',
          '-resource-dir', '-internal-isystem', '-ferror-limit', '-fmessage-length',
          '-fms-compatibility-version'}
CL_DEFAULTS = {'--dependent-lib=libcmt', '--dependent-lib=oldnames', '-D_MT', '-fms-volatile', '-relaxed-aliasing',
               '-fdiagnostics-format msvc', '-mllvm -x86-asm-syntax=intel', '-flto-visibility-public-std'}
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
    asked_ssp = any(a.startswith(('-fstack-protector', '-fno-stack-protector')) for a in argv)
    allowed = set(CL_DEFAULTS) | ({'-stack-protector 2'} if not asked_ssp else set())
    cl_only = through_shim - direct - allowed
    gnu_only = direct - through_shim
    if entry['file'].endswith('.cpp') and not any(a in ('-fexceptions', '-fno-exceptions') for a in argv):
        gnu_only -= {'-fcxx-exceptions', '-fexceptions'}
    if cl_only or gnu_only:
        problems.append('%s: through the shim only %s, GNU driver only %s' % (
            os.path.basename(entry['file']), sorted(cl_only), sorted(gnu_only)))
print('\n'.join(problems))
PY
}

case $scenario in
  cmake-ninja)
    command -v cmake >/dev/null && command -v ninja >/dev/null || skip "cmake or ninja is missing"
    cat >"$src/CMakeLists.txt" <<'EOF'
cmake_minimum_required(VERSION 3.16)
project(fidelity C CXX)
include(CheckCCompilerFlag)
check_c_compiler_flag(-Wall HAVE_WALL)
check_c_compiler_flag(-fno-strict-aliasing HAVE_NO_STRICT_ALIASING)
check_c_compiler_flag(-Wstrict-prototypes HAVE_STRICT_PROTOTYPES)
check_c_compiler_flag(-funsigned-char HAVE_UNSIGNED_CHAR)
set(CMAKE_C_STANDARD 11)
set(CMAKE_CXX_STANDARD 17)
add_library(fidelity OBJECT a.c b.c c.c d.cpp)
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
    # configure DIR C-COMPILER CXX-COMPILER BUILD-TYPE, as the wrappers page gives it.
    configure() {
      cmake -S "$src" -B "$1" -G Ninja -DCMAKE_BUILD_TYPE="$4" -DCMAKE_SYSTEM_NAME=Windows \
        -DCMAKE_C_COMPILER="$2" -DCMAKE_CXX_COMPILER="$3" -DCMAKE_C_COMPILER_TARGET=$target \
        -DCMAKE_CXX_COMPILER_TARGET=$target -DCMAKE_TRY_COMPILE_TARGET_TYPE=STATIC_LIBRARY \
        -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >"$1.configure.log" 2>&1 ||
        fail "configure $1: $(tail -20 "$1.configure.log")"
    }
    for type in Debug Release RelWithDebInfo; do
      shim_build=$scratch/shim-$type gnu_build=$scratch/gnu-$type
      configure "$shim_build" clang clang++ "$type"
      configure "$gnu_build" "$real_clang" "$real_clangxx" "$type"
      for check in HAVE_WALL HAVE_NO_STRICT_ALIASING HAVE_STRICT_PROTOTYPES HAVE_UNSIGNED_CHAR; do
        want=$(grep "^$check:" "$gnu_build/CMakeCache.txt")
        got=$(grep "^$check:" "$shim_build/CMakeCache.txt")
        [[ $want == *=1 ]] || fail "$type: the GNU driver's check $want"
        [[ $got == "$want" ]] || fail "$type: CMake's flag check through the shim: $got, the GNU driver's: $want"
      done
      ninja -C "$shim_build" -v >"$shim_build.build.log" 2>&1 || fail "$type: $(tail -20 "$shim_build.build.log")"
      ninja -C "$gnu_build" >"$gnu_build.build.log" 2>&1 || fail "$type, GNU driver: $(tail -20 "$gnu_build.build.log")"
      if grep -E 'unknown argument ignored|argument unused' "$shim_build.build.log"; then
        fail "$type: clang-cl ignored an option the build gave"
      fi
      for file in a.c b.c c.c d.cpp; do
        obj=CMakeFiles/fidelity.dir/$file.obj
        [[ -f $shim_build/$obj && -f $gnu_build/$obj ]] || fail "$type: no $obj"
        want=$(has_debug "$gnu_build/$obj") got=$(has_debug "$shim_build/$obj")
        [[ $got == "$want" ]] || fail "$type, $file: debug sections through the shim: $got, the GNU driver's: $want"
      done
      [[ $type == Release || $(has_debug "$gnu_build/CMakeFiles/fidelity.dir/a.c.obj") == yes ]] ||
        fail "$type: the GNU driver gave no debug information"
      differences=$(cd "$shim_build" && cc1_differences compile_commands.json) || fail "$type: $differences"
      [[ -z $differences ]] || fail "$type: $differences"
      # The header: exactly its two includers and d.cpp.
      touch -d '+2 seconds' "$src/h.h"
      ninja -C "$shim_build" -v >"$shim_build.rebuild.log" 2>&1 || fail "$type: $(tail -20 "$shim_build.rebuild.log")"
      rebuilt=$(grep -oE '[abcd]\.(c|cpp)\.obj ' "$shim_build.rebuild.log" | sort -u | tr -d ' ' | tr '\n' ' ')
      [[ $rebuilt == "a.c.obj b.c.obj d.cpp.obj " ]] || fail "$type: after h.h changed Ninja rebuilt: $rebuilt"
      echo "$type: flag checks, debug sections and cc1 lines as the GNU driver's; h.h rebuilds a, b and d"
    done
    ;;

  make-deps)
    command -v make >/dev/null || skip "make is missing"
    command -v ccache >/dev/null || skip "ccache is not installed"
    cat >"$src/Makefile" <<'EOF'
CFLAGS = --target=x86_64-pc-windows-msvc -O2 -g -std=gnu99 -MMD -MP -fno-stack-protector -funsigned-char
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
    echo "make -MMD -MP: dependency files as the GNU driver's, objects with debug information, exact rebuilds; ccache alike"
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

  *) fail "unknown scenario $scenario" ;;
esac
