#include "driver_name.h"

#include "util/path_components.h"

namespace tavik {
namespace {

struct AcceptedStem {
  std::string_view stem;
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
    if (accepted.stem == *stem) return accepted.flavor;
  }
  return std::nullopt;
}

std::string_view passthrough_tool(DriverFlavor flavor) { return flavor == DriverFlavor::Cxx ? "clang++" : "clang"; }

}  // namespace tavik
