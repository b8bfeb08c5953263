// Other builds of the shim on PATH: a second installation (another version),
// a copy under the drivers' names, a link elsewhere while /proc is hidden, a
// hard link left behind when an upgrade replaced the file it shared. Each
// would start the same search again and hand the compile back, for ever; the
// shim passes over all of them, on both roads, with and without /proc.
#include <stdio.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>

#include "e2e_fixture.h"
#include "emulator.h"

namespace tavik {
namespace {

const std::vector<std::string> kDrivers = {"clang", "clang++", "clang-cl"};

// The sanitizer runtime of a sanitized shim writes warnings of its own when
// /proc is hidden; only the shim's silence is checked.
#if defined(TAVIK_SANITIZED)
constexpr bool kRuntimeWarnsWithoutProc = true;
#else
constexpr bool kRuntimeWarnsWithoutProc = false;
#endif

// An installation as the package lays it out: the executable, and the
// drivers' names as links to it (clang-cl too, so that the MSVC road meets
// it as well).
void install_shim_build(const std::string& dir, const std::string& executable) {
  make_dirs(dir);
  copy_file(executable, dir + "/tavik-clang-shim", 0755);
  for (const std::string& name : kDrivers) make_symlink("tavik-clang-shim", dir + "/" + name);
}

struct OtherShimCase {
  std::string name;
  std::function<void()> prepare;
  std::string file;  // the first `clang` on PATH, which the caller starts
  std::string path;
};

TEST_F(ShimTest, OtherBuildsOfTheShimArePassedOver) {
  const std::string T = scratch.path();
  const std::string S = shim_dir;
  const std::string R = real_dir;
  install_fake(R, "clang-cl");
  const std::string B = T + "/other-version", C = T + "/copies", L = T + "/links", D = T + "/upgraded",
                    H = T + "/hard-links";
  const std::vector<OtherShimCase> cases = {
      {"another installation, another version, after this one",
       [&] { install_shim_build(B, TAVIK_OTHER_VERSION_SHIM_PATH); }, S + "/clang", S + ":" + B + ":" + R},
      {"another installation, another version, before this one", [] {}, B + "/clang", B + ":" + S + ":" + R},
      {"copies under the drivers' names, after",
       [&] {
         make_dirs(C);
         for (const std::string& name : kDrivers) copy_file(TAVIK_SHIM_PATH, C + "/" + name, 0755);
       },
       S + "/clang", S + ":" + C + ":" + R},
      {"copies under the drivers' names, before", [] {}, C + "/clang", C + ":" + S + ":" + R},
      {"symbolic links to this shim elsewhere",
       [&] {
         make_dirs(L);
         for (const std::string& name : kDrivers) make_symlink(S + "/clang", L + "/" + name);
       },
       S + "/clang", S + ":" + L + ":" + R},
      // The package replaces its file by rename: a hard link made to the old
      // one is now another file, an old build of the shim.
      {"a hard link whose original was replaced, link first",
       [&] {
         install_shim_build(D, TAVIK_SHIM_PATH);
         make_dirs(H);
         for (const std::string& name : kDrivers) {
           ASSERT_EQ(link((D + "/tavik-clang-shim").c_str(), (H + "/" + name).c_str()), 0);
         }
         copy_file(TAVIK_SHIM_PATH, D + "/tavik-clang-shim.new", 0755);
         ASSERT_EQ(rename((D + "/tavik-clang-shim.new").c_str(), (D + "/tavik-clang-shim").c_str()), 0);
       },
       H + "/clang", H + ":" + D + ":" + R},
      {"a hard link whose original was replaced, installation first", [] {}, D + "/clang", D + ":" + H + ":" + R},
  };
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::string compiler;
  } roads[] = {
      {"passthrough", {"-c", "a.c"}, R + "/clang"},
      {"MSVC", {"--target=x86_64-pc-windows-msvc", "/c", "a.c"}, R + "/clang-cl"},
  };
  // Under qemu-user /proc/self/exe is the emulator's answer, not the
  // kernel's, so hiding /proc shows nothing of the shim there.
  const std::vector<bool> proc_states = emulator().empty() ? std::vector<bool>{false, true} : std::vector<bool>{false};

  bool namespaces = true;
  for (const OtherShimCase& c : cases) {
    c.prepare();
    for (const auto& road : roads) {
      for (const bool hide_proc : proc_states) {
        if (hide_proc && !namespaces) continue;
        const std::string what = c.name + ", " + road.name + (hide_proc ? ", /proc hidden" : "");
        unlink(record.c_str());
        Launch l = shim_launch("clang", road.args, c.path);
        l.file = c.file;
        l.timeout_seconds = 5;
        if (hide_proc) l.in_child = hide_proc_in_child;
        const Outcome o = run(l);
        if (hide_proc && o.exited_with(kNoNamespace)) {
          namespaces = false;
          continue;
        }
        EXPECT_TRUE(o.exited_with(0)) << what << ": " << o.describe();
        if (!(hide_proc && kRuntimeWarnsWithoutProc)) {
          EXPECT_EQ(o.err, "") << what;
        }
        const std::optional<FakeRecord> r = only_record();
        if (!r) {
          ADD_FAILURE() << what;
          continue;
        }
        std::vector<std::string> expected = road.args;
        expected.insert(expected.begin(), road.compiler);
        EXPECT_EQ(r->argv, expected) << what;
      }
    }
  }
  if (!namespaces) GTEST_SKIP() << "the cases with /proc hidden: " << kNoNamespaceReason;
}

// Nothing but builds of the shim after this one: not found, rather than a
// hand-over to one of them.
TEST_F(ShimTest, OnlyOtherShimsOnPathIsNotFound) {
  const std::string B = scratch / "other-version";
  install_shim_build(B, TAVIK_OTHER_VERSION_SHIM_PATH);
  const Outcome o = run(shim_launch("clang++", {"-c", "a.c"}, shim_dir + ":" + B));
  EXPECT_TRUE(o.exited_with(127)) << o.describe();
  EXPECT_EQ(o.err, not_found_line("clang++"));
  EXPECT_TRUE(records().empty());
}

}  // namespace
}  // namespace tavik
