#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "shim/shim.h"
#include "util/debug_quote.h"
#include "util/diagnostic.h"
#include "util/os_error.h"

namespace tavik {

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
    execvp(file, argv != nullptr ? argv : lone);
    error = errno;
  }

  Diagnostic d;
  d.append("exec(");
  debug_quote(path.view(), QuoteForm::kBytes, d.sink());
  d.append(") failed: ");
  append_os_error_text(error, d.sink());
  d.emit();
}

}  // namespace tavik
