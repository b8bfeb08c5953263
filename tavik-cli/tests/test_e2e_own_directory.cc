// The own-directory exclusion on its own. In the lookup tests the file found
// in the own directory is always the shim itself, so loop detection would
// hide a broken exclusion. Here the shim's directory also holds a different
// program under the driver's name (a decoy fake compiler): it must be passed
// over because of where it is, not because of what it is.
#include <fcntl.h>
#include <sched.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "e2e_fixture.h"
#include "emulator.h"

namespace tavik {
namespace {

// chdir to `base`, then down `rest` one component at a time, making the
// directories when `make` holds.
bool enter_stepwise(const std::string& base, const std::string& rest, bool make) {
  if (chdir(base.c_str()) != 0) return false;
  for (size_t at = 0; at < rest.size();) {
    const size_t slash = rest.find('/', at);
    const size_t end = slash == std::string::npos ? rest.size() : slash;
    const std::string part = rest.substr(at, end - at);
    if (make) mkdir(part.c_str(), 0755);
    if (chdir(part.c_str()) != 0) return false;
    at = end + 1;
  }
  return true;
}

// `dir` extended with components of at most 200 bytes to exactly `length`
// bytes; it must be at least two bytes shorter.
std::string padded_dir(std::string dir, size_t length) {
  while (dir.size() < length) {
    const size_t room = length - dir.size() - 1;  // after the '/'
    // Never leave room for a '/' alone.
    const size_t take = room <= 200 ? room : room - 200 == 1 ? 100 : 200;
    dir += '/';
    dir.append(take, 'a');
  }
  return dir;
}

class OwnDirectoryTest : public ShimTest {
 protected:
  // `dir` gets the shim as tavik-clang-shim beside decoy compilers named
  // clang and clang++. Returns the shim's path.
  std::string install_shim_with_decoys(const std::string& dir) {
    make_dirs(dir);
    copy_file(TAVIK_SHIM_PATH, dir + "/tavik-clang-shim", 0755);
    install_fake(dir, "clang");
    install_fake(dir, "clang++");
    return dir + "/tavik-clang-shim";
  }

  // Runs `file` as `argv0` and returns the compiler's argv[0] ("" when no
  // single compiler ran).
  std::string started(const std::string& file, const std::string& argv0, const std::string& path,
                      const std::string& cwd, const std::string& name) {
    unlink(record.c_str());
    Launch l = shim_launch(argv0, {"-c", "a.c"}, path);
    l.file = file;
    l.cwd = cwd;
    l.timeout_seconds = 5;
    const Outcome o = run(l);
    EXPECT_TRUE(o.exited_with(0)) << name << ": " << o.describe();
    const std::vector<FakeRecord> r = records();
    return r.size() == 1 ? r[0].argv[0] : "";
  }
};

TEST_F(OwnDirectoryTest, DecoyInOwnDirectoryPassedOverInEverySpelling) {
  const std::string T = scratch.path();
  const std::string D = T + "/decoy";
  const std::string R = real_dir;
  const std::string shim_file = install_shim_with_decoys(D);
  make_symlink(D, T + "/decoy-link");
  make_dirs(T + "/sub");

  struct Case {
    std::string name;
    std::string path;
    std::string cwd;
    std::string expect;  // the compiler's argv[0]
  };
  const std::vector<Case> cases = {
      {"as written", D + ":" + R, "", R + "/clang"},
      {"trailing slash", D + "/:" + R, "", R + "/clang"},
      {"doubled slashes", T + "//decoy//:" + R, "", R + "/clang"},
      {"dot components", D + "/./.:" + R, "", R + "/clang"},
      {"dot-dot through a sibling", T + "/sub/../decoy:" + R, "", R + "/clang"},
      {"symbolic link to the directory", T + "/decoy-link:" + R, "", R + "/clang"},
      {"symbolic link with trailing slash", T + "/decoy-link/:" + R, "", R + "/clang"},
      {"relative entry", "decoy:" + R, T, R + "/clang"},
      {"relative entry with leading dot", "./decoy:" + R, T, R + "/clang"},
      {"dot from inside the directory", ".:" + R, D, R + "/clang"},
      {"relative dot-dot from a sibling", "../decoy:" + R, T + "/sub", R + "/clang"},
      // An empty entry is the current directory, but it is not resolved, so
      // it never names the own directory: the decoy there is found.
      {"empty entry is not a spelling of it", ":" + R, D, "clang"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(started(shim_file, "clang", c.path, c.cwd, c.name), c.expect) << c.name;
  }
  // The C++ driver's name goes the same way.
  EXPECT_EQ(started(shim_file, "clang++", T + "/decoy-link/.:" + R, "", "clang++"), R + "/clang++");
}

// The own directory bind-mounted at another place is the same directory (one
// device and inode) under another canonical name. The lookup compares
// identities first, but only to save work: the names decide, so the decoy
// seen through the bind mount is found, as realpath's names say.
TEST_F(OwnDirectoryTest, BindMountOfTheOwnDirectoryIsAnotherDirectory) {
  if (!emulator().empty()) GTEST_SKIP() << "the mount is this machine's";
  const std::string T = scratch.path();
  const std::string D = T + "/decoy";
  const std::string B = T + "/bound";
  const std::string shim_file = install_shim_with_decoys(D);
  make_dirs(B);
  make_symlink(D, T + "/decoy-link");
  struct Case {
    std::string name;
    std::string path;
    std::string expect;
  };
  const std::vector<Case> cases = {
      {"the bind mount", B + ":" + real_dir, B + "/clang"},
      {"a link to the own directory beside it", T + "/decoy-link:" + B + ":" + real_dir, B + "/clang"},
      {"the own directory itself", D + ":" + real_dir, real_dir + "/clang"},
  };
  for (const Case& c : cases) {
    unlink(record.c_str());
    Launch l = shim_launch("clang", {"-c", "a.c"}, c.path);
    l.file = shim_file;
    l.timeout_seconds = 5;
    l.in_child = [&] {
      const bool ok = unshare(CLONE_NEWNS) == 0 && mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                      mount(D.c_str(), B.c_str(), nullptr, MS_BIND, nullptr) == 0;
      if (!ok) _exit(kNoNamespace);
    };
    const Outcome o = run(l);
    if (o.exited_with(kNoNamespace)) GTEST_SKIP() << kNoNamespaceReason;
    EXPECT_TRUE(o.exited_with(0)) << c.name << ": " << o.describe();
    const std::vector<FakeRecord> r = records();
    EXPECT_EQ(r.size() == 1 ? r[0].argv[0] : "", c.expect) << c.name;
  }
}

// Started through a link elsewhere, the own directory is the link target's:
// the decoy beside the real executable is passed over, the link's directory
// (which holds only the link) is not.
TEST_F(OwnDirectoryTest, OwnDirectoryIsTheExecutablesNotTheLinks) {
  const std::string T = scratch.path();
  const std::string D = T + "/decoy";
  install_shim_with_decoys(D);
  make_dirs(T + "/links");
  make_symlink(D + "/tavik-clang-shim", T + "/links/clang");
  install_fake(T + "/links", "clang++");
  const std::string path = T + "/links:" + D + ":" + real_dir;

  EXPECT_EQ(started(T + "/links/clang", T + "/links/clang", path, "", "via link"), real_dir + "/clang");
  EXPECT_EQ(started(T + "/links/clang", T + "/links/clang++", path, "", "clang++ via link"), T + "/links/clang++");
}

// Without "/proc/self/exe" the own directory is argv[0]'s parent, and it is
// compared in canonical form too. Loop detection is blind here (it needs the
// same link), so only the exclusion keeps the decoy from running.
TEST_F(OwnDirectoryTest, OwnDirectoryFromArgvZeroInEverySpelling) {
  if (!emulator().empty()) GTEST_SKIP() << emulator() << " answers \"/proc/self/exe\" itself, /proc or not";
  const std::string T = scratch.path();
  const std::string D = T + "/decoy";
  const std::string R = real_dir;
  const std::string shim_file = install_shim_with_decoys(D);
  make_symlink(D, T + "/decoy-link");

  struct Case {
    std::string name;
    std::string argv0;
    std::string path;
    std::string cwd;
    std::string expect;
  };
  const std::vector<Case> cases = {
      {"relative argv[0], absolute entry", "decoy/clang", D + ":" + R, T, R + "/clang"},
      {"argv[0] through a linked directory", T + "/decoy-link/clang", D + ":" + R, "", R + "/clang"},
      {"argv[0] with dot components", D + "/./clang", T + "/decoy-link/:" + R, "", R + "/clang"},
      // A bare name gives the empty path as the own directory: then the
      // empty entry, and only it, is passed over.
      {"bare argv[0], empty entry", "clang", ":" + R, D, R + "/clang"},
      {"bare argv[0], dot entry", "clang", ".:" + R, D, "./clang"},
  };
  for (const Case& c : cases) {
    unlink(record.c_str());
    Launch l = shim_launch(c.argv0, {"-c", "a.c"}, c.path);
    l.file = shim_file;
    l.cwd = c.cwd;
    l.timeout_seconds = 5;
    l.in_child = hide_proc_in_child;
    const Outcome o = run(l);
    if (o.exited_with(kNoNamespace)) GTEST_SKIP() << kNoNamespaceReason;
    EXPECT_TRUE(o.exited_with(0)) << c.name << ": " << o.describe();
    const std::vector<FakeRecord> r = records();
    EXPECT_EQ(r.size() == 1 ? r[0].argv[0] : "", c.expect) << c.name;
  }
}

// "usr/bin" and "/usr/bin" are different paths. It shows only where
// realpath fails on an entry that exists: a relative entry under a working
// directory whose absolute name is longer than PATH_MAX. The entry then
// spells the own directory's text without its leading slash; it is a
// different directory, and its compiler is the one to run.
TEST_F(OwnDirectoryTest, RelativeEntryIsNotTheAbsoluteOwnDirectory) {
  const std::string T = scratch.path();
  const std::string D = T + "/decoy";
  const std::string shim_file = install_shim_with_decoys(D);
  char* canonical = realpath(D.c_str(), nullptr);
  ASSERT_NE(canonical, nullptr);
  const std::string own(canonical);
  free(canonical);

  // deep/ddd.../ddd... with an absolute name over PATH_MAX, made and
  // entered one component at a time: the whole name is too long for chdir.
  std::string deep_rest = "deep";
  while (T.size() + deep_rest.size() <= PATH_MAX + 100) {
    deep_rest += '/';
    deep_rest.append(200, 'd');
  }
  const std::string relative_own = own.substr(1);
  const int back = open(".", O_RDONLY | O_DIRECTORY);
  ASSERT_GE(back, 0);
  ASSERT_TRUE(enter_stepwise(T, deep_rest, true));
  make_dirs(relative_own);
  install_fake(relative_own, "clang");
  char* resolved = realpath(relative_own.c_str(), nullptr);
  const bool realpath_failed = resolved == nullptr;
  free(resolved);
  ASSERT_EQ(fchdir(back), 0);
  close(back);
  ASSERT_TRUE(realpath_failed) << "the case needs realpath to fail on the entry";

  unlink(record.c_str());
  Launch l = shim_launch("clang", {"-c", "a.c"}, relative_own + ":" + real_dir);
  l.file = shim_file;
  l.timeout_seconds = 5;
  l.in_child = [&] {
    if (!enter_stepwise(T, deep_rest, false)) _exit(240);
  };
  const Outcome o = run(l);
  ASSERT_TRUE(o.exited_with(0)) << o.describe();
  const std::optional<FakeRecord> r = only_record();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->argv[0], relative_own + "/clang");
}

// The link "/proc/self/exe" is read into a buffer that is doubled while a
// read fills it. An executable whose path fills the first buffer exactly, or
// is longer, must still give its whole directory: a cut one would not be the
// own directory, and the decoy there would be started.
TEST_F(OwnDirectoryTest, LongExecutablePathsGiveTheWholeDirectory) {
  const std::string T = scratch.path();
  char* canonical = realpath(T.c_str(), nullptr);
  ASSERT_NE(canonical, nullptr);
  const std::string base = std::string(canonical) + "/long";
  free(canonical);
  const std::string file_name = "/tavik-clang-shim";

  for (const size_t total : {255u, 256u, 257u, 300u, 511u, 512u, 513u, 1100u}) {
    const std::string dir = padded_dir(base + "-" + std::to_string(total), total - file_name.size());
    ASSERT_EQ(dir.size() + file_name.size(), total);
    const std::string shim_file = install_shim_with_decoys(dir);
    const std::string name = "executable path of " + std::to_string(total) + " bytes";
    EXPECT_EQ(started(shim_file, "clang", dir + ":" + real_dir, "", name), real_dir + "/clang") << name;
  }
}

}  // namespace
}  // namespace tavik
