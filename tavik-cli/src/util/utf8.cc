#include "util/utf8.h"

#include <cstdint>

namespace tavik {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

bool in_range(uint8_t b, uint8_t lo, uint8_t hi) { return b >= lo && b <= hi; }

}  // namespace

Utf8Step decode_utf8_step(std::string_view bytes) {
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  const size_t n = bytes.size();
  const uint8_t lead = p[0];
  if (lead < 0x80) return {true, lead, 1};

  // The lead byte fixes the length and the range allowed for the second byte;
  // this is what excludes overlong forms, surrogates and values past U+10FFFF.
  size_t need;
  uint8_t lo = 0x80, hi = 0xBF;
  char32_t value;
  if (in_range(lead, 0xC2, 0xDF)) {
    need = 2; value = lead & 0x1F;
  } else if (in_range(lead, 0xE0, 0xEF)) {
    need = 3; value = lead & 0x0F;
    if (lead == 0xE0) lo = 0xA0;
    if (lead == 0xED) hi = 0x9F;
  } else if (in_range(lead, 0xF0, 0xF4)) {
    need = 4; value = lead & 0x07;
    if (lead == 0xF0) lo = 0x90;
    if (lead == 0xF4) hi = 0x8F;
  } else {
    return {false, 0, 1};
  }

  size_t i = 1;
  for (; i < need; ++i) {
    if (i >= n || !in_range(p[i], lo, hi)) return {false, 0, i};
    value = (value << 6) | (p[i] & 0x3F);
    lo = 0x80;
    hi = 0xBF;
  }
  return {true, value, need};
}

bool is_well_formed_utf8(std::string_view bytes) {
  while (!bytes.empty()) {
    // ASCII runs are the common case for paths and arguments.
    if (static_cast<uint8_t>(bytes[0]) < 0x80) {
      bytes.remove_prefix(1);
      continue;
    }
    const Utf8Step step = decode_utf8_step(bytes);
    if (!step.valid) return false;
    bytes.remove_prefix(step.length);
  }
  return true;
}

void append_utf8_lossy(std::string_view bytes, ByteSink& out) {
  while (!bytes.empty()) {
    const Utf8Step step = decode_utf8_step(bytes);
    out.append(step.valid ? std::string_view(bytes.data(), step.length) : kReplacement);
    bytes.remove_prefix(step.length);
  }
}

std::string_view utf8_lossy(std::string_view bytes, TextBuffer& storage) {
  if (is_well_formed_utf8(bytes)) return bytes;
  // Each byte becomes at most one U+FFFD of three bytes: one allocation.
  storage.reserve(bytes.size() * kReplacement.size());
  append_utf8_lossy(bytes, storage);
  return storage.view();
}

}  // namespace tavik
