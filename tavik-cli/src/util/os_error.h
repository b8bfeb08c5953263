#ifndef TAVIK_UTIL_OS_ERROR_H_
#define TAVIK_UTIL_OS_ERROR_H_

#include "util/byte_sink.h"

namespace tavik {

// Writes the C library's message for `error`, then " (os error N)". The
// message is what XSI strerror_r puts in a zeroed 128-byte buffer (so at most
// 127 bytes, cut if longer), shown as UTF-8 text.
void append_os_error_text(int error, ByteSink& out);

}  // namespace tavik

#endif  // TAVIK_UTIL_OS_ERROR_H_
