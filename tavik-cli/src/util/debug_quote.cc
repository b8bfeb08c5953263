/*
 * Decodes the value one UTF-8 step at a time and appends each result straight to the sink.
 * Well-formed steps are escaped or copied according to their code point. The quote form affects
 * only ill-formed ones.
 */
#include "util/debug_quote.h"

#include <cstdint>

#include "util/unicode_tables.h"
#include "util/utf8.h"

namespace tavik {
namespace {

constexpr char kLowerHex[] = "0123456789abcdef";
constexpr char kUpperHex[] = "0123456789ABCDEF";

void append_unicode_escape(char32_t c, ByteSink& out) {
  char buf[16];
  char* end = buf + sizeof buf;
  char* p = end;
  *--p = '}';
  do {
    *--p = kLowerHex[c & 0xF];
    c >>= 4;
  } while (c != 0);
  *--p = '{';
  *--p = 'u';
  *--p = '\\';
  out.append(std::string_view(p, static_cast<size_t>(end - p)));
}

void append_char(char32_t c, std::string_view encoded, ByteSink& out) {
  switch (c) {
    case U'\0': out.append("\\0"); return;
    case U'\t': out.append("\\t"); return;
    case U'\r': out.append("\\r"); return;
    case U'\n': out.append("\\n"); return;
    case U'\\': out.append("\\\\"); return;
    case U'"': out.append("\\\""); return;
    default: break;
  }
  if (is_escaped_code_point(c)) {
    append_unicode_escape(c, out);
  } else {
    out.append(encoded);
  }
}

void append_ill_formed(std::string_view bytes, QuoteForm form, ByteSink& out) {
  if (form == QuoteForm::kText) {
    // One U+FFFD replaces the whole ill-formed step, not each of its bytes.
    out.append("\xEF\xBF\xBD");
    return;
  }
  for (char ch : bytes) {
    // Unsigned, since a negative char would shift to a negative table index; 0xFF gives \xFF.
    const auto b = static_cast<uint8_t>(ch);
    const char esc[4] = {'\\', 'x', kUpperHex[b >> 4], kUpperHex[b & 0xF]};
    out.append(std::string_view(esc, sizeof esc));
  }
}

}  // namespace

void debug_quote(std::string_view value, QuoteForm form, ByteSink& out) {
  out.append("\"");
  while (!value.empty()) {
    const Utf8Step step = decode_utf8_step(value);
    const std::string_view piece(value.data(), step.length);
    if (step.valid) {
      append_char(step.code_point, piece, out);
    } else {
      append_ill_formed(piece, form, out);
    }
    value.remove_prefix(step.length);
  }
  out.append("\"");
}

}  // namespace tavik
