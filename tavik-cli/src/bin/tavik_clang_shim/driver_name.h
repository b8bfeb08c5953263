#ifndef TAVIK_BIN_DRIVER_NAME_H_
#define TAVIK_BIN_DRIVER_NAME_H_

#include <optional>
#include <string_view>

namespace tavik {

enum class DriverFlavor { C, Cxx };

// The driver argv[0] stands for, from the stem of its file name ("clang",
// "clang++" or the shim's own name, with any directory and any extension);
// nothing for any other name.
std::optional<DriverFlavor> classify_driver(std::string_view argv0_text);

// The tool passthrough hands over to.
std::string_view passthrough_tool(DriverFlavor flavor);

}  // namespace tavik

#endif  // TAVIK_BIN_DRIVER_NAME_H_
