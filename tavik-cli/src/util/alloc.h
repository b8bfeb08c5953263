#ifndef TAVIK_UTIL_ALLOC_H_
#define TAVIK_UTIL_ALLOC_H_

#include <cstddef>

namespace tavik {

// Every allocation of the program goes through the global operator new,
// which this module replaces: on failure it writes
// "memory allocation of N bytes failed" to standard error and aborts.
[[noreturn]] void report_allocation_failure(size_t size);

}  // namespace tavik

#endif  // TAVIK_UTIL_ALLOC_H_
