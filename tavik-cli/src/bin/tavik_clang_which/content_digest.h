#ifndef TAVIK_BIN_WHICH_CONTENT_DIGEST_H_
#define TAVIK_BIN_WHICH_CONTENT_DIGEST_H_

#include <cstdint>
#include <optional>
#include <string_view>

#include "util/byte_sink.h"

namespace tavik {

// XXH3's 128-bit digest (seed 0, libxxhash) of a file's whole content: what
// the identity carries for a file without an ELF build-id, so that the same
// bytes give the same text on any machine, whatever its device, inode or
// times. A non-cryptographic hash suffices: it tells builds apart, it does
// not guard against an attacker who can already replace the compiler.
struct Digest128 {
  uint64_t high;
  uint64_t low;
  bool operator==(const Digest128&) const = default;
};

// The digest of the bytes of the open file `fd` from its start to its end,
// read in pieces (no mapping); nothing when a read fails, with `*error` set
// to errno.
std::optional<Digest128> digest_open_file(int fd, int* error);

// The digest of `bytes` in one piece, as xxhsum -H2 prints it.
Digest128 digest_bytes(std::string_view bytes);

// 32 lower-case hexadecimal digits, high half first (xxhsum's order).
void append_digest(const Digest128& digest, ByteSink& out);

}  // namespace tavik

#endif  // TAVIK_BIN_WHICH_CONTENT_DIGEST_H_
