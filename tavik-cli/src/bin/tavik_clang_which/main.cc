// tavik-clang-which: which real driver the shim would start here, answered
// by the shim's own lookup (the same rules, the same code) under this
// process's PATH and working directory, without starting any compiler.
//
//   tavik-clang-which [DRIVER]               the path of the driver the shim
//                                            would start; DRIVER is clang
//                                            (the default), clang++ or clang-cl
//   tavik-clang-which --explain [DRIVER]     each PATH entry, and what the
//                                            lookup made of it
//   tavik-clang-which --identity [COMPILER]  one line per road, for a cache's
//                                            compiler check (see road_identity.h)
//
// Status: 0 when found (always, for --identity, where a missing road is a
// line saying so); 1 when DRIVER is not found; 2 for a usage error.
#include <stdlib.h>
#include <unistd.h>

#include <string_view>

#include "driver_name.h"
#include "road_identity.h"
#include "shim/shim.h"
#include "shim/shim_note.h"
#include "util/debug_quote.h"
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
    "Prints the real driver the shim (tavik-clang-shim) would start here, by the shim's own lookup,\n"
    "without starting it. DRIVER is clang (the default), clang++ or clang-cl.\n"
    "  --explain   each PATH entry and what the lookup made of it\n"
    "  --identity  one line per road (the driver and clang-cl): the file the shim would start, its\n"
    "              size, modification time, device and inode; for ccache's compiler_check and\n"
    "              sccache's cache buster. COMPILER (ccache's %compiler%): that shim's roads, or,\n"
    "              when it is not the shim, that file's own line\n";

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

// The shim whose search this is (by default the one installed beside this
// program, as the package and the install tree put them), named as
// "/proc/self/exe" names the running shim: links resolved, so that its
// directory is the own directory the shim passes over. An empty path when
// the file is no build of the shim.
class ShimExecutable {
 public:
  explicit ShimExecutable(std::string_view path)
      : given_(path), resolved_(is_shim_executable(given_) ? canonical_or_raw(given_) : CanonicalPath()) {}

  std::string_view path() const { return resolved_.view(); }

 private:
  PathBuffer given_;
  CanonicalPath resolved_;
};

// The shim beside this executable: <directory of /proc/self/exe>/tavik-clang-shim.
PathBuffer beside_this_program() {
  const std::optional<PathBuffer> dir = own_directory("");
  return dir ? join_path(dir->view(), "tavik-clang-shim") : PathBuffer();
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
    out_.append(outcome_text(outcome));
    out_.append("\n");
  }

 private:
  TextBuffer& out_;
};

int which(std::string_view driver, bool explain) {
  const PathBuffer beside = beside_this_program();
  const ShimExecutable shim(beside.view());
  TextBuffer out;
  ExplainTrace trace(out);
  LookupContext context{shim.path(), explain ? &trace : nullptr};
  if (explain) {
    out.append("the search for `");
    out.append(driver);
    out.append("` that ");
    if (shim.path().empty()) {
      out.append("a shim in this program's directory");
    } else {
      debug_quote(shim.path(), QuoteForm::kBytes, out);
    }
    out.append(" would make, PATH ");
    const char* path = getenv("PATH");
    if (path != nullptr) {
      debug_quote(path, QuoteForm::kBytes, out);
    } else {
      out.append("unset (searched as empty)");
    }
    out.append(":\n");
  }
  const std::optional<PathBuffer> found = find_real_tool(driver, "", &context);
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
    out.append(found->view());
    out.append("\n");
  }
  return finish(out, kFound);
}

int identity(std::optional<std::string_view> compiler) {
  TextBuffer out;
  const PathBuffer shim_path = compiler ? PathBuffer(*compiler) : beside_this_program();
  const ShimExecutable shim(shim_path.view());
  std::string_view driver;  // empty: every driver
  if (compiler) {
    const std::optional<DriverFlavor> flavor = classify_driver(*compiler);
    // Not the shim (ccache's setting applies to every compiler it runs): the
    // file itself, as ccache's default check would see it.
    if (shim.path().empty() || !flavor) {
      append_file_identity("compiler", *compiler, out);
      return finish(out, kFound);
    }
    driver = passthrough_tool(*flavor);
  }
  const LookupContext context{shim.path(), nullptr};
  for (const std::string_view road : {std::string_view("clang"), std::string_view("clang++"),
                                      std::string_view("clang-cl")}) {
    // The MSVC road is open to every driver: the arguments decide.
    if (!driver.empty() && road != driver && road != "clang-cl") continue;
    const std::optional<PathBuffer> found = find_real_tool(road, "", &context);
    if (found) {
      append_file_identity(road, found->view(), out);
    } else {
      append_missing(road, out);
    }
  }
  return finish(out, kFound);
}

}  // namespace
}  // namespace tavik

int main(int argc, char** argv) {
  using namespace tavik;
  std::string_view mode;
  int at = 1;
  if (argc > at && argv[at][0] == '-' && argv[at][1] == '-') mode = argv[at++];
  if (argc > at + 1) return usage_error("too many arguments");
  const std::optional<std::string_view> operand =
      argc > at ? std::optional<std::string_view>(argv[at]) : std::nullopt;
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
