#ifndef TAVIK_BIN_STARTUP_H_
#define TAVIK_BIN_STARTUP_H_

namespace tavik {

// Opens each closed descriptor among 0, 1 and 2 on "/dev/null", so that
// neither a diagnostic nor the compiler that replaces the shim writes into a
// file that happens to get one of those numbers. Aborts if that cannot be done.
void open_closed_standard_descriptors();

// Makes the executable's relocated read-only data (PT_GNU_RELRO) read-only,
// as a dynamic loader would. glibc's static start-up does that itself;
// musl's does not, so a static musl executable would keep it writable.
void protect_relocations();

// A reader that has gone must turn into a write error for the shim's own
// diagnostic (status 101), not kill it silently.
void ignore_sigpipe();

}  // namespace tavik

#endif  // TAVIK_BIN_STARTUP_H_
