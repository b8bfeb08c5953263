#ifndef TAVIK_UTIL_DIAGNOSTIC_H_
#define TAVIK_UTIL_DIAGNOSTIC_H_

#include <string_view>

#include "util/stderr_line.h"

namespace tavik {

constexpr std::string_view kDiagnosticPrefix = "tavik-clang-shim: ";

// The one line a failed run writes. Build it with append() and the
// formatting helpers, then call emit().
class Diagnostic {
 public:
  Diagnostic() { line_.append(kDiagnosticPrefix); }
  Diagnostic(const Diagnostic&) = delete;
  Diagnostic& operator=(const Diagnostic&) = delete;

  ByteSink& sink() { return line_; }
  Diagnostic& append(std::string_view text) {
    line_.append(text);
    return *this;
  }

  // Writes the line. A closed or read-only standard error loses it quietly;
  // any other failure means the caller's build would lose the reason for a
  // failure without notice, so the process reports an internal fault and
  // exits with status 101.
  void emit();

 private:
  StderrLine line_;
};

inline constexpr int kExitWriteFault = 101;

}  // namespace tavik

#endif  // TAVIK_UTIL_DIAGNOSTIC_H_
