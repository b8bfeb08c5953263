#ifndef TAVIK_BIN_WHICH_LOADER_CACHE_H_
#define TAVIK_BIN_WHICH_LOADER_CACHE_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "util/heap_chars.h"

namespace tavik {

// The dynamic loader's cache of library names (/etc/ld.so.cache, written by
// ldconfig), read once: where the loader looks for a library after the
// search paths a file names and LD_LIBRARY_PATH.
class LoaderCache {
 public:
  // Reads `path`; an absent or unreadable cache is an empty one, as it is
  // for the loader.
  explicit LoaderCache(const char* path = "/etc/ld.so.cache");
  LoaderCache(const LoaderCache&) = delete;
  LoaderCache& operator=(const LoaderCache&) = delete;

  // Calls visit(path) for every entry named `name`, in the cache's order
  // (the loader's order of preference).
  template <typename Visit>
  void for_each(std::string_view name, Visit visit) const {
    for (size_t i = 0; i < count_; ++i) {
      if (key_is(entry_field(i, 1), name)) visit(string_at(entry_field(i, 2)));
    }
  }

 private:
  uint32_t entry_field(size_t index, size_t field) const;
  std::string_view string_at(uint32_t offset) const;
  bool key_is(uint32_t offset, std::string_view name) const;

  HeapChars data_;
  size_t size_ = 0;
  size_t base_ = 0;
  size_t entries_at_ = 0;
  size_t count_ = 0;
};

}  // namespace tavik

#endif  // TAVIK_BIN_WHICH_LOADER_CACHE_H_
