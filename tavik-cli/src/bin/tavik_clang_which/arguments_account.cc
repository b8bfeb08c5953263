#include "arguments_account.h"

#include <string_view>

#include "msvc/clang_cl_options.h"
#include "msvc/gnu_style_compile.h"
#include "msvc/msvc_target.h"
#include "msvc/response_files.h"
#include "util/debug_quote.h"

namespace tavik {
namespace {

void append_line(std::string_view argument, std::string_view why, TextBuffer& out) {
  out.append("  ");
  debug_quote(argument, QuoteForm::kBytes, out);
  out.append("  ");
  out.append(why);
  out.append("\n");
}

}  // namespace

void append_arguments_account(std::span<char* const> args, TextBuffer& out) {
  if (!targets_msvc(args)) {
    out.append("road: passthrough to clang (clang++ when started as clang++): no MSVC target\n");
    out.append("arguments: every one as given, byte for byte\n");
    for (char* const arg : args) append_line(arg, "as given", out);
    return;
  }
  if (names_driver_mode(args)) {
    out.append("road: passthrough to clang (clang++ when started as clang++): the arguments name an MSVC target, "
               "and a --driver-mode= that says how the driver is to read them\n");
    out.append("arguments: every one as given, byte for byte\n");
    for (char* const arg : args) append_line(arg, "as given", out);
    return;
  }
  out.append("road: clang-cl: the arguments name an MSVC target\n");
  const ExpandedArguments expanded(args);
  const CompileReading reading(expanded.arguments());
  const bool retarget = reading.gnu_driver_mode_retargets_it();
  if (reading.gnu_driver_mode_reads_it() || retarget) {
    out.append("written for clang: no argument is a spelling only clang-cl reads");
    if (retarget) out.append(", and a -target of another environment, after which the MSVC target is named again");
    if (expanded.arguments().data() != args.data()) {
      out.append(" (response files read by the GNU driver's rules to tell, and left for the driver to read)");
    }
    out.append("\nenvironment: CL and _CL_ left out (clang-cl would read them, the GNU driver does not)\n");
    out.append("arguments for clang-cl:\n");
    append_line(kGnuDriverMode, "clang-cl as the GNU driver, clang (--driver-mode=g++ when started as clang++)", out);
    TargetAgain again{args.size(), {}};
    if (retarget) {
      again = msvc_target_again(args);
      if (again.msvc_triple.empty()) again.msvc_triple = msvc_target_again(expanded.arguments()).msvc_triple;
    }
    for (size_t i = 0; i <= args.size(); ++i) {
      if (retarget && i == again.insert_at) {
        TextBuffer target;
        target.append("--target=");
        target.append(again.msvc_triple);
        append_line(target.view(), "the MSVC target again: the GNU driver builds for the last target named", out);
      }
      if (i < args.size()) append_line(args[i], "as given, byte for byte, for the GNU driver", out);
    }
    return;
  }
  if (!reading.written_for_cl()) {
    out.append(reading.has_admitted_cl_flags()
                   ? "written for clang: its only spellings that clang-cl alone reads are cl warning flags of the kind "
                     "a GNU-style build's probes admit (given as they are, the GNU driver having no reading of them)"
                   : "written for clang");
    if (expanded.arguments().data() != args.data()) out.append(" (response files read by the GNU driver's rules)");
    out.append("\nenvironment: CL and _CL_ left out (clang-cl would read them, the GNU driver does not)\n");
    out.append("arguments for clang-cl:\n");
    const GnuStyleArguments gnu = gnu_style_arguments_for_clang_cl(reading, true);
    for (size_t i = 1; i < gnu.count; ++i) append_line(gnu.argv[i], gnu.reasons[i], out);
    delete[] gnu.reasons;
    delete[] gnu.strings;
    delete[] gnu.argv;
    return;
  }
  out.append("written for cl: ");
  debug_quote(reading.arguments()[reading.first_cl_spelling()], QuoteForm::kBytes, out);
  out.append(" is a spelling only clang-cl reads, and no warning flag a probe admits\n");
  out.append("arguments for clang-cl:\n");
  ClangClArgument* plan = new ClangClArgument[args.size()];
  plan_clang_cl_arguments(args, std::span<ClangClArgument>(plan, args.size()));
  for (size_t i = 0; i < args.size(); ++i) {
    switch (plan[i]) {
      case ClangClArgument::kAsGiven:
        append_line(args[i], "as given: cl's, or read alike by both drivers", out);
        break;
      case ClangClArgument::kClSpelling:
        append_line(*cl_spelling_of(args[i]), "a GNU option in cl's spelling: clang-cl's own handling overrides GNU's", out);
        break;
      case ClangClArgument::kBehindClang: {
        TextBuffer behind;
        behind.append("/clang:");
        behind.append(args[i]);
        append_line(behind.view(), "GNU's reading: behind /clang: for the GNU parser", out);
        break;
      }
    }
  }
  delete[] plan;
}

}  // namespace tavik
