#include <unistd.h>

#include "shim/shim.h"

namespace tavik {

// ccache's masquerade directory (/usr/lib/ccache on Debian, and the like
// elsewhere) holds links named after compilers that lead to ccache itself.
// Started under such a name, ccache runs "the next clang on PATH" that is
// not ccache: the shim. What it caches it runs as its child, and the shim
// passes over the program that started it; but what it does not cache (a
// link, a probe it gives up on) it runs in place of itself, with an exec,
// and then nothing the shim can see tells it that ccache is waiting for
// nothing: handed the compile again, ccache would find the shim again, the
// two replacing each other in one process for ever. So the shim never hands
// a compile to such a link. One level of link is read: the packages' links
// lead straight to ccache.
bool is_compiler_cache_link(const PathBuffer& candidate) {
  if (candidate.c_str() == nullptr) return false;
  char target[256];
  const ssize_t n = readlink(candidate.c_str(), target, sizeof target);
  if (n <= 0 || static_cast<size_t>(n) >= sizeof target) return false;
  const std::string_view text(target, static_cast<size_t>(n));
  const size_t slash = text.rfind('/');
  const size_t start = slash == std::string_view::npos ? 0 : slash + 1;
  return std::string_view(text.data() + start, text.size() - start) == "ccache";
}

}  // namespace tavik
