// The short-lived process's allocator: blocks are aligned and never overlap,
// the latest block is given back and reused, growth moves into mappings of
// its own, and sizes that cannot be had fail instead of wrapping.
#include "util/arena.h"

#include <stdint.h>
#include <string.h>

#include <gtest/gtest.h>

#include <vector>

namespace tavik {
namespace {

bool aligned(const void* p, size_t alignment) { return reinterpret_cast<uintptr_t>(p) % alignment == 0; }

TEST(Arena, BlocksAreAlignedAndDisjointAcrossChunks) {
  alignas(16) static char first[256];
  Arena arena(first, sizeof first, 1024);
  std::vector<std::pair<char*, size_t>> blocks;
  // Sizes that outgrow the first buffer and the first chunk, and one larger
  // than a chunk.
  const size_t sizes[] = {1, 15, 16, 17, 100, 200, 1000, 3000, 0, 40};
  const size_t alignments[] = {16, 16, 32, 16, 64, 16, 4096, 16, 16, 128};
  for (size_t i = 0; i < std::size(sizes); ++i) {
    char* p = static_cast<char*>(arena.allocate(sizes[i], alignments[i]));
    ASSERT_NE(p, nullptr) << i;
    EXPECT_TRUE(aligned(p, alignments[i])) << i;
    EXPECT_EQ(Arena::size_of(p), sizes[i]) << i;
    memset(p, static_cast<int>(i + 1), sizes[i]);
    blocks.push_back({p, sizes[i]});
  }
  // Every block still holds its own bytes: nothing overlapped.
  for (size_t i = 0; i < blocks.size(); ++i) {
    for (size_t j = 0; j < blocks[i].second; ++j) {
      ASSERT_EQ(blocks[i].first[j], static_cast<char>(i + 1)) << "block " << i << " byte " << j;
    }
  }
}

TEST(Arena, LatestBlockIsGivenBackAndReused) {
  alignas(16) static char first[512];
  Arena arena(first, sizeof first, 4096);
  // The lookup's pattern: two results, given back newest first, for every
  // PATH entry; a thousand entries stay within the first buffer.
  void* a0 = arena.allocate(60);
  void* b0 = arena.allocate(90);
  for (int entry = 0; entry < 1000; ++entry) {
    arena.release(b0);
    arena.release(a0);
    void* a = arena.allocate(60);
    void* b = arena.allocate(90);
    ASSERT_EQ(a, a0) << entry;
    ASSERT_EQ(b, b0) << entry;
  }
  // An older block given back out of order stays where it is.
  void* c = arena.allocate(10);
  arena.release(a0);
  EXPECT_NE(arena.allocate(10), a0);
  arena.release(nullptr);
  (void)c;
}

TEST(Arena, ResizeKeepsContentsInPlaceOrMoved) {
  alignas(16) static char first[256];
  Arena arena(first, sizeof first, 4096);
  char* p = static_cast<char*>(arena.resize(nullptr, 8));
  ASSERT_NE(p, nullptr);
  memcpy(p, "abcdefgh", 8);
  // The latest block grows in place while the buffer has room.
  char* q = static_cast<char*>(arena.resize(p, 100));
  EXPECT_EQ(q, p);
  EXPECT_EQ(memcmp(q, "abcdefgh", 8), 0);
  // An older one, or one that no longer fits, moves with its bytes.
  char* other = static_cast<char*>(arena.allocate(8));
  ASSERT_NE(other, nullptr);
  char* moved = static_cast<char*>(arena.resize(q, 2000));
  ASSERT_NE(moved, nullptr);
  EXPECT_NE(moved, q);
  EXPECT_EQ(memcmp(moved, "abcdefgh", 8), 0);
  EXPECT_EQ(Arena::size_of(moved), 2000u);
}

TEST(Arena, ImpossibleSizesFail) {
  alignas(16) static char first[64];
  Arena arena(first, sizeof first, 4096);
  EXPECT_EQ(arena.allocate(SIZE_MAX), nullptr);
  EXPECT_EQ(arena.allocate(SIZE_MAX - 8), nullptr);
  EXPECT_EQ(arena.allocate(SIZE_MAX / 2, 4096), nullptr);
  // And the arena still works afterwards.
  EXPECT_NE(arena.allocate(32), nullptr);
}

}  // namespace
}  // namespace tavik
