#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "msvc/gnu_style_compile.h"
#include "msvc/response_files.h"

namespace tavik {
namespace {

std::vector<char*> pointers(std::vector<std::string>& args) {
  std::vector<char*> out;
  for (std::string& a : args) out.push_back(a.data());
  return out;
}

// Who a compile for an MSVC target is written for: the rule
// the manual give, with their examples.
TEST(GnuStyleCompile, WrittenForClOrForClang) {
  const struct {
    const char* name;
    std::vector<std::string> args;
    bool for_cl;
  } cases[] = {
      {"GNU's own compile", {"--target=x86_64-pc-windows-msvc", "-c", "e.cpp", "-o", "e.obj"}, false},
      {"GNU options clang-cl does not read", {"-g", "-std=c99", "-isystem", "inc", "-MMD", "-c", "a.c"}, false},
      {"spellings both read: -MD -MP -Wall -O2 -W", {"-MD", "-MP", "-Wall", "-O2", "-Wextra", "-c", "a.c"}, false},
      {"GNU's levels clang-cl reads as letters", {"-O3", "-O1", "-Og", "-Ofast", "-Os", "-Oz", "-O"}, false},
      {"CMake's runtime flags for the GNU front end",
       {"-D_DLL", "-D_MT", "-Xclang", "--dependent-lib=msvcrtd", "-c", "a.c"}, false},
      {"a link", {"a.obj", "-Llib", "-lfoo", "-o", "prog"}, false},
      {"a response file", {"@args.rsp"}, false},
      {"an absolute source under /opt (cl's /o)", {"-c", "/opt"}, false},
      {"cl's slash form", {"/c", "a.c"}, true},
      {"cl's dash form only cl reads", {"-Zi", "-c", "a.c"}, true},
      {"a spelling cl reads further: -Fo", {"-c", "a.c", "-Foa.obj"}, true},
      {"a spelling cl reads further: -Fo", {"-c", "a.c", "-Foa.obj"}, true},
      // The cl flags a GNU-style build's probes admit leave it GNU-style.
      {"a cl warning level a probe admitted: -W4", {"-W4", "-c", "a.c"}, false},
      {"cl's warning flags a probe admitted", {"/W4", "/wd4100", "/utf-8", "/permissive-", "/Zc:__cplusplus",
                                               "/bigobj", "-c", "a.c", "-o", "a.obj"}, false},
      {"admitted flags beside cl's runtime", {"/W4", "/MD", "-c", "a.c"}, true},
      {"cl's exceptions", {"/EHsc", "-c", "a.cpp"}, true},
      {"cl's compile-only", {"/c", "a.c"}, true},
      {"a spelling cl reads further: -Ox", {"-Ox", "-c", "a.c"}, true},
      {"cl's /O2", {"/O2", "-c", "a.c"}, true},
      {"/clang: itself", {"/clang:-g", "-c", "a.c"}, true},
      {"/link", {"a.obj", "/link", "/DEBUG"}, true},
      {"mixed: GNU's -g beside cl's /Zi", {"-g", "/Zi", "-c", "a.c"}, true},
      {"a cl spelling as the value of a GNU option is a value", {"-MF", "/Zi", "-c", "a.c"}, false},
      // cl's help is a probe for clang-cl, which the GNU driver refuses.
      {"cl's help probe -?", {"--target=x86_64-pc-windows-msvc", "-?"}, false},
      {"cl's help probe /?", {"/?"}, false},
      {"cl's /help", {"/help"}, false},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.args;
    const std::vector<char*> p = pointers(args);
    EXPECT_EQ(written_for_cl(std::span<char* const>(p.data(), p.size())), c.for_cl) << c.name;
  }
}

class ResponseFiles : public testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/tavik-rsp-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
  }
  void TearDown() override { (void)!system(("rm -rf " + dir_).c_str()); }

  std::string write(const std::string& name, const std::string& text) {
    const std::string path = dir_ + "/" + name;
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    close(fd);
    return path;
  }

  std::vector<std::string> expand(std::vector<std::string> args) {
    const std::vector<char*> p = pointers(args);
    const ExpandedArguments e(std::span<char* const>(p.data(), p.size()));
    std::vector<std::string> out;
    for (char* const a : e.arguments()) out.push_back(a);
    return out;
  }

  std::string dir_;
};

// LLVM's GNU rules: spaces, tabs and line ends split, quotes group, a
// backslash escapes in quotes of either kind too, a vertical tab is no
// space, "#" no comment, a UTF-8 byte order mark is left out, a nested file
// is read in place, one that cannot be read stays as written.
TEST_F(ResponseFiles, ReadByGnuRules) {
  const std::string nested = write("nested.rsp", "\xef\xbb\xbf-MMD\t-MF 'dir/a b.d'\n");
  const std::string outer = write("outer.rsp", "-c  a\\ b.c\r\n\"-DX=\\\"1 2\\\"\" '-DY=\\n' @" + nested +
                                                   " @" + dir_ + "/missing.rsp\n-DV\v-DW # x\n");
  EXPECT_EQ(expand({"-g", "@" + outer, "-O2"}),
            (std::vector<std::string>{"-g", "-c", "a b.c", "-DX=\"1 2\"", "-DY=n", "-MMD", "-MF", "dir/a b.d",
                                      "@" + dir_ + "/missing.rsp", "-DV\v-DW", "#", "x", "-O2"}));
  EXPECT_EQ(expand({"-c", "a.c"}), (std::vector<std::string>{"-c", "a.c"}));
  const std::string empty = write("empty.rsp", "");
  EXPECT_EQ(expand({"@" + empty, "a.c"}), (std::vector<std::string>{"a.c"}));
}

// With "--rsp-quoting=windows", LLVM's Windows rules, as clang 14 reads
// each of these: quotes group and two in quotes give one, backslashes count
// only before a quote, single quotes and "#" are characters, a NUL-free line
// end splits, an argument whose quote is never closed is dropped; the last
// "--rsp-quoting=" named decides.
TEST_F(ResponseFiles, ReadByWindowsRulesWhenAsked) {
  const std::string nested = write("nested.rsp", "\"a b.c\" -DL='x y'\n");
  const std::string file = write("win.rsp", "\xef\xbb\xbf-DA=\"x y\" -DB=a\\\"b -DC=\"p\"\"q\" -DD=c\\\\\"d e\" "
                                            "-DE=\\\\x -DM=\"a\\\\\" -DS=\"\" -DT=1 # -DV=\"a\"\"\" b\r\n@" +
                                                nested + " -DF=\"unterminated x");
  EXPECT_EQ(expand({"--rsp-quoting=windows", "@" + file}),
            (std::vector<std::string>{"--rsp-quoting=windows", "-DA=x y", "-DB=a\"b", "-DC=p\"q", "-DD=c\\d e",
                                      "-DE=\\\\x", "-DM=a\\", "-DS=", "-DT=1", "#", "-DV=a\"", "b", "a b.c", "-DL='x",
                                      "y'"}));
  EXPECT_EQ(expand({"--rsp-quoting=windows", "@" + nested, "--rsp-quoting=posix"}),
            (std::vector<std::string>{"--rsp-quoting=windows", "a b.c", "-DL=x y", "--rsp-quoting=posix"}));
}

// A file that begins with a UTF-16 byte order mark, in either order, is
// read as UTF-8 (a pair of surrogates as one character, a byte order mark
// after the first kept); one that is no UTF-16 (an odd byte, a lone
// surrogate) stays unread, as clang 14 leaves each of these.
TEST_F(ResponseFiles, Utf16IsReadAsUtf8) {
  const std::string le = write("le.rsp", std::string("\xff\xfe-\0D\0A\0=\0\xe9\0 \0=\0\x3d\xd8\x00\xde", 20));
  const std::string be = write("be.rsp", std::string("\xfe\xff\0-\0D\0B\0 \xfe\xff\0-\0D", 16));
  const std::string odd = write("odd.rsp", std::string("\xff\xfe-\0D\0x", 7));
  const std::string lone = write("lone.rsp", std::string("\xff\xfe-\0\x00\xdc", 6));
  EXPECT_EQ(expand({"@" + le, "@" + be, "@" + odd, "@" + lone}),
            (std::vector<std::string>{"-DA=\xc3\xa9", "=\xf0\x9f\x98\x80", "-DB", "\xef\xbb\xbf-D", "@" + odd,
                                      "@" + lone}));
}

// A file that names itself ends after a bounded depth, not in a loop; one
// that never ends is left unread, not read until the memory runs out.
TEST_F(ResponseFiles, WhatWouldNeverEndIsBounded) {
  const std::string self = dir_ + "/self.rsp";
  write("self.rsp", "-x @" + self + "\n");
  const std::vector<std::string> out = expand({"@" + self});
  EXPECT_EQ(out.size(), 21u);
  EXPECT_EQ(out.back(), "@" + self);
  EXPECT_EQ(expand({"@/dev/zero", "a.c"}), (std::vector<std::string>{"@/dev/zero", "a.c"}));
}

}  // namespace
}  // namespace tavik
