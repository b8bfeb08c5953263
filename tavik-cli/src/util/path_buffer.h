#ifndef TAVIK_UTIL_PATH_BUFFER_H_
#define TAVIK_UTIL_PATH_BUFFER_H_

#include <cstddef>
#include <string_view>

namespace tavik {

// A path kept NUL-terminated so that it can be handed to the C library. Paths
// of up to 383 bytes (nearly all of them) live in the object itself, on the
// caller's stack; only longer ones take the heap.
class PathBuffer {
 public:
  static constexpr size_t kInlineCapacity = 384;  // including the NUL

  PathBuffer() { inline_[0] = '\0'; }
  explicit PathBuffer(std::string_view path) { assign(path); }
  PathBuffer(PathBuffer&& other) noexcept;
  PathBuffer& operator=(PathBuffer&& other) noexcept;
  PathBuffer(const PathBuffer&) = delete;
  PathBuffer& operator=(const PathBuffer&) = delete;
  ~PathBuffer() { delete[] heap_; }

  // Replaces the contents with the concatenation of the parts, which must
  // not point into this buffer.
  void assign(std::string_view a, std::string_view b = {}, std::string_view c = {});

  std::string_view view() const { return std::string_view(data(), size_); }
  bool on_heap() const { return heap_ != nullptr; }

  // The path for a C call, or nullptr when it holds a NUL byte: such a path
  // cannot be passed at all, and the call counts as failed.
  const char* c_str() const { return has_nul_ ? nullptr : data(); }

 private:
  const char* data() const { return heap_ != nullptr ? heap_ : inline_; }

  char inline_[kInlineCapacity];
  char* heap_ = nullptr;
  size_t size_ = 0;
  bool has_nul_ = false;
};

}  // namespace tavik

#endif  // TAVIK_UTIL_PATH_BUFFER_H_
