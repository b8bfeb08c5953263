#!/usr/bin/env python3
"""The cl warning flags a probe admits, as the shim gives them to the GNU
driver, against clang-cl's own reading of them.

    test_msvc_cl_flags.py BUILD_DIR

A compile written for clang that carries such a flag ("/W4", "/wd4100",
"/permissive-", ...) goes to clang-cl in the GNU driver's mode with the flag
turned into GNU options. Right means: what the flag adds to or takes from
the compiler's command line (-###) through the shim is what it adds to or
takes from clang-cl's, each against the same line without the flag. Every
admitted spelling of clang-cl's option table is tried (Debian's
libclang-14-dev, read by the project's generator), in both prefixes, for C
and C++, and pairs in which the later flag decides.
"""
import collections
import os
import shlex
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
TARGET = '--target=x86_64-pc-windows-msvc'

# The shim's rule for the flags a probe admits, as its manual states it.
ADMITTED_PREFIXES = ('Zc:', 'external:', 'diagnostics:', 'source-charset:', 'execution-charset:')
ADMITTED_NAMES = {'W0', 'W1', 'W2', 'W3', 'W4', 'Wall', 'WX', 'WX-', 'Wv', 'Wv:', 'w', 'wd', 'we', 'wo', 'w1', 'w2',
                  'w3', 'w4', 'utf-8', 'validate-charset', 'validate-charset-', 'permissive', 'permissive-', 'bigobj'}

# Values for the joined spellings: every number clang-cl 14 turns off by
# name and one it ignores; a "/Zc:" and an "/external:" it does not know.
VALUES = {
    'wd': ['4005', '4018', '4100', '4910', '4996', '4244'],
    'w': ['14100', 'e4100', 'o4996'],
    'Zc:': ['noSuchThing'],
    'external:': ['W4', 'anglebrackets'],
    'external:I': ['inc'],
    'external:env:': ['TAVIK_EXTERNAL'],
    'source-charset:': ['utf-8'],
    'execution-charset:': ['utf-8'],
}

# Flags of which the later one decides, and flags read together.
PAIRS = [
    ['/W4', '/WX', '/WX-'], ['/WX-', '/WX'], ['/w', '/W4'],
    ['/Zc:dllexportInlines-', '/Zc:dllexportInlines'], ['/Zc:dllexportInlines', '/Zc:dllexportInlines-'],
    ['/diagnostics:classic', '/diagnostics:caret'], ['/diagnostics:caret', '/diagnostics:column'],
    ['/Zc:twoPhase-', '/permissive-'], ['/permissive-', '/permissive'], ['/Zc:trigraphs', '/Zc:trigraphs-'],
    ['/external:I', 'inc', '/external:env:TAVIK_EXTERNAL', '-Isys'],
]


def admitted_flags():
    """Each admitted cl-only spelling of clang-cl's table, with values where it takes one."""
    options = gen_driver_options.parse(open(gen_driver_options.DEFAULT_INPUT, encoding='utf-8').read())
    # A spelling the GNU driver reads as a whole ("-Wall", "-w") is GNU's
    # option in a compile written for clang, not cl's.
    gnu_flags = {p + o['name'] for o in options if o['kind'] == 'Flag' and not (o['flags'] & gen_driver_options.GNU_EXCLUDED)
                 for p in o['prefixes']}
    lines = []
    for o in options:
        cl = bool(o['flags'] & gen_driver_options.CL_INCLUDED) and not (o['flags'] & gen_driver_options.CL_EXCLUDED)
        if not cl or not (o['flags'] & gen_driver_options.GNU_EXCLUDED) or o['kind'] in ('Group', 'Input', 'Unknown'):
            continue
        name = o['name']
        if name not in ADMITTED_NAMES and not name.startswith(ADMITTED_PREFIXES):
            continue
        for prefix in ('/', '-'):
            if o['kind'] == 'Flag':
                if prefix + name not in gnu_flags:
                    lines.append([prefix + name])
            elif o['kind'] == 'JoinedOrSeparate':
                for value in VALUES.get(name, ['x']):
                    lines.append([prefix + name + value])
                    lines.append([prefix + name, value])
            else:
                for value in VALUES.get(name, ['x']):
                    lines.append([prefix + name + value])
    return lines


def compiler_line(command, cwd, env):
    """The compiler's own command line, from the driver's -###, and the driver's other messages."""
    done = subprocess.run(command + ['-###'], cwd=cwd, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          text=True, timeout=60)
    cc1 = [line for line in done.stderr.splitlines() if '"-cc1"' in line]
    if done.returncode != 0 or len(cc1) != 1:
        return None, done.stderr
    return shlex.split(cc1[0]), '\n'.join(l for l in done.stderr.splitlines() if '"-cc1"' not in l)


def change(base, line):
    """What `line` adds to `base`, in its order, and what it takes away (sorted)."""
    remaining = collections.Counter(base)
    added = []
    for word in line:
        if remaining[word] > 0:
            remaining[word] -= 1
        else:
            added.append(word)
    return added, sorted(remaining.elements())


def main():
    build_dir = os.path.abspath(sys.argv[1])
    if not os.path.exists(gen_driver_options.DEFAULT_INPUT):
        print(f'SKIP: no {gen_driver_options.DEFAULT_INPUT} (Debian: libclang-14-dev)')
        return SKIP
    clang_cl = shutil.which('clang-cl') or shutil.which('clang-cl-14')
    if clang_cl is None or shutil.which('clang') is None:
        print('SKIP: clang and clang-cl are needed (Debian: clang, clang-tools)')
        return SKIP
    scratch = tempfile.mkdtemp(prefix='tavik-cl-flags-')
    try:
        shim_dir, cl_dir = install_beside_clang_cl(build_dir, scratch, clang_cl)
        work = os.path.join(scratch, 'work')
        for d in ('inc', 'sys', 'ext1', 'ext2'):
            os.makedirs(os.path.join(work, d))
        for name in ('a.c', 'e.cpp'):
            open(os.path.join(work, name), 'w').close()
        env = {'PATH': f'{shim_dir}:/usr/bin:/bin:{cl_dir}', 'HOME': scratch, 'LANG': 'C.UTF-8',
               'TAVIK_EXTERNAL': f'{work}/ext1;;{work}/ext2'}
        cases = admitted_flags() + PAIRS
        failures = 0
        for source, shim_driver in (('a.c', 'clang'), ('e.cpp', 'clang++')):
            shim_base, _ = compiler_line([shim_driver, TARGET, '-c', source], work, env)
            cl_base, _ = compiler_line([clang_cl, TARGET, '-c', source], work, env)
            for flags in cases:
                shim_line, shim_messages = compiler_line([shim_driver, TARGET] + flags + ['-c', source], work, env)
                cl_line, cl_messages = compiler_line([clang_cl, TARGET] + flags + ['-c', source], work, env)
                what = f'{source} {" ".join(flags)}'
                if shim_line is None or cl_line is None:
                    # Refused alike (a value clang-cl does not take) is the same reading.
                    if (shim_line is None) != (cl_line is None):
                        failures += 1
                        print(f'DIFFERS: {what}: refused by one only\n  shim: {shim_messages}\n  clang-cl: {cl_messages}')
                    continue
                got = change(shim_base, shim_line)
                want = change(cl_base, cl_line)
                if got != want:
                    failures += 1
                    print(f'DIFFERS: {what}\n  through the shim: adds {got[0]}, takes {got[1]}\n'
                          f'  clang-cl:         adds {want[0]}, takes {want[1]}')
        print(f'{2 * len(cases)} lines: {failures} read otherwise than clang-cl reads them')
        return 1 if failures else 0
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == '__main__':
    sys.exit(main())
