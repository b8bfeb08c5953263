// The companion, tavik-clang-which, installed beside the shim: what it tells
// people (the driver, and each PATH entry's fate) and caches (one identity
// line per road), by the shim's own lookup. That it names the file the shim
// starts is checked on random trees in test_e2e_lookup_model.cc.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "e2e_fixture.h"
#include "unquote.h"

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

  // An identity without its first block, the shim's own (a line, and the
  // libraries of a dynamically linked build, a sanitized one), which every
  // identity of a shim's roads begins with.
  Outcome identity(std::vector<std::string> args, const std::string& path) const {
    Outcome o = which(std::move(args), path);
    if (o.out.rfind("shim: build-id ", 0) != 0) return o;
    size_t end = o.out.find('\n') + 1;
    while (o.out.compare(end, 2, "  ") == 0) end = o.out.find('\n', end) + 1;
    o.out.erase(0, end);
    return o;
  }

  std::string which_;
};

// The quoted argument that begins each of the account's argument lines.
std::vector<std::string> accounted_arguments(const std::string& account) {
  std::vector<std::string> out;
  size_t at = 0;
  while ((at = account.find("\n  \"", at)) != std::string::npos) {
    const size_t begin = at + 3;
    size_t end = begin + 1;
    while (end < account.size() && account[end] != '"') end += account[end] == '\\' ? 2 : 1;
    out.push_back(unquote(std::string_view(account).substr(begin, end + 1 - begin)).value_or("(bad quoting)"));
    at = end;
  }
  return out;
}

// `--arguments` shows what the shim hands over: for each command line, the
// arguments it lists are the very ones the driver received, and its first
// lines name the road and who the compile is written for.
TEST_F(WhichTest, ArgumentsAccountIsWhatTheShimHandsOver) {
  install_fake(real_dir, "clang-cl");
  const std::string work = scratch / "work";
  make_dirs(work);
  write_file(work + "/args.rsp", "-g -c 'a b.c'\n", 0644);
  write_file(work + "/cl.rsp", "/utf-8 -wd4996 -c 'a b.c'\n", 0644);
  const std::string T = "--target=x86_64-pc-windows-msvc";
  const struct {
    std::vector<std::string> args;
    std::string heading;  // the account's second line begins so
  } cases[] = {
      {{T, "-O2", "-MD", "-MP", "-c", "e.cpp", "-o", "e.obj"}, "written for clang"},
      {{T, "-fno-exceptions", "-mllvm", "-x86-asm-syntax=intel", "-S", "x/e.cc"}, "written for clang"},
      {{T, "a.obj", "-L", "lib", "-lfoo", "-o", "prog"}, "written for clang"},
      {{T, "@args.rsp", "-target", "x86_64-linux-gnu"}, "written for clang: no argument is a spelling only clang-cl reads, and a -target"},
      {{T, "/W4", "/wd4100", "-O2", "-c", "e.cpp"},
       "written for clang: no argument is a spelling only clang-cl reads, but for cl warning flags"},
      {{T, "@cl.rsp", "-target", "x86_64-linux-gnu"}, "written for clang: no argument is a spelling only clang-cl "
       "reads, but for cl warning flags of the kind a GNU-style build's probes admit, given as the GNU options "
       "clang-cl reads them as, and a -target of another environment, after which the MSVC target is named again "
       "(response files read by the GNU driver's rules, an admitted cl flag being in one)"},
      {{T, "-g", "/Zi", "-fno-stack-protector", "-c", "a.c"}, "written for cl: \"/Zi\""},
      {{"-c", "a.c", "-\xff"}, "arguments: every one as given"},
  };
  for (const auto& c : cases) {
    unlink(record.c_str());
    Launch l = shim_launch("clang", c.args, shim_dir + ":" + real_dir);
    l.cwd = work;
    const Outcome shim_run = run(l);
    ASSERT_TRUE(shim_run.exited_with(0)) << shim_run.describe();
    const std::optional<FakeRecord> r = only_record();
    ASSERT_TRUE(r);
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), "--arguments");
    const Outcome o = which(args, shim_dir + ":" + real_dir, work);
    EXPECT_TRUE(o.exited_with(0)) << o.describe();
    const std::vector<std::string> received(r->argv.begin() + 1, r->argv.end());
    EXPECT_EQ(accounted_arguments(o.out), received) << o.out;
    const size_t second = o.out.find('\n') + 1;
    EXPECT_EQ(o.out.compare(second, c.heading.size(), c.heading), 0) << o.out;
  }
}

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

// --explain says what the shim will do with each entry: passed over for
// want of a status (and why, when it is not simply missing), or chosen and
// then failing with 126 when it cannot be executed.
TEST_F(WhichTest, ExplainSaysWhatTheShimWillDo) {
  const std::string T = scratch.path();
  make_symlink("loop", T + "/loop");  // a directory that cannot be reached
  make_dirs(T + "/noexec");
  write_file(T + "/noexec/clang", "#!/bin/sh\n", 0644);
  const std::string path = T + "/loop:" + T + "/noexec:" + real_dir;
  const Outcome o = which({"--explain"}, shim_dir + ":" + path);
  EXPECT_TRUE(o.exited_with(0)) << o.describe();
  // The C library's own words for ELOOP (glibc's and musl's differ).
  const size_t loop_line = o.out.find("  \"" + T + "/loop/clang\": passed over, no status: ");
  ASSERT_NE(loop_line, std::string::npos) << o.out;
  EXPECT_EQ(o.out.substr(o.out.find('\n', loop_line) - 14, 15), " (os error 40)\n") << o.out;
  EXPECT_NE(o.out.find("  \"" + T + "/noexec/clang\": chosen, but it cannot be executed: the shim stops there with "
                       "status 126: Permission denied (os error 13)\n"),
            std::string::npos)
      << o.out;
  // And so it does.
  const Outcome shim_run = run(shim_launch("clang", {"-c", "a.c"}, shim_dir + ":" + path));
  EXPECT_TRUE(shim_run.exited_with(126)) << shim_run.describe();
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
           {"gcc"}, {"--frobnicate"}, {"clang", "clang++"}, {"--explain", "clang", "x"}, {"--identity", "--explain"},
           {"--explain", "-v"}}) {
    const Outcome o = which(bad, shim_dir + ":" + real_dir);
    EXPECT_TRUE(o.exited_with(2)) << bad[0] << ": " << o.describe();
    EXPECT_EQ(o.out, "") << bad[0];
    EXPECT_NE(o.err.find("usage: tavik-clang-which"), std::string::npos) << bad[0];
  }
}

// The first line of an identity: the road's own program.
std::string first_line(const std::string& identity) { return identity.substr(0, identity.find('\n')); }

// How many of the text's lines begin with `start`.
size_t lines_starting(const std::string& text, const std::string& start) {
  size_t n = 0;
  for (size_t at = 0; at < text.size(); at = text.find('\n', at) + 1) {
    if (text.compare(at, start.size(), start) == 0) ++n;
    if (text.find('\n', at) == std::string::npos) break;
  }
  return n;
}

// Flips one byte of the file's ELF build-id, as a relink gives it another.
void relink(const std::string& file) {
  std::string bytes = read_file(file);
  // The note: name size 4, descriptor size 20, type 3 (NT_GNU_BUILD_ID), "GNU".
  const std::string header("\x04\0\0\0\x14\0\0\0\x03\0\0\0GNU\0", 16);
  const size_t at = bytes.find(header);
  ASSERT_NE(at, std::string::npos) << file << " has no build-id";
  bytes[at + header.size()] ^= 1;
  write_file(file, bytes, 0755);
}

// One block per road, the same on every call while nothing changes: the
// driver by its build-id and size, with the libraries it loads, and no
// path. Roads that are the same files as clang's add nothing; a road that
// differs is listed.
TEST_F(WhichTest, IdentityOfEachRoad) {
  const std::string path = shim_dir + ":" + real_dir;
  const Outcome o = identity({"--identity"}, path);
  EXPECT_TRUE(o.exited_with(0)) << o.describe();
  const std::string size = " size " + std::to_string(read_file(real_dir + "/clang").size());
  EXPECT_EQ(first_line(o.out).rfind("clang: build-id ", 0), 0u) << o.out;
  EXPECT_NE(first_line(o.out).find(size), std::string::npos) << o.out;
  EXPECT_GT(lines_starting(o.out, "  needs \"libc.so.6\": build-id "), 0u) << o.out;
  EXPECT_EQ(lines_starting(o.out, "clang++"), 0u) << "the same file as clang's: " << o.out;
  EXPECT_EQ(lines_starting(o.out, "clang-cl"), 0u) << "missing: " << o.out;
  EXPECT_EQ(o.out.find(scratch.path()), std::string::npos) << "no path: " << o.out;
  EXPECT_EQ(o.out.find("mtime"), std::string::npos) << "no time: " << o.out;
  EXPECT_EQ(identity({"--identity"}, path).out, o.out) << "the identity is stable";

  // A clang-cl of its own (a script here) is listed, by its content.
  const std::string cl_dir = scratch / "cl";
  make_dirs(cl_dir);
  write_file(cl_dir + "/clang-cl", "#!/bin/sh\nexec clang --driver-mode=cl \"$@\"\n", 0755);
  const Outcome with_cl = identity({"--identity"}, path + ":" + cl_dir);
  EXPECT_EQ(with_cl.out.rfind(o.out, 0), 0u) << with_cl.out;
  EXPECT_EQ(with_cl.out.substr(o.out.size()).rfind("clang-cl: xxh3 ", 0), 0u) << with_cl.out;

  // ccache's %compiler%: a shim gives its driver's road (and clang-cl's
  // where it differs); another compiler gives its own identity with the
  // modification time ccache's own check would hash; a bare name is found
  // on PATH.
  const Outcome cxx = identity({"--identity", shim_dir + "/clang++"}, path);
  EXPECT_TRUE(cxx.exited_with(0)) << cxx.describe();
  EXPECT_EQ(cxx.out, "clang++" + o.out.substr(5));
  EXPECT_EQ(identity({"--identity", "clang++"}, path).out, cxx.out) << "a bare name is the one on PATH";
  const Outcome other = identity({"--identity", real_dir + "/clang"}, path);
  EXPECT_TRUE(other.exited_with(0)) << other.describe();
  EXPECT_EQ(first_line(other.out).rfind("compiler: build-id ", 0), 0u) << other.out;
  EXPECT_NE(first_line(other.out).find(size + " mtime "), std::string::npos) << other.out;
  // To the nanosecond, as ccache's own check: two builds within one second
  // are two compilers.
  const std::string other_compiler = real_dir + "/clang";
  std::string at[2];
  for (int i = 0; i < 2; ++i) {
    const struct timespec times[2] = {{1000000000, 1 + i}, {1000000000, 1 + i}};
    ASSERT_EQ(utimensat(AT_FDCWD, other_compiler.c_str(), times, 0), 0);
    at[i] = which({"--identity", other_compiler}, path).out;
  }
  EXPECT_NE(at[0], at[1]) << at[0];
}

// The identity travels: the same content gives the same text whatever the
// file's inode, device or times, and whatever PATH entry reached it; a
// relink of the driver gives another. A file patched in place with its
// build-id and size kept is the limit this leaves (pinned here).
TEST_F(WhichTest, IdentityFollowsBuildIdsOnly) {
  const std::string path = shim_dir + ":" + real_dir;
  const std::string clang = real_dir + "/clang";
  const std::string before = identity({"--identity"}, path).out;
  struct stat st;
  ASSERT_EQ(stat(clang.c_str(), &st), 0);

  // A copy under a new inode, with other times.
  const std::string content = read_file(clang);
  write_file(clang + ".new", content, 0755);
  ASSERT_EQ(rename((clang + ".new").c_str(), clang.c_str()), 0);
  struct stat copied;
  ASSERT_EQ(stat(clang.c_str(), &copied), 0);
  ASSERT_NE(copied.st_ino, st.st_ino);
  const struct timespec old_times[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, clang.c_str(), old_times, 0), 0);
  EXPECT_EQ(identity({"--identity"}, path).out, before) << "a copy of the same bytes";

  // A byte outside the build-id, the size kept.
  std::string patched = content;
  patched[patched.size() / 2] ^= 1;
  write_file(clang, patched, 0755);
  EXPECT_EQ(identity({"--identity"}, path).out, before) << "the build-id names the file";

  relink(clang);
  const std::string after = identity({"--identity"}, path).out;
  EXPECT_NE(first_line(after), first_line(before));
  const std::string libraries = before.substr(before.find('\n'));
  EXPECT_EQ(after.substr(after.find('\n'), libraries.size()), libraries) << "the same libraries";
  // clang++, a copy of the old file, is no longer the same as clang.
  EXPECT_EQ(after.substr(after.find('\n') + libraries.size()), "clang++: " + before.substr(7)) << after;
}

// Machines whose PATHs differ only where the same files are reached again
// get the same identity, so a shared cache serves them; a PATH that reaches
// another compiler does not.
TEST_F(WhichTest, PathsReachingTheSameFilesGiveOneIdentity) {
  const std::string T = scratch.path();
  // /usr/lib/llvm-14/bin beside /usr/bin: links to the same files.
  make_dirs(T + "/llvm/bin");
  make_symlink(real_dir + "/clang", T + "/llvm/bin/clang");
  make_symlink(real_dir + "/clang", T + "/llvm/bin/clang++");
  make_symlink(real_dir + "/clang", T + "/llvm/bin/clang-cl");
  // clang-cl linked under each user's own home, and a copy of the same bytes.
  for (const std::string home : {"/alice", "/bob"}) {
    make_dirs(T + home + "/.local/clang-cl");
    make_symlink(T + "/llvm/bin/clang-cl", T + home + "/.local/clang-cl/clang-cl");
  }
  make_dirs(T + "/copy");
  write_file(T + "/copy/clang", read_file(real_dir + "/clang"), 0755);
  const std::string base = shim_dir + ":" + real_dir;
  const std::string expected = identity({"--identity"}, base).out;
  const struct {
    const char* name;
    std::string path;
  } same[] = {
      {"the llvm directory appended", base + ":" + T + "/llvm/bin"},
      {"the llvm directory in front", shim_dir + ":" + T + "/llvm/bin:" + real_dir},
      {"one directory twice (/bin beside /usr/bin)", base + ":" + real_dir},
      {"clang-cl under alice's home", base + ":" + T + "/alice/.local/clang-cl"},
      {"clang-cl under bob's home", base + ":" + T + "/bob/.local/clang-cl"},
      {"a copy of the same bytes behind", base + ":" + T + "/copy"},
  };
  for (const auto& c : same) {
    const Outcome o = identity({"--identity"}, c.path);
    EXPECT_TRUE(o.exited_with(0)) << c.name << ": " << o.describe();
    EXPECT_EQ(o.out, expected) << c.name;
    EXPECT_EQ(identity({"--identity", shim_dir + "/clang"}, c.path).out, identity({"--identity", shim_dir + "/clang"}, base).out)
        << c.name << ", per compile";
  }
  // Another compiler behind the driver could be what a wrapper runs: it counts.
  relink(T + "/copy/clang");
  EXPECT_NE(identity({"--identity"}, base + ":" + T + "/copy").out, expected);
}

// A wrapper between the shim and the compiler (distcc's or icecream's
// masquerade link, a script that runs the next clang) leaves the compiler
// behind it on PATH: the identity names every different program of the
// road's name there, for the shim's roads and for a compiler given as
// ccache's %compiler%.
TEST_F(WhichTest, IdentitySeesThroughWrappers) {
  const std::string T = scratch.path();
  make_dirs(T + "/wrap");
  write_file(T + "/wrap/clang", "#!/bin/sh\n# runs the next clang on PATH\n", 0755);
  make_dirs(T + "/copies");
  copy_file(TAVIK_OTHER_VERSION_SHIM_PATH, T + "/copies/clang", 0755);
  const std::string path = shim_dir + ":" + T + "/wrap:" + T + "/copies:" + shim_dir + ":" + real_dir;
  const Outcome o = identity({"--identity", shim_dir + "/clang"}, path);
  EXPECT_TRUE(o.exited_with(0)) << o.describe();
  const std::string wrap_size = " size " + std::to_string(read_file(T + "/wrap/clang").size());
  const std::string real = identity({"--identity", shim_dir + "/clang"}, shim_dir + ":" + real_dir).out;
  // Other builds of the shim and its own directory are passed over behind
  // the wrapper as in front of it.
  EXPECT_EQ(first_line(o.out).rfind("clang: xxh3 ", 0), 0u) << o.out;
  EXPECT_NE(first_line(o.out).find(wrap_size), std::string::npos) << o.out;
  EXPECT_EQ(o.out.substr(o.out.find('\n') + 1), "next on PATH: " + real.substr(7)) << o.out;

  // The wrapper as %compiler% (ccache finds it first when it stands before
  // the shim): its own identity, then the programs behind it, the shim's
  // builds left out.
  const std::string wrapper_first = T + "/wrap:" + shim_dir + ":" + real_dir;
  const Outcome w = identity({"--identity", T + "/wrap/clang"}, wrapper_first);
  EXPECT_TRUE(w.exited_with(0)) << w.describe();
  EXPECT_EQ(first_line(w.out).rfind("compiler: xxh3 ", 0), 0u) << w.out;
  EXPECT_EQ(w.out.substr(w.out.find('\n') + 1), "next on PATH: " + real.substr(7)) << w.out;

  // The compiler behind the wrapper relinked: both change.
  const std::string before = o.out, before_w = w.out;
  relink(real_dir + "/clang");
  EXPECT_NE(identity({"--identity", shim_dir + "/clang"}, path).out, before);
  EXPECT_NE(identity({"--identity", T + "/wrap/clang"}, wrapper_first).out, before_w);

  // The limit: a wrapper that runs a compiler by another path or name
  // (`exec /opt/llvm/bin/clang`, `clang-15`) shows only itself, and a change
  // of that compiler goes unseen.
  make_dirs(T + "/hidden");
  copy_file(real_dir + "/clang", T + "/hidden/clang-15", 0755);
  make_dirs(T + "/by-path");
  write_file(T + "/by-path/clang", "#!/bin/sh\nexec " + T + "/hidden/clang-15 \"$@\"\n", 0755);
  const std::string by_path = shim_dir + ":" + T + "/by-path";
  const std::string hidden_before = identity({"--identity"}, by_path).out;
  relink(T + "/hidden/clang-15");
  EXPECT_EQ(identity({"--identity"}, by_path).out, hidden_before) << "documented as not seen";
}

// The shim decides part of what clang-cl receives, so its own build is
// part of the identity: a new build is a miss, the same build on another
// path is not.
TEST_F(WhichTest, IdentityNamesTheShimItself) {
  const std::string path = shim_dir + ":" + real_dir;
  const Outcome o = which({"--identity"}, path);
  EXPECT_TRUE(o.exited_with(0)) << o.describe();
  const std::string size = " size " + std::to_string(read_file(shim_dir + "/clang").size());
  EXPECT_EQ(first_line(o.out).rfind("shim: build-id ", 0), 0u) << o.out;
  EXPECT_NE(first_line(o.out).find(size), std::string::npos) << o.out;
  EXPECT_EQ(first_line(which({"--identity", shim_dir + "/clang++"}, path).out), first_line(o.out));

  const std::string T = scratch.path();
  make_dirs(T + "/elsewhere");
  copy_file(shim_dir + "/clang", T + "/elsewhere/clang", 0755);
  copy_file(which_, T + "/elsewhere/tavik-clang-which", 0755);
  Launch l;
  l.file = T + "/elsewhere/tavik-clang-which";
  l.argv = {"tavik-clang-which", "--identity"};
  l.env = env_with_path(T + "/elsewhere:" + real_dir);
  EXPECT_EQ(run(l).out, o.out) << "the same build installed elsewhere";

  relink(shim_dir + "/clang");  // an upgrade of the shim
  const std::string upgraded = which({"--identity"}, path).out;
  EXPECT_NE(first_line(upgraded), first_line(o.out));
  EXPECT_EQ(upgraded.substr(upgraded.find('\n')), o.out.substr(o.out.find('\n'))) << "the roads are the same";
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
