#!/usr/bin/env python3
"""A differential check of the MSVC road against the real drivers, on
command lines it writes itself.

    test_msvc_differential.py BUILD_DIR [LINES]

Lines come from LLVM's own option table (Debian's libclang-14-dev, read by
the generator of the checked-in table, tools/gen_driver_options.py) and from
the compiles real build systems write for an MSVC target (CMake's two
generators, Meson, autotools, cargo's cc and their probes). Three kinds:
  gnu    GNU spellings alone, as a build written for clang gives them: the
         reference is the GNU driver (`clang --target=...`) run directly;
  probe  the same with cl warning flags a build's probes admit: the
         reference is the GNU driver's run of the line without them, and
         their warnings may stay cl's, so messages are compared only where
         the reference fails;
  cl     cl's own spellings: the reference is clang-cl run directly.
Each line runs through the installed shim and through its reference in the
same directory, one after the other, from the same sources; compared are
the status, the files written, each object (the COFF time stamp aside; with
debug information, the debug records aside, which hold the command line),
every other file byte for byte, standard output and the first line of
messages. A difference is reduced to the fewest arguments that still show
it and printed as a row for the table of test_msvc_road.sh's differential
scenario, where it is kept once fixed.

Reproducible: the lines come from a seed, printed, and the test command's
run takes the same one every time (DEFAULT_SEED), so that it passes or
fails alike on every machine; TAVIK_DIFFERENTIAL_SEED=<n> writes other
lines (=random: a fresh seed, to look for the next difference). LINES
(default 150, or TAVIK_DIFFERENTIAL_LINES) sets how many.
"""
import os
import random
import shutil
import subprocess
import sys
import tempfile

here = os.path.dirname(os.path.abspath(__file__))
root = os.path.abspath(os.path.join(here, '..', '..', '..'))
sys.path.insert(0, os.path.join(root, 'tools'))
import gen_driver_options  # noqa: E402
from shim_install import install_beside_clang_cl  # noqa: E402

SKIP = 77
DEFAULT_SEED = 20261218
TARGET = '--target=x86_64-pc-windows-msvc'
OPTIONS_INC = gen_driver_options.DEFAULT_INPUT

SOURCES = {
    'a.c': 'static int unused_function(void) { return 1; }\n'
           'int add(int a, int b) { int unused; return a + b; }\n'
           'double scale(double x) { return x * 3.5; }\n'
           'volatile int counter;\n'
           'int loop(int n) { int s = 0; for (int i = 0; i < n; ++i) s += i * counter; return s; }\n',
    'e.cpp': 'struct B { virtual ~B(); virtual int f(); };\n'
             'struct C : B { int f() override { return 2; } };\n'
             'int h(B *b, int x) { try { if (x) throw 1; } catch (int) { return 1; } '
             'return dynamic_cast<C *>(b) ? b->f() : 0; }\n',
}

# What real build systems write for a compile, before the source and output.
BUILD_SYSTEM_LINES = [
    # CMake, Ninja and Makefiles, each build type.
    ['-g', '-Xclang', '-gcodeview', '-O0', '-D_DEBUG', '-D_DLL', '-D_MT', '-Xclang', '--dependent-lib=msvcrtd'],
    ['-O3', '-DNDEBUG', '-D_DLL', '-D_MT', '-Xclang', '--dependent-lib=msvcrt'],
    ['-O2', '-g', '-DNDEBUG', '-Xclang', '-gcodeview', '-D_DLL', '-D_MT', '-Xclang', '--dependent-lib=msvcrt'],
    ['-Os', '-DNDEBUG', '-D_DLL', '-D_MT', '-Xclang', '--dependent-lib=msvcrt'],
    ['-MD', '-MT', 'OUT', '-MF', 'OUT.d'],
    # Meson.
    ['-fdiagnostics-color=always', '-Wall', '-Winvalid-pch', '-O0', '-g', '-MD', '-MQ', 'OUT', '-MF', 'OUT.d'],
    ['-Werror', '-Wno-unused-command-line-argument'],
    # autotools.
    ['-g', '-O2'],
    # cargo's cc 1.0.73 with CC=clang.
    ['-O0', '-ffunction-sections', '-fdata-sections', '-g', '-fno-omit-frame-pointer', '-m64'],
]

TAKES_VALUE = ('-MT', '-MF', '-MQ', '-Xclang', '-o')

# Probes' cl warning flags a GNU-style build keeps (see is_admitted_cl_flag).
# Those that change what is made (/Zc:sizedDealloc-, /permissive) have no
# reference here: system.msvc_road.cl-flags checks how each is read.
ADMITTED = ['/W4', '/W3', '/wd4100', '-wd4127', '-wd4996', '/w14100', '/utf-8', '/permissive-', '/bigobj',
            '/Zc:__cplusplus', '/Zc:inline', '/WX-', '/validate-charset', '/external:W4', '/source-charset:utf-8',
            '/execution-charset:utf-8', '/diagnostics:caret']

# cl's own compiles, as CMake's MSVC generator and cargo's cc write them.
CL_LINES = [
    ['/nologo', '/DWIN32', '/D_WINDOWS', '/Zi', '/Ob0', '/Od', '/RTC1', '/MDd'],
    ['/nologo', '/O2', '/Ob2', '/DNDEBUG', '/MD'],
    ['-nologo', '-MD', '-O2', '-Brepro', '-W4'],
    ['/nologo', '/EHsc', '/GR', '/O1', '/MT'],
]

# Options left out of generated lines: what prints paths or timings, reads
# or writes files named elsewhere, needs inputs or libraries this check has
# not, or runs something else than a compile.
EXCLUDED_PREFIXES = (
    '-fprofile', '-fcoverage', '-ftime', '-fproc-stat', '-fdebug-prefix', '-fmodule', '-fimplicit-module',
    '-fbuild-session', '-fcrash', '-fdriver-only', '-fsyntax-only', '-fno-integrated-as', '-fintegrated-as',
    '-fembed-bitcode', '-fsave-optimization-record', '-foptimization-record', '-fdiagnostics-format',
    '-fsanitize', '-fno-sanitize', '-fxray', '-fopenmp', '-fsycl', '-fcuda', '-fgpu', '-fhip', '-fopenacc',
    '-fexperimental', '-fdepfile', '-fdump', '-fdepscan', '-fpch', '-flto', '-fthinlto', '-fwhole-program',
    '-fsplit-lto', '-fvirtual-function-elimination', '-fuse-', '-fapple', '-fobjc', '-fblocks', '-fzvector',
    '-fgnu-runtime', '-fnext-runtime', '-fstack-clash', '-fcs-profile', '-fpseudo-probe', '-fbasic-block',
    '-fmemory-profile', '-fstack-size-section', '-fsplit-machine', '-fms-compatibility-version', '-fcolor',
    '-fdiagnostics-color', '-fansi-escape', '-fshow-', '-fno-show-', '-fcaret', '-fno-caret',
    '-print', '-save', '-Wl', '-Wa', '-Wp', '-g', '-v', '-###', '-M', '-E', '-S', '-c', '-emit', '-cl-', '-mllvm',
    '-working-directory', '-ffixed-', '-nostdinc', '-nobuiltininc', '-fno-gnu-inline-asm', '-fno-rtti-data',
)
EXCLUDED_WARNINGS = ('-Werror', '-Weverything', '-Wno-error')


def candidate_flags():
    """GNU flags of the option table that a compile may carry: (spelling, read by clang-cl too)."""
    options = gen_driver_options.parse(open(OPTIONS_INC, encoding='utf-8').read())
    flags = []
    for o in options:
        if o['kind'] != 'Flag' or '-' not in o['prefixes']:
            continue
        if o['flags'] & gen_driver_options.GNU_EXCLUDED or o['alias'] != 'INVALID':
            continue
        spelling = '-' + o['name']
        if not spelling.startswith(('-f', '-W', '-O', '-m')) or spelling.startswith(EXCLUDED_PREFIXES):
            continue
        if spelling.startswith(EXCLUDED_WARNINGS) or spelling == '-m':
            continue
        # -m flags of other machines only make both drivers fail alike; a few
        # of x86's keep the lines compiling.
        # (Taking SSE away from x86-64 crashes the compiler, which is LLVM's
        # matter, not the road's.)
        if spelling.startswith('-m') and not spelling.startswith(('-msse', '-mavx', '-mpopcnt', '-mbmi')):
            continue
        flags.append(spelling)
    return sorted(set(flags))


def write_line(rng, kind, flags):
    """A command line of `kind`: (driver, arguments after the target, the reference's arguments)."""
    cxx = rng.random() < 0.4
    source = 'e.cpp' if cxx else 'a.c'
    out = 'e.obj' if cxx else 'a.obj'
    if kind == 'cl':
        args = list(rng.choice(CL_LINES)) + ['/c', source, '/Fo' + out]
        return 'clang', args, args
    args = [a.replace('OUT', out) for a in rng.choice(BUILD_SYSTEM_LINES)]

    def insert_anywhere(flag):
        # Anywhere among the build system's arguments, but between an option
        # and its value.
        places = [i for i in range(len(args) + 1) if i == 0 or args[i - 1] not in TAKES_VALUE]
        args.insert(rng.choice(places), flag)

    for flag in rng.sample(flags, rng.randint(0, 4)):
        insert_anywhere(flag)
    reference = args + ['-c', source, '-o', out]
    if kind == 'probe':
        for flag in rng.sample(ADMITTED, rng.randint(1, 3)):
            insert_anywhere(flag)
    args += ['-c', source, '-o', out]
    return ('clang++' if cxx else 'clang'), args, reference


def run(command, work, env):
    for name in os.listdir(work):
        path = os.path.join(work, name)
        shutil.rmtree(path) if os.path.isdir(path) else os.unlink(path)
    for name, text in SOURCES.items():
        with open(os.path.join(work, name), 'w') as f:
            f.write(text)
    done = subprocess.run(command, cwd=work, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=120)
    files = {}
    for name in sorted(os.listdir(work)):
        if name not in SOURCES:
            files[name] = open(os.path.join(work, name), 'rb').read()
    return done.returncode, files, done.stdout, done.stderr.decode('utf-8', 'replace').split('\n')[0]


def object_text(data, scratch):
    """An object as it is compared: its sections and symbols, debug records left out, no time stamp."""
    path = os.path.join(scratch, 'object')
    with open(path, 'wb') as f:
        f.write(data)
    subprocess.run(['llvm-objcopy', '--strip-debug', path], check=True)
    dump = subprocess.run(['llvm-objdump', '-s', '-t', path], stdout=subprocess.PIPE, check=True).stdout
    return dump.split(b'\n', 2)[-1]


def difference(kind, shim, reference, scratch):
    """What differs between the shim's run and the reference's, or None."""
    status, files, stdout, message = shim
    r_status, r_files, r_stdout, r_message = reference
    # The cl warning flags keep their effect on warnings, and so on whether
    # -Werror fails the compile: a warning they add is an error, /WX- takes
    # -Werror back.
    if kind == 'probe' and status != r_status and '[-Werror,' in (message if status else r_message):
        return None
    if status != r_status:
        return f'status {status}, the reference\'s {r_status} ({message} / {r_message})'
    if sorted(files) != sorted(r_files):
        return f'files {sorted(files)}, the reference\'s {sorted(r_files)}'
    for name, data in files.items():
        other = r_files[name]
        if data[:2] in (b'\x64\x86', b'\x4c\x01', b'\x64\xaa'):
            # Equal but for the time stamp; else, with debug records left out.
            if data[:4] + data[8:] == other[:4] + other[8:]:
                continue
            if object_text(data, scratch) != object_text(other, scratch):
                return f'{name} differs from the reference\'s'
        elif data != other:
            return f'{name} differs from the reference\'s'
    if stdout != r_stdout:
        return 'standard output differs'
    if (kind != 'probe' or r_status != 0) and message != r_message:
        return f'first message "{message}", the reference\'s "{r_message}"'
    return None


def main():
    build_dir = os.path.abspath(sys.argv[1])
    count = int(sys.argv[2]) if len(sys.argv) > 2 else int(os.environ.get('TAVIK_DIFFERENTIAL_LINES', '150'))
    if not os.path.exists(OPTIONS_INC):
        print(f'SKIP: no {OPTIONS_INC} (Debian: libclang-14-dev)')
        return SKIP
    real_clang = shutil.which('clang')
    clang_cl = shutil.which('clang-cl') or shutil.which('clang-cl-14')
    for tool in (real_clang, clang_cl, shutil.which('llvm-objcopy'), shutil.which('llvm-objdump')):
        if tool is None:
            print('SKIP: clang, clang-cl, llvm-objcopy or llvm-objdump is missing (Debian: clang, clang-tools, llvm)')
            return SKIP
    real_clang = os.path.realpath(real_clang)
    real_dir = os.path.dirname(real_clang)
    chosen = os.environ.get('TAVIK_DIFFERENTIAL_SEED', str(DEFAULT_SEED))
    seed = random.SystemRandom().randrange(1 << 31) if chosen == 'random' else int(chosen)
    print(f'seed {seed} (TAVIK_DIFFERENTIAL_SEED={seed} writes these lines again), {count} lines')
    rng = random.Random(seed)
    flags = candidate_flags()

    scratch = tempfile.mkdtemp(prefix='tavik-differential-')
    try:
        shim_dir, cl_dir = install_beside_clang_cl(build_dir, scratch, clang_cl)
        work = os.path.join(scratch, 'work')
        os.makedirs(work)
        env = {'PATH': f'{shim_dir}:/usr/bin:/bin:{cl_dir}', 'HOME': scratch, 'LANG': 'C.UTF-8'}

        def both(kind, driver, args, reference_args):
            shim = run([driver, TARGET] + args, work, env)
            if kind == 'cl':
                ref_command = [clang_cl, TARGET] + reference_args
            else:
                ref_command = [os.path.join(real_dir, driver), TARGET] + reference_args
            return difference(kind, shim, run(ref_command, work, env), scratch)

        failures = 0
        tried = {'gnu': 0, 'probe': 0, 'cl': 0}
        for _ in range(count):
            kind = rng.choices(['gnu', 'probe', 'cl'], weights=[6, 3, 1])[0]
            driver, args, reference_args = write_line(rng, kind, flags)
            tried[kind] += 1
            found = both(kind, driver, args, reference_args)
            if found is None:
                continue
            failures += 1
            # Reduced: each argument that is not the source, the output or a
            # value left out while the difference stays.
            kept = list(args)
            for arg in list(args):
                if arg in ('-c', '-o', '/c', 'a.c', 'e.cpp', 'a.obj', 'e.obj') or arg.startswith('/Fo'):
                    continue
                trial = list(kept)
                trial.remove(arg)
                trial_reference = [a for a in trial if a not in ADMITTED] if kind == 'probe' else trial
                if both(kind, driver, trial, trial_reference) is not None:
                    kept = trial
            note = '|without-cl' if kind == 'probe' else ''
            print(f'DIFFERS ({kind}): {found}\n  line: {driver} {TARGET} {" ".join(args)}\n'
                  f'  reduced, as a row: "{driver}|{" ".join(kept)}{note}"')
        print(f'{sum(tried.values())} lines ({tried["gnu"]} GNU spellings, {tried["probe"]} with admitted cl flags, '
              f'{tried["cl"]} cl\'s): {failures} differ from the real drivers')
        return 1 if failures else 0
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == '__main__':
    sys.exit(main())
