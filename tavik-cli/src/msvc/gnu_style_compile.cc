#include "msvc/gnu_style_compile.h"

#include <optional>

#include "msvc/admitted_cl_flags.h"
#include "msvc/driver_options.h"
#include "shim/shim.h"

namespace tavik {
namespace {

// GNU's optimization levels: "-O", "-O0" to "-O9...", "-Os", "-Oz", "-Og",
// "-Ofast". clang-cl reads most of them as letters of its own "/O", but a
// GNU-style build means the level.
bool is_gnu_optimization_level(std::string_view arg) {
  if (arg == "-O" || arg == "-Os" || arg == "-Oz" || arg == "-Og" || arg == "-Ofast") return true;
  if (arg.size() < 3 || !arg.starts_with("-O")) return false;
  for (size_t i = 2; i < arg.size(); ++i) {
    if (arg[i] < '0' || arg[i] > '9') return false;
  }
  return true;
}

// An absolute path clang-cl would read as one of its options ("/opt/a.c"
// is cl's "/o") but that names a file: an input, written for either driver.
bool is_existing_path(std::string_view arg) { return arg.starts_with('/') && file_status(arg).has_value(); }

// "-target TRIPLE" of another environment than MSVC's: distcc adds its
// host's to every clang command it distributes, at the end. Read in its
// place, the GNU driver would build for that machine, with status 0.
bool is_foreign_target(std::span<char* const> args, size_t i, const GnuOption& m) {
  return m.spelling == "-target" && m.values == 1 && !std::string_view(args[i + 1]).ends_with("-pc-windows-msvc");
}

bool is_cl_help_request(std::string_view arg) { return arg == "-?" || arg == "/?" || arg == "/help"; }

}  // namespace

CompileReading::CompileReading(std::span<char* const> args)
    : args_(args), gnu_(new GnuRead[args.empty() ? 1 : args.size()]) {
  for (size_t i = 0; i < args.size();) {
    const std::string_view arg(args[i]);
    // An existing absolute path is an input, whatever its letters; every
    // option of either driver begins with "-" or "/".
    if (arg.empty() || (arg[0] != '-' && arg[0] != '/') || is_existing_path(arg)) {
      ++i;
      continue;
    }
    const std::span<char* const> rest = args.subspan(i);
    const std::optional<OptionMatch> gnu = read_option(rest, DriverReader::kGnu);
    if (gnu) {
      gnu_[i] = GnuRead{static_cast<uint16_t>(gnu->spelling.size()), gnu->meaning,
                        static_cast<uint32_t>(gnu->values)};
      foreign_target_ |= is_foreign_target(args, i, GnuOption{gnu->spelling, gnu->values, gnu->meaning});
    }
    // Only where clang-cl's reading could be another: a spelling GNU does
    // not read, or reads as a prefix that a cl option might cover further.
    // cl's help ("-?", "/?", "/help") is how a build tells clang-cl from
    // clang (cargo's cc asks "-?"); the shim stands in for clang, so such a
    // line is answered as the GNU driver answers it, with an error.
    if ((!gnu || gnu->spelling.size() < arg.size()) && !is_cl_help_request(arg)) {
      const std::optional<OptionMatch> cl = read_option(rest, DriverReader::kClangCl);
      // A spelling only cl reads, or one whose cl option covers more of it
      // ("-Fo...", "-W4", "-Ox"), but for GNU's levels. The compile is
      // cl's, and the rest of GNU's reading is not needed.
      if (cl && (!gnu || (cl->meaning != gnu->meaning && cl->spelling.size() > gnu->spelling.size() &&
                          !is_gnu_optimization_level(arg)))) {
        if (!is_admitted_cl_flag(cl->spelling)) {
          first_cl_spelling_ = i;
          return;
        }
        gnu_[i] = GnuRead{kAdmittedCl, 0, static_cast<uint32_t>(cl->values)};
        admitted_cl_flags_ = true;
        i += 1 + cl->values;
        continue;
      }
    }
    i += 1 + (gnu ? gnu->values : 0);
  }
}

std::optional<GnuOption> CompileReading::gnu(size_t i) const {
  if (gnu_[i].spelling_size == 0 || gnu_[i].spelling_size == kAdmittedCl) return std::nullopt;
  return GnuOption{std::string_view(args_[i], gnu_[i].spelling_size), gnu_[i].values, gnu_[i].meaning};
}

bool written_for_cl(std::span<char* const> args) { return CompileReading(args).written_for_cl(); }

}  // namespace tavik
