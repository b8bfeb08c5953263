// tavik-clang-which: which real driver the shim would start here, answered
// by the shim's own lookup (the same rules, the same code) under this
// process's PATH and working directory, without starting any compiler.
//
//   tavik-clang-which [DRIVER]               the path of the driver the shim
//                                            would start; DRIVER is clang
//                                            (the default), clang++ or clang-cl
//   tavik-clang-which --explain [DRIVER]     each PATH entry, and what the
//                                            lookup made of it
//   tavik-clang-which --identity [COMPILER]  the identity of each road's
//                                            compiler, for a cache (see
//                                            program_identity.h)
//   tavik-clang-which --arguments ARGS...    what the shim, started as
//                                            clang with ARGS, hands to which
//                                            driver, and why
//
// Status: 0 when found (always, for --identity, where a missing road is a
// line saying so); 1 when DRIVER is not found; 2 for a usage error, a
// COMPILER that does not exist, or no shim to answer for.
#include <errno.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string_view>

#include "arguments_account.h"
#include "compiler_chain.h"
#include "driver_name.h"
#include "loader_cache.h"
#include "shim/shim.h"
#include "shim/shim_note.h"
#include "util/debug_quote.h"
#include "util/os_error.h"
#include "util/path_components.h"
#include "util/text_buffer.h"

#ifndef TAVIK_SHIM_VERSION
#error "TAVIK_SHIM_VERSION must name the version this build is"
#endif

namespace tavik {
namespace {

constexpr char kUsageText[] =
    "usage: tavik-clang-which [DRIVER]\n"
    "       tavik-clang-which --explain [DRIVER]\n"
    "       tavik-clang-which --identity [COMPILER]\n"
    "       tavik-clang-which --arguments ARGS...\n"
    "Prints the real driver the shim (tavik-clang-shim) would start here, by the shim's own lookup,\n"
    "without starting it. DRIVER is clang (the default), clang++ or clang-cl.\n"
    "  --explain   each PATH entry and what the lookup made of it\n"
    "  --identity  the compiler each road (clang; clang++ and clang-cl where they differ) would run:\n"
    "              the shim itself, then the driver and every library the loader would load for it,\n"
    "              by build-id (or content digest) and size, no path or time; then each other file of\n"
    "              that name behind it on PATH. For ccache's extra_files_to_hash or compiler_check and\n"
    "              sccache's cache buster. COMPILER (ccache's %compiler%; a bare name is found on\n"
    "              PATH): that shim's road and clang-cl's, or, for any other compiler, its identity\n"
    "              with its modification time, and the files of its name behind it\n"
    "  --arguments what the shim, started as clang with ARGS, would hand to which driver, one\n"
    "              argument a line with why it goes so (on the MSVC road: who the compile is\n"
    "              written for, cl flags as the GNU options clang-cl reads them as, GNU options\n"
    "              behind /clang: in a compile written for cl)\n";

enum Status { kFound = 0, kNotFound = 1, kUsage = 2 };

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

int finish(const TextBuffer& out, int status) {
  // A cache hashes this output: a short write must not pass for an answer.
  return write_all(STDOUT_FILENO, out.view()) ? status : kUsage;
}

int usage_error(std::string_view why) {
  TextBuffer err;
  err.append("tavik-clang-which: ");
  err.append(why);
  err.append("\n");
  err.append(kUsageText);
  write_all(STDERR_FILENO, err.view());
  return kUsage;
}

bool is_driver(std::string_view name) { return name == "clang" || name == "clang++" || name == "clang-cl"; }


std::string_view path_value() {
  const char* path = getenv("PATH");
  return path != nullptr ? std::string_view(path) : std::string_view();
}

// The shim whose search this is, named as "/proc/self/exe" names the running
// shim (links resolved, so that its directory is the own directory the shim
// passes over):
// 1. the build of the shim beside this program, as the package, the tarball
//    and the install tree put them;
// 2. failing that (a copy of this program on its own), the first `clang` on
//    PATH, when it is a build of the shim: the one a user's `clang` runs.
// Nothing when neither is: an answer for a shim that is not there, with this
// program's directory taken for the shim's, would name the wrong driver.
std::optional<CanonicalPath> locate_shim() {
  const std::optional<PathBuffer> dir = own_directory("");
  if (dir) {
    const PathBuffer beside = join_path(dir->view(), "tavik-clang-shim");
    if (is_shim_executable(beside)) return canonical_or_raw(beside);
  }
  const std::optional<PathBuffer> first = find_command("clang", path_value());
  if (first && is_shim_executable(*first)) return canonical_or_raw(*first);
  return std::nullopt;
}

int error_line(std::string_view text, std::string_view quoted = {}, std::string_view after = {}) {
  TextBuffer err;
  err.append("tavik-clang-which: ");
  err.append(text);
  if (!quoted.empty()) debug_quote(quoted, QuoteForm::kBytes, err);
  err.append(after);
  err.append("\n");
  write_all(STDERR_FILENO, err.view());
  return kUsage;
}

int no_shim() {
  return error_line(
      "no build of the shim beside this program, and the first `clang` on PATH is not one: "
      "nothing to answer for");
}

std::string_view outcome_text(EntryOutcome outcome) {
  switch (outcome) {
    case EntryOutcome::kOwnDirectory:
      return "the shim's own directory, passed over";
    case EntryOutcome::kNoFile:
      return "no such file";
    case EntryOutcome::kNotRegularFile:
      return "not a regular file";
    case EntryOutcome::kTheShim:
      return "the shim itself, passed over";
    case EntryOutcome::kAnotherShim:
      return "another build of the shim, passed over";
    case EntryOutcome::kParentProgram:
      return "the program that started this one, passed over";
    case EntryOutcome::kCompilerCache:
      return "ccache's program, passed over";
    case EntryOutcome::kChosen:
      return "chosen";
  }
  return "";
}

class ExplainTrace final : public LookupTrace {
 public:
  explicit ExplainTrace(TextBuffer& out) : out_(out) {}
  void entry(std::string_view entry, std::string_view candidate, EntryOutcome outcome) override {
    out_.append("  ");
    debug_quote(candidate.empty() ? entry : candidate, QuoteForm::kBytes, out_);
    out_.append(": ");
    if (outcome == EntryOutcome::kAnotherShim) {
      // The version its note carries: two installations of one version
      // cannot be told apart by anything else.
      char page[kShimNoteWindow];
      const std::optional<std::string_view> version =
          shim_note_version(std::string_view(page, read_note_window(PathBuffer(candidate), page)));
      out_.append("another build of the shim");
      if (version) {
        out_.append(", version ");
        debug_quote(*version, QuoteForm::kBytes, out_);
      }
      out_.append(", passed over\n");
      return;
    }
    if (outcome == EntryOutcome::kNoFile) {
      append_no_status(candidate);
    } else if (const int error = outcome == EntryOutcome::kChosen ? execute_error(candidate) : 0; error != 0) {
      // What the shim will do with it: the exec fails, status 126.
      out_.append("chosen, but it cannot be executed: the shim stops there with status 126: ");
      append_os_error_text(error, out_);
    } else {
      out_.append(outcome_text(outcome));
    }
    out_.append("\n");
  }

 private:
  // 0 when this user may execute the file, else why not.
  static int execute_error(std::string_view candidate) {
    const PathBuffer c_path(candidate);
    if (c_path.c_str() == nullptr) return ENOENT;
    return access(c_path.c_str(), X_OK) == 0 ? 0 : errno;
  }

  // Why the candidate has no status: no such file, or a directory on the
  // way the user may not search, and so on; the search passes over it
  // either way.
  void append_no_status(std::string_view candidate) {
    const PathBuffer c_path(candidate);
    struct stat st;
    const int error = c_path.c_str() == nullptr || stat(c_path.c_str(), &st) == 0 ? ENOENT : errno;
    if (error == ENOENT || error == ENOTDIR) {
      out_.append("no such file");
      return;
    }
    out_.append("passed over, no status: ");
    append_os_error_text(error, out_);
  }


  TextBuffer& out_;
};

int which(std::string_view driver, bool explain) {
  const std::optional<CanonicalPath> shim = locate_shim();
  if (!shim) return no_shim();
  TextBuffer out;
  ExplainTrace trace(out);
  const std::string_view path = path_value();
  const LookupContext context{shim->view(), explain ? &trace : nullptr, path, {}};
  if (explain) {
    out.append("the search for `");
    out.append(driver);
    out.append("` that ");
    debug_quote(shim->view(), QuoteForm::kBytes, out);
    out.append(" (version " TAVIK_SHIM_VERSION ") would make, PATH ");
    if (getenv("PATH") != nullptr) {
      debug_quote(path, QuoteForm::kBytes, out);
    } else {
      out.append("unset (searched as empty)");
    }
    out.append(":\n");
  }
  const std::optional<FoundTool> found = find_real_tool(driver, "", &context);
  if (!found) {
    if (explain) {
      out.append("no `");
      out.append(driver);
      out.append("` on PATH for the shim\n");
    }
    finish(out, kNotFound);
    return kNotFound;
  }
  if (!explain) {
    // What the shim executes: a bare name from an empty entry runs as ./NAME.
    out.append(executed_path(found->path.view()).view());
    out.append("\n");
  }
  return finish(out, kFound);
}

// The roads after the first are listed only where they differ from it: the
// same files in another mode (Debian's clang++ and clang-cl are links to
// clang) decide nothing more, and a road a machine lacks (clang-cl on one
// machine only) must not make every compile of the other roads miss there.
// A road that differs is listed, so any change of it changes the identity.
// The shim comes first: it decides part of what clang-cl receives (the
// GNU spellings it hands over behind "/clang:"), so a new build of it may
// change objects, and must change the identity.
void append_roads(std::initializer_list<std::string_view> roads, std::string_view shim, std::string_view path,
                  ProgramIdentities& identities, TextBuffer& out) {
  out.append("shim: ");
  out.append(identities.of(shim));
  TextBuffer first;
  bool is_first = true;
  for (const std::string_view road : roads) {
    TextBuffer block;
    const bool found = append_road(road, shim, path, identities, block);
    if (is_first) {
      is_first = false;
      first.append(found ? block.view() : "missing\n");
    } else if (!found || block.view() == first.view()) {
      continue;
    }
    out.append(road);
    out.append(": ");
    out.append(found ? block.view() : "missing\n");
  }
}

int identity(std::optional<std::string_view> operand) {
  TextBuffer out;
  const std::string_view path = path_value();
  const LoaderCache cache;
  ProgramIdentities identities(cache);
  if (!operand) {
    const std::optional<CanonicalPath> shim = locate_shim();
    if (!shim) return no_shim();
    append_roads({"clang", "clang++", "clang-cl"}, shim->view(), path, identities, out);
    return finish(out, kFound);
  }
  // ccache's %compiler% is a path; a bare name is found on PATH as ccache
  // finds it. A compiler that is not there has no identity: a constant line
  // would let every compiler's objects share one key.
  PathBuffer compiler(*operand);
  if (operand->find('/') == std::string_view::npos) {
    std::optional<PathBuffer> found = find_command(*operand, path);
    if (!found) return error_line("no ", *operand, " on PATH");
    compiler = std::move(*found);
  }
  struct stat st;
  if (compiler.c_str() == nullptr || stat(compiler.c_str(), &st) != 0) {
    const int error = compiler.c_str() == nullptr ? ENOENT : errno;
    TextBuffer why;
    why.append(": ");
    append_os_error_text(error, why);
    return error_line("", compiler.view(), why.view());
  }
  const std::optional<DriverFlavor> flavor = classify_driver(compiler.view());
  if (flavor && is_shim_executable(compiler)) {
    // The shim, under a driver's name: its road, and clang-cl's, which the
    // arguments may take.
    const CanonicalPath shim = canonical_or_raw(compiler);
    append_roads({passthrough_tool(*flavor), "clang-cl"}, shim.view(), path, identities, out);
  } else {
    out.append("compiler: ");
    append_compiler_chain(compiler.view(), path, identities, out);
  }
  return finish(out, kFound);
}

}  // namespace
}  // namespace tavik

int main(int argc, char** argv) {
  using namespace tavik;
  // Every argument after it is the compile's, options included.
  if (argc > 1 && std::string_view(argv[1]) == "--arguments") {
    TextBuffer out;
    append_arguments_account(std::span<char* const>(argv + 2, static_cast<size_t>(argc - 2)), out);
    return finish(out, kFound);
  }
  std::string_view mode;
  int at = 1;
  if (argc > at && argv[at][0] == '-' && argv[at][1] == '-') mode = argv[at++];
  if (argc > at + 1) return usage_error("too many arguments");
  const std::optional<std::string_view> operand =
      argc > at ? std::optional<std::string_view>(argv[at]) : std::nullopt;
  // One option, first: "--identity --explain" is a mistake, not a compiler
  // named "--explain".
  if (operand && operand->starts_with("-")) {
    TextBuffer why;
    why.append("unexpected option ");
    debug_quote(*operand, QuoteForm::kBytes, why);
    why.append(mode.empty() ? "" : " after an option");
    return usage_error(why.view());
  }
  if (mode == "--help") {
    write_all(STDOUT_FILENO, kUsageText);
    return kFound;
  }
  if (mode == "--version") {
    write_all(STDOUT_FILENO, "tavik-clang-which " TAVIK_SHIM_VERSION "\n");
    return kFound;
  }
  if (mode == "--identity") return identity(operand);
  if (!mode.empty() && mode != "--explain") return usage_error("unknown option");
  const std::string_view driver = operand.value_or("clang");
  if (!is_driver(driver)) return usage_error("DRIVER is one of clang, clang++, clang-cl");
  return which(driver, mode == "--explain");
}
