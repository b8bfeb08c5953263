/*
 * Checks UTF-8 decoding at two levels: utf8_lossy turns a whole string into well-formed text, and
 * decode_utf8_step reports one sequence at a time. Both tables cover the same boundaries, such as
 * overlong forms, surrogates and values past U+10FFFF.
 */
#include "util/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace tavik {
namespace {

const std::string kFFFD = "\xEF\xBF\xBD";

// The view may point into storage, so it is copied out before storage goes away.
std::string lossy(std::string_view bytes) {
  TextBuffer storage;
  return std::string(utf8_lossy(bytes, storage));
}

// A subpart is the longest start of a sequence that could still have become valid. "\xE2\x82" is
// one such start and gives one replacement; in "\xED\xA0\x80" the A0 cannot follow ED, so each of
// the three bytes gets its own.
TEST(Utf8Lossy, MaximalSubpartsBecomeOneReplacementEach) {
  struct Case {
    const char* name;
    std::string input;
    std::string expected;
  };
  const Case cases[] = {
      // The Unicode Standard's own example for the recommended practice.
      {"standard example", "\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
       "a" + kFFFD + kFFFD + kFFFD + "b" + kFFFD + "c" + kFFFD + kFFFD + "d"},
      {"truncated at end", "\xE2\x82", kFFFD},
      {"truncated before ASCII", "x\xE2\x82y", "x" + kFFFD + "y"},
      {"two invalid bytes", "\xFF\xFF", kFFFD + kFFFD},
      {"overlong slash", "\xC0\xAF", kFFFD + kFFFD},
      {"surrogate", "\xED\xA0\x80", kFFFD + kFFFD + kFFFD},
      {"past U+10FFFF", "\xF4\x90\x80\x80", kFFFD + kFFFD + kFFFD + kFFFD},
      {"overlong three bytes", "\xE0\x80\x80", kFFFD + kFFFD + kFFFD},
      {"lone continuation", "\x80", kFFFD},
      {"well-formed mix", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {"highest code point", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
      {"NUL kept", std::string("a\0b", 3), std::string("a\0b", 3)},
      {"empty", "", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(lossy(c.input), c.expected) << c.name;
}

TEST(Utf8Lossy, WellFormedInputIsReturnedWithoutCopy) {
  const std::string input = "/usr/bin/clang++";
  TextBuffer storage;
  const std::string_view out = utf8_lossy(input, storage);
  // Equal data pointers show that the result is the input itself, not an equal copy.
  EXPECT_EQ(out.data(), input.data());
  EXPECT_TRUE(storage.view().empty());
}

// For invalid input the length is the number of bytes one replacement covers: 3 for the cut-off
// "\xF1\x80\x80", but 1 for "\xF0\x8F", because F0 needs at least 90 next.
TEST(Utf8Decode, ValuesAndLengths) {
  struct Case {
    std::string input;
    bool valid;
    char32_t code_point;
    size_t length;
  };
  const Case cases[] = {
      {"A", true, U'A', 1},
      {"\xC2\xA0", true, 0xA0, 2},
      {"\xE0\xA0\x80", true, 0x800, 3},
      {"\xED\x9F\xBF", true, 0xD7FF, 3},
      {"\xF0\x90\x80\x80", true, 0x10000, 4},
      {"\xC1\xBF", false, 0, 1},
      {"\xF0\x8F", false, 0, 1},
      {"\xF1\x80\x80", false, 0, 3},
      {"\xF5", false, 0, 1},
  };
  for (const Case& c : cases) {
    const Utf8Step step = decode_utf8_step(c.input);
    EXPECT_EQ(step.valid, c.valid) << testing::PrintToString(c.input);
    EXPECT_EQ(step.length, c.length) << testing::PrintToString(c.input);
    // The code point is compared for valid steps only; the zeros in the other rows are fillers.
    if (c.valid) {
      EXPECT_EQ(step.code_point, c.code_point) << testing::PrintToString(c.input);
    }
  }
}

}  // namespace
}  // namespace tavik
