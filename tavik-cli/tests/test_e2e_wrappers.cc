// Compiler wrappers' masquerade directories on the same PATH as the shim, in
// either order. Such a wrapper runs "the next clang on PATH" as its child;
// the shim, which searches PATH from its start, would find the wrapper again,
// and the two would start each other without end. The shim passes over the
// program that started it, and the script its parent runs, so the compile
// reaches the real compiler when the wrapper (compiled, or a script) starts
// it directly; a wrapper whose child is another program (`timeout`) loops
// unless it cuts PATH after its own entry.
#include <unistd.h>

#include <gtest/gtest.h>

#include "e2e_fixture.h"
#include "emulator.h"

namespace tavik {
namespace {

TEST_F(ShimTest, MasqueradeWrapperOnPathInEitherOrder) {
  if (!emulator().empty()) {
    GTEST_SKIP() << "under " << emulator() << " the /proc/PID/exe of an emulated parent names the emulator, so the "
                 << "shim cannot recognise the wrapper that started it";
  }
  const std::string W = scratch / "wrapper";
  make_dirs(W);
  copy_file(TAVIK_FAKE_WRAPPER_PATH, W + "/clang", 0755);
  make_symlink("clang", W + "/clang++");
  const std::string S = shim_dir;
  const std::string R = real_dir;

  struct Case {
    std::string name;
    std::string argv0;
    std::string path;
    int status;
    std::string expect_argv0;  // the real compiler's; empty: it must not run
    std::string err;
  };
  const std::vector<Case> cases = {
      {"wrapper first", "clang", W + ":" + S + ":" + R, 0, R + "/clang"},
      {"shim first", "clang", S + ":" + W + ":" + R, 0, R + "/clang"},
      {"wrapper first, C++", "clang++", W + ":" + S + ":" + R, 0, R + "/clang++"},
      {"shim first, C++", "clang++", S + ":" + W + ":" + R, 0, R + "/clang++"},
      // With no compiler behind them the shim says so, and the wrapper
      // passes its status on.
      {"nothing behind them", "clang", W + ":" + S, 127, "", not_found_line("clang")},
  };
  for (const Case& c : cases) {
    unlink(record.c_str());
    Launch l = shim_launch(c.argv0, {"-c", "a.c"}, c.path);
    l.file = c.path.rfind(W, 0) == 0 ? W + "/clang" : shim;  // what a shell would start first
    l.timeout_seconds = 10;
    const Outcome o = run(l);
    EXPECT_TRUE(o.exited_with(c.status)) << c.name << ": " << o.describe();
    EXPECT_EQ(o.err, c.err) << c.name;
    const std::vector<FakeRecord> r = records();
    if (c.expect_argv0.empty()) {
      EXPECT_TRUE(r.empty()) << c.name;
      continue;
    }
    ASSERT_EQ(r.size(), 1u) << c.name;
    EXPECT_EQ(r[0].argv, (std::vector<std::string>{c.expect_argv0, "-c", "a.c"})) << c.name;
  }
}

// A wrapper script that runs "the first other clang on PATH" as its child.
// The shim's parent is then the shell, not the script; but the shell's
// command line names the script, and the shim passes over the script its
// parent is running. Should that ever fail, each level would start one
// more, a slow fork bomb: the script counts its nesting and stops at 5 with
// 125.
constexpr char kNaiveScript[] = R"SH(#!/bin/sh
depth=${TAVIK_WRAPPER_DEPTH:-0}
[ "$depth" -ge 5 ] && exit 125
export TAVIK_WRAPPER_DEPTH=$((depth + 1))
IFS=:
for dir in $PATH; do
  [ "$dir/clang" -ef "$0" ] && continue
  [ -f "$dir/clang" ] && { "$dir/clang" "$@"; exit $?; }
done
exit 127
)SH";

// The same in Python: the interpreter's command line is "python3 SCRIPT
// ...", as it is when started through env. (The tests' PATH holds no
// python3 for env to find.)
constexpr char kNaivePythonScript[] = R"PY(#!/usr/bin/python3
import os, subprocess, sys
depth = int(os.environ.get("TAVIK_WRAPPER_DEPTH", "0"))
if depth >= 5:
    sys.exit(125)
os.environ["TAVIK_WRAPPER_DEPTH"] = str(depth + 1)
me = os.stat(sys.argv[0])
for d in os.environ["PATH"].split(":"):
    c = os.path.join(d or ".", "clang")
    try:
        st = os.stat(c)
    except OSError:
        continue
    if (st.st_dev, st.st_ino) == (me.st_dev, me.st_ino):
        continue
    sys.exit(subprocess.call([c] + sys.argv[1:]))
sys.exit(127)
)PY";

// The same through a shell, as `sh -c` runs it: the shim's parent is the
// shell, whose command line names the next clang, not the script; the
// script waits one level further up.
constexpr char kShellScript[] = R"SH(#!/bin/sh
depth=${TAVIK_WRAPPER_DEPTH:-0}
[ "$depth" -ge 5 ] && exit 125
export TAVIK_WRAPPER_DEPTH=$((depth + 1))
IFS=:
for dir in $PATH; do
  [ "$dir/clang" -ef "$0" ] && continue
  [ -f "$dir/clang" ] && { unset IFS; /bin/sh -c '"$0" "$@"' "$dir/clang" "$@"; exit $?; }
done
exit 127
)SH";

// Python wrappers that run the next clang as `how` says, under the
// interpreter line `interpreter`.
std::string python_wrapper(const std::string& interpreter, const std::string& how) {
  return "#!" + interpreter + R"PY(
import os, shlex, subprocess, sys
depth = int(os.environ.get("TAVIK_WRAPPER_DEPTH", "0"))
if depth >= 5:
    sys.exit(125)
os.environ["TAVIK_WRAPPER_DEPTH"] = str(depth + 1)
me = os.stat(sys.argv[0])
for d in os.environ["PATH"].split(":"):
    c = os.path.join(d or ".", "clang")
    try:
        st = os.stat(c)
    except OSError:
        continue
    if (st.st_dev, st.st_ino) == (me.st_dev, me.st_ino):
        continue
    cmd = [c] + sys.argv[1:]
    )PY" + how + R"PY(
sys.exit(127)
)PY";
}

// The same wrapper done as the shim's documentation asks: it runs the next
// clang with PATH cut down to the entries after its own directory (as distcc
// and icecream do), so that nothing started after it can find it again. The
// script is the manual's (Loop detection), as printed there, behind a depth count that stops
// a loop if it ever starts one.
std::string path_cutting_script() {
  const std::string readme = read_file(TAVIK_SOURCE_DIR "/tavik-cli/doc/tavik-clang-shim.md");
  const size_t begin = readme.find("set -f; own=$(cd");
  const size_t exec_at = readme.find("exec clang \"$@\"", begin);
  if (begin == std::string::npos || exec_at == std::string::npos) return "";
  const size_t end = readme.find('\n', exec_at);
  return "#!/bin/sh\n"
         "depth=${TAVIK_WRAPPER_DEPTH:-0}\n"
         "[ \"$depth\" -ge 5 ] && exit 125\n"
         "export TAVIK_WRAPPER_DEPTH=$((depth + 1))\n" +
         readme.substr(begin, end - begin + 1);
}

TEST_F(ShimTest, WrappersTheParentCheckDoesNotSee) {
  const std::string S = shim_dir;
  const std::string R = real_dir;
  const std::string naive = scratch / "naive-script", cutting = scratch / "path-cutting-script",
                    via_timeout = scratch / "under-timeout", naive_python = scratch / "naive-python";
  make_dirs(naive);
  write_file(naive + "/clang", kNaiveScript, 0755);
  make_dirs(naive_python);
  write_file(naive_python + "/clang", kNaivePythonScript, 0755);
  const bool has_python = access("/usr/bin/python3", X_OK) == 0;
  make_dirs(cutting);
  const std::string script = path_cutting_script();
  ASSERT_NE(script, "") << "the manual's wrapper script was not found";
  write_file(cutting + "/clang", script, 0755);
  make_dirs(via_timeout);
  copy_file(TAVIK_FAKE_WRAPPER_PATH, via_timeout + "/clang", 0755);
  if (access("/usr/bin/timeout", X_OK) != 0) GTEST_SKIP() << "no /usr/bin/timeout";

  struct Case {
    std::string name;
    std::string wrapper;  // its directory
    bool wrapper_first;
    bool loops;                // else the real compiler runs once,
    std::string compiler_argv0;  // started under this name
    bool off_path = false;       // the wrapper started by its path, its directory not on PATH
    std::string cwd = {};
  };
  std::vector<Case> cases = {
      // The shim passes over the script its parent runs: wrapper first, the
      // script's child is the shim; shim first, the shim runs the script,
      // whose child, another start of the shim, runs the compiler.
      {"a script running the next clang, wrapper first", naive, true, false, R + "/clang"},
      {"a script running the next clang, shim first", naive, false, false, R + "/clang"},
      // Still not seen: the compiler run under another program, whose
      // parent is the wrapper.
      {"a compiled wrapper running it under timeout, wrapper first", via_timeout, true, true},
      {"a compiled wrapper running it under timeout, shim first", via_timeout, false, true},
      // Wrapper first, the shim starts the compiler; shim first, the script
      // does, by its name.
      {"a script that cuts PATH after its own entry, wrapper first", cutting, true, false, R + "/clang"},
      {"a script that cuts PATH after its own entry, shim first", cutting, false, false, "clang"},
      // Started by its path while its directory is not on PATH, it keeps
      // PATH whole, from anywhere, its own directory included.
      {"a script that cuts PATH, started by its path, off PATH", cutting, true, false, R + "/clang", true},
      {"a script that cuts PATH, started by its path, off PATH, in its directory", cutting, true, false,
       R + "/clang", true, cutting},
  };
  if (has_python) {
    cases.push_back({"a Python script running the next clang, wrapper first", naive_python, true, false, R + "/clang"});
    cases.push_back({"a Python script running the next clang, shim first", naive_python, false, false, R + "/clang"});
  }
  // Scripts whose command line holds more before the script, and scripts
  // that run the next clang through a shell: each passed over, in either
  // order. Should one not be, its depth count ends the chain with 125.
  const auto add_script = [&](const std::string& name, const std::string& text) {
    const std::string dir = scratch / ("script-" + std::to_string(cases.size()));
    make_dirs(dir);
    write_file(dir + "/clang", text, 0755);
    cases.push_back({name + ", wrapper first", dir, true, false, R + "/clang"});
    cases.push_back({name + ", shim first", dir, false, false, R + "/clang"});
  };
  add_script("a script running the next clang through sh -c", kShellScript);
  add_script("a script whose interpreter line has an option (#!/bin/sh -e)",
             "#!/bin/sh -e\n" + std::string(kNaiveScript).substr(std::string(kNaiveScript).find('\n') + 1));
  // Run under emulation in the aarch64 suites: its command line there is
  // the emulator's, "qemu-aarch64 INTERPRETER INTERPRETER -u SCRIPT ...".
  add_script("a script run by an interpreter with an option (#!INTERPRETER -u)",
             "#!" + std::string(TAVIK_FAKE_INTERPRETER_PATH) + " -u\n");
  if (has_python) {
    add_script("Python's os.system", python_wrapper("/usr/bin/python3",
                                                    "sys.exit(os.waitstatus_to_exitcode(os.system(shlex.join(cmd))))"));
    add_script("Python's subprocess.call with shell=True",
               python_wrapper("/usr/bin/python3", "sys.exit(subprocess.call(shlex.join(cmd), shell=True))"));
    add_script("#!/usr/bin/env -S python3 -X utf8 -u",
               python_wrapper("/usr/bin/env -S /usr/bin/python3 -X utf8 -u", "sys.exit(subprocess.call(cmd))"));
  }
  for (const Case& c : cases) {
    unlink(record.c_str());
    std::string path = c.wrapper_first ? c.wrapper + ":" + S + ":" + R : S + ":" + c.wrapper + ":" + R;
    if (c.off_path) path = S + ":" + R;
    Launch l = shim_launch(c.off_path ? c.wrapper + "/clang" : "clang", {"-c", "a.c"}, path);
    l.file = c.wrapper_first ? c.wrapper + "/clang" : shim;
    l.cwd = c.cwd;
    l.env.push_back("TAVIK_WRAPPER_VIA=/usr/bin/timeout");
    l.timeout_seconds = 30;
    const Outcome o = run(l);
    if (c.loops) {
      // Stopped only by the wrappers' own count.
      EXPECT_TRUE(o.exited_with(125)) << c.name << ": " << o.describe();
      EXPECT_TRUE(records().empty()) << c.name;
      continue;
    }
    EXPECT_TRUE(o.exited_with(0)) << c.name << ": " << o.describe();
    const std::optional<FakeRecord> r = only_record();
    if (!r) {
      ADD_FAILURE() << c.name;
      continue;
    }
    EXPECT_EQ(r->argv, (std::vector<std::string>{c.compiler_argv0, "-c", "a.c"})) << c.name;
  }
}

// ccache as its masquerade directory runs it: a link named clang leading to
// ccache, which runs the next other clang on PATH as its child for what it
// caches (a compile) and in place of itself for the rest (a link). The
// shim passes over such links, so both orders end, with the real compiler.
// ccache is a compiled program; the stand-in is too (a script is a wrapper,
// whatever its name).
TEST_F(ShimTest, CcacheMasqueradeLinksArePassedOver) {
  const std::string T = scratch.path();
  make_dirs(T + "/bin");
  copy_file(TAVIK_FAKE_WRAPPER_PATH, T + "/bin/ccache", 0755);
  copy_file(TAVIK_FAKE_WRAPPER_PATH, T + "/bin/ccache-4.7", 0755);
  make_dirs(T + "/masq");
  make_symlink("../bin/ccache", T + "/masq/clang");
  // ccache under other names: a link to the masquerade link, a hard link to
  // ccache itself (found as "ccache" on PATH), a link to a versioned copy.
  make_dirs(T + "/link-to-link");
  make_symlink(T + "/masq/clang", T + "/link-to-link/clang");
  make_dirs(T + "/hard");
  ASSERT_EQ(link((T + "/bin/ccache").c_str(), (T + "/hard/clang").c_str()), 0);
  make_dirs(T + "/versioned");
  make_symlink("../bin/ccache-4.7", T + "/versioned/clang");
  const std::string S = shim_dir, R = real_dir;
  struct Case {
    std::string name;
    std::string path;
    std::vector<std::string> args;
    std::string first;  // what a shell would start
  };
  std::vector<Case> cases;
  for (const std::string form : {"masq", "link-to-link", "hard", "versioned"}) {
    const std::string M = T + "/" + form;
    for (const bool ccache_first : {true, false}) {
      const std::string path = (ccache_first ? M + ":" + S : S + ":" + M) + ":" + R + ":" + T + "/bin";
      const std::string order = form + (ccache_first ? ", ccache first, " : ", shim first, ");
      const std::string first = ccache_first ? M + "/clang" : shim;
      cases.push_back({order + "a compile", path, {"-c", "a.c", "-o", "a.o"}, first});
      cases.push_back({order + "a link", path, {"a.o", "-o", "prog"}, first});
    }
  }
  for (const auto& c : cases) {
    unlink(record.c_str());
    Launch l = shim_launch("clang", c.args, c.path);
    l.file = c.first;
    l.env.push_back("TAVIK_WRAPPER_LIKE_CCACHE=1");
    l.timeout_seconds = 30;
    const Outcome o = run(l);
    EXPECT_TRUE(o.exited_with(0)) << c.name << ": " << o.describe();
    EXPECT_EQ(o.err, "") << c.name;
    const std::optional<FakeRecord> r = only_record();
    if (!r) {
      ADD_FAILURE() << c.name;
      continue;
    }
    std::vector<std::string> expected = c.args;
    expected.insert(expected.begin(), R + "/clang");
    EXPECT_EQ(r->argv, expected) << c.name;
  }
}

// Any other wrapper script that runs the next clang in place of itself
// without leaving out the directories up to its own loops with the shim in
// one process. The loop ends after five seconds of CPU time, with one line
// that names the wrapper, in either order.
constexpr char kInPlaceScript[] = R"SH(#!/bin/sh
IFS=:
for dir in $PATH; do
  [ "${dir:-.}/clang" -ef "$0" ] && continue
  [ -f "${dir:-.}/clang" ] && exec "${dir:-.}/clang" "$@"
done
exit 127
)SH";

TEST_F(ShimTest, ExecLoopEndsWithALine) {
  const std::string W = scratch / "in-place";
  make_dirs(W);
  write_file(W + "/clang", kInPlaceScript, 0755);
  const std::string line = "tavik-clang-shim: exec loop: this process has spent over five seconds of CPU time "
                           "starting `clang` again and again; \"" + W + "/clang\", a script on PATH, starts the shim "
                           "again instead of a compiler\n";
  for (const bool wrapper_first : {true, false}) {
    const std::string path = wrapper_first ? W + ":" + shim_dir + ":" + real_dir : shim_dir + ":" + W + ":" + real_dir;
    Launch l = shim_launch("clang", {"-c", "a.c"}, path);
    l.file = wrapper_first ? W + "/clang" : shim;
    l.timeout_seconds = 120;  // five seconds of CPU time, on a machine that may be busy
    const Outcome o = run(l);
    EXPECT_TRUE(o.exited_with(126)) << wrapper_first << ": " << o.describe();
    EXPECT_EQ(o.err, line) << wrapper_first;
    EXPECT_TRUE(records().empty()) << wrapper_first;
  }
}

// A build step that works for a while and then becomes the compiler in
// place (a Python driver ending in os.execv, a shell script's last `exec
// clang`) is no loop: whatever CPU time the process has spent, past the
// exec-loop bound too, a compiler that is no script is handed the compile.
// Seconds of CPU time: the shim's bound (five) and one more.
constexpr int kPastTheExecLoopBound = 6;

TEST_F(ShimTest, WorkBeforeAnExecInPlaceIsNoLoop) {
  if (access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP() << "no /usr/bin/python3";
  const std::string driver = scratch / "driver.py";
  write_file(driver,
             "import os, sys, time\n"
             "while time.process_time() < " + std::to_string(kPastTheExecLoopBound) + ":\n"
             "    pass\n"
             "os.execv(sys.argv[1], ['clang'] + sys.argv[2:])\n",
             0755);
  Launch l = shim_launch("clang", {"-c", "a.c"}, shim_dir + ":" + real_dir);
  l.file = "/usr/bin/python3";
  l.argv = {"python3", driver, shim, "-c", "a.c"};
  l.timeout_seconds = 120;
  const Outcome o = run(l);
  EXPECT_TRUE(o.exited_with(0)) << o.describe();
  EXPECT_EQ(o.err, "");
  const std::optional<FakeRecord> r = only_record();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->argv, (std::vector<std::string>{real_dir + "/clang", "-c", "a.c"}));
}

}  // namespace
}  // namespace tavik
