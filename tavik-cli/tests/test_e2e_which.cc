// The companion, tavik-clang-which, installed beside the shim: what it tells
// people (the driver, and each PATH entry's fate) and caches (one identity
// line per road), by the shim's own lookup. That it names the file the shim
// starts is checked on random trees in test_e2e_lookup_model.cc.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "e2e_fixture.h"

namespace tavik {
namespace {

class WhichTest : public ShimTest {
 protected:
  void SetUp() override {
    ShimTest::SetUp();
    which_ = shim_dir + "/tavik-clang-which";
    copy_file(TAVIK_WHICH_PATH, which_, 0755);
  }

  Outcome which(std::vector<std::string> args, const std::string& path, const std::string& cwd = "") const {
    Launch l;
    l.file = which_;
    args.insert(args.begin(), "tavik-clang-which");
    l.argv = args;
    l.env = env_with_path(path);
    l.cwd = cwd;
    return run(l);
  }

  std::string which_;
};

TEST_F(WhichTest, ExplainsEveryEntryUpToTheChosenOne) {
  const std::string T = scratch.path();
  make_dirs(T + "/dirs/clang");
  make_dirs(T + "/copies");
  copy_file(TAVIK_OTHER_VERSION_SHIM_PATH, T + "/copies/clang", 0755);
  make_dirs(T + "/links");
  make_symlink(shim_dir + "/clang", T + "/links/clang");
  install_fake(T + "/later", "clang");
  const std::string path = shim_dir + ":" + T + "/nope:" + T + "/dirs:" + T + "/links:" + T + "/copies:" + real_dir +
                           ":" + T + "/later";
  const Outcome o = which({"--explain", "clang"}, path);
  EXPECT_TRUE(o.exited_with(0)) << o.describe();
  char shim_real[PATH_MAX];
  ASSERT_NE(realpath(shim.c_str(), shim_real), nullptr);
  EXPECT_EQ(o.out, "the search for `clang` that \"" + std::string(shim_real) + "\" (version " TAVIK_PROJECT_VERSION
                   ") would make, PATH \"" + path +
                       "\":\n"
                       "  \"" + shim_dir + "\": the shim's own directory, passed over\n"
                       "  \"" + T + "/nope/clang\": no such file\n"
                       "  \"" + T + "/dirs/clang\": not a regular file\n"
                       "  \"" + T + "/links/clang\": the shim itself, passed over\n"
                       "  \"" + T + "/copies/clang\": another build of the shim, version \"99.0.0-other\", passed over\n"
                       "  \"" + real_dir + "/clang\": chosen\n");
  EXPECT_EQ(o.err, "");
}

TEST_F(WhichTest, NamesTheDriverOrSaysItIsMissing) {
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::string path;
    int status;
    std::string out;
  } cases[] = {
      {"the default driver", {}, shim_dir + ":" + real_dir, 0, real_dir + "/clang\n"},
      {"clang++", {"clang++"}, shim_dir + ":" + real_dir, 0, real_dir + "/clang++\n"},
      {"the own directory only", {"clang"}, shim_dir, 1, ""},
      {"clang-cl missing", {"clang-cl"}, shim_dir + ":" + real_dir, 1, ""},
      // What the shim executes for an empty entry: the file in the working
      // directory, never a search.
      {"an empty entry is the working directory", {"clang"}, ":/nonexistent", 0, "./clang\n"},
  };
  for (const auto& c : cases) {
    const Outcome o = which(c.args, c.path, real_dir);
    EXPECT_TRUE(o.exited_with(c.status)) << c.name << ": " << o.describe();
    EXPECT_EQ(o.out, c.out) << c.name;
  }
  for (const std::vector<std::string>& bad : std::vector<std::vector<std::string>>{
           {"gcc"}, {"--frobnicate"}, {"clang", "clang++"}, {"--explain", "clang", "x"}}) {
    const Outcome o = which(bad, shim_dir + ":" + real_dir);
    EXPECT_TRUE(o.exited_with(2)) << bad[0] << ": " << o.describe();
    EXPECT_EQ(o.out, "") << bad[0];
    EXPECT_NE(o.err.find("usage: tavik-clang-which"), std::string::npos) << bad[0];
  }
}

std::string digest_free(const std::string& identity) {
  std::string out;
  for (size_t at = 0; at < identity.size();) {
    const size_t end = identity.find('\n', at);
    const std::string line = identity.substr(at, end - at);
    out += line.substr(0, line.find(" xxh64 ")) + "\n";
    at = end + 1;
  }
  return out;
}

// One line per road, the same on every call while nothing changes; a missing
// road is a line saying so and the call still succeeds.
TEST_F(WhichTest, IdentityOfEachRoad) {
  const std::string path = shim_dir + ":" + real_dir;
  const Outcome o = which({"--identity"}, path);
  EXPECT_TRUE(o.exited_with(0)) << o.describe();
  struct stat st;
  ASSERT_EQ(stat((real_dir + "/clang").c_str(), &st), 0);
  const std::string size = " size " + std::to_string(st.st_size);
  EXPECT_EQ(digest_free(o.out), "clang: \"" + real_dir + "/clang\" -> \"" + real_dir + "/clang\"" + size + "\n" +
                                    "clang++: \"" + real_dir + "/clang++\" -> \"" + real_dir + "/clang++\"" + size +
                                    "\nclang-cl: missing\n")
      << o.out;
  EXPECT_NE(o.out.find(" xxh64 "), std::string::npos) << o.out;
  EXPECT_EQ(which({"--identity"}, path).out, o.out) << "the identity is stable";

  // ccache's %compiler%: a shim gives its driver's road and clang-cl's;
  // another compiler gives its own file; a bare name is found on PATH.
  const Outcome cxx = which({"--identity", shim_dir + "/clang++"}, path);
  EXPECT_TRUE(cxx.exited_with(0)) << cxx.describe();
  EXPECT_EQ(digest_free(cxx.out),
            "clang++: \"" + real_dir + "/clang++\" -> \"" + real_dir + "/clang++\"" + size + "\nclang-cl: missing\n");
  EXPECT_EQ(which({"--identity", "clang++"}, path).out, cxx.out) << "a bare name is the one on PATH";
  const Outcome other = which({"--identity", real_dir + "/clang"}, path);
  EXPECT_TRUE(other.exited_with(0)) << other.describe();
  EXPECT_EQ(digest_free(other.out), "compiler: \"" + real_dir + "/clang\" -> \"" + real_dir + "/clang\"" + size + "\n");
}

// The identity travels: the same content at the same path gives the same
// text whatever the file's inode, device or times (a cache restored into a
// fresh container, a colleague's machine); any change of the content gives
// another, even one that keeps the size and the times.
TEST_F(WhichTest, IdentityFollowsTheContentOnly) {
  const std::string path = shim_dir + ":" + real_dir;
  const std::string clang = real_dir + "/clang";
  const std::string before = which({"--identity"}, path).out;
  struct stat st;
  ASSERT_EQ(stat(clang.c_str(), &st), 0);

  // A copy under a new inode, with other times.
  const std::string content = read_file(clang);
  write_file(clang + ".new", content, 0755);
  ASSERT_EQ(rename((clang + ".new").c_str(), clang.c_str()), 0);
  struct stat copied;
  ASSERT_EQ(stat(clang.c_str(), &copied), 0);
  ASSERT_NE(copied.st_ino, st.st_ino);
  EXPECT_EQ(which({"--identity"}, path).out, before) << "a copy of the same bytes";

  // One byte changed, the size and the times put back.
  std::string changed = content;
  changed[changed.size() / 2] ^= 1;
  write_file(clang, changed, 0755);
  const struct timespec times[2] = {copied.st_atim, copied.st_mtim};
  ASSERT_EQ(utimensat(AT_FDCWD, clang.c_str(), times, 0), 0);
  const std::string after = which({"--identity"}, path).out;
  EXPECT_NE(after, before);
  EXPECT_EQ(digest_free(after), digest_free(before)) << "only the digest tells";
}

// A wrapper between the shim and the compiler (distcc's or icecream's
// masquerade link, a script that runs the next clang) leaves the compiler
// behind it on PATH: the identity names every file of the road's name there,
// for the shim's roads and for a compiler given as ccache's %compiler%.
TEST_F(WhichTest, IdentitySeesThroughWrappers) {
  const std::string T = scratch.path();
  make_dirs(T + "/wrap");
  write_file(T + "/wrap/clang", "#!/bin/sh\n# runs the next clang on PATH\n", 0755);
  make_dirs(T + "/copies");
  copy_file(TAVIK_OTHER_VERSION_SHIM_PATH, T + "/copies/clang", 0755);
  const std::string path = shim_dir + ":" + T + "/wrap:" + T + "/copies:" + shim_dir + ":" + real_dir;
  const Outcome o = which({"--identity", shim_dir + "/clang"}, path);
  EXPECT_TRUE(o.exited_with(0)) << o.describe();
  const std::string wrap_size = " size " + std::to_string(read_file(T + "/wrap/clang").size());
  const std::string real_size = " size " + std::to_string(read_file(real_dir + "/clang").size());
  // Other builds of the shim and its own directory are passed over behind
  // the wrapper as in front of it.
  EXPECT_EQ(digest_free(o.out), "clang: \"" + T + "/wrap/clang\" -> \"" + T + "/wrap/clang\"" + wrap_size + "\n" +
                                    "clang, next on PATH: \"" + real_dir + "/clang\" -> \"" + real_dir + "/clang\"" +
                                    real_size + "\nclang-cl: missing\n");

  // The wrapper as %compiler% (ccache finds it first when it stands before
  // the shim): its line, then the files behind it, the shim's builds left out.
  const std::string wrapper_first = T + "/wrap:" + shim_dir + ":" + real_dir;
  const Outcome w = which({"--identity", T + "/wrap/clang"}, wrapper_first);
  EXPECT_TRUE(w.exited_with(0)) << w.describe();
  EXPECT_EQ(digest_free(w.out), "compiler: \"" + T + "/wrap/clang\" -> \"" + T + "/wrap/clang\"" + wrap_size +
                                    "\ncompiler, next on PATH: \"" + real_dir + "/clang\" -> \"" + real_dir +
                                    "/clang\"" + real_size + "\n");

  // The compiler behind the wrapper replaced: both change.
  const std::string before = o.out, before_w = w.out;
  std::string changed = read_file(real_dir + "/clang");
  changed[changed.size() / 2] ^= 1;
  write_file(real_dir + "/clang", changed, 0755);
  EXPECT_NE(which({"--identity", shim_dir + "/clang"}, path).out, before);
  EXPECT_NE(which({"--identity", T + "/wrap/clang"}, wrapper_first).out, before_w);
}

// No constant answers: a compiler that is not there, or no shim to answer
// for, is an error (status 2 and a line), never a line a cache would hash
// alike for every compiler.
TEST_F(WhichTest, RefusesToAnswerForWhatIsNotThere) {
  const std::string T = scratch.path();
  const std::string alone_dir = T + "/alone";
  make_dirs(alone_dir);
  const std::string alone = alone_dir + "/tavik-clang-which";
  copy_file(TAVIK_WHICH_PATH, alone, 0755);
  const struct {
    const char* name;
    std::string program;
    std::vector<std::string> args;
    std::string path;
    std::string err;
  } cases[] = {
      {"a bare name not on PATH", which_, {"--identity", "clang-99"}, shim_dir + ":" + real_dir,
       "tavik-clang-which: no \"clang-99\" on PATH\n"},
      {"a path to nothing", which_, {"--identity", T + "/nope/clang"}, shim_dir + ":" + real_dir,
       "tavik-clang-which: \"" + T + "/nope/clang\": No such file or directory (os error 2)\n"},
      {"no shim beside it, a real clang first on PATH", alone, {}, real_dir,
       "tavik-clang-which: no build of the shim beside this program, and the first `clang` on PATH is not one: "
       "nothing to answer for\n"},
      {"no shim beside it, identity", alone, {"--identity"}, real_dir + ":" + shim_dir,
       "tavik-clang-which: no build of the shim beside this program, and the first `clang` on PATH is not one: "
       "nothing to answer for\n"},
  };
  for (const auto& c : cases) {
    Launch l;
    l.file = c.program;
    std::vector<std::string> argv = c.args;
    argv.insert(argv.begin(), "tavik-clang-which");
    l.argv = argv;
    l.env = env_with_path(c.path);
    const Outcome o = run(l);
    EXPECT_TRUE(o.exited_with(2)) << c.name << ": " << o.describe();
    EXPECT_EQ(o.out, "") << c.name;
    EXPECT_EQ(o.err, c.err) << c.name;
  }

  // Alone, it answers for the shim a user's `clang` runs: the first on PATH.
  Launch l;
  l.file = alone;
  l.argv = {"tavik-clang-which"};
  l.env = env_with_path(shim_dir + ":" + real_dir);
  const Outcome o = run(l);
  EXPECT_TRUE(o.exited_with(0)) << o.describe();
  EXPECT_EQ(o.out, real_dir + "/clang\n");
}

}  // namespace
}  // namespace tavik
