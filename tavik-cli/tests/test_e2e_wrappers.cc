// Compiler wrappers' masquerade directories on the same PATH as the shim, in
// either order. Such a wrapper runs "the next clang on PATH" as its child;
// the shim, which searches PATH from its start, would find the wrapper again,
// and the two would start each other without end. The shim passes over the
// program that started it, so the compile reaches the real compiler.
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

}  // namespace
}  // namespace tavik
