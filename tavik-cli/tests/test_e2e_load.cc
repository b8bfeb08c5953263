// Under load, as in a parallel build: many shims at once on one standard
// error, and a real project compiled with make -j through the shim.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <set>

#include "e2e_fixture.h"
#include "real_tools.h"

namespace tavik {
namespace {

// Starts 200 shims that share one pipe as standard error, reads until the last writer is gone,
// then splits the bytes at newlines. Text from two shims mixed into one line would match none of
// the expected lines.
TEST_F(ShimTest, ConcurrentDiagnosticsStayWholeLines) {
  constexpr int kShims = 200;
  // Each argv[0] is long (a line of about 3,000 bytes) and different.
  std::vector<std::string> argv0s;
  std::set<std::string> expected;
  for (int i = 0; i < kShims; ++i) {
    // Length and numeric suffix both grow with i, so the names stay distinct although the fill
    // letter repeats every 26: i = 0 gives 15 + 2900 + 4 + 1 = 2920 bytes, i = 199 gives 3121.
    argv0s.push_back("/opt/cross/bin/" + std::string(2900 + i, static_cast<char>('a' + i % 26)) + "-gcc" +
                     std::to_string(i));
    expected.insert(unrecognized_line("\"" + argv0s.back() + "\""));
  }
  std::vector<std::string> env = env_with_path(shim_dir + ":" + real_dir);
  // These pointers refer into env, which must stay unmodified until the last fork. Building the
  // array here leaves the child only system calls before its exec.
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  std::vector<pid_t> pids;
  for (int i = 0; i < kShims; ++i) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      dup2(fds[1], 2);
      close(fds[0]);
      close(fds[1]);
      char* argv[] = {argv0s[i].data(), nullptr};
      execve(shim.c_str(), argv, envp.data());
      // Reached only if execve fails. The status differs from the 2 checked below, and _exit keeps
      // the child from flushing stdio buffers copied from the test process.
      _exit(251);
    }
    pids.push_back(pid);
  }
  // The parent's own write end must go, or the read loop would never see end of file.
  close(fds[1]);
  std::string all;
  char buf[65536];
  // Drain before waiting: about 600 KB arrives, far more than a pipe holds by default on Linux, so
  // shims would block in write while waitpid waited for them.
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) all.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  for (pid_t pid : pids) {
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2);
  }

  // A multiset keeps repeats, so the size check exposes a line printed twice and the set
  // comparison one that never came.
  std::multiset<std::string> seen;
  for (size_t begin = 0; begin < all.size();) {
    const size_t end = all.find('\n', begin);
    // Must stop the test here: npos + 1 wraps to 0, and the loop would start over for ever.
    ASSERT_NE(end, std::string::npos) << "unterminated last line";
    const std::string line = all.substr(begin, end + 1 - begin);
    EXPECT_EQ(expected.count(line), 1u) << "a line that is not one of the expected: " << line.substr(0, 120);
    seen.insert(line);
    begin = end + 1;
  }
  EXPECT_EQ(seen.size(), static_cast<size_t>(kShims));
  EXPECT_EQ(std::set<std::string>(seen.begin(), seen.end()), expected);
}

TEST_F(ShimTest, ParallelMakeOfARealProject) {
  const std::optional<std::string> clang_dir = real_tool_dir("clang");
  const std::optional<std::string> make_dir = real_tool_dir("make");
  if (!clang_dir || !make_dir) GTEST_SKIP() << "needs clang and make";
  constexpr int kFiles = 300;
  const std::string project = scratch / "project";
  make_dirs(project);
  std::string main_c = "#include <stdio.h>\n";
  std::string calls;
  std::string objects;
  for (int i = 0; i < kFiles; ++i) {
    const std::string name = "unit" + std::to_string(i);
    write_file(project + "/" + name + ".c", "int f" + std::to_string(i) + "(void) { return " + std::to_string(i) + "; }\n",
               0644);
    main_c += "int f" + std::to_string(i) + "(void);\n";
    calls += " + f" + std::to_string(i) + "()";
    objects += " " + name + ".o";
  }
  // The leading 0 lets every call be appended as " + fN()", giving 0 + f0() + f1() and so on.
  main_c += "int main(void) { printf(\"%d\\n\", 0" + calls + "); return 0; }\n";
  write_file(project + "/main.c", main_c, 0644);
  write_file(project + "/Makefile",
             "CC = clang\nOBJS =" + objects + " main.o\nprog: $(OBJS)\n\t$(CC) -o $@ $(OBJS)\n"
             "%.o: %.c\n\t$(CC) -O1 -c $< -o $@\n",
             0644);

  const std::string system_path = *make_dir + ":" + *clang_dir + ":/usr/bin:/bin";
  Launch make;
  make.file = *make_dir + "/make";
  make.argv = std::vector<std::string>{"make", "-j8", "-s"};
  make.cwd = project;
  make.timeout_seconds = 600;

  // Without a real clang after the shim the build fails with the shim's own
  // line: make goes through the shim.
  const std::string make_only = scratch / "make-only";
  make_dirs(make_only);
  make_symlink(*make_dir + "/make", make_only + "/make");
  make.env = env_with_path(shim_dir + ":" + make_only);
  const Outcome refused = run(make);
  EXPECT_FALSE(refused.exited_with(0));
  EXPECT_NE(refused.err.find(not_found_line("clang")), std::string::npos) << refused.describe().substr(0, 400);

  make.env = env_with_path(shim_dir + ":" + system_path);
  const Outcome built = run(make);
  ASSERT_TRUE(built.exited_with(0)) << built.describe().substr(0, 2000);
  for (int i = 0; i < kFiles; ++i) {
    const std::optional<ObjectKind> kind = object_kind(project + "/unit" + std::to_string(i) + ".o");
    ASSERT_TRUE(kind && kind->format == "elf" && kind->type == 1) << "unit" << i << ".o";
  }
  Launch prog;
  prog.file = project + "/prog";
  prog.argv = std::vector<std::string>{"prog"};
  const Outcome ran = run(prog);
  EXPECT_TRUE(ran.exited_with(0));
  // Each fN returns N, so the sum is 0 + 1 + ... + 299 = 300 * 299 / 2 = 44850.
  EXPECT_EQ(ran.out, std::to_string(kFiles * (kFiles - 1) / 2) + "\n");
}

}  // namespace
}  // namespace tavik
