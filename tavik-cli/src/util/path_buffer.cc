/*
 * Keeps the path inline or in an owned heap block; a null heap pointer marks the inline case.
 */
#include "util/path_buffer.h"

#include <string.h>

namespace tavik {

PathBuffer::PathBuffer(PathBuffer&& other) noexcept { *this = static_cast<PathBuffer&&>(other); }

PathBuffer& PathBuffer::operator=(PathBuffer&& other) noexcept {
  if (this == &other) return *this;
  delete[] heap_;
  heap_ = other.heap_;
  size_ = other.size_;
  has_nul_ = other.has_nul_;
  // Inline bytes must be copied, as there is no pointer to take over; the extra byte is the NUL.
  if (heap_ == nullptr) memcpy(inline_, other.inline_, size_ + 1);
  other.heap_ = nullptr;
  other.size_ = 0;
  other.has_nul_ = false;
  other.inline_[0] = '\0';
  return *this;
}

void PathBuffer::assign(std::string_view a, std::string_view b, std::string_view c) {
  const size_t total = a.size() + b.size() + c.size();
  delete[] heap_;
  // With the NUL, 383 bytes still fit inline; 384 go to the heap.
  heap_ = total < kInlineCapacity ? nullptr : new char[total + 1];
  char* out = heap_ != nullptr ? heap_ : inline_;
  size_t at = 0;
  for (std::string_view part : {a, b, c}) {
    if (!part.empty()) memcpy(out + at, part.data(), part.size());
    at += part.size();
  }
  out[total] = '\0';
  size_ = total;
  // Searches the path's own bytes only, not the terminator.
  has_nul_ = memchr(out, '\0', total) != nullptr;
}

}  // namespace tavik
