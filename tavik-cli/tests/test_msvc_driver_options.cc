/*
 * Checks read_option, which looks at the front of an argument list and reports the option found
 * there, how many of the following arguments are its values, and what it means. Every call names a
 * DriverReader, because the GNU driver and clang-cl can read one spelling differently. The first
 * test goes through read() and fixes spellings and value counts; the second compares meanings
 * between the two readers.
 */
#include "msvc/driver_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavik {
namespace {

// values counts only the arguments after the first. "-isystem", "/usr/x" gives 1, while
// "-isystem/usr/x" gives 0 because the value is joined to the option.
struct Reading {
  std::string spelling;  // empty: no option
  size_t values = 0;
};

Reading read(std::vector<std::string> args, DriverReader reader) {
  std::vector<char*> ptrs;
  for (std::string& a : args) ptrs.push_back(a.data());
  const std::optional<OptionMatch> m = read_option(std::span<char* const>(ptrs.data(), ptrs.size()), reader);
  if (!m) return {};
  // The spelling is copied, so the Reading owns its text once args is gone.
  return {std::string(m->spelling), m->values};
}

// The spellings and arities of LLVM's table, as each driver reads them.
TEST(DriverOptions, SpellingsAndArities) {
  constexpr DriverReader kGnu = DriverReader::kGnu;
  constexpr DriverReader kCl = DriverReader::kClangCl;
  // The longest matching spelling wins within what the named reader knows: "-Zi" is "-Zi" for
  // clang-cl but "-Z" with the joined value "i" for the GNU driver. A fixed arity stops the count
  // early, so "-sectcreate a b c d" takes 3 values and leaves "d". An option whose value is absent
  // still matches, with 0 values.
  const struct {
    const char* name;
    std::vector<std::string> args;
    DriverReader reader;
    Reading expected;
  } cases[] = {
      {"a flag", {"-g", "a.c"}, kGnu, {"-g", 0}},
      {"a flag is not a prefix", {"-gfoo"}, kCl, {}},
      {"the longest flag that matches", {"-gline-tables-only"}, kGnu, {"-gline-tables-only", 0}},
      {"joined", {"-std=c99"}, kGnu, {"-std=", 0}},
      {"joined-or-separate, separate", {"-isystem", "/usr/x", "a.c"}, kGnu, {"-isystem", 1}},
      {"joined-or-separate, joined", {"-isystem/usr/x"}, kGnu, {"-isystem", 0}},
      {"separate", {"-Xclang", "-ast-dump"}, kCl, {"-Xclang", 1}},
      {"separate, the list ends", {"-Xclang"}, kGnu, {"-Xclang", 0}},
      {"comma-joined", {"-Wl,--as-needed"}, kGnu, {"-Wl,", 0}},
      {"multi-arg", {"-sectcreate", "a", "b", "c", "d"}, kGnu, {"-sectcreate", 3}},
      {"remaining arguments", {"--", "-x", "/y"}, kCl, {"--", 2}},
      {"both read a shared option", {"-Ifoo"}, kCl, {"-I", 0}},
      {"a cl spelling with a dash", {"-Zi"}, kCl, {"-Zi", 0}},
      {"the GNU driver's reading of it", {"-Zi"}, kGnu, {"-Z", 0}},
      {"a cl spelling with a slash", {"/Fe:a.exe"}, kCl, {"/Fe:", 0}},
      {"the longest cl spelling that matches", {"/Fo:a.obj"}, kCl, {"/Fo", 0}},
      {"no slash spelling for the GNU driver", {"/Fo:a.obj"}, kGnu, {}},
      {"clang-cl does not know a GNU-only option", {"-std=c99"}, kCl, {}},
      {"an absolute path begins like cl's /o", {"/opt/a.c"}, kCl, {"/o", 0}},
      {"an unknown option", {"-no-such-option"}, kGnu, {}},
      {"an input", {"a.c"}, kGnu, {}},
      {"standard input", {"-"}, kCl, {}},
      {"the redirecting target, read by both", {"--target=x86_64-pc-windows-msvc"}, kCl, {"--target=", 0}},
  };
  for (const auto& c : cases) {
    const Reading r = read(c.args, c.reader);
    EXPECT_EQ(r.spelling, c.expected.spelling) << c.name;
    EXPECT_EQ(r.values, c.expected.values) << c.name;
  }
}

TEST(DriverOptions, MeaningsOfSharedAndCollidingSpellings) {
  // The option is read alone, with nothing after it. The result is the meaning as a number, or -1
  // when the reader finds no option. Only equality between two results matters, so the tests do
  // not depend on the numbers themselves.
  const auto meaning = [](std::string arg, DriverReader reader) {
    char* ptr = arg.data();
    const std::optional<OptionMatch> m = read_option(std::span<char* const>(&ptr, 1), reader);
    return m ? static_cast<int>(m->meaning) : -1;
  };
  // cl's aliases of GNU options mean what those do.
  EXPECT_EQ(meaning("-DX", DriverReader::kGnu), meaning("/DX", DriverReader::kClangCl));
  EXPECT_EQ(meaning("-c", DriverReader::kGnu), meaning("-c", DriverReader::kClangCl));
  EXPECT_EQ(meaning("-fsanitize=address", DriverReader::kGnu), meaning("-fsanitize=address", DriverReader::kClangCl));
  // The same spelling, another option.
  EXPECT_NE(meaning("-MD", DriverReader::kGnu), meaning("-MD", DriverReader::kClangCl));
  EXPECT_NE(meaning("-Wall", DriverReader::kGnu), meaning("-Wall", DriverReader::kClangCl));
  EXPECT_NE(meaning("-o", DriverReader::kGnu), meaning("-o", DriverReader::kClangCl));
}

}  // namespace
}  // namespace tavik
