#include "util/os_error.h"

#include <string.h>

#include <string_view>

#include "util/decimal.h"
#include "util/utf8.h"

namespace tavik {
namespace {

constexpr size_t kMessageBuffer = 128;

// glibc with _GNU_SOURCE declares the GNU strerror_r, which may return a
// pointer to a static string instead of filling the buffer; other C
// libraries declare the XSI one. Both land here as the XSI result.
[[maybe_unused]] int xsi_result(int result, char*) { return result; }
[[maybe_unused]] int xsi_result(char* message, char* buffer) {
  if (message != buffer) {
    const size_t n = strnlen(message, kMessageBuffer - 1);
    memcpy(buffer, message, n);
    buffer[n] = '\0';
  }
  return 0;
}

}  // namespace

void append_os_error_text(int error, ByteSink& out) {
  char buffer[kMessageBuffer] = {};
  const int result = xsi_result(strerror_r(error, buffer, sizeof buffer), buffer);
  if (result >= 0) {
    append_utf8_lossy(std::string_view(buffer, strnlen(buffer, sizeof buffer)), out);
  } else {
    // Not seen from any C library we know of; say at least which error.
    out.append("unknown error");
  }
  out.append(" (os error ");
  append_decimal(error, out);
  out.append(")");
}

}  // namespace tavik
