#include <stdlib.h>
#include <unistd.h>

#include "shim/shim.h"
#include "util/heap_chars.h"
#include "util/path_components.h"

namespace tavik {
namespace {

constexpr char kSelfExe[] = "/proc/self/exe";
constexpr size_t kInitialLinkBuffer = 256;

// Reads "/proc/self/exe" into `small`, or into `large` when it does not fit.
std::optional<std::string_view> read_self_exe(char (&small)[kInitialLinkBuffer], HeapChars& large) {
  char* buf = small;
  size_t capacity = sizeof small;
  for (;;) {
    const ssize_t n = readlink(kSelfExe, buf, capacity);
    if (n < 0) return std::nullopt;
    // A read that fills the buffer may have been cut: try again with twice the room.
    if (static_cast<size_t>(n) < capacity) return std::string_view(buf, static_cast<size_t>(n));
    capacity *= 2;
    large = HeapChars(capacity);
    buf = large.get();
  }
}

}  // namespace

CanonicalPath::~CanonicalPath() { free(resolved_); }

CanonicalPath canonical_or_raw(const PathBuffer& path) {
  CanonicalPath out;
  out.view_ = path.view();
  if (path.c_str() == nullptr) return out;
  // Without a result buffer the C library allocates one of the right size.
  char* resolved = realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return out;
  out.resolved_ = resolved;
  out.view_ = resolved;
  return out;
}

CanonicalPath canonical_or_raw(std::string_view path) {
  const PathBuffer c_path(path);
  CanonicalPath out = canonical_or_raw(c_path);
  if (out.resolved_ == nullptr) out.view_ = path;  // not the temporary copy
  return out;
}

std::optional<PathBuffer> own_directory(std::string_view argv0_text) {
  char small[kInitialLinkBuffer];
  HeapChars large;
  if (const std::optional<std::string_view> exe = read_self_exe(small, large)) {
    if (const std::optional<std::string_view> parent = path_parent(*exe)) return PathBuffer(*parent);
  }
  if (const std::optional<std::string_view> parent = path_parent(argv0_text)) return PathBuffer(*parent);
  return std::nullopt;
}

std::optional<PathBuffer> find_real_tool(std::string_view tool, std::string_view argv0_text) {
  const char* path_env = getenv("PATH");
  std::string_view remaining = path_env != nullptr ? std::string_view(path_env) : std::string_view();
  const std::optional<PathBuffer> own_dir = own_directory(argv0_text);

  // A link to the shim under the tool's name in another PATH directory, or
  // the shim's own directory reached through an empty entry, would make the
  // shim exec itself for ever. The executable's identity catches both.
  std::optional<FileId> self;
  if (const std::optional<FileStatus> status = file_status(std::string_view(kSelfExe))) self = status->id;

  for (bool more = true; more;) {
    const size_t colon = remaining.find(':');
    const std::string_view entry(remaining.data(), colon == std::string_view::npos ? remaining.size() : colon);
    more = colon != std::string_view::npos;
    if (more) remaining.remove_prefix(colon + 1);

    // Both sides are resolved afresh for every entry: nothing is cached, so
    // the answer never depends on an earlier entry.
    if (own_dir && same_path(canonical_or_raw(entry).view(), canonical_or_raw(*own_dir).view())) continue;

    PathBuffer candidate = join_path(entry, tool);
    const std::optional<FileStatus> status = file_status(candidate);
    if (!status || !status->regular) continue;
    if (self && status->id == *self) continue;
    return candidate;
  }
  return std::nullopt;
}

}  // namespace tavik
