// Lossy UTF-8 conversion and quoting for diagnostics, checked by property:
// the output is always one well-formed, fully escaped quoted string, and the
// byte-string form reads back to exactly the input.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "../string_sink.h"
#include "../unquote.h"
#include "util/debug_quote.h"
#include "util/unicode_tables.h"
#include "util/utf8.h"

namespace {

void check(bool ok) {
  if (!ok) abort();
}

std::string quote(std::string_view value, tavik::QuoteForm form) {
  tavik::StringSink sink;
  tavik::debug_quote(value, form, sink);
  return sink.text;
}

// Between the quotes: nothing the quoting rules escape appears raw, and a
// backslash or double quote only as part of an escape (unquote checks those).
void check_escaped(const std::string& quoted) {
  check(quoted.size() >= 2 && quoted.front() == '"' && quoted.back() == '"');
  check(tavik::is_well_formed_utf8(quoted));
  std::string_view inner(quoted.data() + 1, quoted.size() - 2);
  while (!inner.empty()) {
    const tavik::Utf8Step step = tavik::decode_utf8_step(inner);
    check(step.valid);
    const char32_t c = step.code_point;
    check(c != U'\0' && c != U'\t' && c != U'\r' && c != U'\n');
    check(!tavik::is_escaped_code_point(c));
    inner.remove_prefix(step.length);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);

  tavik::TextBuffer storage;
  const std::string lossy(tavik::utf8_lossy(input, storage));
  check(tavik::is_well_formed_utf8(lossy));
  check((lossy == input) == tavik::is_well_formed_utf8(input));

  const std::string as_bytes = quote(input, tavik::QuoteForm::kBytes);
  check_escaped(as_bytes);
  check(tavik::unquote(as_bytes) == input);

  const std::string as_text = quote(input, tavik::QuoteForm::kText);
  check_escaped(as_text);
  check(tavik::unquote(as_text) == lossy);
  // Quoting raw bytes as text is quoting their lossy conversion.
  check(quote(lossy, tavik::QuoteForm::kText) == as_text);
  return 0;
}
