#ifndef TAVIK_MSVC_MSVC_TARGET_H_
#define TAVIK_MSVC_MSVC_TARGET_H_

#include <span>

namespace tavik {

// True when the arguments ask for a Windows target with the MSVC environment:
// "--target=<triple>" or "--target" followed by "<triple>", the triple ending
// in "-pc-windows-msvc". Such a compile belongs to clang-cl.
bool targets_msvc(std::span<char* const> args);

}  // namespace tavik

#endif  // TAVIK_MSVC_MSVC_TARGET_H_
