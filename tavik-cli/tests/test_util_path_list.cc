/*
 * Checks how PathListReader splits a colon-separated list: next() yields the entries in order and
 * rest() tells what is still unread. An empty entry and the end of the list must stay
 * distinguishable in both.
 */
#include "util/path_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavik {
namespace {

// An empty entry is still an engaged optional, so only nullopt ends the loop.
std::vector<std::string> entries_of(std::string_view list) {
  std::vector<std::string> out;
  PathListReader reader(list);
  while (const std::optional<std::string_view> entry = reader.next()) out.emplace_back(*entry);
  return out;
}

TEST(PathListReader, EveryEntryCountsTheEmptyOnesToo) {
  const struct {
    std::string_view list;
    std::vector<std::string> entries;
  } cases[] = {
      {"", {""}},
      {"/usr/bin", {"/usr/bin"}},
      {"/a:/b", {"/a", "/b"}},
      {"/a:", {"/a", ""}},
      {":/a", {"", "/a"}},
      {"::", {"", "", ""}},
  };
  for (const auto& c : cases) EXPECT_EQ(entries_of(c.list), c.entries) << '"' << c.list << '"';
}

TEST(PathListReader, RestIsWhatFollowsTheEntryAndNothingAfterTheLast) {
  PathListReader reader("/a:/b:");
  EXPECT_EQ(reader.next(), "/a");
  EXPECT_EQ(reader.rest(), "/b:");
  EXPECT_EQ(reader.next(), "/b");
  // One more entry follows: the empty one, not the end of the list.
  EXPECT_EQ(reader.rest(), "");
  EXPECT_EQ(reader.next(), "");
  // Null here, where the empty string above still promised one more entry.
  EXPECT_EQ(reader.rest(), std::nullopt);
  EXPECT_EQ(reader.next(), std::nullopt);
}

}  // namespace
}  // namespace tavik
