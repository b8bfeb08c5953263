// The C library's allocation functions for the shim executable, over one
// Arena (see arena.h for why). Linked into the executable built with musl,
// whose own allocator unmaps and maps pages again between the lookup's
// realpath calls; the C library's internal calls (realpath's result among
// them) come here too. Everything ends with the exec or the exit.
#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include <cstdint>

#include "util/arena.h"

namespace {

// Small, so that it shares the page that .data and the C library's own
// .bss variables are on, which every start faults in anyway: the lookup
// gives each realpath result back before taking the next, and a few hundred
// bytes serve it. Anything larger goes to a mapping of its own.
alignas(64) char first_buffer[2048];
// Empty until the first call: an initializer pointing at first_buffer would
// be a load-time relocation in a position-independent executable, and
// applying it would fault in a page of its own.
constinit tavik::Arena arena(nullptr, 0, 64 * 1024);
bool arena_started = false;

tavik::Arena& started_arena() {
  if (!arena_started) {
    arena.use_buffer(first_buffer, sizeof first_buffer);
    arena_started = true;
  }
  return arena;
}

bool valid_alignment(size_t alignment) { return alignment != 0 && (alignment & (alignment - 1)) == 0; }

void* allocate(size_t size, size_t alignment) {
  void* p = started_arena().allocate(size, alignment);
  if (p == nullptr) errno = ENOMEM;
  return p;
}

}  // namespace

extern "C" {

void* malloc(size_t size) { return allocate(size, tavik::Arena::kMinAlignment); }

void free(void* p) { started_arena().release(p); }

void* calloc(size_t count, size_t size) {
  if (size != 0 && count > SIZE_MAX / size) {
    errno = ENOMEM;
    return nullptr;
  }
  void* p = allocate(count * size, tavik::Arena::kMinAlignment);
  // A block given back and taken again holds old bytes.
  if (p != nullptr) memset(p, 0, count * size);
  return p;
}

void* realloc(void* p, size_t size) {
  void* q = started_arena().resize(p, size);
  if (q == nullptr) errno = ENOMEM;
  return q;
}

void* aligned_alloc(size_t alignment, size_t size) {
  if (!valid_alignment(alignment)) {
    errno = EINVAL;
    return nullptr;
  }
  return allocate(size, alignment);
}

void* memalign(size_t alignment, size_t size) { return aligned_alloc(alignment, size); }

int posix_memalign(void** out, size_t alignment, size_t size) {
  if (!valid_alignment(alignment) || alignment % sizeof(void*) != 0) return EINVAL;
  void* p = started_arena().allocate(size, alignment);
  if (p == nullptr) return ENOMEM;
  *out = p;
  return 0;
}

size_t malloc_usable_size(void* p) { return p != nullptr ? tavik::Arena::size_of(p) : 0; }

}  // extern "C"
