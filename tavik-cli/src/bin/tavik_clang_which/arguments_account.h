#ifndef TAVIK_BIN_ARGUMENTS_ACCOUNT_H_
#define TAVIK_BIN_ARGUMENTS_ACCOUNT_H_

#include <span>

#include "util/text_buffer.h"

namespace tavik {

// What the shim, started as `clang` with `args`, would hand to which driver,
// and why each argument goes as it does, without starting anything: the
// road, who the compile is written for (for an MSVC target), then one line
// per argument the driver would get, quoted, with its reason. For a user
// whose build behaves otherwise on the MSVC road.
void append_arguments_account(std::span<char* const> args, TextBuffer& out);

}  // namespace tavik

#endif  // TAVIK_BIN_ARGUMENTS_ACCOUNT_H_
