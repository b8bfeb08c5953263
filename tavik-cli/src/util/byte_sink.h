#ifndef TAVIK_UTIL_BYTE_SINK_H_
#define TAVIK_UTIL_BYTE_SINK_H_

#include <string_view>

namespace tavik {

// Where formatted text goes: a diagnostic line on standard error, or a
// string in tests.
class ByteSink {
 public:
  virtual void append(std::string_view bytes) = 0;

 protected:
  ~ByteSink() = default;
};

}  // namespace tavik

#endif  // TAVIK_UTIL_BYTE_SINK_H_
