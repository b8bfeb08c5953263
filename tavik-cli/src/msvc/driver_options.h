#ifndef TAVIK_MSVC_DRIVER_OPTIONS_H_
#define TAVIK_MSVC_DRIVER_OPTIONS_H_

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include "msvc/driver_option_table.h"

namespace tavik {

enum class DriverReader : uint8_t { kGnu = kReadByGnu, kClangCl = kReadByClangCl };

// The option a driver reads an argument as.
struct OptionMatch {
  std::string_view spelling;  // the option's spelling, the part of the argument it covers
  OptionKind kind;
  uint16_t meaning;  // equal for options that mean one thing, whatever their spelling
  size_t values;     // how many arguments after this one it takes (fewer when the list ends)
};

// How `reader` reads args[0], given the arguments after it, as LLVM's
// option parser does: of the spellings that begin the argument and that
// `reader` knows, the longest whose kind accepts it (a flag or a separate
// option only when the argument is the spelling itself). Nothing when the
// reader takes the argument for an input or an unknown option.
std::optional<OptionMatch> read_option(std::span<char* const> args, DriverReader reader,
                                       const DriverOptionTable& table = kDriverOptionTable);

}  // namespace tavik

#endif  // TAVIK_MSVC_DRIVER_OPTIONS_H_
