#ifndef TAVIK_UTIL_DEBUG_QUOTE_H_
#define TAVIK_UTIL_DEBUG_QUOTE_H_

#include <string_view>

#include "util/byte_sink.h"

namespace tavik {

enum class QuoteForm {
  // The value is text: an ill-formed UTF-8 subpart is shown as the U+FFFD it
  // stands for, so quoting raw bytes as text equals quoting their lossy
  // conversion.
  kText,
  // The value is a byte string (a path): each byte outside well-formed UTF-8
  // is shown as \xNN, so the exact bytes can be read back.
  kBytes,
};

// Writes `value` between double quotes, escaped so that the line stays one
// readable line whatever the value holds.
void debug_quote(std::string_view value, QuoteForm form, ByteSink& out);

}  // namespace tavik

#endif  // TAVIK_UTIL_DEBUG_QUOTE_H_
