/*
 * Builds the scratch layout the end-to-end tests run in, prepares launches of the copied shim, and
 * reads back what the fake compilers recorded. The record path set in SetUp goes into each
 * environment built here, which is how a fake compiler's output reaches records(). The functions
 * at the end spell out the shim's expected messages in full, so a change of wording there must be
 * made here too.
 */
#include "e2e_fixture.h"

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace tavik {

void ShimTest::SetUp() {
  shim_dir = scratch / "shim";
  shim = shim_dir + "/clang";
  real_dir = scratch / "real";
  record = scratch / "record";
  make_dirs(shim_dir);
  copy_file(TAVIK_SHIM_PATH, shim, 0755);
  // The target is relative, so it resolves to the copy beside the link.
  make_symlink("clang", shim_dir + "/clang++");
  make_symlink("clang", shim_dir + "/tavik-clang-shim");
  install_fake(real_dir, "clang");
  install_fake(real_dir, "clang++");
}

std::string ShimTest::install_fake(const std::string& dir, const std::string& name) {
  make_dirs(dir);
  const std::string path = dir + "/" + name;
  copy_file(TAVIK_FAKE_COMPILER_PATH, path, 0755);
  return path;
}

std::vector<std::string> ShimTest::env_with_path(const std::optional<std::string>& path) const {
  std::vector<std::string> env;
  if (path) env.push_back("PATH=" + *path);
  env.push_back("TAVIK_FAKE_RECORD=" + record);
  env.push_back("HOME=/nonexistent");
  env.push_back("LC_ALL=C");
  // A newline and a byte that is not valid UTF-8 show whether the environment is passed on byte
  // for byte.
  env.push_back(std::string("ODD=with\nnewline and \xFF byte"));
  return env;
}

Launch ShimTest::shim_launch(const std::string& argv0, std::vector<std::string> args,
                             const std::optional<std::string>& path) const {
  Launch l;
  l.file = shim;
  args.insert(args.begin(), argv0);
  l.argv = std::move(args);
  l.env = env_with_path(path);
  return l;
}

std::vector<FakeRecord> ShimTest::records() const {
  // A missing or unparsable record file counts as no runs.
  std::optional<std::vector<FakeRecord>> r = read_fake_records(record);
  return r ? *r : std::vector<FakeRecord>{};
}

std::optional<FakeRecord> ShimTest::only_record() const {
  std::vector<FakeRecord> r = records();
  EXPECT_EQ(r.size(), 1u) << "fake compiler runs";
  // EXPECT_EQ does not stop the test, so r[0] needs its own guard.
  if (r.size() != 1) return std::nullopt;
  return r[0];
}

void hide_proc_in_child() {
  // Making the mounts private must come before the tmpfs; with shared propagation, the new /proc
  // would also appear in the parent's namespace.
  const bool ok = unshare(CLONE_NEWNS) == 0 && mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                  mount("tmpfs", "/proc", "tmpfs", 0, nullptr) == 0;
  if (!ok) _exit(kNoNamespace);
}

std::string unrecognized_line(const std::string& quoted) {
  return "tavik-clang-shim: unrecognized argv[0] basename " + quoted +
         "; expected one of: clang, clang++, tavik-clang-shim\n";
}

std::string not_found_line(const std::string& tool) {
  return "tavik-clang-shim: passthrough mode but `" + tool +
         "` is not on PATH after stripping the shim's own directory\n";
}

std::string exec_failed_line(const std::string& quoted_path, const std::string& error) {
  return "tavik-clang-shim: exec(" + quoted_path + ") failed: " + error + "\n";
}

}  // namespace tavik
