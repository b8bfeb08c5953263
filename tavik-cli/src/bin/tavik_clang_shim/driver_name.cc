#include "driver_name.h"

#include "util/path_components.h"

namespace tavik {
namespace {

// The names are stored in place rather than as pointers, so that the table
// sits in read-only data beside the code's other constants instead of on a
// data page of its own that every start would fault in.
struct AcceptedStem {
  char stem[sizeof "tavik-clang-shim"];
  DriverFlavor flavor;
};

// Compared byte for byte: "Clang" or "clang-18" is some other program.
constexpr AcceptedStem kAcceptedStems[] = {
    {"clang", DriverFlavor::C},
    {"clang++", DriverFlavor::Cxx},
    {"tavik-clang-shim", DriverFlavor::C},
};

}  // namespace

std::optional<DriverFlavor> classify_driver(std::string_view argv0_text) {
  const std::optional<std::string_view> stem = path_stem(argv0_text);
  if (!stem) return std::nullopt;
  for (const AcceptedStem& accepted : kAcceptedStems) {
    if (std::string_view(accepted.stem) == *stem) return accepted.flavor;
  }
  return std::nullopt;
}

std::string_view passthrough_tool(DriverFlavor flavor) { return flavor == DriverFlavor::Cxx ? "clang++" : "clang"; }

}  // namespace tavik
