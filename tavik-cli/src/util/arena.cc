#include "util/arena.h"

#include <string.h>
#include <sys/mman.h>

#include <cstdint>

namespace tavik {

namespace {

// Just before every block: where the arena's top stood before it (to give
// it back) and its size (for resize).
struct Header {
  char* previous_top;
  size_t size;
};
static_assert(sizeof(Header) <= Arena::kMinAlignment, "a header fits the minimum alignment");

Header* header_of(const void* block) {
  return reinterpret_cast<Header*>(const_cast<char*>(static_cast<const char*>(block)) - sizeof(Header));
}

// `p` rounded up to `alignment`, or nullptr when that passes `end`.
char* align_up(char* p, size_t alignment, char* end) {
  const uintptr_t at = reinterpret_cast<uintptr_t>(p);
  const uintptr_t aligned = (at + alignment - 1) & ~(static_cast<uintptr_t>(alignment) - 1);
  if (aligned < at || aligned > reinterpret_cast<uintptr_t>(end)) return nullptr;
  return p + (aligned - at);
}

}  // namespace

void* Arena::allocate(size_t size, size_t alignment) {
  if (alignment < kMinAlignment) alignment = kMinAlignment;
  // Overflow-safe: the header, the worst padding and the size must fit in a
  // mapping at all.
  if (size > SIZE_MAX / 2 - alignment - sizeof(Header)) return nullptr;
  for (int attempt = 0; attempt < 2; ++attempt) {
    char* block = align_up(top_ + sizeof(Header), alignment, end_);
    if (block != nullptr && static_cast<size_t>(end_ - block) >= size) {
      Header* h = header_of(block);
      h->previous_top = top_;
      h->size = size;
      top_ = block + size;
      return block;
    }
    if (attempt == 0 && !grow(size + alignment + sizeof(Header))) return nullptr;
  }
  return nullptr;
}

void Arena::release(void* block) {
  if (block == nullptr) return;
  const Header* h = header_of(block);
  if (static_cast<char*>(block) + h->size == top_) top_ = h->previous_top;
}

void* Arena::resize(void* block, size_t size) {
  if (block == nullptr) return allocate(size);
  Header* h = header_of(block);
  char* start = static_cast<char*>(block);
  if (start + h->size == top_ && size <= static_cast<size_t>(end_ - start)) {
    h->size = size;
    top_ = start + size;
    return block;
  }
  void* moved = allocate(size);
  if (moved == nullptr) return nullptr;
  memcpy(moved, block, h->size < size ? h->size : size);
  return moved;
}

size_t Arena::size_of(const void* block) { return header_of(block)->size; }

bool Arena::grow(size_t at_least) {
  size_t size = chunk_size_;
  while (size < at_least) {
    if (size > SIZE_MAX / 2) return false;
    size *= 2;
  }
  void* chunk = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (chunk == MAP_FAILED) return false;
  // What is left of the old buffer stays unused: the process is short-lived.
  use_buffer(static_cast<char*>(chunk), size);
  return true;
}

}  // namespace tavik
