// An MSVC target sends the compile to clang-cl, whatever driver argv[0] named.
#include <unistd.h>

#include <gtest/gtest.h>

#include "e2e_fixture.h"
#include "real_tools.h"

namespace tavik {
namespace {

const std::string kClangClMissing =
    "tavik-clang-shim: detected --target=*-pc-windows-msvc in argv but `clang-cl` is not on PATH\n";

TEST_F(ShimTest, MsvcTargetGoesToClangCl) {
  install_fake(real_dir, "clang-cl");
  // A clang-cl link to the shim in its own directory is passed over too.
  make_symlink("clang", shim_dir + "/clang-cl");
  const std::vector<std::string> argv0s = {"clang", "clang++", "tavik-clang-shim", "/x/clang.exe", shim_dir + "/clang"};
  const std::vector<std::vector<std::string>> arg_lists = {
      {"--target=x86_64-pc-windows-msvc", "-c", "a.c", "-o", "a.obj"},
      {"-c", "a b.c", "--target", "aarch64-pc-windows-msvc", "\xFF"},
  };
  for (const std::string& argv0 : argv0s) {
    for (const std::vector<std::string>& args : arg_lists) {
      unlink(record.c_str());
      const Outcome o = run(shim_launch(argv0, args, shim_dir + ":" + real_dir));
      EXPECT_TRUE(o.exited_with(0)) << argv0 << ": " << o.describe();
      const std::optional<FakeRecord> r = only_record();
      if (!r) {
        ADD_FAILURE() << argv0;
        continue;
      }
      std::vector<std::string> expected = args;
      expected.insert(expected.begin(), real_dir + "/clang-cl");
      EXPECT_EQ(r->argv, expected) << argv0;
    }
  }
}

TEST_F(ShimTest, MsvcTargetFailures) {
  const struct {
    const char* name;
    std::string argv0;
    int status;
    std::string err;
  } cases[] = {
      // clang and clang++ are on PATH, but compiling for Linux instead would be wrong.
      {"clang-cl missing", "clang", 127, kClangClMissing},
      {"clang-cl missing for clang++", "clang++", 127, kClangClMissing},
      {"unrecognized name comes first", "gcc", 2, unrecognized_line("\"gcc\"")},
  };
  for (const auto& c : cases) {
    const Outcome o = run(shim_launch(c.argv0, {"--target=x86_64-pc-windows-msvc", "-c", "a.c"}, shim_dir + ":" + real_dir));
    EXPECT_TRUE(o.exited_with(c.status)) << c.name << ": " << o.describe();
    EXPECT_EQ(o.err, c.err) << c.name;
  }
  EXPECT_TRUE(records().empty());
}

// A real clang-cl in the shim's own directory is passed over like everything
// there, so the shim reports it missing although `command -v` finds it.
TEST_F(ShimTest, ClangClInTheShimsOwnDirectoryIsNotFound) {
  install_fake(shim_dir, "clang-cl");
  const Outcome o = run(shim_launch("clang", {"--target=x86_64-pc-windows-msvc", "-c", "a.c"}, shim_dir + ":" + real_dir));
  EXPECT_TRUE(o.exited_with(127)) << o.describe();
  EXPECT_EQ(o.err, kClangClMissing);
  EXPECT_TRUE(records().empty());
}

constexpr unsigned kCoffAmd64 = 0x8664;

// With the machine's real clang-cl, a compile for Windows through the shim
// yields an AMD64 COFF object.
TEST_F(ShimTest, RealClangClProducesCoffObjects) {
  std::optional<std::string> cl_dir = real_tool_dir("clang-cl");
  if (!cl_dir) {
    const Outcome llvm = run(Launch{"/bin/sh", std::vector<std::string>{"sh", "-c", "llvm-config --bindir"},
                                    {"PATH=/usr/bin:/bin"}});
    const std::string bindir = llvm.out.substr(0, llvm.out.find('\n'));
    if (llvm.exited_with(0) && access((bindir + "/clang-cl").c_str(), X_OK) == 0) cl_dir = bindir;
  }
  if (!cl_dir) GTEST_SKIP() << "no clang-cl on this machine (Debian: apt-get install clang-tools)";
  const std::optional<std::string> clang_dir = real_tool_dir("clang");
  const std::string links = scratch / "cl";
  make_dirs(links);
  make_symlink(*cl_dir + "/clang-cl", links + "/clang-cl");
  const std::string work = scratch / "work";
  make_dirs(work);
  write_file(work + "/a.c", "int add(int a, int b) { return a + b; }\n", 0644);

  const std::vector<std::vector<std::string>> arg_lists = {
      {"--target=x86_64-pc-windows-msvc", "-c", "a.c", "-o", "joined.obj"},
      {"--target", "x86_64-pc-windows-msvc", "-c", "a.c", "-o", "separate.obj"},
  };
  for (const std::vector<std::string>& args : arg_lists) {
    Launch l = shim_launch("clang", args, shim_dir + ":" + links + ":" + clang_dir.value_or("/usr/bin"));
    l.cwd = work;
    const Outcome o = run(l);
    ASSERT_TRUE(o.exited_with(0)) << args[0] << ": " << o.describe();
    const std::optional<ObjectKind> kind = object_kind(work + "/" + args.back());
    ASSERT_TRUE(kind) << args.back();
    EXPECT_EQ(kind->format, "coff");
    EXPECT_EQ(kind->machine, kCoffAmd64);
  }
}

}  // namespace
}  // namespace tavik
