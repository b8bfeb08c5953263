#ifndef TAVIK_UTIL_DECIMAL_H_
#define TAVIK_UTIL_DECIMAL_H_

#include <cstdint>

#include "util/byte_sink.h"

namespace tavik {

// Writes `value` in decimal, without going through stdio or locales.
void append_decimal(int64_t value, ByteSink& out);

}  // namespace tavik

#endif  // TAVIK_UTIL_DECIMAL_H_
