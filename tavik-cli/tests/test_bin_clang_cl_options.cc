/*
 * Checks which arguments mark_gnu_options picks out as GNU options for clang-cl. A helper turns
 * the flags it sets into the final argument list, and a table compares that list with the expected
 * one. Each case also checks that the count made without an output array equals the number of
 * flags set.
 */
#include "clang_cl_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavik {
namespace {

// The arguments as clang-cl gets them: each marked one behind "/clang:".
std::vector<std::string> for_clang_cl(std::vector<std::string> args) {
  // The pointers refer to the helper's own copy of the arguments, which is not resized afterwards.
  std::vector<char*> ptrs;
  for (std::string& a : args) ptrs.push_back(a.data());
  // An empty output span asks for the count alone.
  const size_t counted = mark_gnu_options(std::span<char* const>(ptrs.data(), ptrs.size()), {});
  // The extra element keeps the array non-empty when there are no arguments, but stays outside the
  // span. The parentheses start every flag as false.
  bool* flags = new bool[args.size() + 1]();
  const size_t marked = mark_gnu_options(std::span<char* const>(ptrs.data(), ptrs.size()),
                                         std::span<bool>(flags, args.size()));
  EXPECT_EQ(counted, marked);
  std::vector<std::string> out;
  size_t seen = 0;
  for (size_t i = 0; i < args.size(); ++i) {
    out.push_back(flags[i] ? "/clang:" + args[i] : args[i]);
    // A flag adds 0 or 1: for -E a.c -o a.i the flags are 0, 0, 1, 1, so seen ends at 2.
    seen += flags[i];
  }
  EXPECT_EQ(seen, marked);
  delete[] flags;
  return out;
}

// The same spelling can go either way depending on its company: -P is marked beside -E but not
// alone, and -MD is marked beside -MF but otherwise stays cl's runtime choice. Order does not
// matter to -E, since a joined -o before it is marked too. A separate value is marked with its
// option, even when it looks like an option itself.
TEST(ClangClOptions, GnuSpellingsKeepTheirMeaning) {
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> expected;
  } cases[] = {
      {"a plain compile is untouched", {"-c", "a.c", "-o", "a.obj", "-O2"}, {"-c", "a.c", "-o", "a.obj", "-O2"}},
      {"-E -o: the output file", {"-E", "a.c", "-o", "a.i"}, {"-E", "a.c", "/clang:-o", "/clang:a.i"}},
      {"-E with -o joined", {"-oa.i", "-E", "a.c"}, {"/clang:-oa.i", "-E", "a.c"}},
      {"-E -P: no line markers", {"-E", "-P", "a.c"}, {"-E", "/clang:-P", "a.c"}},
      {"-P without -E is cl's", {"-P", "a.c"}, {"-P", "a.c"}},
      {"-o ending the arguments", {"-E", "a.c", "-o"}, {"-E", "a.c", "/clang:-o"}},
      {"Ninja's dependency options",
       {"-MD", "-MT", "a.obj", "-MF", "a.d", "-c", "a.c"},
       {"/clang:-MD", "/clang:-MT", "/clang:a.obj", "/clang:-MF", "/clang:a.d", "-c", "a.c"}},
      {"make's -MMD -MP", {"-MMD", "-MP", "-c", "a.c"}, {"/clang:-MMD", "/clang:-MP", "-c", "a.c"}},
      {"joined -MF and -MT", {"-MD", "-MFa.d", "-MTa.obj"}, {"/clang:-MD", "/clang:-MFa.d", "/clang:-MTa.obj"}},
      {"-MQ", {"-MD", "-MQ", "$(x)", "-MF", "a.d"}, {"/clang:-MD", "/clang:-MQ", "/clang:$(x)", "/clang:-MF", "/clang:a.d"}},
      {"-MD alone is cl's runtime", {"-MD", "-c", "a.c"}, {"-MD", "-c", "a.c"}},
      {"-MT alone is cl's runtime", {"-MT", "-c", "a.c"}, {"-MT", "-c", "a.c"}},
      {"-MDd and -MP alone stay cl's", {"-MDd", "-MP", "a.c"}, {"-MDd", "-MP", "a.c"}},
      {"a value that looks like an option", {"-MF", "-Wall", "a.c"}, {"/clang:-MF", "/clang:-Wall", "a.c"}},
      {"-Wall is GNU's", {"-Wall", "-c", "a.c"}, {"/clang:-Wall", "-c", "a.c"}},
      {"/Wall is cl's", {"/Wall", "-Wextra", "a.c"}, {"/Wall", "-Wextra", "a.c"}},
      {"GNU's optimization levels",
       {"-O", "-O0", "-O1", "-O3", "-O9", "-Og", "-Oz", "-Ofast"},
       {"/clang:-O", "/clang:-O0", "/clang:-O1", "/clang:-O3", "/clang:-O9", "/clang:-Og", "/clang:-Oz", "/clang:-Ofast"}},
      {"levels both read alike, and cl's", {"-O2", "-Os", "/O1", "-Ox", "-Od", "-O2x"}, {"-O2", "-Os", "/O1", "-Ox", "-Od", "-O2x"}},
      {"cl's own spellings", {"/MD", "/Fo:a.obj", "/E", "a.c"}, {"/MD", "/Fo:a.obj", "/E", "a.c"}},
      {"nothing", {}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(for_clang_cl(c.args), c.expected) << c.name;
}

}  // namespace
}  // namespace tavik
