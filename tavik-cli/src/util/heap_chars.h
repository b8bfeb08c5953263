#ifndef TAVIK_UTIL_HEAP_CHARS_H_
#define TAVIK_UTIL_HEAP_CHARS_H_

#include <cstddef>

namespace tavik {

// An owned block of chars on the heap, released with the owner. The shim
// avoids <memory> for this: it drags stream and locale headers along, which
// also keeps the code buildable against C libraries libstdc++ was not built
// for (musl).
class HeapChars {
 public:
  HeapChars() = default;
  explicit HeapChars(size_t size) : data_(new char[size]) {}
  HeapChars(HeapChars&& other) noexcept : data_(other.data_) { other.data_ = nullptr; }
  HeapChars& operator=(HeapChars&& other) noexcept {
    if (this != &other) {
      delete[] data_;
      data_ = other.data_;
      other.data_ = nullptr;
    }
    return *this;
  }
  HeapChars(const HeapChars&) = delete;
  HeapChars& operator=(const HeapChars&) = delete;
  ~HeapChars() { delete[] data_; }

  char* get() const { return data_; }

 private:
  char* data_ = nullptr;
};

}  // namespace tavik

#endif  // TAVIK_UTIL_HEAP_CHARS_H_
