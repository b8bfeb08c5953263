// The content digest of the companion's identity lines: XXH64 with seed 0,
// so that it can be checked against any other implementation (these values
// are xxhsum's), and the same however the bytes arrive.
#include <gtest/gtest.h>

#include <string>

#include "content_digest.h"

namespace tavik {
namespace {

std::string counting_bytes(size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s.push_back(static_cast<char>(i & 0xff));
  return s;
}

TEST(ContentDigestTest, MatchesTheReferenceValues) {
  const struct {
    std::string input;
    uint64_t digest;
  } cases[] = {
      {"", 0xef46db3751d8e999ULL},
      {"a", 0xd24ec4f1a98c6e5bULL},
      {"abc", 0x44bc2cf5ad770999ULL},
      {counting_bytes(1000), 0x6ef436b00eba4078ULL},  // stripes, then 8-, 4- and 1-byte tails
  };
  for (const auto& c : cases) {
    ContentDigest d;
    d.update(c.input);
    EXPECT_EQ(d.finish(), c.digest) << c.input.size() << " bytes";
  }
}

TEST(ContentDigestTest, PiecesGiveTheWholeDigest) {
  const std::string input = counting_bytes(1000);
  ContentDigest whole;
  whole.update(input);
  for (const size_t piece : {1, 7, 31, 32, 33, 100, 999}) {
    ContentDigest d;
    for (size_t at = 0; at < input.size(); at += piece) d.update(std::string_view(input).substr(at, piece));
    EXPECT_EQ(d.finish(), whole.finish()) << "pieces of " << piece;
  }
}

}  // namespace
}  // namespace tavik
