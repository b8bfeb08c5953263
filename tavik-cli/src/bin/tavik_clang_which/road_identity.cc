#include "road_identity.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include "util/debug_quote.h"
#include "util/decimal.h"
#include "util/path_buffer.h"

namespace tavik {

void append_missing(std::string_view label, ByteSink& out) {
  out.append(label);
  out.append(": missing\n");
}

void append_file_identity(std::string_view label, std::string_view path, ByteSink& out) {
  const PathBuffer c_path(path);
  struct stat st;
  if (c_path.c_str() == nullptr || stat(c_path.c_str(), &st) != 0) {
    append_missing(label, out);
    return;
  }
  out.append(label);
  out.append(": ");
  debug_quote(path, QuoteForm::kBytes, out);
  // Where the links lead: an alternatives switch (clang -> clang-15) shows
  // here, and in the device and inode below.
  if (char* resolved = realpath(c_path.c_str(), nullptr); resolved != nullptr) {
    out.append(" -> ");
    debug_quote(resolved, QuoteForm::kBytes, out);
    free(resolved);
  }
  out.append(" size ");
  append_decimal(st.st_size, out);
  out.append(" mtime ");
  append_decimal(st.st_mtim.tv_sec, out);
  out.append(".");
  // Nine digits, so that the text orders and compares like the time.
  char nanos[9];
  long n = st.st_mtim.tv_nsec;
  for (int i = 8; i >= 0; --i, n /= 10) nanos[i] = static_cast<char>('0' + n % 10);
  out.append(std::string_view(nanos, sizeof nanos));
  out.append(" device ");
  append_decimal(major(st.st_dev), out);
  out.append(":");
  append_decimal(minor(st.st_dev), out);
  out.append(" inode ");
  append_decimal(static_cast<int64_t>(st.st_ino), out);
  out.append("\n");
}

}  // namespace tavik
