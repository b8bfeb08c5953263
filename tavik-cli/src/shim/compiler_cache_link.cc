#include <unistd.h>

#include "shim/shim.h"
#include "util/path_components.h"

namespace tavik {

// ccache's masquerade directory (/usr/lib/ccache on Debian, and the like
// elsewhere) holds links named after compilers that lead to ccache itself,
// and users make their own: a link to such a link, a hard link to
// /usr/bin/ccache, a link to a versioned copy (ccache-4.7). Started under a
// compiler's name, ccache runs "the next clang on PATH" that is not ccache:
// the shim. What it caches it runs as its child, and the shim passes over
// the program that started it; but what it does not cache (a link, a probe
// it gives up on) it runs in place of itself, with an exec, and then
// nothing the shim can see tells it that ccache is waiting for nothing:
// handed the compile again, ccache would find the shim again, the two
// replacing each other in one process for ever. So the shim never hands a
// compile to ccache's program, under whatever name.

namespace {

bool is_compiler_cache_name(std::string_view path) {
  std::string_view name = path;
  if (const size_t slash = name.rfind('/'); slash != std::string_view::npos) name.remove_prefix(slash + 1);
  if (!name.starts_with("ccache")) return false;
  return name.size() == 6 || name[6] == '-' || name[6] == '.' || name[6] == '_';
}

constexpr size_t kFdPathSize = 40;  // "/proc/self/fd/", 20 digits

const char* fd_path(int fd, char (&path)[kFdPathSize]) {
  size_t at = 0;
  for (const char c : std::string_view("/proc/self/fd/")) path[at++] = c;
  char digits[20];
  size_t n = 0;
  for (unsigned value = static_cast<unsigned>(fd); n == 0 || value != 0; value /= 10) {
    digits[n++] = static_cast<char>('0' + value % 10);
  }
  while (n > 0) path[at++] = digits[--n];
  path[at] = '\0';
  return path;
}

}  // namespace

bool names_compiler_cache(int fd, const PathBuffer& candidate) {
  char target[256];
  // The kernel's name for the open file: every link followed, in one call.
  char link[kFdPathSize];
  ssize_t n = readlink(fd_path(fd, link), target, sizeof target);
  // Without /proc, the candidate's own link, one level, as the packages'
  // masquerade links are made.
  if (n < 0 && candidate.c_str() != nullptr) n = readlink(candidate.c_str(), target, sizeof target);
  if (n <= 0 || static_cast<size_t>(n) >= sizeof target) return false;
  return is_compiler_cache_name(std::string_view(target, static_cast<size_t>(n)));
}

// Rare: only a candidate with other hard links asks, so a compiler pays
// nothing for it.
[[gnu::noinline, gnu::cold]] bool is_compiler_cache_program(FileId id, std::string_view path_value) {
  for (bool more = true; more;) {
    const size_t colon = path_value.find(':');
    more = colon != std::string_view::npos;
    const std::string_view entry(path_value.data(), more ? colon : path_value.size());
    if (more) path_value.remove_prefix(colon + 1);
    const std::optional<FileStatus> status = file_status(join_path(entry, "ccache"));
    if (status && status->id == id) return true;
  }
  return false;
}

}  // namespace tavik
