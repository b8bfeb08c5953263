// argv[0] decides which driver the shim stands for; everything else about a
// run is held fixed.
#include <gtest/gtest.h>

#include "e2e_fixture.h"

namespace tavik {
namespace {

// U+FFFD in UTF-8, the replacement for ill-formed input. The cut-off sequence E2 82 becomes one of
// them, while FF FF becomes two.
const std::string kFFFD = "\xEF\xBF\xBD";

// The last path component without its extension decides, by exact match:
// /usr/local/bin/clang++.exe stands for clang++, while Clang and clang-18 are rejected. A trailing
// slash is ignored, and a leading dot starts a name, not an extension.
TEST_F(ShimTest, ArgvZeroClassification) {
  const struct {
    std::optional<std::string> argv0;  // nothing: no arguments at all
    std::string tool;                  // empty: rejected
    std::string quoted;                // how a rejected argv[0] shows
  } cases[] = {
      {"clang", "clang", ""},
      {"/x/clang.exe", "clang", ""},
      {"clang++", "clang++", ""},
      {"/usr/local/bin/clang++.exe", "clang++", ""},
      {"tavik-clang-shim", "clang", ""},
      {"./clang.real", "clang", ""},
      {"clang.", "clang", ""},
      {"bin/clang/", "clang", ""},
      {"Clang", "", "\"Clang\""},
      {"clang-cl", "", "\"clang-cl\""},
      {"gcc", "", "\"gcc\""},
      {"/opt/gcc/bin/gcc", "", "\"/opt/gcc/bin/gcc\""},
      {"clang-18", "", "\"clang-18\""},
      {".clang", "", "\".clang\""},
      {"tools/..", "", "\"tools/..\""},
      {"/", "", "\"/\""},
      {"", "", "\"\""},
      {std::nullopt, "", "\"\""},
      {"clang\xE2\x82", "", "\"clang" + kFFFD + "\""},
      {"\xFF\xFF", "", "\"" + kFFFD + kFFFD + "\""},
      {"/bin/\xFF/clang\xC0", "", "\"/bin/" + kFFFD + "/clang" + kFFFD + "\""},
      {"a\tb\"c\\d\n", "", "\"a\\tb\\\"c\\\\d\\n\""},
  };
  for (const auto& c : cases) {
    const std::string name = c.argv0 ? testing::PrintToString(*c.argv0) : "(no arguments)";
    // Removes the previous case's record, so the checks below see this run only.
    unlink(record.c_str());
    Launch l = shim_launch("", {"-c", "a.c"}, shim_dir + ":" + real_dir);
    // Replaces the whole argument vector; nullopt starts the shim with no arguments, not even
    // argv[0].
    l.argv = c.argv0 ? std::optional<std::vector<std::string>>({*c.argv0, "-c", "a.c"}) : std::nullopt;
    const Outcome o = run(l);
    if (c.tool.empty()) {
      EXPECT_TRUE(o.exited_with(2)) << name << ": " << o.describe();
      EXPECT_EQ(o.err, unrecognized_line(c.quoted)) << name;
      EXPECT_TRUE(records().empty()) << name;
    } else {
      EXPECT_TRUE(o.exited_with(0)) << name << ": " << o.describe();
      EXPECT_EQ(o.err, "") << name;
      const std::optional<FakeRecord> r = only_record();
      if (!r) {
        ADD_FAILURE() << name;
        continue;
      }
      // The driver sees its own full path as argv[0], not the name the shim was called by; the
      // other arguments arrive unchanged.
      EXPECT_EQ(r->argv, (std::vector<std::string>{real_dir + "/" + c.tool, "-c", "a.c"})) << name;
    }
  }
}

// Each tool gets a PATH without its own driver, and the expected answer is status 127 with a line
// naming that tool.
TEST_F(ShimTest, MissingDriverIsNotReplacedByAnother) {
  // Only clang is on PATH: clang++ must not fall back to it.
  const std::string only_c = scratch / "only-c";
  install_fake(only_c, "clang");
  for (const std::string tool : {"clang++", "clang"}) {
    // The / binds tighter than +, so scratch / "empty" is one path before the joining. For clang,
    // nothing but the shim's own directory and that entry is searched.
    const std::string path = tool == "clang" ? shim_dir + ":" + scratch / "empty" : shim_dir + ":" + only_c;
    const Outcome o = run(shim_launch(shim_dir + "/" + tool, {"-c", "a.cc"}, path));
    EXPECT_TRUE(o.exited_with(127)) << tool << ": " << o.describe();
    EXPECT_EQ(o.err, not_found_line(tool));
  }
  // The fake clang would have left a record had clang++ fallen back to it.
  EXPECT_TRUE(records().empty());
}

}  // namespace
}  // namespace tavik
