#include "util/decimal.h"

#include <string_view>

namespace tavik {

void append_decimal(int64_t value, ByteSink& out) {
  char buf[24];
  char* end = buf + sizeof buf;
  char* p = end;
  // Work on the magnitude as unsigned so that INT64_MIN does not overflow.
  uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  do {
    *--p = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) *--p = '-';
  out.append(std::string_view(p, static_cast<size_t>(end - p)));
}

}  // namespace tavik
