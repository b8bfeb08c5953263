// Finding the real driver on PATH: the shim's own directory is passed over in
// every spelling, the search order is PATH's, and the shim never finds itself.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>

#include "e2e_fixture.h"

namespace tavik {
namespace {

struct LookupCase {
  std::string name;
  std::function<void()> prepare;    // lays out the scratch directory
  std::string file;                 // what is executed; empty: the shim itself
  std::string argv0;
  std::optional<std::string> path;  // nothing: PATH unset
  std::string cwd;
  std::string expect_argv0;         // the fake compiler's argv[0]; empty: it must not run
  int expect_status = 0;
  std::string expect_err;
};

TEST_F(ShimTest, LookupOnPath) {
  const std::string T = scratch.path();
  const std::string S = shim_dir;
  const std::string R = real_dir;
  const std::vector<LookupCase> cases = {
      {"own directory passed over", [] {}, "", S + "/clang", S + ":" + R, "", R + "/clang"},
      {"own directory with trailing slash", [] {}, "", S + "/clang", S + "/:" + R, "", R + "/clang"},
      {"own directory with doubled slash and dot", [] {}, "", "clang", T + "//shim/.:" + R, "", R + "/clang"},
      {"own directory through a symlinked entry", [&] { make_symlink(S, T + "/shim-link"); }, "", "clang",
       T + "/shim-link:" + R, "", R + "/clang"},
      {"shim started through a symlink elsewhere",
       [&] {
         make_dirs(T + "/elsewhere");
         make_symlink(S + "/clang", T + "/elsewhere/clang");
       },
       T + "/elsewhere/clang", T + "/elsewhere/clang", S + ":" + R, "", R + "/clang"},
      {"relative entries, own one canonicalized", [] {}, "", "clang", "shim:real", T, "real/clang"},
      {"PATH unset: bare name from the current directory", [] {}, "", "clang", std::nullopt, R, "clang"},
      {"PATH empty: bare name from the current directory", [] {}, "", "clang", "", R, "clang"},
      {"empty entry searched in its place",
       [&] { install_fake(T + "/later", "clang"); }, "", "clang", S + "::" + T + "/later", R, "clang"},
      {"non-existent entry skipped", [] {}, "", "clang", T + "/nope:" + S + ":" + R, "", R + "/clang"},
      {"directory named like the tool skipped", [&] { make_dirs(T + "/dirs/clang"); }, "", "clang",
       S + ":" + T + "/dirs:" + R, "", R + "/clang"},
      {"symlink to a regular file keeps the link's path",
       [&] {
         make_dirs(T + "/links");
         make_symlink(R + "/clang", T + "/links/clang");
       },
       "", "clang", S + ":" + T + "/links:" + R, "", T + "/links/clang"},
      {"dangling symlink skipped",
       [&] {
         make_dirs(T + "/dangling");
         make_symlink(T + "/missing", T + "/dangling/clang");
       },
       "", "clang", S + ":" + T + "/dangling:" + R, "", R + "/clang"},
      {"first match wins", [&] { install_fake(T + "/first", "clang"); }, "", "clang",
       S + ":" + T + "/first:" + R, "", T + "/first/clang"},
      {"file without execute permission is chosen and fails",
       [&] {
         make_dirs(T + "/noexec");
         write_file(T + "/noexec/clang", "not a program\n", 0644);
       },
       "", "clang", S + ":" + T + "/noexec:" + R, "", "", 126,
       exec_failed_line("\"" + T + "/noexec/clang\"", "Permission denied (os error 13)")},
      {"nothing after the own directory", [] {}, "", "clang++", S, "", "", 127, not_found_line("clang++")},
      // The shim's own file found again under another name or through the
      // current directory would exec itself for ever.
      {"loop through a symlink to the shim",
       [&] {
         make_dirs(T + "/loop");
         make_symlink(S + "/clang", T + "/loop/clang");
       },
       "", "clang", T + "/loop:" + R, "", R + "/clang"},
      // Exec through a hard link makes its directory the own one, so one link
      // alone would cost a single extra exec; two take turns for ever.
      {"loop through hard links to the shim",
       [&] {
         for (const char* dir : {"/hard1", "/hard2"}) {
           make_dirs(T + dir);
           ASSERT_EQ(link(shim.c_str(), (T + dir + "/clang").c_str()), 0);
         }
       },
       "", "clang", T + "/hard1:" + T + "/hard2:" + R, "", R + "/clang"},
      {"loop through the current directory", [] {}, "", "clang", ":" + R, S, R + "/clang"},
      {"loop detected under the C++ name", [] {}, "", "clang++", ":" + R, S, R + "/clang++"},
      {"only the shim itself on PATH", [] {}, "", "clang", ":" + T + "/loop", S, "", 127, not_found_line("clang")},
  };

  for (const LookupCase& c : cases) {
    unlink(record.c_str());
    c.prepare();
    Launch l = shim_launch(c.argv0, {"-c", "a.c"}, c.path);
    if (!c.file.empty()) l.file = c.file;
    l.timeout_seconds = 5;
    l.cwd = c.cwd;
    const Outcome o = run(l);
    EXPECT_TRUE(o.exited_with(c.expect_status)) << c.name << ": " << o.describe();
    EXPECT_EQ(o.err, c.expect_err) << c.name;
    if (c.expect_argv0.empty()) {
      EXPECT_TRUE(records().empty()) << c.name;
      continue;
    }
    const std::optional<FakeRecord> r = only_record();
    if (!r) {
      ADD_FAILURE() << c.name;
      continue;
    }
    EXPECT_EQ(r->argv, (std::vector<std::string>{c.expect_argv0, "-c", "a.c"})) << c.name;
  }
}

}  // namespace
}  // namespace tavik
