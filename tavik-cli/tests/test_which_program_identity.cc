// The companion's identity of a program: XXH3 digests that match xxhsum's,
// libraries found as the dynamic loader finds them, and a text that follows
// build-ids and content, never times.
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "content_digest.h"
#include "elf_file.h"
#include "emulator.h"
#include "loader_cache.h"
#include "program_identity.h"
#include "string_sink.h"

namespace tavik {
namespace {

std::string counting_bytes(size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s.push_back(static_cast<char>(i & 0xff));
  return s;
}

std::string hex(const Digest128& d) {
  StringSink sink;
  append_digest(d, sink);
  return sink.text;
}

class ScratchDir {
 public:
  ScratchDir() {
    char pattern[] = "/tmp/tavik-identity-XXXXXX";
    path_ = mkdtemp(pattern);
  }
  ~ScratchDir() { (void)!system(("rm -rf '" + path_ + "'").c_str()); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

std::string read_all(const std::string& path) {
  std::string out;
  FILE* f = fopen(path.c_str(), "rb");
  if (f == nullptr) return out;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  fclose(f);
  return out;
}

void write_all(const std::string& path, const std::string& bytes, mode_t mode = 0755) {
  FILE* f = fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  ASSERT_EQ(fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
  fclose(f);
  chmod(path.c_str(), mode);
}

std::string command_output(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

std::string read_link_target(const char* link) {
  char buf[4096];
  const ssize_t n = readlink(link, buf, sizeof buf);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

std::string identity_of(const std::string& path, ProgramTime time = ProgramTime::kLeftOut) {
  const LoaderCache cache;
  StringSink sink;
  append_program_identity(path, time, cache, sink);
  return sink.text;
}

TEST(ContentDigestTest, MatchesXxhsum) {
  const struct {
    std::string input;
    const char* digest;  // xxhsum -H2
  } cases[] = {
      {"abc", "06b05ab6733a618578af5f94892f3950"},
      {std::string(1000, '\0'), "3fb94aea6d09b97224c1ea6074dd588c"},
      {counting_bytes(300000), "3573aabde380f2185fb871e0385dabc3"},
  };
  for (const auto& c : cases) EXPECT_EQ(hex(digest_bytes(c.input)), c.digest) << c.input.size() << " bytes";
}

// A file is read to its end, in pieces: a change far past the first block
// changes the digest.
TEST(ContentDigestTest, ReadsTheWholeFile) {
  ScratchDir dir;
  const std::string file = dir.path() + "/big";
  std::string bytes = counting_bytes(300000);
  write_all(file, bytes);
  int fd = open(file.c_str(), O_RDONLY);
  int error = 0;
  const std::optional<Digest128> before = digest_open_file(fd, &error);
  close(fd);
  ASSERT_TRUE(before);
  EXPECT_EQ(hex(*before), "3573aabde380f2185fb871e0385dabc3");
  bytes[250000] ^= 1;
  write_all(file, bytes);
  fd = open(file.c_str(), O_RDONLY);
  const std::optional<Digest128> after = digest_open_file(fd, &error);
  close(fd);
  ASSERT_TRUE(after);
  EXPECT_NE(*after, *before);
  EXPECT_EQ(*after, digest_bytes(bytes));
}

// The "needs" names of an identity, in order.
std::vector<std::string> needed_names(const std::string& identity) {
  std::vector<std::string> names;
  for (size_t at = identity.find("  needs \""); at != std::string::npos; at = identity.find("  needs \"", at + 1)) {
    const size_t start = at + 9;
    names.push_back(identity.substr(start, identity.find('"', start) - start));
  }
  return names;
}

// The libraries are those the dynamic loader maps, by its own account
// (ldd), for this test program and for the machine's clang; none is left
// out and every one is named by its build-id.
TEST(ProgramIdentityTest, LibrariesAreThoseTheLoaderLoads) {
  if (!emulator().empty()) GTEST_SKIP() << "ldd runs the host's loader, not the emulated one";
  std::vector<std::string> programs = {read_link_target("/proc/self/exe")};
  const std::string clang = command_output("PATH=/usr/bin:/bin; command -v clang");
  if (!clang.empty()) programs.push_back(clang.substr(0, clang.find('\n')));
  for (const std::string& program : programs) {
    std::set<std::string> expected;
    const std::string ldd = command_output("ldd '" + program + "'");
    for (size_t at = 0; at < ldd.size();) {
      const size_t end = ldd.find('\n', at);
      const std::string line = ldd.substr(at, end - at);
      at = end == std::string::npos ? ldd.size() : end + 1;
      const size_t arrow = line.find(" => ");
      if (arrow == std::string::npos) continue;
      const size_t start = line.find_first_not_of("\t ");
      expected.insert(line.substr(start, arrow - start));
    }
    ASSERT_FALSE(expected.empty()) << program << ": " << ldd;
    const std::string identity = identity_of(program);
    const std::vector<std::string> names = needed_names(identity);
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), expected) << program << "\n" << identity;
    EXPECT_EQ(identity.find("not found"), std::string::npos) << identity;
    EXPECT_EQ(identity.find("xxh3"), std::string::npos) << "Debian's files all have build-ids\n" << identity;
    EXPECT_NE(identity.find("  interpreter \""), std::string::npos) << identity;
    EXPECT_EQ(identity.find(program), std::string::npos) << "no path in the identity\n" << identity;
  }
}

// A library found through LD_LIBRARY_PATH stands in the identity by its
// build-id: a relink (a new build-id) changes it; new times and a new
// inode do not; a file without a build-id is named by its whole content.
TEST(ProgramIdentityTest, FollowsBuildIdsAndContentNeverTimes) {
  if (!emulator().empty()) GTEST_SKIP() << "the loader's cache and directories are the host's";
  ScratchDir dir;
  const std::string program = read_link_target("/proc/self/exe");
  const std::string identity = identity_of(program);
  // libstdc++'s copy in a folder of the test's own, found first.
  const std::string original = command_output("ldd '" + program + "' | sed -n 's/.*libstdc++.so.6 => \\([^ ]*\\).*/\\1/p'");
  ASSERT_FALSE(original.empty());
  const std::string lib = dir.path() + "/libstdc++.so.6";
  std::string bytes = read_all(original.substr(0, original.find('\n')));
  write_all(lib, bytes, 0644);
  setenv("LD_LIBRARY_PATH", dir.path().c_str(), 1);
  const std::string copied = identity_of(program);
  EXPECT_EQ(copied, identity) << "the same bytes elsewhere";

  struct timespec old_times[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, lib.c_str(), old_times, 0), 0);
  EXPECT_EQ(identity_of(program), identity) << "another time";

  // A relink: the build-id's bytes change.
  ElfFile elf;
  int fd = open(lib.c_str(), O_RDONLY);
  ASSERT_TRUE(read_elf_file(fd, elf));
  close(fd);
  ASSERT_GT(elf.build_id_size, 0u);
  const size_t at = bytes.find(std::string(reinterpret_cast<const char*>(elf.build_id), elf.build_id_size));
  ASSERT_NE(at, std::string::npos);
  std::string relinked = bytes;
  relinked[at] ^= 1;
  write_all(lib, relinked, 0644);
  const std::string after_relink = identity_of(program);
  EXPECT_NE(after_relink, identity);
  EXPECT_EQ(needed_names(after_relink), needed_names(identity));

  // The program's time is left out of a road's identity, and is in that of
  // a compiler ccache would check by its time.
  EXPECT_EQ(identity_of(program).find("mtime"), std::string::npos);
  EXPECT_NE(identity_of(program, ProgramTime::kIncluded).find(" mtime "), std::string::npos);
  unsetenv("LD_LIBRARY_PATH");

  // Not ELF: the whole content, read to its end.
  const std::string script = dir.path() + "/wrapper";
  std::string text = "#!/bin/sh\n" + std::string(300000, '#') + "\n";
  write_all(script, text);
  const std::string script_identity = identity_of(script);
  EXPECT_EQ(script_identity.rfind("xxh3 ", 0), 0u) << script_identity;
  text[250000] = '!';
  write_all(script, text);
  EXPECT_NE(identity_of(script), script_identity);
}

// The build-id the identity gives the library `name` needs.
std::string needed_build_id(const std::string& identity, const std::string& name) {
  const std::string start = "  needs \"" + name + "\": build-id ";
  const size_t at = identity.find(start);
  if (at == std::string::npos) return "";
  return identity.substr(at + start.size(), identity.find(' ', at + start.size()) - at - start.size());
}

std::string build_id_of(const std::string& path) {
  ElfFile elf;
  const int fd = open(path.c_str(), O_RDONLY);
  const bool read = fd >= 0 && read_elf_file(fd, elf);
  if (fd >= 0) close(fd);
  if (!read) return "";
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < elf.build_id_size; ++i) {
    out.push_back(kDigits[elf.build_id[i] >> 4]);
    out.push_back(kDigits[elf.build_id[i] & 15]);
  }
  return out;
}

// Where the rules differ, the library is the one the loader would load:
// the program's RUNPATH ($ORIGIN/wrong-class, then $ORIGIN/private) before
// the loader's cache, and a library of the wrong ELF class passed over.
// Debian's own layout cannot tell these rules apart: every one of them
// finds the same file there.
TEST(ProgramIdentityTest, RunpathAndClassDecideBeforeTheCache) {
  if (!emulator().empty()) GTEST_SKIP() << "the loader's cache and directories are the host's";
  ScratchDir dir;
  const std::string program = dir.path() + "/probe";
  write_all(program, read_all(TAVIK_RUNPATH_PROBE_PATH));
  const std::string system_copy = command_output("ldd '" + program + "' | sed -n 's/.*libm.so.6 => \\([^ ]*\\).*/\\1/p'");
  ASSERT_FALSE(system_copy.empty());
  const std::string system_libm = system_copy.substr(0, system_copy.find('\n'));
  const std::string system_id = build_id_of(system_libm);
  ASSERT_FALSE(system_id.empty()) << system_libm;
  EXPECT_EQ(needed_build_id(identity_of(program), "libm.so.6"), system_id) << "nothing private yet";

  // Another build of libm (a new build-id) in $ORIGIN/private.
  const std::string bytes = read_all(system_libm);
  ElfFile elf;
  int fd = open(system_libm.c_str(), O_RDONLY);
  ASSERT_TRUE(read_elf_file(fd, elf));
  close(fd);
  const size_t id_at = bytes.find(std::string(reinterpret_cast<const char*>(elf.build_id), elf.build_id_size));
  ASSERT_NE(id_at, std::string::npos);
  std::string private_build = bytes;
  private_build[id_at] ^= 1;
  mkdir((dir.path() + "/private").c_str(), 0755);
  write_all(dir.path() + "/private/libm.so.6", private_build, 0644);
  const std::string private_id = build_id_of(dir.path() + "/private/libm.so.6");
  ASSERT_NE(private_id, system_id);
  EXPECT_EQ(needed_build_id(identity_of(program), "libm.so.6"), private_id) << "RUNPATH before the cache";

  // In $ORIGIN/wrong-class, first on the RUNPATH: a library the loader
  // passes over, of another machine (aarch64's libm, where Debian's arm64
  // C library is installed) or of the other ELF class for this machine (an
  // x32 library, made by binutils).
  mkdir((dir.path() + "/wrong-class").c_str(), 0755);
  const std::string wrong = dir.path() + "/wrong-class/libm.so.6";
  bool tried = false;
  if (access("/lib/aarch64-linux-gnu/libm.so.6", R_OK) == 0) {
    write_all(wrong, read_all("/lib/aarch64-linux-gnu/libm.so.6"), 0644);
    EXPECT_EQ(needed_build_id(identity_of(program), "libm.so.6"), private_id) << "another machine passed over";
    tried = true;
  }
  const std::string made = command_output("cd '" + dir.path() + "' && : >e.s && as --x32 -o e.o e.s && "
                                          "ld -m elf32_x86_64 -shared --build-id -soname libm.so.6 -o '" + wrong +
                                          "' e.o 2>&1 && echo made");
  if (made.find("made") != std::string::npos) {
    ASSERT_FALSE(build_id_of(wrong).empty());
    EXPECT_EQ(needed_build_id(identity_of(program), "libm.so.6"), private_id) << "the other class passed over";
    tried = true;
  }
  if (!tried) GTEST_SKIP() << "no library of another machine or class to put in the way";
}

#ifdef TAVIK_CACHE_PROBE_PATH
// A library in a directory only the loader's cache names (fakeroot's,
// through /etc/ld.so.conf.d) is found there.
TEST(ProgramIdentityTest, TheLoadersCacheFindsWhatNoSystemDirectoryHolds) {
  if (!emulator().empty()) GTEST_SKIP() << "the loader's cache is the host's";
  const std::string identity = identity_of(TAVIK_CACHE_PROBE_PATH);
  const std::string want = build_id_of(TAVIK_CACHE_PROBE_LIBRARY);
  ASSERT_FALSE(want.empty());
  EXPECT_EQ(needed_build_id(identity, "libfakeroot-0.so"), want) << identity;
}
#endif

TEST(ProgramIdentityTest, WhatCannotBeRead) {
  ScratchDir dir;
  const std::string hidden = dir.path() + "/hidden";
  write_all(hidden, "#!/bin/sh\n", 0711);
  EXPECT_EQ(identity_of(dir.path() + "/none"), "missing\n");
  if (geteuid() == 0) GTEST_SKIP() << "root reads a file of mode 0711";
  const std::string text = identity_of(hidden);
  EXPECT_EQ(text.rfind("unreadable size 10 mtime ", 0), 0u) << text;
}

}  // namespace
}  // namespace tavik
