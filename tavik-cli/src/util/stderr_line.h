#ifndef TAVIK_UTIL_STDERR_LINE_H_
#define TAVIK_UTIL_STDERR_LINE_H_

#include <cstddef>
#include <string_view>

#include "util/byte_sink.h"

namespace tavik {

enum class WriteOutcome {
  kWritten,
  kDropped,  // descriptor 2 is not open for writing (EBADF)
  kFailed,   // any other failure; `StderrLine::error()` tells which
};

// One line for standard error. Under make -j or Ninja many compilers share
// one pipe, so the line is collected and sent with a single write: up to
// PIPE_BUF bytes a pipe writes atomically, and lines never interleave. Only a
// line longer than that goes out in several pieces.
class StderrLine final : public ByteSink {
 public:
  static constexpr size_t kAtomicWrite = 4096;  // PIPE_BUF on Linux

  StderrLine() = default;
  StderrLine(const StderrLine&) = delete;
  StderrLine& operator=(const StderrLine&) = delete;

  void append(std::string_view bytes) override;
  // Ends the line with a line feed and writes whatever is still buffered.
  WriteOutcome finish();
  int error() const { return error_; }

 private:
  void flush();

  char buffer_[kAtomicWrite];
  size_t used_ = 0;
  WriteOutcome outcome_ = WriteOutcome::kWritten;
  int error_ = 0;
};

// Writes all of `bytes` to descriptor 2: repeats a write interrupted by a
// signal and continues a short one.
WriteOutcome write_stderr(std::string_view bytes, int* error);

}  // namespace tavik

#endif  // TAVIK_UTIL_STDERR_LINE_H_
