#include "msvc/msvc_target.h"

#include <string.h>

#include <string_view>

namespace tavik {
namespace {

constexpr std::string_view kOption = "--target";
constexpr std::string_view kJoinedPrefix = "--target=";
constexpr std::string_view kSuffix = "-pc-windows-msvc";

}  // namespace

// The comparisons are defined on the arguments as UTF-8 text, but they are
// made on the raw bytes: the prefix and the suffix are ASCII, and turning an
// ill-formed sequence into U+FFFD never creates, removes or moves an ASCII
// byte, so every answer is the same and nothing needs converting. Prefix and
// suffix cannot overlap ('=' is not in the suffix), so a joined argument that
// has both is at least 25 bytes long.
//
// Every compile passes through here with all its arguments, so an argument
// that cannot be "--target..." is passed over on its first bytes, without
// measuring its length.
bool targets_msvc(std::span<char* const> args) {
  for (size_t i = 0; i < args.size(); ++i) {
    if (strncmp(args[i], kOption.data(), kOption.size()) != 0) continue;
    const std::string_view arg(args[i]);
    if (arg.starts_with(kJoinedPrefix) && arg.ends_with(kSuffix)) return true;
    // The value after a separate "--target" is not consumed: it is examined
    // in its own turn like any other argument.
    if (arg == kOption && i + 1 < args.size() && std::string_view(args[i + 1]).ends_with(kSuffix)) return true;
  }
  return false;
}

bool names_driver_mode(std::span<char* const> args) {
  for (char* const arg : args) {
    if (std::string_view(arg).starts_with("--driver-mode=")) return true;
  }
  return false;
}

TargetAgain msvc_target_again(std::span<char* const> args) {
  TargetAgain again{args.size(), {}};
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg(args[i]);
    if (arg.starts_with(kJoinedPrefix) && arg.ends_with(kSuffix)) {
      again.msvc_triple = arg.substr(kJoinedPrefix.size());
    } else if ((arg == kOption || arg == "-target") && i + 1 < args.size()) {
      const std::string_view triple(args[i + 1]);
      if (triple.ends_with(kSuffix)) {
        again.msvc_triple = triple;
      } else if (arg == "-target") {
        again.insert_at = i + 2;
      }
      ++i;
    }
  }
  return again;
}

}  // namespace tavik
