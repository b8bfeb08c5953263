#ifndef TAVIK_UTIL_UTF8_H_
#define TAVIK_UTIL_UTF8_H_

#include <cstddef>
#include <string_view>

#include "util/byte_sink.h"
#include "util/text_buffer.h"

namespace tavik {

// One step of UTF-8 decoding. For a well-formed sequence `valid` is set and
// `code_point` holds its value; otherwise `length` is the length of the
// maximal ill-formed subpart (at least 1), which the Unicode Standard's
// recommended practice replaces by exactly one U+FFFD.
struct Utf8Step {
  bool valid;
  char32_t code_point;
  size_t length;
};

// Decodes the sequence that starts at the beginning of `bytes` (not empty).
Utf8Step decode_utf8_step(std::string_view bytes);

bool is_well_formed_utf8(std::string_view bytes);

// Writes the bytes as UTF-8 text, each maximal ill-formed subpart replaced
// by U+FFFD.
void append_utf8_lossy(std::string_view bytes, ByteSink& out);

// The same conversion as one view: well-formed input is returned as it is,
// without a copy; otherwise the text is built in `storage`, which must be
// empty, and the result views it.
std::string_view utf8_lossy(std::string_view bytes, TextBuffer& storage);

}  // namespace tavik

#endif  // TAVIK_UTIL_UTF8_H_
