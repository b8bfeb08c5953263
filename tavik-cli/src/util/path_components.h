#ifndef TAVIK_UTIL_PATH_COMPONENTS_H_
#define TAVIK_UTIL_PATH_COMPONENTS_H_

#include <optional>
#include <string_view>

#include "util/path_buffer.h"

namespace tavik {

// Paths are split into components on '/': repeated and trailing slashes and
// every '.' are dropped, except that a relative path that is "." or begins
// with "./" keeps that leading '.' as a current-directory component.
enum class ComponentKind { kRoot, kCurrentDir, kParentDir, kName };

struct Component {
  ComponentKind kind;
  std::string_view text;  // points into the path; "/" for the root
};

class ComponentReader {
 public:
  explicit ComponentReader(std::string_view path) : path_(path) {}
  // The next component, or nothing at the end of the path.
  std::optional<Component> next();

 private:
  std::string_view path_;
  size_t pos_ = 0;
  bool started_ = false;
};

// The part of a file name before its last '.', or the whole name when it
// has no '.' other than a leading one. Nothing when the path does not end in
// a name ("", "/", ".", "tools/..").
std::optional<std::string_view> path_stem(std::string_view path);

// The path up to the end of its second-to-last component, bytes unchanged;
// empty for a relative path of one component; nothing for "", "/" and
// anything else whose last component is the root.
std::optional<std::string_view> path_parent(std::string_view path);

// Byte-identical, or the same components in the same order.
bool same_path(std::string_view a, std::string_view b);

// `name` under `dir`: a bare `name` when `dir` is empty, no doubled slash
// when `dir` ends in one, `name` itself when it is absolute.
PathBuffer join_path(std::string_view dir, std::string_view name);

}  // namespace tavik

#endif  // TAVIK_UTIL_PATH_COMPONENTS_H_
