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

// The flags of the binfmt_misc entry that starts the emulator, as the script
// that runs the suites found them (TAVIK_EMULATOR_BINFMT_FLAGS); empty
// natively. With O the kernel opens the program for the emulator, on the
// lowest free descriptor: a program started with descriptor 0 closed finds
// its own file there.
inline std::string emulator_binfmt_flags() {
  const char* flags = getenv("TAVIK_EMULATOR_BINFMT_FLAGS");
  return flags != nullptr ? flags : "";
}

}  // namespace tavik

#endif  // TAVIK_TESTS_EMULATOR_H_
