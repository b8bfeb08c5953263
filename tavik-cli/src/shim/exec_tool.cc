#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "shim/shim.h"
#include "util/debug_quote.h"
#include "util/diagnostic.h"
#include "util/os_error.h"

namespace tavik {
namespace {

constexpr char kShell[] = "/bin/sh";

// A file the kernel cannot run (a script without "#!") is run by the shell,
// as POSIX asks of execvp. glibc's execvp does that itself; musl's does not,
// so it is done here when execvp reports ENOEXEC. The shell gets the file as
// its script and the compiler's arguments as its own.
int run_with_shell(const char* file, char** argv) {
  size_t count = 0;
  while (argv[count] != nullptr) ++count;
  char** shell_argv = new char*[count + 2];
  shell_argv[0] = const_cast<char*>(kShell);
  shell_argv[1] = const_cast<char*>(file);
  for (size_t i = 1; i <= count; ++i) shell_argv[i + 1] = argv[i];  // argv[count] is the null entry
  execv(kShell, shell_argv);
  const int error = errno;
  delete[] shell_argv;
  return error;
}

// Out of line, so that the 4 KiB line buffer is not in the frame of every
// successful hand-over (its stack pages would be faulted in for nothing).
[[gnu::noinline, gnu::cold]] void report_exec_failure(const PathBuffer& path, int error) {
  Diagnostic d;
  d.append("exec(");
  debug_quote(path.view(), QuoteForm::kBytes, d.sink());
  d.append(") failed: ");
  append_os_error_text(error, d.sink());
  d.emit();
}

}  // namespace

void exec_tool(const PathBuffer& path, ArgumentVector& args) {
  // A bare name comes from an empty PATH entry and names a file in the
  // current directory; "./" keeps execvp from searching PATH for it.
  PathBuffer relative;
  const char* file = path.c_str();
  if (path.view().find('/') == std::string_view::npos) {
    relative.assign("./", path.view());
    file = relative.c_str();
  }

  int error = ENOENT;  // a path holding a NUL byte names no file
  if (file != nullptr) {
    char** argv = args.with_first(const_cast<char*>(path.c_str()));
    char* lone[] = {const_cast<char*>(path.c_str()), nullptr};
    // The compiler gets the signal state its caller gave the shim; only
    // SIGPIPE was changed, for the shim's own writes.
    signal(SIGPIPE, SIG_DFL);
    char** vector = argv != nullptr ? argv : lone;
    execvp(file, vector);
    error = errno;
    if (error == ENOEXEC) error = run_with_shell(file, vector);
  }

  report_exec_failure(path, error);
}

}  // namespace tavik
