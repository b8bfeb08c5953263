/*
 * Pins down how paths are split, compared and joined as plain text, and how PathBuffer holds the
 * result. The path functions get literal strings, and no test creates a file. Tables give each
 * path with its expected answer, where kNone stands for no answer, as distinct from an empty one.
 */
#include "util/path_components.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace tavik {
namespace {

constexpr const char* kNone = nullptr;

// Null becomes nullopt, since a std::string cannot be built from a null pointer. With the overload
// below, expected and actual values reach EXPECT_EQ as the same owning type.
std::optional<std::string> opt(const char* s) {
  return s == nullptr ? std::nullopt : std::optional<std::string>(s);
}
std::optional<std::string> opt(std::optional<std::string_view> v) {
  return v ? std::optional<std::string>(std::string(*v)) : std::nullopt;
}

// The stem ends before the last dot of the final name, so "x.tar.gz" gives "x.tar". A dot that
// opens the name does not count: ".clang" stays whole, while "..clang" is cut at its second dot
// and gives ".".
TEST(PathComponents, Stem) {
  const struct {
    const char* path;
    const char* stem;
  } cases[] = {
      {"/usr/local/bin/clang", "clang"}, {"clang++", "clang++"},  {"./clang.real", "clang"},
      {"clang++.exe", "clang++"},        {"clang.", "clang"},      {"bin/clang/", "clang"},
      {".clang", ".clang"},              {"..clang", "."},         {"clang-18", "clang-18"},
      {"tools/..", kNone},               {"", kNone},              {"/", kNone},
      {".", kNone},                      {"./", kNone},            {"a/.", "a"},
      {"x.tar.gz", "x.tar"},             {"//clang//", "clang"},   {"..", kNone},
  };
  for (const auto& c : cases) EXPECT_EQ(opt(path_stem(c.path)), opt(c.stem)) << c.path;
}

// A bare name has an empty parent, but the root and the empty path have none. Separators inside
// the parent stay as written ("/usr//bin"), while those and any "." just before the dropped name
// go.
TEST(PathComponents, Parent) {
  const struct {
    const char* path;
    const char* parent;
  } cases[] = {
      {"/opt/shim/bin/clang", "/opt/shim/bin"}, {"/usr//bin/clang", "/usr//bin"}, {"a/./clang", "a"},
      {"/clang", "/"},                          {"//clang", "/"},                 {"bin/clang", "bin"},
      {"bin/clang/", "bin"},                    {"./clang", "."},                 {"clang", ""},
      {".", ""},                                {"..", ""},                       {"/", kNone},
      {"", kNone},                              {"//", kNone},                    {"a/..", "a"},
      {"/./clang", "/"},                        {"./a/b", "./a"},
  };
  for (const auto& c : cases) EXPECT_EQ(opt(path_parent(c.path)), opt(c.parent)) << c.path;
}

// Repeated slashes, a trailing slash and an inner "." make no difference. A leading "." does, and
// ".." is not resolved, so "/a/../b" differs from "/b".
TEST(PathComponents, SamePath) {
  const struct {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {"/usr/bin", "/usr/bin/", true}, {"/usr/bin", "/usr//bin", true}, {"/usr/bin", "/usr/./bin", true},
      {"usr/bin", "/usr/bin", false},  {"./bin", "bin", false},         {"/a/../b", "/b", false},
      {"", "", true},                  {"", ".", false},                {"/", "//", true},
      {"a/..", "a/../", true},         {"..", "a", false},              {"/usr", "/usr/bin", false},
      {"./a", "./a/.", true},          {"/", "", false},
      // The same count and names after the first: the root matches only a root.
      {"/a/b", "./a/b", false},        {"/a/b", "x/a/b", false},      {"/a", "./a", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(same_path(c.a, c.b), c.same) << c.a << " vs " << c.b;
    // Swapped arguments must give the same answer.
    EXPECT_EQ(same_path(c.b, c.a), c.same) << c.b << " vs " << c.a;
  }
}

// An absolute name replaces the directory, and an empty directory adds no slash.
TEST(PathComponents, JoinPath) {
  const struct {
    const char* dir;
    const char* name;
    const char* joined;
  } cases[] = {
      {"/usr/bin", "clang", "/usr/bin/clang"}, {"/usr/bin/", "clang", "/usr/bin/clang"},
      {"", "clang", "clang"},                  {"bin", "clang++", "bin/clang++"},
      {"/x", "/abs", "/abs"},                  {"/", "clang", "/clang"},
  };
  for (const auto& c : cases) EXPECT_EQ(join_path(c.dir, c.name).view(), c.joined) << c.dir;
}

TEST(PathBuffer, LongPathsMoveToTheHeapAndNulBytesCannotBePassed) {
  const std::string fits(383, 'a');
  // With its terminating NUL, 383 characters take 384 bytes; one character more no longer fits
  // inside the object.
  const std::string too_long(384, 'a');
  EXPECT_FALSE(PathBuffer(fits).on_heap());
  EXPECT_TRUE(PathBuffer(too_long).on_heap());
  EXPECT_STREQ(PathBuffer(too_long).c_str(), too_long.c_str());

  // The join has 400 + 1 + 5 = 406 characters, so a heap path is moved over a short one held
  // inside the object.
  PathBuffer moved = join_path(std::string(400, 'd'), "clang");
  PathBuffer target(std::string_view("short"));
  target = static_cast<PathBuffer&&>(moved);
  EXPECT_EQ(target.view(), std::string(400, 'd') + "/clang");

  // A C call would stop at the NUL and see only "a", so c_str() gives null while view() keeps all
  // three bytes.
  EXPECT_EQ(PathBuffer(std::string_view("a\0b", 3)).c_str(), nullptr);
  EXPECT_EQ(PathBuffer(std::string_view("a\0b", 3)).view().size(), 3u);
}

}  // namespace
}  // namespace tavik
