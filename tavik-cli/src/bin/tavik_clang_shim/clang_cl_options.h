#ifndef TAVIK_BIN_CLANG_CL_OPTIONS_H_
#define TAVIK_BIN_CLANG_CL_OPTIONS_H_

#include <cstddef>
#include <span>

#include "shim/argument_vector.h"

namespace tavik {

// A compile sent to clang-cl was written for a GNU-style driver (the caller
// ran `clang`), but clang-cl reads a few GNU spellings as its own options
// with another meaning, and reports success:
// 1. "-E -o FILE": clang-cl preprocesses to standard output and leaves FILE
//    unwritten (a cache in front hashes an empty file, so every source with
//    the same flags gets one key); "-P" with "-E" is cl's "preprocess to
//    a file" rather than GNU's "no line markers".
// 2. "-MD", "-MT FILE", "-MP": cl's runtime and build options; "-MF FILE"
//    and the rest are ignored with a warning, so no dependency file is
//    written and an incremental build misses a changed header. They are
//    GNU's when the arguments hold an option only GNU has ("-MF", "-MMD",
//    "-MQ", "-MG", "-M", "-MM"); otherwise "-MD" and "-MT" stay cl's.
// 3. "-Wall": cl's /Wall, every warning there is ("-Weverything").
// 4. The optimization levels "-O", "-O0", "-O1", "-O3", "-Og", "-Oz" and
//    "-Ofast": ignored by clang-cl (unoptimized code) or read as cl's levels
//    ("-O1" is "minimize size"). cl's own spellings (/O1, /Wall, /MD) are
//    left as they are.
// Each such argument, and the value a separate option takes, is handed to
// clang-cl behind "/clang:", which gives it to the driver as GNU would read
// it. Returns how many arguments are to be so handed and, unless `marks` is
// empty (then it only counts), sets `marks[i]` for each; `marks` is as long
// as `args`.
size_t mark_gnu_options(std::span<char* const> args, std::span<bool> marks);

// The arguments for clang-cl: `args` itself when nothing is to be changed
// (no allocation: the common case), otherwise a copy in which each marked
// argument carries the "/clang:" prefix.
class ClangClArguments {
 public:
  explicit ClangClArguments(ArgumentVector& args);
  ClangClArguments(const ClangClArguments&) = delete;
  ClangClArguments& operator=(const ClangClArguments&) = delete;

  ArgumentVector& vector() { return *chosen_; }

 private:
  ArgumentVector rewritten_{0, nullptr};
  ArgumentVector* chosen_;
};

}  // namespace tavik

#endif  // TAVIK_BIN_CLANG_CL_OPTIONS_H_
