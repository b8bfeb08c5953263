#ifndef TAVIK_UTIL_PATH_LIST_H_
#define TAVIK_UTIL_PATH_LIST_H_

#include <optional>
#include <string_view>

namespace tavik {

// The entries of a colon-separated list of directories (PATH, a RUNPATH),
// in order, as execvp and the loader read them: every entry counts, an
// empty one too (the working directory for PATH), so "" is one empty entry
// and "a:" two. The one reader every caller uses, so that they all agree
// on what PATH says.
class PathListReader {
 public:
  explicit PathListReader(std::string_view list) : rest_(list) {}
  // The next entry, or nothing after the last.
  std::optional<std::string_view> next() {
    if (done_) return std::nullopt;
    const size_t colon = rest_.find(':');
    if (colon == std::string_view::npos) {
      done_ = true;
      return rest_;
    }
    const std::string_view entry = rest_.substr(0, colon);
    rest_.remove_prefix(colon + 1);
    return entry;
  }
  // The list after the entry last returned; nothing when that was the last.
  std::optional<std::string_view> rest() const {
    if (done_) return std::nullopt;
    return rest_;
  }

 private:
  std::string_view rest_;
  bool done_ = false;
};

}  // namespace tavik

#endif  // TAVIK_UTIL_PATH_LIST_H_
