#ifndef TAVIK_MSVC_CLANG_CL_OPTIONS_H_
#define TAVIK_MSVC_CLANG_CL_OPTIONS_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "shim/argument_vector.h"

namespace tavik {

// A compile written for cl that holds GNU spellings too (a compile written
// for clang alone goes to clang-cl as gnu_style_compile.h says).
// A compile sent to clang-cl was written for the GNU driver (the caller ran
// `clang`), but clang-cl reads arguments by cl's rules: it ignores the GNU
// options it does not know with a warning ("-g", "-std=c99", "-isystem",
// whose value it then takes for an input), reads some GNU spellings as cl
// options with another meaning ("-Wall", "-O3", "-MD", "-o"), and takes an
// absolute path that begins like a cl option ("/opt/a.c": "/o") for that
// option. All of these report success with less than the build asked for.
// Behind "/clang:" clang-cl hands an argument to the GNU driver's parser,
// which reads it as `clang` would. So, reading each argument as both
// drivers do (LLVM's own table, driver_options.h):
// 1. Options both read with one meaning ("-c", "-D", "-I", "-W...",
//    "-fsanitize=...") and everything only clang-cl reads (cl's own
//    spellings, "/Zi", "-Zi", "-Fo...") are given as they are, so that
//    a cl-style caller sees no difference.
// 2. An option only the GNU driver reads goes behind "/clang:", with each
//    argument it takes as a value.
// 3. A spelling both read with different meanings goes to the reader whose
//    option covers more of it ("-Fo..." is cl's, "-I-" GNU's); an even
//    reading is cl's ("-Wall" is /Wall), the compile being written for cl,
//    but for these: "-MD", "-MT" and "-MP" are GNU's only beside an
//    option only GNU has ("-MF", "-MMD", "-MQ", "-MG", "-M", "-MM"), and
//    "-o" only then or with "-E", so that a dependency file names the
//    output and "-E -o FILE" writes FILE ("-P" GNU's with "-E"). GNU's optimization levels ("-O3",
//    "-O1", "-Og") are GNU's; cl's ("-Ox", "-Od") are cl's; "-O2" and "-Os",
//    both's, are GNU's where an option only GNU reads is there ("-g"), and
//    cl's otherwise.
// 4. An input that clang-cl would read as a cl option (an absolute path
//    that exists) goes behind "/clang:", as do the inputs after a "-x"
//    handed over: "/clang:" arguments reach the GNU parser after the
//    others, and "-x" speaks of the inputs that follow it.
// 5. A GNU option whose effect clang-cl's own handling overrides even
//    behind "/clang:" is given in cl's spelling (see cl_spelling_of).
// 6. "-target TRIPLE" is given as it is: clang-cl ignores it with a
//    warning, and builds for the MSVC triple the road was chosen for, not
//    for the other target (distcc adds its host's).
enum class ClangClArgument : uint8_t {
  kAsGiven,
  kBehindClang,  // "/clang:" and the argument
  kClSpelling,   // cl_spelling_of(the argument)
};

// Plans what clang-cl gets for each of `args`. Returns how many arguments
// are not given as they are and, unless `plan` is empty (then it only
// counts), sets `plan[i]` for each; `plan` is as long as `args`.
size_t plan_clang_cl_arguments(std::span<char* const> args, std::span<ClangClArgument> plan);

// cl's spelling of a GNU option whose effect clang-cl's own defaults
// override even behind "/clang:": "-fno-stack-protector" ("/GS-": behind
// "/clang:" cl's /GS stack protection stays on), "-fexceptions" and
// "-fno-exceptions" ("/EHs", "/EHs-": clang-cl sets C++ exceptions by /EH
// alone). Nothing for any other argument.
std::optional<std::string_view> cl_spelling_of(std::string_view gnu_option);

// The arguments for clang-cl: `args` itself when nothing is to be changed
// (no allocation: the common case), otherwise a copy in which each argument
// is given as planned: one array and one block for the prefixed strings.
// A compile written for clang is handed over as gnu_driver_arguments.h
// says, to the GNU driver that `clang` or `clang++` (`cxx`) is.
class GnuDriverArguments;
class ClangClArguments {
 public:
  ClangClArguments(ArgumentVector& args, bool cxx);
  ~ClangClArguments();
  ClangClArguments(const ClangClArguments&) = delete;
  ClangClArguments& operator=(const ClangClArguments&) = delete;

  ArgumentVector& vector() { return *chosen_; }
  // Whether the compile was written for clang (see gnu_style_compile.h).
  bool written_for_clang() const { return written_for_clang_; }

 private:
  ArgumentVector rewritten_{0, nullptr};
  ArgumentVector* chosen_;
  GnuDriverArguments* gnu_ = nullptr;
  char** argv_ = nullptr;
  char* strings_ = nullptr;
  bool written_for_clang_ = false;
};

}  // namespace tavik

#endif  // TAVIK_MSVC_CLANG_CL_OPTIONS_H_
