#include "util/stderr_line.h"

#include <errno.h>
#include <string.h>
#include <unistd.h>

namespace tavik {

WriteOutcome write_stderr(std::string_view bytes, int* error) {
  while (!bytes.empty()) {
    const ssize_t n = write(STDERR_FILENO, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EBADF) return WriteOutcome::kDropped;
    // A write that accepts nothing would otherwise spin for ever.
    *error = n < 0 ? errno : 0;
    return WriteOutcome::kFailed;
  }
  return WriteOutcome::kWritten;
}

void StderrLine::append(std::string_view bytes) {
  while (!bytes.empty()) {
    if (used_ == sizeof buffer_) flush();
    const size_t room = sizeof buffer_ - used_;
    const size_t take = bytes.size() < room ? bytes.size() : room;
    memcpy(buffer_ + used_, bytes.data(), take);
    used_ += take;
    bytes.remove_prefix(take);
  }
}

void StderrLine::flush() {
  // After a failure nothing more is written, but the outcome is kept for
  // finish() to report.
  if (outcome_ == WriteOutcome::kWritten && used_ > 0) {
    outcome_ = write_stderr(std::string_view(buffer_, used_), &error_);
  }
  used_ = 0;
}

WriteOutcome StderrLine::finish() {
  append("\n");
  flush();
  return outcome_;
}

}  // namespace tavik
