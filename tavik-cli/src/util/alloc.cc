#include "util/alloc.h"

#include <stdlib.h>

#include <new>

#include "util/decimal.h"
#include "util/stderr_line.h"

namespace tavik {

void report_allocation_failure(size_t size) {
  // The line is built on the stack: there is no memory to be had.
  StderrLine line;
  line.append("memory allocation of ");
  append_decimal(static_cast<int64_t>(size), line);
  line.append(" bytes failed");
  line.finish();  // whatever happens to the write, the process aborts
  abort();
}

namespace {

void* allocate(size_t size) {
  void* p = malloc(size == 0 ? 1 : size);
  if (p == nullptr) report_allocation_failure(size);
  return p;
}

}  // namespace
}  // namespace tavik

void* operator new(size_t size) { return tavik::allocate(size); }
void* operator new[](size_t size) { return tavik::allocate(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return tavik::allocate(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return tavik::allocate(size); }
void operator delete(void* p) noexcept { free(p); }
void operator delete[](void* p) noexcept { free(p); }
void operator delete(void* p, size_t) noexcept { free(p); }
void operator delete[](void* p, size_t) noexcept { free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { free(p); }
