#include "util/diagnostic.h"

#include <unistd.h>

#include "util/os_error.h"

namespace tavik {

void Diagnostic::emit() {
  if (line_.finish() != WriteOutcome::kFailed) return;
  // Best effort: the same descriptor just failed, but a write that accepted
  // nothing or a transient error may still let this through.
  StderrLine notice;
  notice.append(kDiagnosticPrefix);
  notice.append("internal fault: writing a diagnostic to standard error failed: ");
  if (line_.error() != 0) {
    append_os_error_text(line_.error(), notice);
  } else {
    notice.append("write accepted no bytes");
  }
  notice.finish();
  _exit(kExitWriteFault);
}

}  // namespace tavik
