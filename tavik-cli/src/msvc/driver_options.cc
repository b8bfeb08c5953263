#include "msvc/driver_options.h"

#include <algorithm>

namespace tavik {
namespace {

std::string_view spelling_of(const DriverOptionTable& table, const OptionRow& row) {
  return std::string_view(table.spellings + row.offset, row.length);
}

// How many arguments after the first the option in `row` takes when it
// begins `arg`; nothing when its kind does not accept the argument.
std::optional<size_t> values_taken(const OptionRow& row, std::string_view arg, size_t after) {
  const bool exact = row.length == arg.size();
  switch (row.kind) {
    case OptionKind::kFlag:
      return exact ? std::optional<size_t>(0) : std::nullopt;
    case OptionKind::kJoined:
    case OptionKind::kCommaJoined:
      return 0;
    case OptionKind::kSeparate:
      return exact ? std::optional<size_t>(1) : std::nullopt;
    case OptionKind::kJoinedOrSeparate:
      return exact ? 1 : 0;
    case OptionKind::kMultiArg:
      return exact ? std::optional<size_t>(row.extra_args) : std::nullopt;
    case OptionKind::kJoinedAndSeparate:
      return 1;
    case OptionKind::kRemainingArgs:
      return exact ? std::optional<size_t>(after) : std::nullopt;
    case OptionKind::kRemainingArgsJoined:
      return after;
  }
  return std::nullopt;
}

}  // namespace

std::optional<OptionMatch> read_option(std::span<char* const> args, DriverReader reader,
                                       const DriverOptionTable& table) {
  if (args.empty()) return std::nullopt;
  const std::string_view arg(args[0]);
  // Only "-", "--" and "/" begin options; "-" alone is standard input.
  if (arg.size() < 2 || (arg[0] != '-' && arg[0] != '/')) return std::nullopt;

  const OptionRow* const begin = table.rows;
  const OptionRow* const end = table.rows + table.size;
  const auto below = [&](std::string_view key, const OptionRow& row) { return key < spelling_of(table, row); };
  const size_t after = args.size() - 1;
  const uint8_t wanted = static_cast<uint8_t>(reader);

  // The spellings that begin `arg` are found longest first: the last row not
  // after `key` either begins `arg`, or shares a shorter start with it, past
  // which no spelling can begin `arg` (it would sort between the two).
  std::string_view key = arg.substr(0, std::min<size_t>(arg.size(), table.longest));
  while (!key.empty()) {
    const OptionRow* const upper = std::upper_bound(begin, end, key, below);
    if (upper == begin) break;
    const std::string_view spelling = spelling_of(table, upper[-1]);
    const size_t common = static_cast<size_t>(
        std::mismatch(spelling.begin(), spelling.end(), key.begin(), key.end()).first - spelling.begin());
    if (common < spelling.size()) {
      key = key.substr(0, common);
      continue;
    }
    // Every option of this spelling, in LLVM's order: the first that this
    // reader knows and whose kind accepts the argument.
    const OptionRow* first = upper - 1;
    while (first != begin && spelling_of(table, first[-1]) == spelling) --first;
    for (const OptionRow* row = first; row != upper; ++row) {
      if ((row->readers & wanted) == 0) continue;
      const std::optional<size_t> values = values_taken(*row, arg, after);
      if (!values) continue;
      return OptionMatch{spelling, row->kind, row->meaning, std::min(*values, after)};
    }
    key = key.substr(0, spelling.size() - 1);
  }
  return std::nullopt;
}

}  // namespace tavik
