#ifndef TAVIK_UTIL_TEXT_BUFFER_H_
#define TAVIK_UTIL_TEXT_BUFFER_H_

#include <cstddef>
#include <string_view>

#include "util/byte_sink.h"
#include "util/heap_chars.h"

namespace tavik {

// Text built at run time, in one heap block taken only once something is
// appended. The shim keeps std::string (and the exception machinery its
// error paths pull in) out of the executable.
class TextBuffer final : public ByteSink {
 public:
  TextBuffer() = default;
  TextBuffer(const TextBuffer&) = delete;
  TextBuffer& operator=(const TextBuffer&) = delete;

  // Makes room for `capacity` bytes in all, so that appends up to that size
  // take no further allocation.
  void reserve(size_t capacity);
  void append(std::string_view bytes) override;
  // Empties the text, keeping the block for what comes next.
  void clear() { size_ = 0; }
  std::string_view view() const { return std::string_view(data_.get(), size_); }

 private:
  HeapChars data_;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

}  // namespace tavik

#endif  // TAVIK_UTIL_TEXT_BUFFER_H_
