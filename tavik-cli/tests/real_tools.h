#ifndef TAVIK_TESTS_REAL_TOOLS_H_
#define TAVIK_TESTS_REAL_TOOLS_H_

#include <optional>
#include <string>

namespace tavik {

// The directory of the first executable `name` on the test's own PATH (or
// in the usual system directories); nothing when the machine has none.
std::optional<std::string> real_tool_dir(const std::string& name);

// The ELF header's file type (e_type) and machine (e_machine) of `path`, or of
// a COFF object's machine field; nothing when the file is neither.
struct ObjectKind {
  std::string format;  // "elf" or "coff"
  unsigned type = 0;   // ELF e_type (1 = relocatable); 0 for COFF
  unsigned machine = 0;
};
std::optional<ObjectKind> object_kind(const std::string& path);

}  // namespace tavik

#endif  // TAVIK_TESTS_REAL_TOOLS_H_
