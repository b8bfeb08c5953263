#include "compiler_chain.h"

#include <unistd.h>

#include "program_identity.h"
#include "shim/shim.h"
#include "util/path_components.h"
#include "util/path_list.h"
#include "util/text_buffer.h"

namespace tavik {
namespace {

// Remembers the PATH entry the lookup chose.
class ChosenEntry final : public LookupTrace {
 public:
  void entry(std::string_view entry, std::string_view, EntryOutcome outcome) override {
    if (outcome == EntryOutcome::kChosen) chosen = entry;
  }
  std::string_view chosen;
};

// What follows `entry`, a view into `path_value`: nothing when it was the
// last entry (an empty rest would be one more entry, the current directory).
std::optional<std::string_view> after_entry(std::string_view path_value, std::string_view entry) {
  PathListReader entries(path_value);
  while (const std::optional<std::string_view> e = entries.next()) {
    if (e->data() + e->size() == entry.data() + entry.size()) return entries.rest();
  }
  return std::nullopt;
}

// Calls `visit(entry)` for each PATH entry in order until it returns true;
// returns the rest of PATH after that entry (nothing when none was taken, or
// it was the last).
template <typename Visit>
std::optional<std::string_view> walk_path(std::string_view path_value, Visit visit) {
  PathListReader entries(path_value);
  while (const std::optional<std::string_view> entry = entries.next()) {
    if (visit(*entry)) return entries.rest();
  }
  return std::nullopt;
}

// The identities a road's text holds so far, to leave out the same files
// reached again (views into the run's ProgramIdentities). Past
// kMaxDistinct different programs on one road (no real PATH has that
// many), later ones are all listed.
class DistinctPrograms {
 public:
  static constexpr size_t kMaxDistinct = 64;

  explicit DistinctPrograms(ProgramIdentities& identities) : identities_(identities) {}

  // Appends `path`'s identity to `out` unless an earlier one was the same.
  void add(std::string_view path, ProgramTime time, std::string_view before, TextBuffer& out) {
    // Compared without the time: the same file reached again is the same.
    const std::string_view identity = identities_.of(path);
    for (size_t i = 0; i < count_; ++i) {
      if (seen_[i] == identity) return;
    }
    if (count_ < kMaxDistinct) seen_[count_++] = identity;
    out.append(before);
    if (time == ProgramTime::kLeftOut) {
      out.append(identity);
    } else {
      append_program_identity(path, time, identities_.cache(), out);
    }
  }

 private:
  ProgramIdentities& identities_;
  std::string_view seen_[kMaxDistinct];
  size_t count_ = 0;
};

// Every file named `tool` that the lookup made as `executable` (whose
// directory, resolved, is `own`) finds in `rest` and behind each, in PATH
// order.
void append_behind(std::string_view tool, std::string_view executable, std::string_view own,
                   std::optional<std::string_view> rest, DistinctPrograms& distinct, TextBuffer& out) {
  while (rest) {
    ChosenEntry chosen;
    const LookupContext context{executable, &chosen, *rest, own};
    const std::optional<FoundTool> found = find_real_tool(tool, "", &context);
    if (!found) return;
    distinct.add(executed_path(found->path.view()).view(), ProgramTime::kLeftOut, "next on PATH: ", out);
    rest = after_entry(*rest, chosen.chosen);
  }
}

// The file name a path ends in; nothing when it ends in no name.
std::optional<std::string_view> file_name(std::string_view path) {
  ComponentReader reader(path);
  std::optional<Component> last;
  while (const std::optional<Component> c = reader.next()) last = c;
  if (!last || last->kind != ComponentKind::kName) return std::nullopt;
  return last->text;
}

}  // namespace

PathBuffer executed_path(std::string_view found) {
  if (found.find('/') != std::string_view::npos) return PathBuffer(found);
  PathBuffer dotted;
  dotted.assign("./", found);
  return dotted;
}

bool append_road(std::string_view tool, std::string_view shim, std::string_view path_value,
                 ProgramIdentities& identities, TextBuffer& out) {
  // The shim's path is resolved, so its directory is too; resolved once
  // for the many searches of one identity.
  const std::string_view own = path_parent(shim).value_or(std::string_view());
  ChosenEntry chosen;
  const LookupContext context{shim, &chosen, path_value, own};
  const std::optional<FoundTool> found = find_real_tool(tool, "", &context);
  if (!found) return false;
  DistinctPrograms distinct(identities);
  distinct.add(executed_path(found->path.view()).view(), ProgramTime::kLeftOut, "", out);
  append_behind(tool, shim, own, after_entry(path_value, chosen.chosen), distinct, out);
  return true;
}

void append_compiler_chain(std::string_view compiler, std::string_view path_value, ProgramIdentities& identities,
                           TextBuffer& out) {
  DistinctPrograms distinct(identities);
  distinct.add(compiler, ProgramTime::kIncluded, "", out);
  const std::optional<std::string_view> name = file_name(compiler);
  const std::optional<std::string_view> dir = path_parent(compiler);
  if (!name || !dir) return;
  // The compiler's own directory, as named (not where its links lead: a
  // masquerade link to /usr/bin/distcc stands for /usr/lib/distcc), is
  // what the search behind it starts after and passes over.
  const CanonicalPath own = canonical_or_raw(*dir);
  const std::optional<std::string_view> rest = walk_path(path_value, [&](std::string_view entry) {
    return same_path(canonical_or_raw(entry).view(), own.view());
  });
  append_behind(*name, compiler, own.view(), rest, distinct, out);
}

std::optional<PathBuffer> find_command(std::string_view name, std::string_view path_value) {
  std::optional<PathBuffer> found;
  walk_path(path_value, [&](std::string_view entry) {
    PathBuffer candidate = join_path(entry, name);
    const std::optional<FileStatus> status = file_status(candidate);
    // A status means the path could be handed over, so c_str() is set.
    if (!status || !status->regular || access(candidate.c_str(), X_OK) != 0) return false;
    found = executed_path(candidate.view());
    return true;
  });
  return found;
}

}  // namespace tavik
