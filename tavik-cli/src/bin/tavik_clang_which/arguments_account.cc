/*
 * Tells in text which driver a command line would go to and in what form, starting nothing.
 * Without an MSVC target, or with a named driver mode, the arguments are listed unchanged.
 * Otherwise they are read with response files expanded: a compile written for clang is listed from
 * GnuDriverArguments, one written for cl from a plan with one entry per argument.
 */
#include "arguments_account.h"

#include <string_view>

#include "msvc/clang_cl_options.h"
#include "msvc/gnu_driver_arguments.h"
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
  // This test and the driver-mode test below mirror shim_main's condition; changed in one place
  // only, the account would describe another road than the shim takes.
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
  if (!reading.written_for_cl()) {
    const GnuDriverArguments gnu(args, expanded, reading, false, true);
    out.append("written for clang: no argument is a spelling only clang-cl reads");
    if (reading.has_admitted_cl_flags()) {
      out.append(", but for cl warning flags of the kind a GNU-style build's probes admit, given as the GNU options "
                 "clang-cl reads them as");
    }
    if (reading.has_foreign_target()) {
      out.append(", and a -target of another environment, after which the MSVC target is named again");
    }
    // A data pointer other than that of `args` shows that the expansion built a list of its own.
    if (gnu.response_files_read()) {
      out.append(" (response files read by the GNU driver's rules, an admitted cl flag being in one)");
    } else if (expanded.arguments().data() != args.data()) {
      out.append(" (response files read by the GNU driver's rules to tell, and left for the driver to read)");
    }
    out.append("\nenvironment: CL and _CL_ left out (clang-cl would read them, the GNU driver does not)\n");
    out.append("arguments for clang-cl:\n");
    // Slot 0 is the program's name, so a count of 3 gives lines for slots 1 and 2.
    for (size_t i = 1; i < gnu.count(); ++i) append_line(gnu.argv()[i], gnu.reason(i), out);
    return;
  }
  out.append("written for cl: ");
  // The index counts in the reading's expanded list, not in `args`, so the two must not be mixed.
  debug_quote(reading.arguments()[reading.first_cl_spelling()], QuoteForm::kBytes, out);
  out.append(" is a spelling only clang-cl reads, and no warning flag a probe admits\n");
  out.append("arguments for clang-cl:\n");
  // Planned over `args` rather than the expanded list, so plan[i] speaks for args[i] and a
  // response file stays one line.
  ClangClArgument* plan = new ClangClArgument[args.size()];
  plan_clang_cl_arguments(args, std::span<ClangClArgument>(plan, args.size()));
  for (size_t i = 0; i < args.size(); ++i) {
    switch (plan[i]) {
      case ClangClArgument::kAsGiven:
        append_line(args[i], "as given: cl's, or read alike by both drivers", out);
        break;
      case ClangClArgument::kClSpelling:
        // Dereferenced unchecked: this relies on kClSpelling being planned only where
        // cl_spelling_of gives a spelling.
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
