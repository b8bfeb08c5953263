// Start-up: closed standard descriptors are filled with /dev/null, and a
// standard error nobody reads ends the run in a defined way.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "e2e_fixture.h"
#include "emulator.h"

namespace tavik {
namespace {

TEST_F(ShimTest, ClosedStandardDescriptorsArriveOnDevNull) {
  const bool emulator_takes_fd0 = !emulator().empty() && emulator_binfmt_flags().find('O') != std::string::npos;
  for (int mask = 0; mask < 8; ++mask) {
    if (emulator_takes_fd0 && (mask & 1) != 0) continue;
    unlink(record.c_str());
    Launch l = shim_launch("clang", {"-c", "a.c"}, shim_dir + ":" + real_dir);
    for (int fd = 0; fd < 3; ++fd) {
      if (mask & (1 << fd)) l.close_fds.push_back(fd);
    }
    const Outcome o = run(l);
    EXPECT_TRUE(o.exited_with(0)) << "mask " << mask << ": " << o.describe();
    const std::optional<FakeRecord> r = only_record();
    if (!r) {
      ADD_FAILURE() << "mask " << mask;
      continue;
    }
    for (int fd = 0; fd < 3; ++fd) {
      const std::string state = (*r)["fd" + std::to_string(fd)];
      if (mask & (1 << fd)) {
        EXPECT_EQ(state, "rw:/dev/null") << "mask " << mask << " fd " << fd;
      } else {
        EXPECT_EQ(state.substr(0, 7), fd == 0 ? "r:/dev/" : "w:pipe:") << "mask " << mask << " fd " << fd;
      }
    }
  }
  if (emulator_takes_fd0) {
    GTEST_SKIP() << "the cases with descriptor 0 closed: the binfmt_misc entry that starts " << emulator()
                 << " has flag O (flags " << emulator_binfmt_flags()
                 << "), so the kernel opens the shim's own file for the emulator on descriptor 0";
  }
}

TEST_F(ShimTest, StandardErrorWithoutReader) {
  const std::string noexec = scratch / "noexec";
  make_dirs(noexec);
  write_file(noexec + "/clang", "", 0644);
  const struct {
    const char* name;
    std::string argv0;
    std::string path;
    bool by_sigpipe;
    int status;
  } cases[] = {
      // SIGPIPE is ignored while the shim runs: the failed write is a fault.
      {"unrecognized argv[0]", "gcc", shim_dir + ":" + real_dir, false, 101},
      {"driver not found", "clang", shim_dir, false, 101},
      // After a failed exec SIGPIPE is back at its default.
      {"failed exec", "clang", shim_dir + ":" + noexec, true, 0},
  };
  for (const auto& c : cases) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    close(fds[0]);
    Launch l = shim_launch(c.argv0, {}, c.path);
    l.capture_stderr = false;
    const int writer = fds[1];
    l.in_child = [writer] { dup2(writer, 2); };
    const Outcome o = run(l);
    close(fds[1]);
    if (c.by_sigpipe) {
      EXPECT_TRUE(o.killed_by(SIGPIPE)) << c.name << ": " << o.describe();
    } else {
      EXPECT_TRUE(o.exited_with(c.status)) << c.name << ": " << o.describe();
    }
  }
}

TEST_F(ShimTest, ReadOnlyStandardErrorKeepsTheStatus) {
  Launch l = shim_launch("gcc", {}, shim_dir + ":" + real_dir);
  l.capture_stderr = false;
  l.in_child = [] { dup2(open("/dev/null", O_RDONLY), 2); };
  EXPECT_TRUE(run(l).exited_with(2));
}

// Without "/proc/self/exe" the own directory is argv[0]'s parent. To tell the
// two apart, argv[0] names a directory holding a decoy compiler: it is passed
// over only when the own directory came from argv[0].
TEST_F(ShimTest, OwnDirectoryFromArgvZeroWithoutProc) {
  if (!emulator().empty()) GTEST_SKIP() << emulator() << " answers \"/proc/self/exe\" itself, /proc or not";
  const std::string decoy_dir = scratch / "decoy";
  install_fake(decoy_dir, "clang");
  const std::string path = decoy_dir + ":" + real_dir;

  unlink(record.c_str());
  const Outcome with_proc = run(shim_launch(decoy_dir + "/clang", {"-c", "a.c"}, path));
  ASSERT_TRUE(with_proc.exited_with(0)) << with_proc.describe();
  std::optional<FakeRecord> r = only_record();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->argv[0], decoy_dir + "/clang");

  unlink(record.c_str());
  Launch l = shim_launch(decoy_dir + "/clang", {"-c", "a.c"}, path);
  l.in_child = hide_proc_in_child;
  const Outcome o = run(l);
  if (o.exited_with(kNoNamespace)) GTEST_SKIP() << kNoNamespaceReason;
  ASSERT_TRUE(o.exited_with(0)) << o.describe();
  r = only_record();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->argv[0], real_dir + "/clang");
}

}  // namespace
}  // namespace tavik
