#include "loader_cache.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>

namespace tavik {
namespace {

// The layout glibc's ldconfig writes ("glibc-ld.so.cache1.1"): a 48-byte
// header (magic and version, entry count, string table size, flags,
// extension offset, reserved words), then 24-byte entries (flags, key and
// value as offsets from the start of that header, OS version, hardware
// capabilities). An old-format cache ("ld.so-1.7.0") may come first.
constexpr std::string_view kNewMagic = "glibc-ld.so.cache1.1";
constexpr std::string_view kOldMagic = "ld.so-1.7.0";
constexpr size_t kNewHeaderSize = 48;
constexpr size_t kNewEntrySize = 24;
constexpr size_t kOldHeaderSize = 16;  // magic padded to 12 bytes, entry count
constexpr size_t kOldEntrySize = 12;
constexpr size_t kMaxCacheSize = 16 * 1024 * 1024;

uint32_t load32(const char* at) {
  uint32_t value;
  memcpy(&value, at, sizeof value);
  return value;
}

}  // namespace

LoaderCache::LoaderCache(const char* path) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  struct stat st;
  if (fstat(fd, &st) != 0 || st.st_size <= 0 || static_cast<size_t>(st.st_size) > kMaxCacheSize) {
    close(fd);
    return;
  }
  const size_t size = static_cast<size_t>(st.st_size);
  HeapChars data(size);
  size_t got = 0;
  while (got < size) {
    const ssize_t n = read(fd, data.get() + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  close(fd);
  if (got != size) return;

  size_t at = 0;
  const std::string_view bytes(data.get(), size);
  if (bytes.starts_with(kOldMagic) && size >= kOldHeaderSize) {
    // The new format follows the old entries, aligned to 8 bytes.
    at = kOldHeaderSize + static_cast<size_t>(load32(data.get() + 12)) * kOldEntrySize;
    at = (at + 7) & ~static_cast<size_t>(7);
  }
  if (at > size || !std::string_view(bytes.data() + at, size - at).starts_with(kNewMagic) || size - at < kNewHeaderSize) return;
  const size_t count = load32(data.get() + at + kNewMagic.size());
  if (count > (size - at - kNewHeaderSize) / kNewEntrySize) return;
  data_ = static_cast<HeapChars&&>(data);
  size_ = size;
  base_ = at;
  entries_at_ = at + kNewHeaderSize;
  count_ = count;
}

uint32_t LoaderCache::entry_field(size_t index, size_t field) const {
  return load32(data_.get() + entries_at_ + index * kNewEntrySize + field * 4);
}

std::string_view LoaderCache::string_at(uint32_t offset) const {
  if (offset >= size_ - base_) return {};
  const char* start = data_.get() + base_ + offset;
  const void* nul = memchr(start, '\0', size_ - base_ - offset);
  if (nul == nullptr) return {};
  return std::string_view(start, static_cast<size_t>(static_cast<const char*>(nul) - start));
}

}  // namespace tavik

namespace tavik {

// The string at `offset` is `name`: compared in place, without measuring
// every key of the cache first.
bool LoaderCache::key_is(uint32_t offset, std::string_view name) const {
  const size_t room = size_ - base_;
  if (offset >= room || name.size() >= room - offset) return false;
  const char* start = data_.get() + base_ + offset;
  return start[name.size()] == '\0' && memcmp(start, name.data(), name.size()) == 0;
}

}  // namespace tavik
