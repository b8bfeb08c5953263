#include "msvc/clang_cl_options.h"

#include <string.h>

#include "msvc/driver_options.h"
#include "msvc/gnu_driver_arguments.h"
#include "msvc/gnu_style_compile.h"
#include "msvc/response_files.h"
#include "shim/shim.h"

namespace tavik {
namespace {

constexpr std::string_view kPrefix = "/clang:";

// What the arguments as a whole say, which decides a few spellings both
// drivers read.
struct ArgumentContext {
  bool preprocess_only = false;   // GNU's "-E"
  bool gnu_dependencies = false;  // an option only GNU's dependency output has
  bool speaks_gnu = false;        // an option only the GNU driver reads ("-g", "-std=c99")
};

bool is_gnu_only_dependency_option(std::string_view spelling) {
  return spelling == "-MMD" || spelling == "-M" || spelling == "-MM" || spelling == "-MG" || spelling == "-MF" ||
         spelling == "-MQ";
}

ArgumentContext read_context(std::span<char* const> args) {
  ArgumentContext context;
  for (size_t i = 0; i < args.size();) {
    const std::optional<OptionMatch> gnu = read_option(args.subspan(i), DriverReader::kGnu);
    if (!gnu) {
      ++i;
      continue;
    }
    context.preprocess_only |= gnu->spelling == "-E";
    context.gnu_dependencies |= is_gnu_only_dependency_option(gnu->spelling);
    context.speaks_gnu |= !read_option(args.subspan(i), DriverReader::kClangCl);
    i += 1 + gnu->values;
  }
  return context;
}

// GNU's optimization levels that clang-cl reads otherwise: "-O0", "-O3",
// "-Oz" and a bare "-O" it ignores (the code comes out unoptimized), "-O1"
// is cl's "minimize size", "-Og" cl's "global optimizations" (ignored) and
// "-Ofast" cl's /O2. "-O2" and "-Os" are cl's levels too, which add
// function-level linking (/Gy: -ffunction-sections) and string pooling to
// GNU's meaning: they are GNU's where the arguments speak GNU, and stay
// cl's for a cl-style caller.
bool is_gnu_optimization_level(std::string_view arg, const ArgumentContext& context) {
  if (arg == "-O" || arg == "-Og" || arg == "-Oz" || arg == "-Ofast") return true;
  if (arg == "-O2" || arg == "-Os") return context.speaks_gnu;
  if (arg.size() < 3 || !arg.starts_with("-O")) return false;
  for (size_t i = 2; i < arg.size(); ++i) {
    if (arg[i] < '0' || arg[i] > '9') return false;
  }
  return true;
}

// Whether the GNU reading wins for a spelling both drivers read, each with
// its own meaning (rule 3 of the header).
bool gnu_reading_wins(std::string_view arg, const OptionMatch& gnu, const OptionMatch& cl,
                      const ArgumentContext& context) {
  if (is_gnu_optimization_level(arg, context)) return true;
  // "-O2x" and the like: cl's letters after "/O", no GNU level.
  if (gnu.spelling == "-O") return false;
  if (cl.spelling.size() > gnu.spelling.size()) return false;
  if (gnu.spelling == "-o") return context.preprocess_only || context.gnu_dependencies;
  if (gnu.spelling == "-MD" || gnu.spelling == "-MT" || gnu.spelling == "-MP") return context.gnu_dependencies;
  // "-E -P": GNU's output without line markers.
  if (gnu.spelling == "-P") return context.preprocess_only;
  // An even reading of any other spelling ("-Wall", "-P", "-H", "-u") is
  // cl's: the compile is written for cl, and a cl-style caller writing
  // "-Wall" beside "/Fo" means cl's /Wall.
  if (cl.spelling.size() == gnu.spelling.size()) return false;
  return true;
}

// An argument GNU takes for an input and clang-cl for one of its options:
// an absolute path whose first letters spell one ("/opt/a.c" is cl's "/o").
// A file that exists is what the caller meant; "/Zi" and "/Fo:a.obj" are
// not files.
bool is_input_path(std::string_view arg) { return file_status(arg).has_value(); }

}  // namespace

std::optional<std::string_view> cl_spelling_of(std::string_view gnu_option) {
  if (gnu_option == "-fno-stack-protector") return "/GS-";
  if (gnu_option == "-fexceptions") return "/EHs";
  if (gnu_option == "-fno-exceptions") return "/EHs-";
  return std::nullopt;
}

size_t plan_clang_cl_arguments(std::span<char* const> args, std::span<ClangClArgument> plan) {
  const ArgumentContext context = read_context(args);
  size_t count = 0;
  // Set once a "-x" goes behind "/clang:": the inputs after it follow it.
  bool inputs_follow_gnu = false;
  const auto set = [&](size_t i, ClangClArgument how) {
    if (!plan.empty()) plan[i] = how;
    count += how != ClangClArgument::kAsGiven;
  };
  for (size_t i = 0; i < args.size();) {
    const std::span<char* const> rest = args.subspan(i);
    const std::string_view arg(args[i]);
    const std::optional<OptionMatch> gnu = read_option(rest, DriverReader::kGnu);
    const std::optional<OptionMatch> cl = read_option(rest, DriverReader::kClangCl);
    bool gnu_reading;
    size_t values = 0;
    if (gnu && gnu->spelling == "-target") {
      // The road was chosen for the MSVC triple; another target named by
      // GNU's one-dash spelling (distcc adds its host's) would make clang-cl
      // build for that one. Given as it is, it is ignored with a warning.
      gnu_reading = false;
    } else if (gnu && cl) {
      gnu_reading = gnu->meaning == cl->meaning ? inputs_follow_gnu && gnu->kind == OptionKind::kRemainingArgs
                                                : gnu_reading_wins(arg, *gnu, *cl, context);
      values = gnu_reading ? gnu->values : cl->values;
    } else if (gnu) {
      gnu_reading = true;
      values = gnu->values;
    } else if (cl) {
      gnu_reading = arg[0] == '/' && is_input_path(arg);
    } else {
      // An input, or an option neither knows (clang-cl warns of it as
      // GNU's driver would).
      gnu_reading = inputs_follow_gnu && (arg[0] != '-' || arg.size() == 1);
    }
    if (!gnu_reading) {
      for (size_t end = i + 1 + values; i < end; ++i) set(i, ClangClArgument::kAsGiven);
      continue;
    }
    if (gnu && gnu->spelling == "-x") inputs_follow_gnu = true;
    set(i, gnu && values == 0 && cl_spelling_of(arg) ? ClangClArgument::kClSpelling : ClangClArgument::kBehindClang);
    for (size_t end = i++ + 1 + values; i < end; ++i) set(i, ClangClArgument::kBehindClang);
  }
  return count;
}

ClangClArguments::ClangClArguments(ArgumentVector& args, bool cxx) : chosen_(&args) {
  const std::span<char* const> forwarded = args.forwarded();
  // Response files are read as the GNU driver reads them to tell; the
  // compile keeps its own, for the driver to read.
  const ExpandedArguments expanded(forwarded);
  const CompileReading reading(expanded.arguments());
  if (!reading.written_for_cl()) {
    gnu_ = new GnuDriverArguments(forwarded, expanded, reading, cxx);
    gnu_->argv()[0] = const_cast<char*>(args.argv0().data());
    rewritten_ = ArgumentVector(static_cast<int>(gnu_->count()), gnu_->argv());
    chosen_ = &rewritten_;
    written_for_clang_ = true;
    return;
  }
  // Counted first, so that a compile with nothing to change allocates nothing.
  if (plan_clang_cl_arguments(forwarded, {}) == 0) return;
  ClangClArgument* plan = new ClangClArgument[forwarded.size()];
  plan_clang_cl_arguments(forwarded, std::span<ClangClArgument>(plan, forwarded.size()));
  size_t prefixed_size = 0;
  for (size_t i = 0; i < forwarded.size(); ++i) {
    if (plan[i] == ClangClArgument::kBehindClang) prefixed_size += kPrefix.size() + strlen(forwarded[i]) + 1;
  }
  // Slot 0 is argv[0]'s, overwritten by the hand-off; the last is the null entry.
  argv_ = new char*[forwarded.size() + 2];
  strings_ = new char[prefixed_size == 0 ? 1 : prefixed_size];
  argv_[0] = const_cast<char*>(args.argv0().data());
  char* next = strings_;
  for (size_t i = 0; i < forwarded.size(); ++i) {
    switch (plan[i]) {
      case ClangClArgument::kAsGiven:
        argv_[i + 1] = forwarded[i];
        break;
      case ClangClArgument::kClSpelling:
        // A literal of the program's own, never written to.
        argv_[i + 1] = const_cast<char*>(cl_spelling_of(forwarded[i])->data());
        break;
      case ClangClArgument::kBehindClang: {
        const size_t length = strlen(forwarded[i]);
        memcpy(next, kPrefix.data(), kPrefix.size());
        memcpy(next + kPrefix.size(), forwarded[i], length + 1);
        argv_[i + 1] = next;
        next += kPrefix.size() + length + 1;
        break;
      }
    }
  }
  argv_[forwarded.size() + 1] = nullptr;
  delete[] plan;
  rewritten_ = ArgumentVector(static_cast<int>(forwarded.size() + 1), argv_);
  chosen_ = &rewritten_;
}

ClangClArguments::~ClangClArguments() {
  delete gnu_;
  delete[] strings_;
  delete[] argv_;
}

}  // namespace tavik
