/*
 * Checks how an argument list is rewritten before clang-cl sees it. Each table row goes through
 * for_clang_cl, which asks plan_clang_cl_arguments for one verdict per argument and then writes
 * the list out: as given, behind "/clang:", or in cl's own spelling. expect_cases compares that
 * list with the expected one. The tables cover spellings that both drivers read with different
 * meanings, GNU-only options with their values, and paths that look like cl options.
 */
#include "msvc/clang_cl_options.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

namespace tavik {
namespace {

// The arguments as clang-cl gets them.
std::vector<std::string> for_clang_cl(std::vector<std::string> args) {
  // The planner takes char pointers as main gets them. They point into args, which must not grow
  // or be changed while the span is in use.
  std::vector<char*> ptrs;
  for (std::string& a : args) ptrs.push_back(a.data());
  const std::span<char* const> span(ptrs.data(), ptrs.size());
  // With an empty plan the call only counts. The second call fills a plan of one entry per
  // argument, and both must return the same number.
  const size_t counted = plan_clang_cl_arguments(span, {});
  std::vector<ClangClArgument> plan(args.size(), ClangClArgument::kAsGiven);
  const size_t planned = plan_clang_cl_arguments(span, std::span<ClangClArgument>(plan.data(), plan.size()));
  EXPECT_EQ(counted, planned);
  std::vector<std::string> out;
  size_t seen = 0;
  for (size_t i = 0; i < args.size(); ++i) {
    switch (plan[i]) {
      case ClangClArgument::kAsGiven:
        out.push_back(args[i]);
        break;
      case ClangClArgument::kBehindClang:
        // Each argument gets its own prefix, a separate value too: "-o", "a.i" becomes
        // "/clang:-o", "/clang:a.i".
        out.push_back("/clang:" + args[i]);
        break;
      case ClangClArgument::kClSpelling:
        // A verdict of kClSpelling for an argument that has no cl spelling shows up as "(none)" in
        // the comparison instead of reading an empty optional.
        out.push_back(std::string(cl_spelling_of(args[i]).value_or("(none)")));
        break;
    }
    // The comparison adds 0 or 1. For "-E a.c -o a.i" the last two arguments change, so seen ends
    // at 2.
    seen += plan[i] != ClangClArgument::kAsGiven;
  }
  // The planner's return value is the number of arguments that change, not the length of the list.
  EXPECT_EQ(seen, planned);
  return out;
}

// The rewriting puts out exactly one argument for each one it takes, in the same order, so
// expected is as long as args in a correct row.
struct Case {
  const char* name;
  std::vector<std::string> args;
  std::vector<std::string> expected;
};

void expect_cases(const std::vector<Case>& cases) {
  for (const auto& c : cases) EXPECT_EQ(for_clang_cl(c.args), c.expected) << c.name;
}

// The verdict on one spelling depends on the rest of the list. "-MD" alone stays as cl's runtime
// choice, but beside "-MF a.d" it goes behind "/clang:" as GNU's dependency option. In the same
// way "-O2" stays as given in a plain compile and moves once "-g" stands beside it. A new row
// should therefore hold the neighbours that decide the reading, not just the option under test.
TEST(ClangClOptions, SpellingsBothReadWithAnotherMeaning) {
  expect_cases({
      {"a plain compile is untouched", {"-c", "a.c", "-o", "a.obj", "-O2"}, {"-c", "a.c", "-o", "a.obj", "-O2"}},
      {"-E -o: the output file", {"-E", "a.c", "-o", "a.i"}, {"-E", "a.c", "/clang:-o", "/clang:a.i"}},
      {"-E with -o joined", {"-oa.i", "-E", "a.c"}, {"/clang:-oa.i", "-E", "a.c"}},
      {"-E -P: no line markers", {"-E", "-P", "a.c"}, {"-E", "/clang:-P", "a.c"}},
      {"-P without -E beside cl's spellings is cl's preprocess-to-a-file", {"-P", "/Zi", "a.c"}, {"-P", "/Zi", "a.c"}},
      {"-o ending the arguments", {"-E", "a.c", "-o"}, {"-E", "a.c", "/clang:-o"}},
      {"Ninja's dependency options",
       {"-MD", "-MT", "a.obj", "-MF", "a.d", "-c", "a.c"},
       {"/clang:-MD", "/clang:-MT", "/clang:a.obj", "/clang:-MF", "/clang:a.d", "-c", "a.c"}},
      {"make's -MMD -MP: the output names the target",
       {"-MMD", "-MP", "-c", "a.c", "-o", "a.obj"},
       {"/clang:-MMD", "/clang:-MP", "-c", "a.c", "/clang:-o", "/clang:a.obj"}},
      {"joined -MF and -MT", {"-MD", "-MFa.d", "-MTa.obj"}, {"/clang:-MD", "/clang:-MFa.d", "/clang:-MTa.obj"}},
      {"-MQ", {"-MD", "-MQ", "$(x)", "-MF", "a.d"}, {"/clang:-MD", "/clang:-MQ", "/clang:$(x)", "/clang:-MF", "/clang:a.d"}},
      {"-MD alone is cl's runtime, -o cl's output",
       {"-MD", "-c", "a.c", "-o", "a.obj"},
       {"-MD", "-c", "a.c", "-o", "a.obj"}},
      {"-MT alone is cl's runtime", {"-MT", "-c", "a.c"}, {"-MT", "-c", "a.c"}},
      {"-MDd and -MP alone stay cl's", {"-MDd", "-MP", "a.c"}, {"-MDd", "-MP", "a.c"}},
      {"cl's -MTd beside GNU's dependency options", {"-MTd", "-MMD", "a.c"}, {"-MTd", "/clang:-MMD", "a.c"}},
      {"a value that looks like an option", {"-MF", "-Wall", "a.c"}, {"/clang:-MF", "/clang:-Wall", "a.c"}},
      {"-Wall beside cl's spellings is cl's /Wall", {"-Wall", "/c", "a.c"}, {"-Wall", "/c", "a.c"}},
      {"/Wall is cl's, -Wextra both", {"/Wall", "-Wextra", "a.c"}, {"/Wall", "-Wextra", "a.c"}},
      {"GNU's optimization levels",
       {"-O", "-O0", "-O1", "-O3", "-O9", "-Og", "-Oz", "-Ofast"},
       {"/clang:-O", "/clang:-O0", "/clang:-O1", "/clang:-O3", "/clang:-O9", "/clang:-Og", "/clang:-Oz", "/clang:-Ofast"}},
      {"-O2 and -Os beside GNU-only options are GNU's", {"-O2", "-g", "-Os"}, {"/clang:-O2", "/clang:-g", "/clang:-Os"}},
      {"levels both read alike, and cl's",
       {"-O2", "-Os", "/O1", "-Ox", "-Od", "-O2x"},
       {"-O2", "-Os", "/O1", "-Ox", "-Od", "-O2x"}},
      {"the longer reading: cl's -Fo, -W4 and -Zi, GNU's -I- and -Wl,",
       {"-Foa.obj", "-W4", "-Zi", "-I-", "-Wl,--as-needed"},
       {"-Foa.obj", "-W4", "-Zi", "/clang:-I-", "/clang:-Wl,--as-needed"}},
      {"nothing", {}, {}},
  });
}

// An option and its separate value must move together, or clang-cl would take the value for an
// input. "-x" reaches further, as it sets the language of the inputs that follow it: "a.c" before
// it stays as given, while "b.rc" after it goes behind "/clang:" too and so keeps its place after
// "-x". Arguments after "--" are inputs and stay untouched, even "-g".
TEST(ClangClOptions, GnuOnlyOptionsAndTheirValues) {
  expect_cases({
      {"debug information, dialect, code generation",
       {"-g", "-std=c99", "-fno-common", "-funsigned-char", "-fwrapv", "-c", "a.c"},
       {"/clang:-g", "/clang:-std=c99", "/clang:-fno-common", "/clang:-funsigned-char", "/clang:-fwrapv", "-c", "a.c"}},
      {"include options take their values along",
       {"-isystem", "/usr/x", "-include", "cfg.h", "-iquote", "q", "-idirafter", "d", "a.c"},
       {"/clang:-isystem", "/clang:/usr/x", "/clang:-include", "/clang:cfg.h", "/clang:-iquote", "/clang:q",
        "/clang:-idirafter", "/clang:d", "a.c"}},
      {"-x and the inputs after it, in order",
       {"a.c", "-x", "c", "-E", "b.rc", "-o", "b.i"},
       {"a.c", "/clang:-x", "/clang:c", "-E", "/clang:b.rc", "/clang:-o", "/clang:b.i"}},
      {"macros only", {"-E", "-dM", "a.c", "-o", "m.h"}, {"-E", "/clang:-dM", "a.c", "/clang:-o", "/clang:m.h"}},
      {"cl's spelling where clang-cl's own handling wins",
       {"-fno-stack-protector", "-fexceptions", "-fno-exceptions", "-fstack-protector-strong"},
       {"/GS-", "/EHs", "/EHs-", "/clang:-fstack-protector-strong"}},
      {"options both read go as they are",
       {"-c", "-DX=1", "-I", "inc", "-Werror", "-fsanitize=address", "-Xclang", "-v", "-fms-extensions"},
       {"-c", "-DX=1", "-I", "inc", "-Werror", "-fsanitize=address", "-Xclang", "-v", "-fms-extensions"}},
      {"-target is left for clang-cl to ignore",
       {"--target=x86_64-pc-windows-msvc", "-c", "a.c", "-target", "x86_64-linux-gnu"},
       {"--target=x86_64-pc-windows-msvc", "-c", "a.c", "-target", "x86_64-linux-gnu"}},
      {"after --, inputs", {"-c", "--", "-g", "/Zi"}, {"-c", "--", "-g", "/Zi"}},
      {"an option neither knows", {"-no-such-option", "a.c"}, {"-no-such-option", "a.c"}},
  });
}

// These verdicts depend on the file system as well as on the text: "/opt-no-such-file" stays as
// given because no such path is expected to exist.
TEST(ClangClOptions, InputsClangClWouldReadAsItsOptions) {
  expect_cases({
      {"cl's spellings are not files", {"/Zi", "/Fo:a.obj", "/c", "/opt-no-such-file"},
       {"/Zi", "/Fo:a.obj", "/c", "/opt-no-such-file"}},
      {"an absolute input clang-cl would not read as an option", {"/tmp"}, {"/tmp"}},
      {"/clang: given by the caller", {"/clang:-g"}, {"/clang:-g"}},
  });
  // clang-cl reads "/opt/..." as cl's "/o" (its output) with "pt/...": a
  // path that exists is an input.
  struct stat st;
  // GTEST_SKIP returns from the test, so it stands after the rows that do not need the directory.
  if (stat("/opt", &st) != 0) GTEST_SKIP() << "no /opt here";
  expect_cases({{"a path under /opt", {"-c", "/opt"}, {"-c", "/clang:/opt"}}});
}

}  // namespace
}  // namespace tavik
