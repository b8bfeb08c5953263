/*
 * Checks debug_quote, which writes a value between double quotes with escapes. In the table its
 * two forms differ only where the input is not well-formed UTF-8: the text form puts U+FFFD there,
 * the bytes form a "\xFF" style escape. The table fixes exact spellings; two property tests then
 * quote generated inputs and read them back with unquote, expecting the input itself from the
 * bytes form and its lossy text from the text form.
 */
#include "util/debug_quote.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "string_sink.h"
#include "unquote.h"
#include "util/utf8.h"

namespace tavik {
namespace {

std::string quote(std::string_view value, QuoteForm form) {
  StringSink sink;
  debug_quote(value, form, sink);
  return sink.text;
}

// An empty bytes_form can mean "the same" because no real result is empty: even an empty input is
// quoted as two quote characters.
struct Case {
  const char* name;
  std::string input;
  std::string text_form;
  std::string bytes_form;  // empty: the same as the text form
};

TEST(DebugQuote, EveryRule) {
  // In the text form the number of U+FFFD follows the ill-formed subparts, not the bytes.
  // "\xE2\x82" is a valid start of a longer sequence and gives one; in "\xED\xA0\x80" the second
  // byte may not follow the first, so each byte stands alone and gives three. The bytes form
  // escapes each of those bytes separately.
  const Case cases[] = {
      {"empty", "", R"("")", ""},
      {"plain", "clang++", R"("clang++")", ""},
      {"NUL", std::string("a\0b", 3), R"("a\0b")", ""},
      {"tab CR LF", "\t\r\n", R"("\t\r\n")", ""},
      {"backslash and double quote", "a\\b\"c", R"("a\\b\"c")", ""},
      {"single quote unchanged", "it's", R"("it's")", ""},
      {"space unchanged", "a b", R"("a b")", ""},
      {"other C0 control", "\x01\x1b", R"("\u{1}\u{1b}")", ""},
      {"DEL", "\x7f", R"("\u{7f}")", ""},
      {"no-break space (Zs)", "\xC2\xA0", R"("\u{a0}")", ""},
      {"ideographic space (Zs)", "\xE3\x80\x80", R"("\u{3000}")", ""},
      {"soft hyphen (Cf)", "\xC2\xAD", R"("\u{ad}")", ""},
      {"zero width joiner (Cf)", "\xE2\x80\x8D", R"("\u{200d}")", ""},
      {"line separator (Zl)", "\xE2\x80\xA8", R"("\u{2028}")", ""},
      {"paragraph separator (Zp)", "\xE2\x80\xA9", R"("\u{2029}")", ""},
      {"private use (Co)", "\xEE\x80\x80", R"("\u{e000}")", ""},
      {"plane 15 private use", "\xF3\xB0\x80\x80", R"("\u{f0000}")", ""},
      {"unassigned (Cn)", "\xCD\xB8", R"("\u{378}")", ""},
      {"noncharacter (Cn)", "\xEF\xBF\xBF", R"("\u{ffff}")", ""},
      {"highest code point (Cn)", "\xF4\x8F\xBF\xBF", R"("\u{10ffff}")", ""},
      {"combining acute (Grapheme_Extend)", "e\xCC\x81", R"("e\u{301}")", ""},
      {"ZWNJ (Grapheme_Extend)", "\xE2\x80\x8C", R"("\u{200c}")", ""},
      {"spacing mark without Grapheme_Extend", "\xE0\xA4\x83", "\"\xE0\xA4\x83\"", ""},
      {"U+FFFD unchanged", "\xEF\xBF\xBD", "\"\xEF\xBF\xBD\"", ""},
      {"ordinary non-ASCII unchanged", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\"", ""},
      {"stray bytes", "a\xFF\x80z", "\"a\xEF\xBF\xBD\xEF\xBF\xBDz\"", R"("a\xFF\x80z")"},
      {"truncated sequence is one subpart", "\xE2\x82", "\"\xEF\xBF\xBD\"", R"("\xE2\x82")"},
      {"surrogate bytes", "\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\"", R"("\xED\xA0\x80")"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(quote(c.input, QuoteForm::kText), c.text_form) << c.name;
    const std::string& bytes = c.bytes_form.empty() ? c.text_form : c.bytes_form;
    EXPECT_EQ(quote(c.input, QuoteForm::kBytes), bytes) << c.name;
  }
}

// Inputs chosen to sit on the escapes' edges, then random ones.
std::vector<std::string> property_inputs() {
  // Some of these already look like escapes. The text \x41 must come out with its backslash
  // doubled, or reading it back would give "A".
  std::vector<std::string> inputs = {
      "\\x41", "\\u{41}", "\"\\\"", std::string("\0\0", 2), "\xC3", "\xC3\xC3\xA9", "\xF0\x9F\x98",
      "\xEF\xBF\xBD\xFF", "\\\xFF", "\xE2\x80\xA8\xCC\x81\x7f",
  };
  // The fixed seed gives the same inputs on every run, so a failure can be repeated.
  std::mt19937 rng(20261215);
  // The explicit length keeps the NUL at the front, which would otherwise end the string at once.
  // The second part adds UTF-8 lead and continuation bytes and 0xFF, so that broken sequences come
  // up often.
  const std::string alphabet = std::string("\0\t\n\r\\\"'x{}u aZ\x7f", 16) + "\x80\xBF\xC2\xE2\xED\xF0\xF4\xFF";
  for (int i = 0; i < 4000; ++i) {
    std::string s;
    const size_t len = rng() % 24;
    for (size_t k = 0; k < len; ++k) {
      // About one character in three is any byte at all; the others come from the alphabet, where
      // the bytes that need care are. Lengths run from 0 to 23, so empty inputs occur too.
      s += (rng() % 3 == 0) ? static_cast<char>(rng() & 0xFF) : alphabet[rng() % alphabet.size()];
    }
    inputs.push_back(s);
  }
  return inputs;
}

TEST(DebugQuote, BytesFormReadsBackExactly) {
  for (const std::string& input : property_inputs()) {
    const std::string quoted = quote(input, QuoteForm::kBytes);
    // The quoted text has to be well-formed even when the input is not, since stray bytes are
    // written as ASCII escapes.
    EXPECT_TRUE(is_well_formed_utf8(quoted)) << testing::PrintToString(input);
    EXPECT_EQ(unquote(quoted), input) << testing::PrintToString(input) << " -> " << quoted;
  }
}

TEST(DebugQuote, TextFormReadsBackAsLossyText) {
  for (const std::string& input : property_inputs()) {
    const std::string quoted = quote(input, QuoteForm::kText);
    TextBuffer storage;
    // The text form cannot give back bytes it replaced, so the reference is the input after
    // utf8_lossy. This also requires both to put the same number of U+FFFD in the same places.
    const std::string expected(utf8_lossy(input, storage));
    EXPECT_TRUE(is_well_formed_utf8(quoted)) << testing::PrintToString(input);
    // A line feed in the input must appear as an escape, so a quoted value never spreads over two
    // lines.
    EXPECT_EQ(quoted.find('\n'), std::string::npos);
    EXPECT_EQ(unquote(quoted), expected) << testing::PrintToString(input);
  }
}

}  // namespace
}  // namespace tavik
