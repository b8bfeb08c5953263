#include "clang_cl_options.h"

#include <string.h>

#include <string_view>

namespace tavik {
namespace {

constexpr std::string_view kPrefix = "/clang:";

bool any_of(std::span<char* const> args, bool (*test)(std::string_view)) {
  for (char* const arg : args) {
    if (test(arg)) return true;
  }
  return false;
}

bool is_preprocess_only(std::string_view arg) { return arg == "-E"; }

// Options that only GNU's driver has: with one of them, the arguments speak
// GNU's dependency options, and "-MD", "-MT" and "-MP" are GNU's too.
bool is_gnu_only_dependency_option(std::string_view arg) {
  return arg == "-MMD" || arg == "-M" || arg == "-MM" || arg == "-MG" || arg.starts_with("-MF") ||
         arg.starts_with("-MQ");
}

bool is_dependency_flag(std::string_view arg) {
  return arg == "-MD" || arg == "-MMD" || arg == "-MP" || arg == "-MG" || arg == "-M" || arg == "-MM";
}

// "-MF FILE" and the like: the separate form, whose value is the next argument.
bool is_dependency_option_with_value(std::string_view arg) { return arg == "-MF" || arg == "-MT" || arg == "-MQ"; }

bool is_joined_dependency_option(std::string_view arg) {
  return arg.size() > 3 && (arg.starts_with("-MF") || arg.starts_with("-MT") || arg.starts_with("-MQ"));
}

// GNU's optimization levels that clang-cl reads otherwise: "-O0", "-O3",
// "-Oz" and a bare "-O" it ignores (the code comes out unoptimized), "-O1"
// is cl's "minimize size", "-Og" cl's "global optimizations" (ignored) and
// "-Ofast" cl's /O2. "-O2" and "-Os" mean nearly the same to both.
bool is_gnu_optimization_level(std::string_view arg) {
  if (arg == "-O" || arg == "-Og" || arg == "-Oz" || arg == "-Ofast") return true;
  if (arg.size() < 3 || !arg.starts_with("-O") || arg == "-O2") return false;
  for (size_t i = 2; i < arg.size(); ++i) {
    if (arg[i] < '0' || arg[i] > '9') return false;
  }
  return true;
}

}  // namespace

size_t mark_gnu_options(std::span<char* const> args, std::span<bool> marks) {
  const bool preprocess_only = any_of(args, is_preprocess_only);
  const bool gnu_dependencies = any_of(args, is_gnu_only_dependency_option);
  size_t count = 0;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg(args[i]);
    bool mark = arg == "-Wall" || is_gnu_optimization_level(arg);
    bool takes_value = false;
    if (preprocess_only) {
      if (arg == "-o") {
        mark = takes_value = true;
      } else if (arg.starts_with("-o") || arg == "-P") {
        mark = true;
      }
    }
    if (gnu_dependencies) {
      if (is_dependency_option_with_value(arg)) {
        mark = takes_value = true;
      } else if (is_dependency_flag(arg) || is_joined_dependency_option(arg)) {
        mark = true;
      }
    }
    if (!marks.empty()) marks[i] = mark;
    count += mark;
    // The value goes behind "/clang:" as well, and is not read as an option.
    if (takes_value && i + 1 < args.size()) {
      ++i;
      if (!marks.empty()) marks[i] = true;
      ++count;
    }
  }
  return count;
}

ClangClArguments::ClangClArguments(ArgumentVector& args) : chosen_(&args) {
  const std::span<char* const> forwarded = args.forwarded();
  // Counted first, so that a compile with nothing to change allocates nothing.
  if (mark_gnu_options(forwarded, {}) == 0) return;
  bool* marks = new bool[forwarded.size()];
  mark_gnu_options(forwarded, std::span<bool>(marks, forwarded.size()));
  // Slot 0 is argv[0]'s, overwritten by the hand-off; the last is the null entry.
  char** argv = new char*[forwarded.size() + 2];
  argv[0] = const_cast<char*>(args.argv0().data());
  for (size_t i = 0; i < forwarded.size(); ++i) {
    if (!marks[i]) {
      argv[i + 1] = forwarded[i];
      continue;
    }
    const size_t length = strlen(forwarded[i]);
    char* prefixed = new char[kPrefix.size() + length + 1];
    memcpy(prefixed, kPrefix.data(), kPrefix.size());
    memcpy(prefixed + kPrefix.size(), forwarded[i], length + 1);
    argv[i + 1] = prefixed;
  }
  argv[forwarded.size() + 1] = nullptr;
  delete[] marks;
  rewritten_ = ArgumentVector(static_cast<int>(forwarded.size() + 1), argv);
  chosen_ = &rewritten_;
}

}  // namespace tavik
