#ifndef TAVIK_MSVC_RESPONSE_FILES_H_
#define TAVIK_MSVC_RESPONSE_FILES_H_

#include <cstddef>
#include <span>

namespace tavik {

// Arguments with their response files ("@FILE") read in place, as the GNU
// driver reads them: a UTF-8 byte order mark left out, the file's text
// split at unquoted spaces, tabs and line ends, with quotes of either kind
// taking everything up to the next one of that kind, and a backslash, in
// quotes or not, escaping the next character; "@FILE" inside one is read
// in turn (relative to the working directory, at most 20 deep). With
// "--rsp-quoting=windows" on the command line, the driver splits them by
// LLVM's Windows rules instead, and so does this. An "@FILE" that cannot be
// read stays as it is, as it does there. clang-cl reads response files by
// cl's rules, and every argument in one as cl's; a compile written for
// clang on the MSVC road is read from these instead.
class ExpandedArguments {
 public:
  explicit ExpandedArguments(std::span<char* const> args);
  ~ExpandedArguments();
  ExpandedArguments(const ExpandedArguments&) = delete;
  ExpandedArguments& operator=(const ExpandedArguments&) = delete;

  std::span<char* const> arguments() const { return arguments_; }

 private:
  std::span<char* const> arguments_;
  char** owned_ = nullptr;
  size_t owned_count_ = 0;
  char** texts_ = nullptr;  // each file's text, tokens written into it
  size_t texts_count_ = 0;
};

}  // namespace tavik

#endif  // TAVIK_MSVC_RESPONSE_FILES_H_
