#include "shim_main.h"

#include <stdlib.h>

#include "msvc/clang_cl_options.h"
#include "driver_name.h"
#include "msvc/msvc_target.h"
#include "shim/shim.h"
#include "util/debug_quote.h"
#include "util/diagnostic.h"
#include "util/utf8.h"

namespace tavik {
namespace {

// How a road reports its tool missing: the text around the tool's name.
struct MissingToolText {
  std::string_view before;
  std::string_view after;
};

constexpr MissingToolText kPassthroughMissing = {
    "passthrough mode but `", "` is not on PATH after stripping the shim's own directory"};
constexpr MissingToolText kMsvcMissing = {"detected --target=*-pc-windows-msvc in argv but `", "` is not on PATH"};

// The failure reports live out of line: a Diagnostic holds a 4 KiB line
// buffer, and in the caller's frame it would add stack pages that every
// successful start would fault in.
[[gnu::noinline, gnu::cold]] void report_missing(std::string_view tool, const MissingToolText& missing) {
  Diagnostic d;
  d.append(missing.before).append(tool).append(missing.after);
  d.emit();
}

[[gnu::noinline, gnu::cold]] void report_unrecognized(std::string_view argv0_text) {
  Diagnostic d;
  d.append("unrecognized argv[0] basename ");
  debug_quote(argv0_text, QuoteForm::kText, d.sink());
  d.append("; expected one of: clang, clang++, tavik-clang-shim");
  d.emit();
}

[[gnu::noinline, gnu::cold]] void report_exec_loop(std::string_view tool, const PathBuffer& found) {
  Diagnostic d;
  d.append("exec loop: this process has spent over five seconds of CPU time starting `");
  d.append(tool);
  d.append("` again and again; ");
  debug_quote(found.view(), QuoteForm::kBytes, d.sink());
  d.append(", a script on PATH, starts the shim again instead of a compiler");
  d.emit();
}

// Finds `tool` and becomes it. Returns only when that did not happen.
int hand_over(std::string_view tool, std::string_view argv0_text, ArgumentVector& args,
              const MissingToolText& missing) {
  const std::optional<FoundTool> found = find_real_tool(tool, argv0_text);
  if (!found) {
    report_missing(tool, missing);
    return kExitToolNotFound;
  }
  // A loop through a wrapper script that execs the next clang in place ends
  // here, with a line that names it, rather than spinning in silence. Only
  // a script is asked about: a compiler is no wrapper, and a process that
  // worked long before it started the compiler in place (valgrind, a build
  // driver that ends in an exec) must not be refused.
  if (found->kind == CandidateKind::kScript && has_spun_in_exec_loop()) {
    report_exec_loop(tool, found->path);
    return kExitExecFailed;
  }
  exec_tool(found->path, args);
  return kExitExecFailed;
}

}  // namespace

int shim_main(ArgumentVector& args) {
  // Only an argv[0] that is not UTF-8 costs an allocation here.
  TextBuffer argv0_storage;
  const std::string_view argv0_text = utf8_lossy(args.argv0(), argv0_storage);

  // An unknown name is refused before anything else, MSVC target or not.
  const std::optional<DriverFlavor> flavor = classify_driver(argv0_text);
  if (!flavor) {
    report_unrecognized(argv0_text);
    return kExitUnrecognizedName;
  }

  // Whatever driver argv[0] named, an MSVC target belongs to clang-cl, and a
  // missing clang-cl is final: compiling for Linux instead would be wrong.
  // The GNU spellings clang-cl would read as its own options keep their
  // meaning (see msvc/README.md). A command line that names its driver mode
  // has said how it is to be read, and is handed over as written.
  if (targets_msvc(args.forwarded()) && !names_driver_mode(args.forwarded())) {
    ClangClArguments cl_args(args, *flavor == DriverFlavor::Cxx);
    // clang-cl reads options from these two variables; the GNU driver, and
    // ccache's key, do not.
    if (cl_args.written_for_clang()) {
      unsetenv("CL");
      unsetenv("_CL_");
    }
    return hand_over("clang-cl", argv0_text, cl_args.vector(), kMsvcMissing);
  }
  return hand_over(passthrough_tool(*flavor), argv0_text, args, kPassthroughMissing);
}

}  // namespace tavik
