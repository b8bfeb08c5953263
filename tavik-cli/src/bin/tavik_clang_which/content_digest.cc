#include "content_digest.h"

#include <errno.h>
#include <unistd.h>

// The library is used in its header-only form: the companion is linked
// statically, also against musl, for which Debian ships no libxxhash.
#define XXH_INLINE_ALL
#include <xxhash.h>

namespace tavik {
namespace {

Digest128 from_library(XXH128_hash_t hash) { return Digest128{hash.high64, hash.low64}; }

void append_hex64(uint64_t value, ByteSink& out) {
  char digits[16];
  for (int i = 15; i >= 0; --i, value >>= 4) digits[i] = "0123456789abcdef"[value & 0xf];
  out.append(std::string_view(digits, sizeof digits));
}

}  // namespace

std::optional<Digest128> digest_open_file(int fd, int* error) {
  XXH3_state_t state;
  XXH3_INITSTATE(&state);
  XXH3_128bits_reset(&state);
  char block[64 * 1024];
  for (off_t at = 0;;) {
    const ssize_t n = pread(fd, block, sizeof block, at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *error = errno;
      return std::nullopt;
    }
    if (n == 0) break;
    XXH3_128bits_update(&state, block, static_cast<size_t>(n));
    at += n;
  }
  return from_library(XXH3_128bits_digest(&state));
}

Digest128 digest_bytes(std::string_view bytes) { return from_library(XXH3_128bits(bytes.data(), bytes.size())); }

void append_digest(const Digest128& digest, ByteSink& out) {
  append_hex64(digest.high, out);
  append_hex64(digest.low, out);
}

}  // namespace tavik
