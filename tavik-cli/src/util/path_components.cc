/*
 * Splits a path lazily into views of the caller's bytes, and builds the stem, parent and equality
 * queries on that one reader, so they agree on which slashes and dots count. Nothing here touches
 * the file system: ".." is reported but never resolved, so "a/../b" and "b" are different paths.
 * The views returned live only as long as the path passed in.
 */
#include "util/path_components.h"

namespace tavik {

std::optional<Component> ComponentReader::next() {
  if (!started_) {
    started_ = true;
    if (!path_.empty() && path_[0] == '/') {
      pos_ = 1;
      return Component{ComponentKind::kRoot, std::string_view(path_.data(), 1)};
    }
    // The test on the second byte leaves ".." and names such as ".cache" to the loop below.
    if (!path_.empty() && path_[0] == '.' && (path_.size() == 1 || path_[1] == '/')) {
      pos_ = 1;
      return Component{ComponentKind::kCurrentDir, std::string_view(path_.data(), 1)};
    }
  }
  while (pos_ < path_.size()) {
    if (path_[pos_] == '/') {
      ++pos_;
      continue;
    }
    const size_t begin = pos_;
    while (pos_ < path_.size() && path_[pos_] != '/') ++pos_;
    const std::string_view text(path_.data() + begin, pos_ - begin);
    if (text == ".") continue;
    return Component{text == ".." ? ComponentKind::kParentDir : ComponentKind::kName, text};
  }
  return std::nullopt;
}

std::optional<std::string_view> path_stem(std::string_view path) {
  ComponentReader reader(path);
  std::optional<Component> last;
  while (std::optional<Component> c = reader.next()) last = c;
  if (!last || last->kind != ComponentKind::kName) return std::nullopt;

  const std::string_view name = last->text;
  const size_t dot = name.rfind('.');
  // "a.tar.gz" gives "a.tar"; ".bashrc" stays whole.
  if (dot == std::string_view::npos || dot == 0) return name;
  return std::string_view(name.data(), dot);
}

std::optional<std::string_view> path_parent(std::string_view path) {
  ComponentReader reader(path);
  std::optional<Component> last;
  std::optional<Component> before_last;
  while (std::optional<Component> c = reader.next()) {
    before_last = last;
    last = c;
  }
  if (!last || last->kind == ComponentKind::kRoot) return std::nullopt;
  if (!before_last) return std::string_view(path.data(), 0);
  // Component text points into `path`, so the pointer difference is an offset: for "a//b/" the
  // component before the last is "a", at 0 with size 1, and the parent is "a".
  const size_t end = static_cast<size_t>(before_last->text.data() - path.data()) + before_last->text.size();
  return std::string_view(path.data(), end);
}

bool same_path(std::string_view a, std::string_view b) {
  if (a == b) return true;
  // Walking both forward gives the same answer as comparing from the end:
  // equal counts and equal pairs.
  ComponentReader ra(a);
  ComponentReader rb(b);
  for (;;) {
    const std::optional<Component> ca = ra.next();
    const std::optional<Component> cb = rb.next();
    if (!ca || !cb) return !ca && !cb;
    if (ca->kind != cb->kind) return false;
    // Only names vary in text; for other kinds, equal kinds suffice.
    if (ca->kind == ComponentKind::kName && ca->text != cb->text) return false;
  }
}

PathBuffer join_path(std::string_view dir, std::string_view name) {
  PathBuffer out;
  if ((!name.empty() && name[0] == '/') || dir.empty()) {
    out.assign(name);
  } else if (dir.back() == '/') {
    out.assign(dir, name);
  } else {
    out.assign(dir, "/", name);
  }
  return out;
}

}  // namespace tavik
