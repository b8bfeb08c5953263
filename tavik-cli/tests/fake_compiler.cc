// A stand-in for a compiler driver. It records what it received, so that the
// end-to-end tests can check the shim handed everything over unchanged, then
// prints a line and exits with the status the test asked for.
//
// Environment: TAVIK_FAKE_RECORD names the record file (appended to);
// TAVIK_FAKE_EXIT is the exit status (default 0).
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

extern char** environ;

namespace {

void field(std::string& out, const char* name, const std::string& value) {
  out += name;
  out += ' ';
  out += std::to_string(value.size());
  out += '\n';
  out += value;
  out += '\n';
}

std::string descriptor(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0) return "closed";
  const int mode = flags & O_ACCMODE;
  std::string text = mode == O_RDONLY ? "r" : mode == O_WRONLY ? "w" : "rw";
  char link[64];
  char target[4096];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = readlink(link, target, sizeof target);
  text += ':';
  if (n > 0) text.append(target, static_cast<size_t>(n));
  return text;
}

std::string signal_list(bool (*pred)(int)) {
  std::string out;
  for (int sig = 1; sig < NSIG; ++sig) {
    if (!pred(sig)) continue;
    if (!out.empty()) out += ',';
    out += std::to_string(sig);
  }
  return out;
}

bool is_ignored(int sig) {
  struct sigaction sa;
  return sigaction(sig, nullptr, &sa) == 0 && sa.sa_handler == SIG_IGN;
}

bool is_blocked(int sig) {
  sigset_t set;
  sigprocmask(SIG_SETMASK, nullptr, &set);
  return sigismember(&set, sig) == 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::string record;
  for (int i = 0; i < argc; ++i) field(record, "argv", argv[i]);
  field(record, "pid", std::to_string(getpid()));
  char cwd[4096];
  field(record, "cwd", getcwd(cwd, sizeof cwd) != nullptr ? cwd : "?");
  for (char** e = environ; *e != nullptr; ++e) field(record, "env", *e);
  for (int fd = 0; fd <= 3; ++fd) field(record, ("fd" + std::to_string(fd)).c_str(), descriptor(fd));
  struct sigaction pipe_action;
  sigaction(SIGPIPE, nullptr, &pipe_action);
  field(record, "sigpipe", pipe_action.sa_handler == SIG_DFL ? "default"
                           : pipe_action.sa_handler == SIG_IGN ? "ignore" : "handler");
  field(record, "ignored", signal_list(is_ignored));
  field(record, "blocked", signal_list(is_blocked));

  if (const char* path = getenv("TAVIK_FAKE_RECORD")) {
    const int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd >= 0) {
      if (write(fd, record.data(), record.size()) != static_cast<ssize_t>(record.size())) return 99;
      close(fd);
    }
  }
  static const char kOutput[] = "fake compiler output\n";
  if (write(1, kOutput, sizeof kOutput - 1) < 0) {
    // Standard output may be /dev/null or closed on purpose; nothing to do.
  }
  const char* status = getenv("TAVIK_FAKE_EXIT");
  return status != nullptr ? atoi(status) : 0;
}
