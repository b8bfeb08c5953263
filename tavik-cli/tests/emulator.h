#ifndef TAVIK_TESTS_EMULATOR_H_
#define TAVIK_TESTS_EMULATOR_H_

#include <stdlib.h>

#include <string>

namespace tavik {

// The emulator the suites run under (qemu-user through binfmt_misc, for the
// aarch64 build on an x86-64 machine), as named by the script that runs them
// in TAVIK_EMULATOR; empty when they run natively. Some things a test checks
// are the emulator's to get right, not the shim's; those tests say so and
// skip themselves there.
inline std::string emulator() {
  const char* name = getenv("TAVIK_EMULATOR");
  return name != nullptr ? name : "";
}

}  // namespace tavik

#endif  // TAVIK_TESTS_EMULATOR_H_
