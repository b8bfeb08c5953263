/*
 * Collects everything appended to a byte sink in one string, in order, for tests to compare.
 */
#ifndef TAVIK_TESTS_STRING_SINK_H_
#define TAVIK_TESTS_STRING_SINK_H_

#include <string>
#include <string_view>

#include "util/byte_sink.h"

namespace tavik {

class StringSink final : public ByteSink {
 public:
  void append(std::string_view bytes) override { text.append(bytes); }
  std::string text;
};

}  // namespace tavik

#endif  // TAVIK_TESTS_STRING_SINK_H_
