#include "util/diagnostic.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "emulator.h"
#include "util/alloc.h"

namespace tavik {
namespace {

std::string read_all(int fd) {
  std::string out;
  char buf[65536];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) != 0) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

// Runs `body` in a child whose descriptor 2 is prepared by `prepare_stderr`;
// returns the wait status.
int run_child(const std::function<void()>& prepare_stderr, const std::function<void()>& body) {
  const pid_t pid = fork();
  if (pid == 0) {
    prepare_stderr();
    body();
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

// Keeps the compiler from eliding the allocation under test.
void* volatile allocation_sink;

void emit_sample(int exit_status) {
  signal(SIGPIPE, SIG_IGN);  // as the shim runs
  Diagnostic d;
  d.append("sample failure");
  d.emit();
  _exit(exit_status);
}

TEST(Diagnostic, WriteFailuresEndInStatus101OrAreDropped) {
  // A pipe whose reader has gone: EPIPE, an internal fault.
  int broken[2];
  ASSERT_EQ(pipe(broken), 0);
  close(broken[0]);
  int status = run_child([&] { dup2(broken[1], 2); }, [] { emit_sample(2); });
  close(broken[1]);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 101);

  // Read-only and closed standard error: the line is lost, the status kept.
  status = run_child([] { dup2(open("/dev/null", O_RDONLY), 2); }, [] { emit_sample(2); });
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 2);
  status = run_child([] { close(2); }, [] { emit_sample(127); });
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 127);

  // A full disk is not a closed descriptor.
  status = run_child([] { dup2(open("/dev/full", O_WRONLY), 2); }, [] { emit_sample(2); });
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 101);
}

TEST(Diagnostic, LinesFromConcurrentWritersNeverInterleave) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  constexpr int kWriters = 24;
  // Prefix, 4060 payload bytes and the line feed: just under PIPE_BUF, far
  // more than a pipe's reader takes in one go from a slow writer.
  constexpr size_t kPayload = 4060;
  std::vector<pid_t> pids;
  for (int i = 0; i < kWriters; ++i) {
    const pid_t pid = fork();
    if (pid == 0) {
      close(fds[0]);
      dup2(fds[1], 2);
      Diagnostic d;
      const std::string payload(kPayload, static_cast<char>('A' + i));
      // Append in small pieces, as the formatting code does.
      for (size_t k = 0; k < payload.size(); k += 7) d.append(std::string_view(payload).substr(k, 7));
      d.emit();
      _exit(0);
    }
    pids.push_back(pid);
  }
  close(fds[1]);
  const std::string all = read_all(fds[0]);
  close(fds[0]);
  for (pid_t pid : pids) waitpid(pid, nullptr, 0);

  size_t lines = 0;
  size_t begin = 0;
  while (begin < all.size()) {
    const size_t end = all.find('\n', begin);
    ASSERT_NE(end, std::string::npos);
    const std::string line = all.substr(begin, end - begin);
    ASSERT_EQ(line.size(), kDiagnosticPrefix.size() + kPayload);
    ASSERT_EQ(line.substr(0, kDiagnosticPrefix.size()), kDiagnosticPrefix);
    const char letter = line[kDiagnosticPrefix.size()];
    EXPECT_EQ(line.find_first_not_of(letter, kDiagnosticPrefix.size()), std::string::npos) << "line " << lines;
    ++lines;
    begin = end + 1;
  }
  EXPECT_EQ(lines, static_cast<size_t>(kWriters));
}

TEST(Diagnostic, LongLineGoesOutWholeInPieces) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const std::string payload(10000, 'x');
  const int status = run_child([&] { close(fds[0]); dup2(fds[1], 2); },
                               [&] {
                                 Diagnostic d;
                                 d.append(payload);
                                 d.emit();
                               });
  close(fds[1]);
  EXPECT_EQ(read_all(fds[0]), std::string(kDiagnosticPrefix) + payload + "\n");
  close(fds[0]);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(AllocationFailure, WritesTheSizeAndAborts) {
  std::vector<std::function<void()>> failures = {[] { report_allocation_failure(12345); }};
#if !defined(__SANITIZE_ADDRESS__)
  // Under AddressSanitizer its own allocator reports an impossible size first.
  failures.push_back([] {
    volatile size_t huge = SIZE_MAX / 2;
    allocation_sink = new char[huge];
  });
#endif
  const std::string expected[] = {"memory allocation of 12345 bytes failed\n",
                                  "memory allocation of " + std::to_string(SIZE_MAX / 2) + " bytes failed\n"};
  for (size_t i = 0; i < failures.size(); ++i) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const int status = run_child([&] { close(fds[0]); dup2(fds[1], 2); }, failures[i]);
    close(fds[1]);
    std::string got = read_all(fds[0]);
    // qemu-user adds a notice of its own when the program dies by a signal.
    if (!emulator().empty()) got = got.substr(0, got.find("qemu: uncaught target signal"));
    EXPECT_EQ(got, expected[i]);
    close(fds[0]);
    ASSERT_TRUE(WIFSIGNALED(status)) << i;
    EXPECT_EQ(WTERMSIG(status), SIGABRT);
  }
}

}  // namespace
}  // namespace tavik
