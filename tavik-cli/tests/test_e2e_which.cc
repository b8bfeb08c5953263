// The companion, tavik-clang-which, installed beside the shim: what it tells
// people (the driver, and each PATH entry's fate) and caches (one identity
// line per road), by the shim's own lookup. That it names the file the shim
// starts is checked on random trees in test_e2e_lookup_model.cc.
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
  EXPECT_EQ(o.out, "the search for `clang` that \"" + std::string(shim_real) + "\" would make, PATH \"" + path +
                       "\":\n"
                       "  \"" + shim_dir + "\": the shim's own directory, passed over\n"
                       "  \"" + T + "/nope/clang\": no such file\n"
                       "  \"" + T + "/dirs/clang\": not a regular file\n"
                       "  \"" + T + "/links/clang\": the shim itself, passed over\n"
                       "  \"" + T + "/copies/clang\": another build of the shim, passed over\n"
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
      {"an empty entry is the working directory", {"clang"}, ":/nonexistent", 0, "clang\n"},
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

// One line per road, the same on every call while nothing changes; a missing
// road is a line saying so and the call still succeeds.
TEST_F(WhichTest, IdentityOfEachRoad) {
  const std::string path = shim_dir + ":" + real_dir;
  const Outcome o = which({"--identity"}, path);
  EXPECT_TRUE(o.exited_with(0)) << o.describe();
  struct stat st;
  ASSERT_EQ(stat((real_dir + "/clang").c_str(), &st), 0);
  const std::string clang_line_start = "clang: \"" + real_dir + "/clang\" -> \"" + real_dir + "/clang\" size " +
                                       std::to_string(st.st_size) + " mtime " + std::to_string(st.st_mtim.tv_sec) +
                                       ".";
  EXPECT_EQ(o.out.rfind(clang_line_start, 0), 0u) << o.out;
  EXPECT_NE(o.out.find(" inode " + std::to_string(st.st_ino) + "\nclang++: \"" + real_dir + "/clang++\""),
            std::string::npos)
      << o.out;
  EXPECT_EQ(o.out.substr(o.out.size() - 19), "\nclang-cl: missing\n") << o.out;
  EXPECT_EQ(which({"--identity"}, path).out, o.out) << "the identity is stable";

  // ccache's %compiler%: a shim gives its driver's road and clang-cl's;
  // another compiler gives its own file.
  const Outcome cxx = which({"--identity", shim_dir + "/clang++"}, path);
  EXPECT_TRUE(cxx.exited_with(0)) << cxx.describe();
  EXPECT_EQ(cxx.out.rfind("clang++: \"" + real_dir + "/clang++\"", 0), 0u) << cxx.out;
  EXPECT_EQ(cxx.out.find("\nclang:"), std::string::npos) << cxx.out;
  EXPECT_EQ(cxx.out.substr(cxx.out.size() - 19), "\nclang-cl: missing\n") << cxx.out;
  const Outcome other = which({"--identity", real_dir + "/clang"}, path);
  EXPECT_TRUE(other.exited_with(0)) << other.describe();
  EXPECT_EQ(other.out.rfind("compiler: \"" + real_dir + "/clang\"", 0), 0u) << other.out;

  // A replacement of the driver, even with the same size, changes it.
  const std::string before = o.out;
  copy_file(TAVIK_FAKE_COMPILER_PATH, real_dir + "/clang.new", 0755);
  ASSERT_EQ(rename((real_dir + "/clang.new").c_str(), (real_dir + "/clang").c_str()), 0);
  EXPECT_NE(which({"--identity"}, path).out, before);
}

}  // namespace
}  // namespace tavik
