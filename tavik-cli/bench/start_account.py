#!/usr/bin/env python3
"""An account of one start of the shim, up to the exec of the compiler.

    start_account.py NOOP_COMPILER LABEL=SHIM [LABEL=SHIM ...]

For each shim (and for a program that does nothing but exec, where given as
floor=PATH) it sets up the benchmark's realistic and short PATH in a scratch
directory and reports, for the part of the start before the compiler's exec:

  * minor page faults by where they land: text, read-only data (with the ELF
    headers), data (relocated read-only data, .got, .data), bss, heap (and
    other anonymous mappings), stack, the top of the stack where the kernel
    put the arguments and the environment, and faults the kernel took while
    setting up the exec; from `perf record -e page-faults -d`, one sample per
    fault with its address;
  * system calls by kind (`strace`);
  * instructions (`valgrind --tool=callgrind`, counted up to execve).

The timing figures come from tavik_bench; this explains them.
"""
import collections
import os
import re
import shutil
import subprocess
import sys
import tempfile

ARGS = ["-c", "bench.c", "-o", "bench.o", "-DTAVIK_BENCH_MARKER"]
ENV = {
    "HOME": "/home/builder", "USER": "builder", "LOGNAME": "builder", "SHELL": "/bin/bash",
    "TERM": "xterm-256color", "LANG": "C.UTF-8", "PWD": "/home/builder/project", "OLDPWD": "/home/builder",
    "SHLVL": "2", "HOSTNAME": "buildhost", "MAKEFLAGS": "-j2", "MAKELEVEL": "1", "MFLAGS": "-j2", "CC": "clang",
    "CXX": "clang++", "CFLAGS": "-O2 -g", "CXXFLAGS": "-O2 -g", "LDFLAGS": "-Wl,--as-needed",
    "CPPFLAGS": "-DNDEBUG", "EDITOR": "vi", "PAGER": "less", "LESS": "-R", "TZ": "UTC",
    "XDG_RUNTIME_DIR": "/run/user/1000", "XDG_SESSION_TYPE": "tty", "DISPLAY": ":0", "SSH_TTY": "/dev/pts/0",
    "TMPDIR": "/tmp", "COLORTERM": "truecolor",
}
TOOLS = {t: shutil.which(t) for t in ("perf", "strace", "valgrind", "readelf")}
COLUMNS = ["text", "rodata", "data", "bss", "heap", "stack", "arg+env", "exec"]
REGIONS = ["text", "read-only data", "data", "bss", "heap", "stack", "arguments+environment", "exec (kernel)"]


def setup(root, noop, shims):
    """The benchmark's layout: a compiler directory, a directory per shim,
    six directories without clang (two through links) for the realistic PATH."""
    compiler = os.path.join(root, "compiler")
    os.makedirs(compiler)
    shutil.copy(noop, os.path.join(compiler, "clang"))
    dirs = []
    for i in range(1, 7):
        d = os.path.join(root, "dir%d" % i)
        os.makedirs(d)
        open(os.path.join(d, "some-tool"), "w").write("x")
        if i in (3, 5):
            link = os.path.join(root, "link%d" % i)
            os.symlink(d, link)
            d = link
        dirs.append(d)
    runs = []
    for label, exe in shims:
        if label.startswith("floor"):
            runs.append((label, "-", [exe, os.path.join(compiler, "clang")] + ARGS, compiler))
            continue
        own = os.path.join(root, "shim-" + label)
        os.makedirs(own)
        shutil.copy(exe, os.path.join(own, "tavik-clang-shim"))
        os.symlink("tavik-clang-shim", os.path.join(own, "clang"))
        for kind, path in (("short", [own, compiler]), ("realistic", [own] + dirs + [compiler])):
            runs.append((label, kind, [os.path.join(own, "clang")] + ARGS, ":".join(path)))
    return runs


def env_for(path):
    env = dict(ENV)
    env["PATH"] = path
    return env


def elf_sections(exe):
    """(start, end, name) of the allocated sections, and the first LOAD's address."""
    out = subprocess.run([TOOLS["readelf"], "-SlW", exe], capture_output=True, text=True).stdout
    sections = []
    for m in re.finditer(r"\]\s+(\S+)\s+\S+\s+([0-9a-f]{6,})\s+[0-9a-f]+\s+([0-9a-f]+)\s+\S+\s+(\S*A\S*)", out):
        start, size = int(m.group(2), 16), int(m.group(3), 16)
        if size:
            sections.append((start, start + size, m.group(1)))
    first_load = min(int(m.group(1), 16) for m in re.finditer(r"LOAD\s+\S+\s+(0x[0-9a-f]+)", out))
    return sections, first_load


def region_of_section(name):
    if name in (".text", ".init", ".fini", ".plt", ".iplt") or name.startswith(".text"):
        return "text"
    if name in (".bss", ".tbss"):
        return "bss"
    if name.startswith(".rodata") or name in (".eh_frame", ".eh_frame_hdr", ".gcc_except_table", ".note.gnu.build-id",
                                              ".note.ABI-tag", ".note.gnu.property", ".rela.dyn", ".rela.plt",
                                              ".dynsym", ".dynstr", ".gnu.hash", ".hash", ".interp"):
        return "read-only data"
    return "data"


def faults(argv, env, exe):
    """Faults of the start, before the second exec (the compiler's), by region."""
    data = tempfile.mktemp(suffix=".perf")
    try:
        # perf puts its own directories in front of PATH; env(1) sets the
        # start's environment back exactly, at the cost of one more exec.
        r = subprocess.run([TOOLS["perf"], "record", "-q", "-e", "page-faults", "-c", "1", "-d", "-o", data, "--",
                            "/usr/bin/env", "-i"] + ["%s=%s" % kv for kv in env.items()] + argv,
                           env=env, capture_output=True)
        if r.returncode != 42:
            sys.stderr.write("%s: status %d: %s\n" % (argv[0], r.returncode, r.stderr.decode(errors="replace")))
            return None
        script = subprocess.run([TOOLS["perf"], "script", "-i", data, "--show-task-events", "--show-mmap-events",
                                 "-F", "ip,addr"], capture_output=True, text=True).stdout
    finally:
        if os.path.exists(data):
            os.unlink(data)
    sections, first_load = elf_sections(exe)  # the same bytes as argv[0]
    base = None
    stack = None
    execs = 0
    counts = collections.Counter()
    args_env_bytes = sum(len(a) + 1 for a in argv) + sum(len(k) + len(v) + 2 for k, v in env.items())
    for line in script.splitlines():
        if "PERF_RECORD_COMM exec" in line:
            execs += 1
            continue
        if execs < 2:
            continue  # perf's start and env's
        if "PERF_RECORD_" in line:
            if execs > 2:
                continue
            m = re.search(r"\[(0x[0-9a-f]+)\((0x[0-9a-f]+)\) @ (0x[0-9a-f]+|0) .*\]: (\S+) (.*)$", line)
            if m and m.group(5).strip() == "[stack]":
                stack = (int(m.group(1), 16), int(m.group(1), 16) + int(m.group(2), 16))
            elif m and m.group(5).strip() == os.path.realpath(argv[0]) and int(m.group(3), 16) == 0 and base is None:
                base = int(m.group(1), 16) - first_load
            continue
        if execs > 2:
            break  # the compiler's own start
        fields = line.split()
        if len(fields) < 2:
            continue
        addr, ip = int(fields[0], 16), int(fields[1], 16)
        if ip >= 0xffff800000000000:
            counts["exec (kernel)"] += 1
            continue
        if stack and stack[0] <= addr < stack[1]:
            top_area = stack[1] - args_env_bytes - 4096
            counts["arguments+environment" if addr >= top_area - top_area % 4096 else "stack"] += 1
            continue
        rel = addr - (base or 0)
        hit = None
        for start, end, name in sections:
            # A section's last page holds whatever shares it, as the fault does.
            if start <= rel < end:
                hit = region_of_section(name)
                break
        if hit is None and sections and first_load <= rel < sections[0][0]:
            hit = "read-only data"  # the ELF and program headers
        if hit is None:
            hit = "heap"  # brk, or the allocator's anonymous mappings
        counts[hit] += 1
    return counts


def syscalls(argv, env):
    out = tempfile.mktemp(suffix=".strace")
    try:
        subprocess.run([TOOLS["strace"], "-o", out, "--"] + argv, env=env, capture_output=True)
        calls = collections.Counter()
        execs = 0
        for line in open(out):
            name = line.split("(", 1)[0].strip()
            if not re.fullmatch(r"[a-z_0-9]+", name):
                continue
            if name == "execve":
                execs += 1
                if execs == 2:
                    break
                continue
            calls[name] += 1
        return calls
    finally:
        if os.path.exists(out):
            os.unlink(out)


def instructions(argv, env):
    out = tempfile.mktemp(suffix=".callgrind")
    try:
        subprocess.run([TOOLS["valgrind"], "--tool=callgrind", "--dump-before=*execve", "--callgrind-out-file=" + out, "--"]
                       + argv, env=env, capture_output=True)
        for line in open(out + ".1"):
            if line.startswith("summary: "):
                return int(line.split()[1])
    except OSError:
        pass
    finally:
        for f in (out, out + ".1"):
            if os.path.exists(f):
                os.unlink(f)
    return None


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    noop = sys.argv[1]
    shims = [a.split("=", 1) for a in sys.argv[2:]]
    have = {t: p is not None for t, p in TOOLS.items()}
    root = tempfile.mkdtemp(prefix="tavik-account-")
    try:
        runs = setup(root, noop, shims)
        exes = dict(shims)
        print("one start, up to the compiler's exec")
        print("\nminor faults by where they land (perf record -e page-faults -d):")
        print("%-26s" % "" + "".join("%8s" % c for c in COLUMNS) + "%8s" % "total")
        for label, kind, argv, path in runs:
            if not (have["perf"] and have["readelf"]):
                print("  perf or readelf missing")
                break
            counts = faults(argv, env_for(path), exes[label])
            name = "%s, %s PATH" % (label, kind) if kind != "-" else label
            if counts is None:
                print("%-26s perf could not record page faults here" % name)
                continue
            print("%-26s" % name + "".join("%8d" % counts[r] for r in REGIONS) + "%8d" % sum(counts.values()))
        print("  (rodata: read-only data and the ELF headers; data: .data, .got, relocated read-only data;")
        print("   arg+env: the top of the stack, where the kernel put them; exec: faults the kernel took for the exec)")
        print("\nsystem calls by kind (strace):")
        for label, kind, argv, path in runs:
            if not have["strace"]:
                print("  strace missing")
                break
            calls = syscalls(argv, env_for(path))
            name = "%s, %s PATH" % (label, kind) if kind != "-" else label
            print("  %-26s %3d: %s" % (name, sum(calls.values()),
                                       ", ".join("%s %d" % kv for kv in sorted(calls.items(), key=lambda kv: -kv[1]))))
        print("\ninstructions (callgrind, up to execve):")
        for label, kind, argv, path in runs:
            if not have["valgrind"]:
                print("  valgrind missing")
                break
            name = "%s, %s PATH" % (label, kind) if kind != "-" else label
            print("  %-26s %s" % (name, instructions(argv, env_for(path))))
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
