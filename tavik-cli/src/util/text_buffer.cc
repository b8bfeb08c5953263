/*
 * Grows one heap block by copying the text into a larger one, which invalidates earlier views.
 */
#include "util/text_buffer.h"

#include <string.h>

namespace tavik {

void TextBuffer::reserve(size_t capacity) {
  if (capacity <= capacity_) return;
  HeapChars grown(capacity);
  if (size_ > 0) memcpy(grown.get(), data_.get(), size_);
  data_ = static_cast<HeapChars&&>(grown);
  capacity_ = capacity;
}

void TextBuffer::append(std::string_view bytes) {
  // At least doubles: 10 bytes used of 16, plus 10 more, takes 32; plus 30, 40.
  if (bytes.size() > capacity_ - size_) reserve(size_ + bytes.size() > 2 * capacity_ ? size_ + bytes.size() : 2 * capacity_);
  if (!bytes.empty()) memcpy(data_.get() + size_, bytes.data(), bytes.size());
  size_ += bytes.size();
}

}  // namespace tavik
