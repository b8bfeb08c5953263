#include "unquote.h"

#include <cstdint>

namespace tavik {
namespace {

// The lead byte carries the top bits and each further byte six more: 0xE9 becomes C3 A9.
void append_utf8(uint32_t c, std::string& out) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Takes both letter cases, so callers that allow just one must check that themselves.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<std::string> unquote(std::string_view q) {
  // The size check matters for a lone quote, which is both front and back.
  if (q.size() < 2 || q.front() != '"' || q.back() != '"') return std::nullopt;
  q = q.substr(1, q.size() - 2);
  std::string out;
  for (size_t i = 0; i < q.size(); ++i) {
    if (q[i] == '"') return std::nullopt;  // an unescaped quote inside
    if (q[i] != '\\') {
      out += q[i];
      continue;
    }
    // A backslash with nothing after it, as in "\".
    if (++i >= q.size()) return std::nullopt;
    switch (q[i]) {
      case '0': out += '\0'; break;
      case 't': out += '\t'; break;
      case 'r': out += '\r'; break;
      case 'n': out += '\n'; break;
      case '\\': out += '\\'; break;
      case '"': out += '"'; break;
      case 'x': {
        // Upper-case only: the quoting never writes anything else.
        if (i + 2 >= q.size()) return std::nullopt;
        const char hi = q[i + 1], lo = q[i + 2];
        if ((hi >= 'a' && hi <= 'f') || (lo >= 'a' && lo <= 'f')) return std::nullopt;
        const int h = hex_value(hi), l = hex_value(lo);
        if (h < 0 || l < 0) return std::nullopt;
        out += static_cast<char>(h * 16 + l);
        i += 2;
        break;
      }
      case 'u': {
        if (i + 1 >= q.size() || q[i + 1] != '{') return std::nullopt;
        const size_t close = q.find('}', i + 2);
        // Between one and six digits, so the value stays within 0xFFFFFF and cannot overflow c.
        if (close == std::string_view::npos || close == i + 2 || close - (i + 2) > 6) return std::nullopt;
        uint32_t c = 0;
        for (size_t k = i + 2; k < close; ++k) {
          // Lower-case only here, the reverse of \x.
          if (hex_value(q[k]) < 0 || (q[k] >= 'A' && q[k] <= 'F')) return std::nullopt;
          c = c * 16 + static_cast<uint32_t>(hex_value(q[k]));
        }
        // A single "0" passes, but "0a" does not.
        if (q[i + 2] == '0' && close - (i + 2) > 1) return std::nullopt;  // no leading zeros
        append_utf8(c, out);
        // Leaves i on the brace; the loop's increment steps past it.
        i = close;
        break;
      }
      default:
        return std::nullopt;
    }
  }
  return out;
}

}  // namespace tavik
