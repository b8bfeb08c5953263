#ifndef TAVIK_MSVC_MSVC_TARGET_H_
#define TAVIK_MSVC_MSVC_TARGET_H_

#include <span>

namespace tavik {

// True when the arguments ask for a Windows target with the MSVC environment:
// "--target=<triple>" or "--target" followed by "<triple>", the triple ending
// in "-pc-windows-msvc". Such a compile belongs to clang-cl.
bool targets_msvc(std::span<char* const> args);

// True when an argument names the driver's mode ("--driver-mode=cl", "=g++").
// Such a command line says itself how the driver is to read it: it goes to
// the driver argv[0] named, exactly as written, MSVC target or not. A
// clang-cl stand-in script (`exec clang --driver-mode=cl --target=... "$@"`)
// then compiles once, instead of being handed its own compile again.
bool names_driver_mode(std::span<char* const> args);

}  // namespace tavik

#endif  // TAVIK_MSVC_MSVC_TARGET_H_
