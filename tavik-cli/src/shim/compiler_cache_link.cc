#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include "shim/shim.h"
#include "util/heap_chars.h"
#include "util/path_components.h"
#include "util/path_list.h"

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

enum class CacheName {
  kNot,       // no ccache in the name
  kCcache,    // ccache's own: "ccache", a release's "ccache-4.7" ("ccache_4.8.2", "ccache.4")
  kLikeIt,    // begins like ccache's: "ccache.real", "ccache_bin", "ccache-static", or a wrapper's "ccache-wrap"
};

CacheName compiler_cache_name(std::string_view path) {
  std::string_view name = path;
  if (const size_t slash = name.rfind('/'); slash != std::string_view::npos) name.remove_prefix(slash + 1);
  if (!name.starts_with("ccache")) return CacheName::kNot;
  if (name.size() == 6) return CacheName::kCcache;
  const bool release =
      name.size() > 7 && (name[6] == '-' || name[6] == '.' || name[6] == '_') && name[7] >= '0' && name[7] <= '9';
  return release ? CacheName::kCcache : CacheName::kLikeIt;
}

// How many links are followed: the packages' links lead to ccache in one,
// a user's link to one of them in two; a compiler's (Debian's /usr/bin/clang
// to ../lib/llvm-14/bin/clang to clang-14) ends in three reads.
constexpr int kLinkLevels = 8;

}  // namespace

bool names_compiler_cache(const PathBuffer& candidate, std::span<char> room) {
  if (candidate.c_str() == nullptr) return false;
  // A name that only begins like ccache's is a packager's copy of it
  // (ccache.real behind a wrapper, ccache_bin, ccache-static) or someone's
  // own wrapper (ccache-wrap): what the file holds tells which, read once
  // the links end. Never for a compiler's links.
  bool like_it = false;
  const auto decided = [&] { return like_it && holds_compiler_cache_text(candidate); };
  // The link being read and its target, each in half of the room.
  const size_t half = room.size() / 2;
  char* const path = room.data();
  char* const target = room.data() + half;
  const std::string_view start = candidate.view();
  if (start.size() >= half) return false;
  memcpy(path, start.data(), start.size());
  path[start.size()] = '\0';
  size_t path_size = start.size();
  for (int level = 0; level < kLinkLevels; ++level) {
    const ssize_t n = readlink(path, target, half);
    // Not a link (EINVAL): the file itself, under the candidate's own name
    // or a link's target named before, none of them ccache's.
    if (n <= 0 || static_cast<size_t>(n) >= half) return decided();
    const std::string_view text(target, static_cast<size_t>(n));
    switch (compiler_cache_name(text)) {
      case CacheName::kCcache:
        return true;
      case CacheName::kLikeIt:
        like_it = true;
        break;
      case CacheName::kNot:
        break;
    }
    // A relative target is read from the link's own directory, as the
    // kernel reads it.
    size_t keep = 0;
    if (text[0] != '/') {
      const std::string_view current(path, path_size);
      const size_t slash = current.rfind('/');
      keep = slash == std::string_view::npos ? 0 : slash + 1;
    }
    if (keep + text.size() >= half) return decided();
    memmove(path + keep, target, text.size());
    path_size = keep + text.size();
    path[path_size] = '\0';
  }
  return decided();
}

// Rare: only a candidate with other hard links asks, so a compiler pays
// nothing for it.
[[gnu::noinline, gnu::cold]] bool is_compiler_cache_program(FileId id, std::string_view path_value) {
  PathListReader entries(path_value);
  while (const std::optional<std::string_view> entry = entries.next()) {
    const std::optional<FileStatus> status = file_status(join_path(*entry, "ccache"));
    if (status && status->id == id) return true;
  }
  return false;
}

// Two texts every ccache build holds (its configuration file's name and its
// directory variable); sccache holds the second, a compiler neither.
constexpr std::string_view kCompilerCacheMarks[] = {"ccache.conf", "CCACHE_DIR"};
constexpr size_t kMarkCount = sizeof kCompilerCacheMarks / sizeof kCompilerCacheMarks[0];
// How far a candidate is read: ccache is about 1.5 MB; a compiler that
// holds neither text is read to this point at most.
constexpr size_t kCompilerCacheReadLimit = 64 * 1024 * 1024;

// Read only after the process has spun past the exec-loop bound (see
// exec_loop.cc): a copy of ccache under a compiler's name has neither
// ccache's name nor its links, and only its bytes tell it from a compiler.
[[gnu::noinline, gnu::cold]] bool holds_compiler_cache_text(const PathBuffer& candidate) {
  const int fd = candidate.c_str() == nullptr ? -1 : open(candidate.c_str(), O_RDONLY | O_NOCTTY);
  if (fd < 0) return false;
  constexpr size_t kChunk = 64 * 1024;
  constexpr size_t kOverlap = 16;  // longer than every mark, so none is cut
  HeapChars buffer(kOverlap + kChunk);
  bool seen[kMarkCount] = {};
  size_t held = 0;
  size_t total = 0;
  bool all = false;
  while (!all && total < kCompilerCacheReadLimit) {
    const ssize_t n = read(fd, buffer.get() + held, kChunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    held += static_cast<size_t>(n);
    total += static_cast<size_t>(n);
    const std::string_view text(buffer.get(), held);
    all = true;
    for (size_t i = 0; i < kMarkCount; ++i) {
      seen[i] = seen[i] || text.find(kCompilerCacheMarks[i]) != std::string_view::npos;
      all = all && seen[i];
    }
    const size_t keep = held < kOverlap ? held : kOverlap;
    memmove(buffer.get(), buffer.get() + held - keep, keep);
    held = keep;
  }
  close(fd);
  return all;
}

}  // namespace tavik
