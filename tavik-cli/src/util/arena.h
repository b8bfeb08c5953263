#ifndef TAVIK_UTIL_ARENA_H_
#define TAVIK_UTIL_ARENA_H_

#include <cstddef>

namespace tavik {

// Memory for a process that lives for microseconds and then execs: blocks
// are cut from a buffer one after another and stay until the process ends.
// Only the most recent block is given back, which is what the lookup's
// allocate-compare-release pattern needs to reuse the same bytes for every
// PATH entry. No system call is made while the first buffer lasts, and none
// ever gives memory back: a general-purpose allocator returning pages between
// two realpath calls, only to map them again, cost more than the rest of the
// lookup.
class Arena {
 public:
  // `first` is the initial buffer (static storage, so that its untouched
  // pages cost nothing; it may be null and empty); more comes from
  // anonymous mappings of at least `chunk_size` bytes.
  constexpr Arena(char* first, size_t first_size, size_t chunk_size)
      : top_(first), end_(first + first_size), chunk_size_(chunk_size) {}
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;

  // Goes on in `buffer`; what is left of the current buffer stays unused.
  void use_buffer(char* buffer, size_t size) {
    top_ = buffer;
    end_ = buffer + size;
  }

  // A block of `size` bytes aligned to `alignment` (a power of two, at
  // least 16), or nullptr when no memory can be had.
  void* allocate(size_t size, size_t alignment = kMinAlignment);
  // Gives the block back if it is the most recent one; otherwise it stays.
  void release(void* block);
  // The block grown or shrunk, in place when it is the most recent one and
  // the buffer has room, else moved; nullptr (the block untouched) when no
  // memory can be had.
  void* resize(void* block, size_t size);
  // The size the block was allocated with.
  static size_t size_of(const void* block);

  static constexpr size_t kMinAlignment = 16;

 private:
  bool grow(size_t at_least);

  char* top_;
  char* end_;
  size_t chunk_size_;
};

}  // namespace tavik

#endif  // TAVIK_UTIL_ARENA_H_
