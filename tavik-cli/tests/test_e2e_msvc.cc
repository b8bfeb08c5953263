// An MSVC target sends the compile to clang-cl, whatever driver argv[0] named.
#include <unistd.h>

#include <algorithm>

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
  // Written for cl: clang-cl gets them byte for byte.
  const std::vector<std::vector<std::string>> arg_lists = {
      {"--target=x86_64-pc-windows-msvc", "/c", "a.c", "/Foa.obj"},
      {"-c", "a b.c", "--target", "aarch64-pc-windows-msvc", "-Zi", "\xFF"},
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

// A compile written for clang (no spelling only clang-cl reads but the cl
// warning flags a probe admits) reaches clang-cl as the GNU driver: the
// driver mode of the name the shim was started under, then every argument
// as received, response files unread, each admitted cl flag given as the
// GNU options clang-cl itself reads it as (whether those are clang-cl's
// reading is what system.msvc_road.cl-flags checks). CL and _CL_, which only
// clang-cl reads, are left out of its environment. A compile that mixes
// both spellings is written for cl: its GNU spellings alone go behind
// "/clang:".
TEST_F(ShimTest, MsvcCompilesWrittenForClangGetTheGnuDriversMeaning) {
  install_fake(real_dir, "clang-cl");
  const std::string work = scratch / "work";
  make_dirs(work);
  write_file(work + "/args.rsp", "-g 'a b.c'\n-DX=\"1 2\" @nested.rsp\n", 0644);
  write_file(work + "/nested.rsp", "-isystem inc\\ dir -MMD\n", 0644);
  write_file(work + "/cl.rsp", "/W4 -c 'a b.c'\n", 0644);
  write_file(work + "/host.rsp", "-target x86_64-linux-gnu\n", 0644);
  const std::string T = "--target=x86_64-pc-windows-msvc";
  const struct Case {
    const char* name;
    std::string driver;
    std::vector<std::string> args;
    std::vector<std::string> expected;  // after argv[0]; empty: the driver mode, then `args`
  } cases[] = {
      {"C, GNU's dependency idiom", "clang", {T, "-MD", "-MP", "-Wall", "-Wno-unused", "-O2", "-c", "a.c", "-o", "a.obj"}},
      {"C++ by clang++'s mode", "clang++", {T, "-c", "e.cpp", "a.c"}},
      {"sources after --, long spellings", "clang", {T, "--compile", "--output=a.obj", "--", "a.c"}},
      {"a link", "clang", {T, "a.obj", "-Llib", "-lfoo", "-o", "prog"}},
      // distcc's "-target" of its host, which the GNU driver would build
      // for: the MSVC target named again right after it (the last one named
      // is built for), before what follows, and at the end when the option
      // came from a response file.
      {"another target by GNU's one-dash spelling (distcc's): the MSVC target again after it", "clang",
       {T, "-c", "a.c", "-target", "x86_64-linux-gnu"},
       {"--driver-mode=gcc", T, "-c", "a.c", "-target", "x86_64-linux-gnu", T}},
      {"another target, then more arguments; the MSVC triple by the separate form", "clang++",
       {"--target", "aarch64-pc-windows-msvc", "-target", "i686-linux-gnu", "-c", "e.cpp"},
       {"--driver-mode=g++", "--target", "aarch64-pc-windows-msvc", "-target", "i686-linux-gnu",
        "--target=aarch64-pc-windows-msvc", "-c", "e.cpp"}},
      {"another target from a response file", "clang", {T, "@host.rsp", "-c", "a.c"},
       {"--driver-mode=gcc", T, "@host.rsp", "-c", "a.c", T}},
      {"response files left for the driver, one that cannot be read too", "clang", {T, "-c", "@args.rsp", "@missing.rsp"}},
      // Beside cl warning flags a probe admitted: each in its place, as
      // clang-cl reads it, a number clang-cl ignores as nothing.
      {"cl warning flags a probe admitted, as clang-cl reads them", "clang++",
       {T, "/W4", "-wd4100", "/wd4127", "/utf-8", "-MD", "-Wall", "/WX-", "-O2", "-c", "e.cpp", "-o", "e.obj"},
       {"--driver-mode=g++", T, "-WCL4", "-Wno-unused-parameter", "-MD", "-Wall", "-Wno-error", "-O2", "-c", "e.cpp",
        "-o", "e.obj"}},
      {"conformance and character sets", "clang++",
       {T, "/permissive-", "/Zc:twoPhase-", "/Zc:__cplusplus", "/source-charset:utf-8", "-c", "e.cpp"},
       {"--driver-mode=g++", T, "-fno-delayed-template-parsing", "-foperator-names", "-fdelayed-template-parsing",
        "-finput-charset=utf-8", "-c", "e.cpp"}},
      {"a value of its own, separate or joined", "clang",
       {T, "/external:I", "inc", "-external:Isys", "/external:W4", "-c", "a.c"},
       {"--driver-mode=gcc", T, "-isystem", "inc", "-isystem", "sys", "-c", "a.c"}},
      {"/Zc:dllexportInlines-: the last of the pair decides", "clang++",
       {T, "/Zc:dllexportInlines-", "-c", "e.cpp", "/Zc:dllexportInlines", "/Zc:dllexportInlines-"},
       {"--driver-mode=g++", T, "-c", "e.cpp", "-Xclang", "-fno-dllexport-inlines"}},
      {"with distcc's -target too", "clang",
       {T, "/W4", "-c", "a.c", "-o", "a.obj", "-target", "x86_64-linux-gnu"},
       {"--driver-mode=gcc", T, "-WCL4", "-c", "a.c", "-o", "a.obj", "-target", "x86_64-linux-gnu", T}},
      {"a link with a cl flag", "clang", {T, "/W4", "c.obj"}, {"--driver-mode=gcc", T, "-WCL4", "c.obj"}},
      {"admitted flags on the command line, response files left for the driver", "clang",
       {T, "/W4", "-c", "@args.rsp"}, {"--driver-mode=gcc", T, "-WCL4", "-c", "@args.rsp"}},
      // The GNU driver cannot read a cl flag in a response file: the files
      // are read here, by its rules.
      {"a cl flag in a response file", "clang", {T, "@cl.rsp", "-o", "a.obj"},
       {"--driver-mode=gcc", T, "-WCL4", "-c", "a b.c", "-o", "a.obj"}},
      {"both spellings: written for cl", "clang", {T, "-g", "/Zi", "-c", "a.c"}, {T, "/clang:-g", "/Zi", "-c", "a.c"}},
  };
  for (const Case& c : cases) {
    unlink(record.c_str());
    Launch l = shim_launch(c.driver, c.args, shim_dir + ":" + real_dir);
    l.cwd = work;
    l.env.push_back("CL=/DFROM_CL");
    l.env.push_back("_CL_=/DFROM_CL_");
    const Outcome o = run(l);
    EXPECT_TRUE(o.exited_with(0)) << c.name << ": " << o.describe();
    const std::optional<FakeRecord> r = only_record();
    if (!r) {
      ADD_FAILURE() << c.name;
      continue;
    }
    std::vector<std::string> expected = c.expected;
    if (expected.empty()) {
      expected = c.args;
      expected.insert(expected.begin(), c.driver == "clang++" ? "--driver-mode=g++" : "--driver-mode=gcc");
    }
    expected.insert(expected.begin(), real_dir + "/clang-cl");
    EXPECT_EQ(r->argv, expected) << c.name;
    const bool for_cl = std::string(c.name).starts_with("both");
    const auto has = [&](const std::string& entry) {
      return std::find(r->env.begin(), r->env.end(), entry) != r->env.end();
    };
    EXPECT_EQ(has("CL=/DFROM_CL"), for_cl) << c.name;
    EXPECT_EQ(has("_CL_=/DFROM_CL_"), for_cl) << c.name;
  }
}

// A cl-style caller (CMake's MSVC flags, cl's own spellings in either form)
// sees no difference: clang-cl gets its arguments byte for byte.
TEST_F(ShimTest, ClStyleCompilesReachClangClByteForByte) {
  install_fake(real_dir, "clang-cl");
  const std::vector<std::vector<std::string>> cases = {
      {"/c", "/Zi", "/O2", "/MD", "/W4", "/EHsc", "/Foa.obj", "a.c"},
      {"-c", "-Zi", "-O2", "-MD", "-W4", "-EHsc", "-Foa.obj", "a.c"},
      {"-nologo", "-TP", "-DWIN32", "-D_WINDOWS", "-GR", "-EHsc", "-Zi", "-Ob0", "-Od", "-RTC1", "-MDd",
       "-showIncludes", "-Fodir/a.obj", "-Fddir/", "-FS", "-c", "a.cpp"},
      {"/std:c++17", "/permissive-", "/Zc:__cplusplus", "/GS-", "/guard:cf", "/MT", "/O1", "/Ox", "/Gy",
       "/utf-8", "/I", "inc", "/DX=1", "/Tc", "b.c", "/clang:-g", "a.c"},
      {"-MT", "-MP", "-O2", "-Os", "-Ox", "-Zc:inline", "-external:W0", "-bigobj", "-arch:AVX2", "-c", "a.c"},
      {"-nologo", "-fsanitize=address", "-Werror", "-Wextra", "-Wno-unused", "-Xclang", "-fno-pch-timestamp", "-I",
       "x", "-UY", "-E", "-C", "a.c", "-"},
      // cargo's `cc` for an MSVC target, sources after "--".
      {"-nologo", "-MD", "-O2", "-Brepro", "-m64", "-W4", "-Fodir/a.o", "-c", "--", "a.c"},
      // -Wall beside cl's spellings is cl's /Wall.
      {"/c", "-Wall", "a.c"},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    std::vector<std::string> argv = {"--target=x86_64-pc-windows-msvc"};
    argv.insert(argv.end(), cases[i].begin(), cases[i].end());
    const Outcome o = run(shim_launch("clang", argv, shim_dir + ":" + real_dir));
    EXPECT_TRUE(o.exited_with(0)) << o.describe();
    const std::vector<FakeRecord> r = records();
    ASSERT_EQ(r.size(), i + 1);
    argv.insert(argv.begin(), real_dir + "/clang-cl");
    EXPECT_EQ(r.back().argv, argv) << "case " << i;
  }
}

// A command line that names its driver mode says how it is to be read: it
// goes to clang as written. A clang-cl stand-in script that runs clang in
// cl's mode then compiles once, instead of being handed its compile again.
TEST_F(ShimTest, DriverModeNamedGoesToClangAsWritten) {
  install_fake(real_dir, "clang");
  const std::string stand_in = scratch.path() + "/stand-in";
  make_dirs(stand_in);
  write_file(stand_in + "/clang-cl",
             "#!/bin/sh\nexec clang --driver-mode=cl --target=x86_64-pc-windows-msvc \"$@\"\n", 0755);
  const Outcome o = run(shim_launch("clang", {"--target=x86_64-pc-windows-msvc", "/c", "a.c", "-Wall"},
                                    shim_dir + ":" + stand_in + ":" + real_dir));
  EXPECT_TRUE(o.exited_with(0)) << o.describe();
  const std::optional<FakeRecord> r = only_record();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->argv, (std::vector<std::string>{real_dir + "/clang", "--driver-mode=cl", "--target=x86_64-pc-windows-msvc",
                                               "--target=x86_64-pc-windows-msvc", "/c", "a.c", "-Wall"}));
}

// What the MSVC road hands over behind "/clang:" or in cl's spelling is the
// caller's own on the other road: `clang` gets every one byte for byte.
TEST_F(ShimTest, GnuSpellingsPassThroughByteForByte) {
  install_fake(real_dir, "clang");
  const std::vector<std::string> args = {
      "-g", "-std=c99", "-MMD", "-MP", "-MF", "a.d", "-MT", "a.o", "-o", "a.o", "-Wall", "-O3", "-O1", "-P",
      "-x", "c", "-isystem", "/usr/x", "-include", "cfg.h", "-fno-stack-protector", "-fexceptions",
      "-fno-exceptions", "/opt", "/Zi", "-E", "-dM", "-c", "a.c", "--target=x86_64-pc-windows-gnu"};
  const Outcome o = run(shim_launch("clang", args, shim_dir + ":" + real_dir));
  EXPECT_TRUE(o.exited_with(0)) << o.describe();
  const std::optional<FakeRecord> r = only_record();
  ASSERT_TRUE(r);
  std::vector<std::string> expected = args;
  expected.insert(expected.begin(), real_dir + "/clang");
  EXPECT_EQ(r->argv, expected);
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

  // Written for clang and for cl; clang-cl reads cl's separate "--target"
  // (which the GNU driver refuses) with a warning.
  const struct {
    std::vector<std::string> args;
    std::string object;
  } compiles[] = {
      {{"--target=x86_64-pc-windows-msvc", "-c", "a.c", "-o", "joined.obj"}, "joined.obj"},
      {{"--target", "x86_64-pc-windows-msvc", "/c", "a.c", "-o", "separate.obj"}, "separate.obj"},
  };
  const std::string path = shim_dir + ":" + links + ":" + clang_dir.value_or("/usr/bin");
  for (const auto& c : compiles) {
    Launch l = shim_launch("clang", c.args, path);
    l.cwd = work;
    const Outcome o = run(l);
    ASSERT_TRUE(o.exited_with(0)) << c.object << ": " << o.describe();
    const std::optional<ObjectKind> kind = object_kind(work + "/" + c.object);
    ASSERT_TRUE(kind) << c.object;
    EXPECT_EQ(kind->format, "coff");
    EXPECT_EQ(kind->machine, kCoffAmd64);
  }

  // What a GNU-style build and a cache in front of it ask: the preprocessed
  // text in the file named by -o (not on standard output), and a dependency
  // file naming the header, as make and Ninja read it.
  write_file(work + "/h.h", "#define VALUE 7\n", 0644);
  write_file(work + "/b.c", "#include \"h.h\"\nint value(void) { return VALUE; }\n", 0644);
  Launch pre = shim_launch("clang", {"--target=x86_64-pc-windows-msvc", "-E", "b.c", "-o", "b.i"}, path);
  pre.cwd = work;
  const Outcome preprocessed = run(pre);
  ASSERT_TRUE(preprocessed.exited_with(0)) << preprocessed.describe();
  EXPECT_EQ(preprocessed.out, "");
  EXPECT_NE(read_file(work + "/b.i").find("return 7;"), std::string::npos);

  Launch deps = shim_launch("clang", {"--target=x86_64-pc-windows-msvc", "-MD", "-MT", "b.obj", "-MF", "b.d",
                                      "-Wall", "-Werror", "-c", "b.c", "-o", "b.obj"}, path);
  deps.cwd = work;
  const Outcome compiled = run(deps);
  ASSERT_TRUE(compiled.exited_with(0)) << compiled.describe();
  EXPECT_EQ(compiled.err, "");  // no "unknown argument", and -Wall is not every warning
  const std::string depfile = read_file(work + "/b.d");
  EXPECT_EQ(depfile.rfind("b.obj:", 0), 0u) << depfile;
  EXPECT_NE(depfile.find("h.h"), std::string::npos) << depfile;
  const std::optional<ObjectKind> kind = object_kind(work + "/b.obj");
  ASSERT_TRUE(kind);
  EXPECT_EQ(kind->format, "coff");
}

}  // namespace
}  // namespace tavik
