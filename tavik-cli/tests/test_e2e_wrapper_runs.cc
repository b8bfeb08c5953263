// Genuine wrappers: a user's script under a compiler's name that does its
// work and then runs the real compiler must run exactly once, however it is
// started, while the loop guards still end the loops they were made for.
// Each wrapper counts its runs in a file and its nesting in the
// environment, stopping at 5 with 125, so that a fault ends the test, not
// the machine.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "e2e_fixture.h"
#include "emulator.h"

namespace tavik {
namespace {

constexpr char kCountingPrologue[] = R"SH(#!/bin/sh
depth=${TAVIK_WRAPPER_DEPTH:-0}
[ "$depth" -ge 5 ] && exit 125
export TAVIK_WRAPPER_DEPTH=$((depth + 1))
echo run >> "$TAVIK_WRAPPER_RUNS"
)SH";

// A wrapper that does its work and runs the real compiler by its path.
std::string runs_compiler_at(const std::string& compiler) {
  return std::string(kCountingPrologue) + "exec " + compiler + " \"$@\"\n";
}

// A wrapper that runs the next other clang on PATH as its child.
std::string runs_next_clang() {
  return std::string(kCountingPrologue) + R"SH(IFS=:
for dir in $PATH; do
  [ "$dir/clang" -ef "$0" ] && continue
  [ -f "$dir/clang" ] && { "$dir/clang" "$@"; exit $?; }
done
exit 127
)SH";
}

// A wrapper that leaves its directory before it runs the next clang on PATH
// (its own directory comes later on PATH) as its child: its relative path
// no longer leads to it from its working directory.
std::string changes_directory_then_runs_clang() {
  return std::string(kCountingPrologue) + "cd / || exit 126\nclang \"$@\"\nstatus=$?\nexit $status\n";
}

// The same as runs_next_clang in Python, for an interpreter whose options
// take values.
constexpr char kPythonRunsNextClang[] = R"PY(#!/usr/bin/python3
import os, subprocess, sys
depth = int(os.environ.get("TAVIK_WRAPPER_DEPTH", "0"))
if depth >= 5:
    sys.exit(125)
os.environ["TAVIK_WRAPPER_DEPTH"] = str(depth + 1)
with open(os.environ["TAVIK_WRAPPER_RUNS"], "a") as runs:
    runs.write("run\n")
for d in os.environ["PATH"].split(":"):
    c = os.path.join(d or ".", "clang")
    if os.path.isfile(c) and not os.path.samefile(c, sys.argv[0]):
        sys.exit(subprocess.call([c] + sys.argv[1:]))
sys.exit(127)
)PY";

size_t count_lines(const std::string& path) {
  if (access(path.c_str(), F_OK) != 0) return 0;
  const std::string text = read_file(path);
  size_t n = 0;
  for (const char c : text) n += c == '\n';
  return n;
}

bool runs_here(const std::vector<std::string>& argv) {
  std::string command;
  for (const std::string& a : argv) command += "'" + a + "' ";
  return system((command + ">/dev/null 2>&1").c_str()) == 0;
}

TEST_F(ShimTest, GenuineWrappersRunExactlyOnce) {
  if (!emulator().empty()) GTEST_SKIP() << "the wrappers are this machine's shell scripts";
  const std::string S = shim_dir, R = real_dir, T = scratch.path();
  const std::string runs = T + "/wrapper-runs";

  // A script named after ccache, linked as clang: a name is not a program.
  const std::string named = T + "/named-ccache";
  make_dirs(named);
  write_file(named + "/ccache-clang", runs_compiler_at(R + "/clang"), 0755);
  make_symlink("ccache-clang", named + "/clang");
  // A compiled wrapper whose name begins like ccache's, linked as clang: only
  // ccache's own names make it ccache.
  const std::string compiled = T + "/compiled-wrap";
  make_dirs(compiled);
  copy_file(TAVIK_FAKE_WRAPPER_PATH, compiled + "/ccache-wrap", 0755);
  make_symlink("ccache-wrap", compiled + "/clang");
  // A wrapper that runs the real clang by its path, started from its own
  // directory by a program that runs `clang` as a command.
  const std::string direct = T + "/direct";
  make_dirs(direct);
  write_file(direct + "/clang", runs_compiler_at(R + "/clang"), 0755);
  // A wrapper that runs the next clang on PATH as its child.
  const std::string next = T + "/next";
  make_dirs(next);
  write_file(next + "/clang", runs_next_clang(), 0755);

  // The fake wrapper under the driver's name: a compiled wrapper that runs
  // the next clang on PATH as its child.
  const std::string compiled_next = T + "/compiled-next";
  make_dirs(compiled_next);
  copy_file(TAVIK_FAKE_WRAPPER_PATH, compiled_next + "/clang", 0755);
  const std::string leaves = T + "/leaves";
  make_dirs(leaves);
  write_file(leaves + "/clang", changes_directory_then_runs_clang(), 0755);
  const std::string python = T + "/python-next";
  make_dirs(python);
  write_file(python + "/clang", kPythonRunsNextClang, 0755);

  struct Case {
    std::string name;
    std::vector<std::string> argv;  // argv[0] is looked up on the launch's PATH by the test
    std::string path;
    std::string cwd;
  };
  const std::string shim_first_named = S + ":" + named + ":" + R;
  const std::string shim_first_direct = S + ":" + direct + ":" + R;
  std::vector<Case> cases = {
      {"a script named ccache-clang linked as clang, shim first", {S + "/clang", "-c", "a.c"}, shim_first_named, T},
      {"a script named ccache-clang linked as clang, wrapper first",
       {named + "/clang", "-c", "a.c"}, named + ":" + S + ":" + R, T},
      {"a compiled wrapper named ccache-wrap linked as clang, shim first", {S + "/clang", "-c", "a.c"},
       S + ":" + compiled + ":" + R, T},
      {"a compiled wrapper named ccache-wrap linked as clang, wrapper first", {compiled + "/clang", "-c", "a.c"},
       compiled + ":" + S + ":" + R, T},
      {"started directly from its directory", {S + "/clang", "-c", "a.c"}, shim_first_direct, direct},
      {"through sh -c from its directory", {"/bin/sh", "-c", "clang -c a.c"}, shim_first_direct, direct},
      {"through xargs from its directory", {"/usr/bin/xargs", "-a", "/dev/null", "clang", "-c", "a.c"},
       shim_first_direct, direct},
      {"through find -exec from its directory", {"/usr/bin/find", ".", "-maxdepth", "0", "-exec", "clang", "-c", "a.c", ";"},
       shim_first_direct, direct},
      {"through timeout from its directory", {"/usr/bin/timeout", "30", "clang", "-c", "a.c"}, shim_first_direct, direct},
      {"through flock from its directory", {"/usr/bin/flock", T + "/lock", "clang", "-c", "a.c"}, shim_first_direct,
       direct},
      {"running the next clang, shim first", {S + "/clang", "-c", "a.c"}, S + ":" + next + ":" + R, T},
      {"running the next clang, wrapper first", {next + "/clang", "-c", "a.c"}, next + ":" + S + ":" + R, T},
  };
  cases.push_back({"started by a relative path, leaving its directory", {"./leaves/clang", "-c", "a.c"},
                   S + ":" + leaves + ":" + R, T});
  cases.push_back({"started as sh's relative script, leaving its directory", {"/bin/sh", "leaves/clang", "-c", "a.c"},
                   S + ":" + leaves + ":" + R, T});
  // The script as its interpreter's ninth path, past the paths an
  // ancestor's line is searched for (as qemu-user's line with seven -E
  // settings has it).
  Case ninth{"a Python wrapper named as the ninth path", {"/usr/bin/python3"}, python + ":" + S + ":" + R, T};
  for (int i = 1; i <= 8; ++i) {
    ninth.argv.push_back("-X");
    ninth.argv.push_back("tavik" + std::to_string(i) + "=/opt/" + std::to_string(i));
  }
  ninth.argv.insert(ninth.argv.end(), {python + "/clang", "-c", "a.c"});
  cases.push_back(ninth);
  // Below a build tool with 2,000 targets named (only an ancestor's first
  // paths are looked up; the wrapper's own line is short).
  Case below_long{"running the next clang below a command line of 2,000 paths",
                  {"/bin/sh", "-c", "clang -c a.c", "sh"}, next + ":" + S + ":" + R, T};
  for (int i = 0; i < 2000; ++i) below_long.argv.push_back("obj/t" + std::to_string(i) + ".o");
  cases.push_back(below_long);
  // A container's entry point: the wrapper is PID 1 of a PID namespace.
  if (runs_here({"/usr/bin/unshare", "-fp", "--mount-proc", "/bin/true"})) {
    cases.push_back({"running the next clang as PID 1 of a PID namespace",
                     {"/usr/bin/unshare", "-fp", "--mount-proc", next + "/clang", "-c", "a.c"},
                     S + ":" + next + ":" + R, T});
    // Without a /proc of its own the namespace's process ids are not the
    // ones /proc shows (bwrap --unshare-pid without --proc does the same).
    cases.push_back({"running the next clang as PID 1 of a PID namespace without its own /proc",
                     {"/usr/bin/unshare", "-fp", next + "/clang", "-c", "a.c"}, S + ":" + next + ":" + R, T});
    // There /proc's number 2 is the host's kthreadd, not the wrapper.
    cases.push_back({"a compiled wrapper as PID 2 of a PID namespace without its own /proc",
                     {"/usr/bin/unshare", "-fp", "/bin/sh", "-c", compiled_next + "/clang -c a.c; exit $?"},
                     compiled_next + ":" + S + ":" + R, T});
  } else {
    std::cerr << "note: no PID namespace here (unshare -fp needs root): its cases are left out\n";
  }

  for (const Case& c : cases) {
    const std::string first = c.argv[0][0] == '/' ? c.argv[0] : c.cwd + "/" + c.argv[0];
    if (access(first.c_str(), X_OK) != 0) {
      std::cerr << "note: " << c.argv[0] << " is missing: \"" << c.name << "\" left out\n";
      continue;
    }
    unlink(record.c_str());
    unlink(runs.c_str());
    Launch l = shim_launch("clang", {}, c.path);
    l.file = c.argv[0];
    l.argv = c.argv;
    l.cwd = c.cwd;
    l.env.push_back("TAVIK_WRAPPER_RUNS=" + runs);
    l.timeout_seconds = 60;
    const Outcome o = run(l);
    EXPECT_TRUE(o.exited_with(0)) << c.name << ": " << o.describe();
    EXPECT_EQ(count_lines(runs), 1u) << c.name << ": the wrapper's runs";
    const std::optional<FakeRecord> r = only_record();
    if (!r) {
      ADD_FAILURE() << c.name;
      continue;
    }
    EXPECT_EQ(r->argv, (std::vector<std::string>{R + "/clang", "-c", "a.c"})) << c.name;
  }
}

// A copy of ccache under a compiler's name (not a link: nothing in its name
// or its links says ccache) runs what it does not cache, a link, in place of
// itself: the next clang on PATH, the shim. Once the process has spun past
// the exec-loop bound, the shim reads the copy, recognises ccache and passes
// over it: the link is made by the real compiler, in either order.
TEST_F(ShimTest, CcacheCopyUnderACompilersNameEndsWithTheCompiler) {
  if (!emulator().empty()) GTEST_SKIP() << "ccache is this machine's";
  if (access("/usr/bin/ccache", X_OK) != 0) GTEST_SKIP() << "no /usr/bin/ccache";
  const std::string S = shim_dir, R = real_dir, T = scratch.path();
  const std::string copy = T + "/ccache-copy";
  make_dirs(copy);
  copy_file("/usr/bin/ccache", copy + "/clang", 0755);
  for (const bool ccache_first : {true, false}) {
    unlink(record.c_str());
    const std::string path = ccache_first ? copy + ":" + S + ":" + R : S + ":" + copy + ":" + R;
    Launch l = shim_launch("clang", {"a.o", "-o", "prog"}, path);
    l.file = ccache_first ? copy + "/clang" : shim;
    l.env.push_back("CCACHE_DIR=" + T + "/ccache-dir");
    l.env.push_back("HOME=" + T);
    l.timeout_seconds = 180;  // five seconds of CPU time, on a machine that may be busy
    const Outcome o = run(l);
    EXPECT_TRUE(o.exited_with(0)) << ccache_first << ": " << o.describe();
    const std::optional<FakeRecord> r = only_record();
    if (!r) {
      ADD_FAILURE() << ccache_first;
      continue;
    }
    EXPECT_EQ(r->argv, (std::vector<std::string>{R + "/clang", "a.o", "-o", "prog"})) << ccache_first;
  }
}

// A copy of ccache that a package or a user keeps under another name
// (ccache.real behind a wrapper of theirs, ccache_bin, ccache-static) behind
// a masquerade link: a link it does not cache, it runs in place of itself,
// the shim then finds the link again. Its name begins like ccache's, its
// bytes are ccache's, and the shim passes over it at once: the process is
// given three seconds of CPU time, where a loop would spin five.
TEST_F(ShimTest, CcacheUnderAPackagersNameIsPassedOverAtOnce) {
  if (!emulator().empty()) GTEST_SKIP() << "ccache is this machine's";
  if (access("/usr/bin/ccache", X_OK) != 0) GTEST_SKIP() << "no /usr/bin/ccache";
  const std::string S = shim_dir, R = real_dir, T = scratch.path();
  make_dirs(T + "/pkg");
  for (const std::string name : {"ccache.real", "ccache_bin", "ccache-static"}) {
    copy_file("/usr/bin/ccache", T + "/pkg/" + name, 0755);
    const std::string masq = T + "/masq-" + name;
    make_dirs(masq);
    make_symlink("../pkg/" + name, masq + "/clang");
    for (const bool ccache_first : {true, false}) {
      const std::string label = name + (ccache_first ? ", ccache first" : ", shim first");
      unlink(record.c_str());
      const std::string path = ccache_first ? masq + ":" + S + ":" + R : S + ":" + masq + ":" + R;
      Launch l = shim_launch("clang", {"a.o", "-o", "prog"}, path);
      l.file = ccache_first ? masq + "/clang" : shim;
      l.env.push_back("CCACHE_DIR=" + T + "/ccache-dir");
      l.env.push_back("HOME=" + T);
      l.timeout_seconds = 60;
      l.in_child = [] {
        const struct rlimit cpu = {3, 3};
        setrlimit(RLIMIT_CPU, &cpu);
      };
      const Outcome o = run(l);
      EXPECT_TRUE(o.exited_with(0)) << label << ": " << o.describe();
      const std::optional<FakeRecord> r = only_record();
      if (!r) {
        ADD_FAILURE() << label;
        continue;
      }
      EXPECT_EQ(r->argv, (std::vector<std::string>{R + "/clang", "a.o", "-o", "prog"})) << label;
    }
  }
}

// The shim started from a file it may execute but not read (mode 0711), by
// a user who is not root: its first page cannot be read, so only its
// identity tells the running shim, reached again through a link ahead of
// it on PATH, from a compiler. Root reads every file, so the run drops to
// the unprivileged user "nobody" (65534).
TEST_F(ShimTest, UnreadableRunningShimIsRecognisedAsAnUnprivilegedUser) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to become another user";
  if (!emulator().empty()) GTEST_SKIP() << "qemu-user must read the program it runs";
  const std::string T = scratch.path();
  ASSERT_EQ(chmod(T.c_str(), 0777), 0);
  ASSERT_EQ(chmod(shim.c_str(), 0711), 0);
  const std::string L = T + "/link-ahead";
  make_dirs(L);
  make_symlink(shim, L + "/clang");
  Launch l = shim_launch("clang", {"-c", "a.c"}, L + ":" + shim_dir + ":" + real_dir);
  l.file = shim;
  l.in_child = [] {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(kNoNamespace);
  };
  l.timeout_seconds = 30;
  const Outcome o = run(l);
  ASSERT_FALSE(o.exited_with(kNoNamespace)) << "cannot become nobody";
  EXPECT_TRUE(o.exited_with(0)) << o.describe();
  EXPECT_EQ(o.err, "");
  const std::optional<FakeRecord> r = only_record();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->argv, (std::vector<std::string>{real_dir + "/clang", "-c", "a.c"}));
}

}  // namespace
}  // namespace tavik
