#ifndef TAVIK_SHIM_ARGUMENT_VECTOR_H_
#define TAVIK_SHIM_ARGUMENT_VECTOR_H_

#include <cstddef>
#include <span>
#include <string_view>

namespace tavik {

// The process arguments, argv[0] first, as raw NUL-terminated byte strings.
// They are never decoded or edited: the hand-off passes the very strings the
// process received.
class ArgumentVector {
 public:
  ArgumentVector(int argc, char** argv)
      : argv_(argv), count_(argc > 0 && argv != nullptr ? static_cast<size_t>(argc) : 0) {}

  // argv[0]'s bytes; empty when the process got no arguments at all.
  std::string_view argv0() const { return count_ == 0 ? std::string_view() : std::string_view(argv_[0]); }

  // Everything after argv[0].
  std::span<char* const> forwarded() const {
    return count_ <= 1 ? std::span<char* const>() : std::span<char* const>(argv_ + 1, count_ - 1);
  }

  // The vector for exec: `first`, then the forwarded arguments, then a null
  // entry. The process's own array is reused (its first slot overwritten), so
  // that handing over a long command line copies nothing; argv0() must not be
  // called afterwards. Nothing when there is no first slot to reuse.
  char** with_first(char* first) {
    if (count_ == 0) return nullptr;
    argv_[0] = first;
    return argv_;
  }

 private:
  char** argv_;
  size_t count_;
};

}  // namespace tavik

#endif  // TAVIK_SHIM_ARGUMENT_VECTOR_H_
