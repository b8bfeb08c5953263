// The path component rules, checked by property on arbitrary byte strings.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "util/path_components.h"

namespace {

void check(bool ok) {
  if (!ok) abort();
}

}  // namespace

// The input is two paths separated by the first NUL byte; a third part, after
// a second NUL, serves as a file name.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t first = input.find('\0');
  const std::string_view a = input.substr(0, first);
  std::string_view rest = first == std::string_view::npos ? std::string_view() : input.substr(first + 1);
  const size_t second = rest.find('\0');
  const std::string_view b = rest.substr(0, second);
  const std::string_view name = second == std::string_view::npos ? std::string_view("clang") : rest.substr(second + 1);

  check(tavik::same_path(a, a));
  check(tavik::same_path(a, b) == tavik::same_path(b, a));

  if (const std::optional<std::string_view> stem = tavik::path_stem(a)) {
    check(!stem->empty());
    check(stem->find('/') == std::string_view::npos);
    // The stem lies inside the path.
    check(stem->data() >= a.data() && stem->data() + stem->size() <= a.data() + a.size());
  }
  if (const std::optional<std::string_view> parent = tavik::path_parent(a)) {
    check(parent->data() == a.data() && parent->size() <= a.size());
  }

  // A plain name joined to a directory has that directory as its parent.
  const bool plain = !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos;
  if (plain) {
    const tavik::PathBuffer joined = tavik::join_path(a, name);
    const std::optional<std::string_view> parent = tavik::path_parent(joined.view());
    check(parent.has_value());
    check(tavik::same_path(*parent, a));
    check(tavik::path_stem(joined.view()).has_value());
  }
  return 0;
}
