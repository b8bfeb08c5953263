/*
 * Writes one line per file into the caller's sink, piece by piece: label, quoted path, resolved
 * target, size, then a digest or its fallback. A path without status takes the same short form
 * that callers can request directly.
 */
#include "road_identity.h"

#include <stdlib.h>
#include <sys/stat.h>

#include "content_digest.h"
#include "util/debug_quote.h"
#include "util/decimal.h"
#include "util/path_buffer.h"

namespace tavik {
namespace {

// Fills from the lowest hex digit backwards, so the width stays sixteen: 0x2a gives fourteen
// zeros, then "2a".
void append_hex64(uint64_t value, ByteSink& out) {
  char digits[16];
  for (int i = 15; i >= 0; --i, value >>= 4) digits[i] = "0123456789abcdef"[value & 0xf];
  out.append(std::string_view(digits, sizeof digits));
}

void append_mtime(const struct stat& st, ByteSink& out) {
  out.append(" mtime ");
  append_decimal(st.st_mtim.tv_sec, out);
  out.append(".");
  // Nine digits, so that the text orders and compares like the time.
  char nanos[9];
  long n = st.st_mtim.tv_nsec;
  // Dividing from the right keeps leading zeros: 5000000 ns becomes "005000000".
  for (int i = 8; i >= 0; --i, n /= 10) nanos[i] = static_cast<char>('0' + n % 10);
  out.append(std::string_view(nanos, sizeof nanos));
}

}  // namespace

void append_missing(std::string_view label, ByteSink& out) {
  out.append(label);
  out.append(": missing\n");
}

void append_file_identity(std::string_view label, std::string_view path, ByteSink& out) {
  const PathBuffer c_path(path);
  struct stat st;
  // Checked before anything is appended, so a missing file leaves no half-written line.
  if (c_path.c_str() == nullptr || stat(c_path.c_str(), &st) != 0) {
    append_missing(label, out);
    return;
  }
  out.append(label);
  out.append(": ");
  debug_quote(path, QuoteForm::kBytes, out);
  // Where the links lead: an alternatives switch (clang -> clang-15) shows
  // here even before the digest does.
  if (char* resolved = realpath(c_path.c_str(), nullptr); resolved != nullptr) {
    out.append(" -> ");
    debug_quote(resolved, QuoteForm::kBytes, out);
    free(resolved);
  }
  out.append(" size ");
  append_decimal(st.st_size, out);
  int error = 0;
  if (const std::optional<uint64_t> digest = digest_file(c_path, &error)) {
    out.append(" xxh64 ");
    append_hex64(*digest, out);
  } else {
    // The time appears only without a digest; otherwise touching an unchanged file would change
    // its line.
    append_mtime(st, out);
    out.append(" unreadable");
  }
  out.append("\n");
}

}  // namespace tavik
