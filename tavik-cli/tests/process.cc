/*
 * Runs a program as a child with exactly the arguments, environment, directory and descriptors
 * asked for, and gathers what it prints. run() forks, drains two pipes until both close or the
 * deadline passes, then reaps the child; the Outcome keeps the raw wait status, which its
 * predicates decode later. The scratch directory and file helpers set up what such runs need and
 * abort on most failures rather than let a test go on with a half-made setup.
 */
#include "process.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace tavik {
namespace {

// The result borrows the strings' own storage, so v must outlive it unchanged. The closing null is
// the end mark execve needs.
std::vector<char*> c_strings(const std::vector<std::string>& v) {
  std::vector<char*> out;
  for (const std::string& s : v) out.push_back(const_cast<char*>(s.c_str()));
  out.push_back(nullptr);
  return out;
}

// The monotonic clock keeps a deadline in place when the wall clock is set.
double now_seconds() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

}  // namespace

bool Outcome::exited_with(int status) const {
  return !timed_out && WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == status;
}

// A run killed at the deadline also ends by SIGKILL, so timed_out is tested first to keep it from
// passing as a death of the program's own.
bool Outcome::killed_by(int signal) const {
  return !timed_out && WIFSIGNALED(wait_status) && WTERMSIG(wait_status) == signal;
}

std::string Outcome::describe() const {
  std::ostringstream s;
  if (timed_out) {
    s << "timed out";
  } else if (WIFEXITED(wait_status)) {
    s << "exit " << WEXITSTATUS(wait_status);
  } else if (WIFSIGNALED(wait_status)) {
    s << "signal " << WTERMSIG(wait_status);
  }
  s << "; stdout [" << out << "]; stderr [" << err << "]";
  return s.str();
}

Outcome run(const Launch& launch) {
  int out_pipe[2], err_pipe[2];
  // Close-on-exec drops the original pipe ends at the exec, while the dup2 copies on 1 and 2 stay
  // open. The program then holds no extra write end that would delay end-of-file.
  if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0) abort();
  std::vector<char*> argv = launch.argv ? c_strings(*launch.argv) : std::vector<char*>{nullptr};
  std::vector<char*> env = c_strings(launch.env);

  Outcome outcome;
  const pid_t pid = fork();
  if (pid < 0) abort();
  if (pid == 0) {
    // Status 250 means the directory change failed, 251 below that execve did.
    if (!launch.cwd.empty() && chdir(launch.cwd.c_str()) != 0) _exit(250);
    // Standard input is always the same, whatever the test runner had.
    const int null_in = open("/dev/null", O_RDONLY);
    dup2(null_in, 0);
    if (null_in > 2) close(null_in);
    dup2(out_pipe[1], 1);
    if (launch.capture_stderr) dup2(err_pipe[1], 2);
    // Closing comes after the dup2 calls, which would otherwise open these descriptors again.
    for (int fd : launch.close_fds) close(fd);
    if (launch.in_child) launch.in_child();
    execve(launch.file.c_str(), argv.data(), env.data());
    _exit(251);
  }
  outcome.pid = pid;
  // While the parent held a write end, its reads would never see end-of-file.
  close(out_pipe[1]);
  close(err_pipe[1]);

  // Read both pipes until they close or the time is up; a shim that execs
  // itself for ever keeps them open, and is killed here.
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&outcome.out, &outcome.err};
  const double deadline = now_seconds() + launch.timeout_seconds;
  int open_pipes = 2;
  while (open_pipes > 0) {
    const double left = deadline - now_seconds();
    if (left <= 0) {
      outcome.timed_out = true;
      kill(pid, SIGKILL);
      break;
    }
    // The cast cuts off fractions, so 0.4 ms left would become a timeout of 0 and spin; adding 1
    // makes it 1 ms.
    if (poll(fds, 2, static_cast<int>(left * 1000) + 1) < 0 && errno != EINTR) abort();
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buf[65536];
      const ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        sinks[i]->append(buf, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        close(fds[i].fd);
        // poll ignores a negative descriptor, so the other pipe can go on alone.
        fds[i].fd = -1;
        --open_pipes;
      }
    }
  }
  for (pollfd& p : fds) {
    if (p.fd >= 0) close(p.fd);
  }
  // The pipes closing does not mean the process ended (it may have closed
  // them itself), so the deadline applies to the wait too.
  for (;;) {
    const pid_t r = waitpid(pid, &outcome.wait_status, WNOHANG);
    if (r == pid) break;
    // The kill is sent once, and the loop goes on until waitpid has reaped the child, so none is
    // left as a zombie.
    if (now_seconds() > deadline && !outcome.timed_out) {
      outcome.timed_out = true;
      kill(pid, SIGKILL);
    }
    usleep(1000);
  }
  return outcome;
}

ScratchDir::ScratchDir() {
  std::string templ = (std::filesystem::temp_directory_path() / "tavik-test-XXXXXX").string();
  // mkdtemp replaces the X's in templ itself, which then holds the real path.
  if (mkdtemp(templ.data()) == nullptr) abort();
  path_ = templ;
}

ScratchDir::~ScratchDir() {
  std::error_code ec;
  // Directories the tests made unreadable would stop the removal.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // The iterator enters a directory only on the next increment, so the mode is mended in time.
    // Links are left out because chmod would follow them out of the scratch tree.
    if (it->is_directory(ec) && !it->is_symlink(ec)) chmod(it->path().c_str(), 0755);
  }
  std::filesystem::remove_all(path_, ec);
}

void make_dirs(const std::string& path) { std::filesystem::create_directories(path); }

void copy_file(const std::string& from, const std::string& to, mode_t mode) {
  write_file(to, read_file(from), mode);
}

void write_file(const std::string& path, const std::string& content, mode_t mode) {
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out) abort();
  }
  // Set explicitly, so the umask does not narrow the mode and an existing file gets it too.
  chmod(path.c_str(), mode);
}

// A file that cannot be opened reads as an empty string.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void make_symlink(const std::string& target, const std::string& link) {
  if (symlink(target.c_str(), link.c_str()) != 0) abort();
}

}  // namespace tavik
