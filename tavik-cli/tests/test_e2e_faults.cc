// Faults from outside: arguments at the kernel's limit, huge and very long
// PATH values, and memory running out.
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "e2e_fixture.h"
#include "emulator.h"

namespace tavik {
namespace {

// The harness's own status when its execve of the shim failed.
constexpr int kLaunchFailed = 251;

// A directory path of about `length` bytes under `base`, in components of 200.
std::string long_dir(const std::string& base, size_t length) {
  std::string dir = base;
  for (int i = 0; dir.size() < length; ++i) dir += "/" + std::string(200, static_cast<char>('a' + i % 26));
  make_dirs(dir);
  return dir;
}

TEST_F(ShimTest, ArgumentListTooLongOnlyForTheCompiler) {
  if (!emulator().empty()) {
    GTEST_SKIP() << emulator()
                 << " execs each program with arguments of its own, so the kernel's limit falls elsewhere";
  }
  // The resolved path is about 3000 bytes and becomes both the exec's file
  // name and argv[0] ("clang" before): an argument list just under the
  // kernel's limit for the shim is over it for the compiler.
  const std::string deep = long_dir(scratch / "deep", 3000);
  install_fake(deep, "clang");
  const rlim_t stack_limit = 256 * 1024;  // makes the kernel's limit its minimum, 32 pages
  auto launch_with_filler = [&](size_t filler) {
    std::vector<std::string> args;
    for (size_t left = filler; left > 0;) {
      const size_t n = std::min<size_t>(left, 30000);
      args.push_back(std::string(n, 'x'));
      left -= n;
    }
    Launch l = shim_launch("clang", args, shim_dir + ":" + deep);
    l.in_child = [stack_limit] {
      const rlimit lim = {stack_limit, stack_limit};
      setrlimit(RLIMIT_STACK, &lim);
    };
    return run(l);
  };
  // The largest filler with which the shim itself still starts.
  size_t lo = 0, hi = 200000;
  while (hi - lo > 1) {
    const size_t mid = (lo + hi) / 2;
    (launch_with_filler(mid).exited_with(kLaunchFailed) ? hi : lo) = mid;
  }
  ASSERT_GT(lo, 100000u);
  unlink(record.c_str());  // the probes that fitted reached the compiler
  const Outcome o = launch_with_filler(lo - 64);
  EXPECT_TRUE(o.exited_with(126)) << o.describe().substr(0, 300);
  EXPECT_EQ(o.err, exec_failed_line("\"" + deep + "/clang\"", "Argument list too long (os error 7)"));
  EXPECT_TRUE(records().empty());
}

TEST_F(ShimTest, HugeAndLongPathValues) {
  const std::string T = scratch.path();
  // Entries over 383 bytes take the heap instead of the stack buffer.
  const std::string long_empty = long_dir(T + "/long-empty", 600);
  const std::string long_real = long_dir(T + "/long-real", 900);
  install_fake(long_real, "clang");
  const std::string long_link = long_dir(T + "/long-link", 500) + "/shim";
  make_symlink(shim_dir, long_link);

  std::string thousands = shim_dir;
  for (int i = 0; i < 5000; ++i) thousands += ":/nonexistent/dir" + std::to_string(i);
  thousands += ":" + real_dir;

  const struct {
    const char* name;
    std::string path;
    std::string expect_argv0;
  } cases[] = {
      {"5000 entries before the compiler", thousands, real_dir + "/clang"},
      {"long entries", long_empty + ":" + long_real, long_real + "/clang"},
      {"long link to the own directory passed over", long_link + ":" + long_empty + ":" + real_dir,
       real_dir + "/clang"},
  };
  for (const auto& c : cases) {
    unlink(record.c_str());
    const Outcome o = run(shim_launch("clang", {"-c", "a.c"}, c.path));
    EXPECT_TRUE(o.exited_with(0)) << c.name << ": " << o.describe();
    const std::optional<FakeRecord> r = only_record();
    if (!r) {
      ADD_FAILURE() << c.name;
      continue;
    }
    EXPECT_EQ(r->argv[0], c.expect_argv0) << c.name;
  }
}

// An argv[0] of 100,000 stray bytes is converted into a 300,000-byte text
// before it is reported. Under a low enough address-space limit that
// allocation fails: the shim must say so in its one line and abort, not
// crash. The limit is found by scanning, since what the process needs for
// itself depends on the machine.
TEST_F(ShimTest, AllocationFailureIsReportedAndAborts) {
#if defined(TAVIK_SANITIZED)
  GTEST_SKIP() << "sanitizer runtimes need far more address space than the limit leaves";
#endif
  if (!emulator().empty()) GTEST_SKIP() << emulator() << " needs far more address space than the limit leaves";
  const std::string argv0(100000, '\xFF');
  const std::string expected = "memory allocation of 300000 bytes failed\n";
  int aborted_at = 0;
  for (rlim_t kib = 4096; kib >= 256 && aborted_at == 0; kib -= 32) {
    Launch l = shim_launch(argv0, {}, shim_dir + ":" + real_dir);
    l.in_child = [kib] {
      const rlimit lim = {kib * 1024, kib * 1024};
      setrlimit(RLIMIT_AS, &lim);
    };
    const Outcome o = run(l);
    if (o.exited_with(2)) continue;  // still enough memory
    ASSERT_TRUE(o.killed_by(SIGABRT)) << kib << " KiB: " << o.describe().substr(0, 300);
    EXPECT_EQ(o.err, expected) << kib << " KiB";
    aborted_at = static_cast<int>(kib);
  }
  EXPECT_NE(aborted_at, 0) << "no limit made the allocation fail";
}

}  // namespace
}  // namespace tavik
