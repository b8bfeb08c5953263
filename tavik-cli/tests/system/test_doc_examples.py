#!/usr/bin/env python3
"""Runs every `console` example of the README and the manual, and compares
what each command prints with what the example shows.

    test_doc_examples.py BUILD_DIR

An example is a fenced block whose info string is `console`: a line that
begins with "$ " is a command, the lines after it up to the next command are
what it prints (standard output and standard error together). A line "..."
stands for any lines, none included. Each block runs in one shell of its
own, in a fresh directory holding the build installed as `prefix` (as
tools/setup.sh installs it) and examples/hello.c, with HOME there. The
README's blocks start from the system's PATH, as a new user does; the
manual's from the installed package's, the shim's directory and the
companion's first, as the manual's examples assume.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

root = os.path.abspath(os.path.join(os.path.dirname(__file__), '..', '..', '..'))
build_dir = os.path.abspath(sys.argv[1])
# Each document, and the PATH entries its examples assume before the system's.
documents = [('README.md', []), ('tavik-cli/doc/tavik-clang-shim.md', ['prefix/lib/tavik-clang-shim', 'prefix/bin'])]
MARK = '\x1e-- tavik example --\x1e'


def blocks(path):
    """The console blocks of a Markdown file: (first line number, [(command, [expected lines])])."""
    found = []
    lines = open(path, encoding='utf-8').read().split('\n')
    i = 0
    while i < len(lines):
        if lines[i].strip() == '```console':
            start = i + 1
            body = []
            i += 1
            while lines[i].strip() != '```':
                body.append(lines[i])
                i += 1
            steps = []
            for line in body:
                if line.startswith('$ '):
                    steps.append((line[2:], []))
                elif steps and steps[-1][0].endswith('\\'):
                    steps[-1] = (steps[-1][0] + '\n' + line, steps[-1][1])
                elif steps:
                    steps[-1][1].append(line)
                else:
                    raise SystemExit(f'{path}:{start}: output before the first command')
            found.append((start, steps))
        i += 1
    return found


def matches(expected, actual):
    """Whether the lines `actual` are `expected`, each "..." standing for any lines."""
    if not expected:
        return not actual
    if expected[0] == '...':
        return any(matches(expected[1:], actual[k:]) for k in range(len(actual) + 1))
    return bool(actual) and expected[0] == actual[0] and matches(expected[1:], actual[1:])


def run_block(steps, prefix, path_entries):
    work = tempfile.mkdtemp(prefix='tavik-doc-example-')
    try:
        os.symlink(prefix, os.path.join(work, 'prefix'))
        shutil.copy(os.path.join(root, 'examples', 'hello.c'), work)
        script = []
        for command, _ in steps:
            script.append(f'printf "%s\\n" "{MARK}"')
            script.append(command + ' 2>&1')
        path = ':'.join([os.path.join(work, entry) for entry in path_entries] + ['/usr/bin', '/bin'])
        env = {'HOME': work, 'PATH': path, 'LANG': 'C.UTF-8', 'TERM': 'dumb'}
        done = subprocess.run(['bash', '-c', '\n'.join(script)], cwd=work, env=env, stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, timeout=300)
        text = done.stdout.decode('utf-8', 'replace')
        return text.split(MARK + '\n')[1:]
    finally:
        shutil.rmtree(work, ignore_errors=True)


def main():
    scratch = tempfile.mkdtemp(prefix='tavik-doc-examples-')
    try:
        prefix = os.path.join(scratch, 'prefix')
        subprocess.run(['cmake', '--install', build_dir, '--prefix', prefix], check=True, stdout=subprocess.DEVNULL)
        failures = 0
        count = 0
        for document, path_entries in documents:
            for start, steps in blocks(os.path.join(root, document)):
                outputs = run_block(steps, prefix, path_entries)
                for n, (command, expected) in enumerate(steps):
                    count += 1
                    actual = outputs[n].rstrip('\n').split('\n') if n < len(outputs) and outputs[n] else []
                    expected = [line for line in expected]
                    while expected and expected[-1] == '':
                        expected.pop()
                    if not matches(expected, actual):
                        failures += 1
                        print(f'FAIL: {document}:{start}: $ {command}\n  shown:\n' +
                              ''.join(f'    {line}\n' for line in expected) + '  printed:\n' +
                              ''.join(f'    {line}\n' for line in actual))
        if count < 10:
            print(f'FAIL: only {count} example commands found')
            return 1
        print(f'{count} example commands run, {failures} printed other than shown')
        return 1 if failures else 0
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == '__main__':
    sys.exit(main())
