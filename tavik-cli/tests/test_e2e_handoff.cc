// The hand-off: the compiler gets the shim's process, arguments, environment,
// descriptors and signal state exactly as the caller set them up.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "e2e_fixture.h"
#include "emulator.h"

namespace tavik {
namespace {

TEST_F(ShimTest, ArgumentsArriveByteForByte) {
  std::vector<std::string> many;
  for (int i = 0; i < 20000; ++i) many.push_back("-DARG_" + std::to_string(i) + "=" + std::string(i % 50, 'x'));
  const struct {
    const char* name;
    std::vector<std::string> args;
  } cases[] = {
      {"none", {}},
      {"empty strings", {"", "", "-c"}},
      {"spaces, quotes and newlines", {"a b", "it's \"q\"", "x\ny\r\n", "\t", "$(echo no)", "*"}},
      {"stray bytes", {"\xFF\xFE", "caf\xC3\xA9", "\xE2\x82", "-o\x80.o"}},
      {"option-looking", {"--", "-", "--target", "-target", "x86_64-pc-windows-gnu"}},
      {"many", many},
  };
  for (const auto& c : cases) {
    unlink(record.c_str());
    const Outcome o = run(shim_launch("clang", c.args, shim_dir + ":" + real_dir));
    EXPECT_TRUE(o.exited_with(0)) << c.name << ": " << o.describe().substr(0, 500);
    const std::optional<FakeRecord> r = only_record();
    if (!r) {
      ADD_FAILURE() << c.name;
      continue;
    }
    std::vector<std::string> expected = c.args;
    expected.insert(expected.begin(), real_dir + "/clang");
    EXPECT_TRUE(r->argv == expected) << c.name;
  }
}

TEST_F(ShimTest, ProcessStateIsHandedOverUnchanged) {
  const std::string extra_file = scratch / "extra";
  write_file(extra_file, "x", 0644);
  Launch l = shim_launch("clang++", {"-c", "a.cc"}, shim_dir + ":" + real_dir);
  l.cwd = scratch / "work";
  make_dirs(l.cwd);
  l.env.push_back("TAVIK_FAKE_EXIT=42");
  l.in_child = [&] {
    // The caller ignores SIGPIPE and SIGUSR1, blocks SIGUSR2 and SIGPIPE, and
    // passes an extra descriptor.
    signal(SIGPIPE, SIG_IGN);
    signal(SIGUSR1, SIG_IGN);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGUSR2);
    sigaddset(&set, SIGPIPE);
    sigprocmask(SIG_SETMASK, &set, nullptr);
    const int fd = open(extra_file.c_str(), O_RDONLY);
    dup2(fd, 3);
  };
  const Outcome o = run(l);
  EXPECT_TRUE(o.exited_with(42)) << o.describe();
  EXPECT_EQ(o.out, "fake compiler output\n");
  EXPECT_EQ(o.err, "");
  const std::optional<FakeRecord> r = only_record();
  ASSERT_TRUE(r);
  EXPECT_EQ((*r)["pid"], std::to_string(o.pid));
  EXPECT_EQ(r->argv, (std::vector<std::string>{real_dir + "/clang++", "-c", "a.cc"}));
  EXPECT_EQ((*r)["cwd"], l.cwd);
  EXPECT_EQ(r->env, l.env);
  EXPECT_EQ((*r)["fd3"], "r:" + extra_file);
  EXPECT_EQ((*r)["fd1"].substr(0, 7), "w:pipe:");
  // SIGPIPE goes back to its default for the compiler; nothing else changes.
  EXPECT_EQ((*r)["sigpipe"], "default");
  if (!emulator().empty()) {
    GTEST_SKIP() << emulator() << " does not carry ignored signals across an exec (it installs handlers of its own)";
  }
  EXPECT_EQ((*r)["ignored"], std::to_string(SIGUSR1));
  EXPECT_EQ((*r)["blocked"], std::to_string(SIGUSR2) + "," + std::to_string(SIGPIPE));
}

TEST_F(ShimTest, ExecOutcomes) {
  const std::string T = scratch.path();
  // A path with a double quote, a backslash, a control character and a stray byte.
  const std::string odd_dir = T + "/q\"b\\c\x01" "d\xFF";
  const std::string odd_quoted = "\"" + T + "/q\\\"b\\\\c\\u{1}d\\xFF/clang\"";
  const struct {
    const char* name;
    std::string dir;
    std::string content;
    mode_t mode;
    int status;
    std::string out;
    std::string err;
  } cases[] = {
      {"script without interpreter line runs through sh", T + "/script",
       "echo \"script ran as $0 with $# args: $*\"\nexit 7\n", 0755, 7, "", ""},
      {"missing interpreter", T + "/interp", "#!/nonexistent/interpreter\n", 0755, 126, "",
       exec_failed_line("\"" + T + "/interp/clang\"", "No such file or directory (os error 2)")},
      {"no execute permission", T + "/noexec", "#!/bin/sh\n", 0644, 126, "",
       exec_failed_line("\"" + T + "/noexec/clang\"", "Permission denied (os error 13)")},
      {"quoted path in the line", odd_dir, "", 0644, 126, "",
       exec_failed_line(odd_quoted, "Permission denied (os error 13)")},
  };
  for (const auto& c : cases) {
    make_dirs(c.dir);
    write_file(c.dir + "/clang", c.content, c.mode);
    const Outcome o = run(shim_launch("clang", {"-c", "a b.c"}, shim_dir + ":" + c.dir + ":" + real_dir));
    EXPECT_TRUE(o.exited_with(c.status)) << c.name << ": " << o.describe();
    EXPECT_EQ(o.err, c.err) << c.name;
  }
  // The script saw the resolved path as $0 and the arguments unchanged.
  const Outcome o = run(shim_launch("clang", {"-c", "a b.c"}, shim_dir + ":" + T + "/script"));
  EXPECT_EQ(o.out, "script ran as " + T + "/script/clang with 2 args: -c a b.c\n");
  // Nothing after a failed exec: the search does not go on to real/.
  EXPECT_TRUE(records().empty());
}

}  // namespace
}  // namespace tavik
