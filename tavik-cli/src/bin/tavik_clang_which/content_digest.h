#ifndef TAVIK_BIN_WHICH_CONTENT_DIGEST_H_
#define TAVIK_BIN_WHICH_CONTENT_DIGEST_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "util/path_buffer.h"

namespace tavik {

// XXH64 (seed 0) of a byte stream fed in pieces: the digest a compiler's
// identity carries, so that the same file gives the same text on any
// machine, whatever its device, inode or times. A non-cryptographic hash
// suffices: it tells builds apart, it does not guard against an attacker
// who can already replace the compiler.
class ContentDigest {
 public:
  void update(std::string_view bytes);
  uint64_t finish() const;

 private:
  void consume_stripe(const unsigned char* stripe);

  uint64_t lanes_[4] = {};
  unsigned char pending_[32] = {};
  size_t pending_size_ = 0;
  uint64_t total_ = 0;
  bool started_ = false;
};

// The digest of the file's whole content, read in pieces (no mapping, no
// allocation); nothing when it cannot be read, with `*error` set to errno.
std::optional<uint64_t> digest_file(const PathBuffer& path, int* error);

}  // namespace tavik

#endif  // TAVIK_BIN_WHICH_CONTENT_DIGEST_H_
