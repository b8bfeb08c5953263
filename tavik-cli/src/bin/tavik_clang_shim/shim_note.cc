// The note that marks this executable as a build of the shim, so that any
// other installation, version or copy of it finding this file on PATH passes
// it over instead of handing the compile to it (which would start the same
// search again, without end). Linked into the shim executable only: the
// companion programs and the tests sharing the lookup are not shims.
#include <cstdint>

#include "shim/shim_note.h"

#ifndef TAVIK_SHIM_VERSION
#error "TAVIK_SHIM_VERSION must name the version this build is"
#endif

namespace tavik {
namespace {

constexpr std::string_view kVersion = TAVIK_SHIM_VERSION;

// One ELF note: its header, then the owner's name and the description, each
// padded to four bytes.
struct ShimNote {
  uint32_t namesz;
  uint32_t descsz;
  uint32_t type;
  char name[(kShimNoteOwner.size() + 3) & ~size_t{3}];
  char desc[(kVersion.size() + 1 + 3) & ~size_t{3}];
};

constexpr ShimNote make_note() {
  ShimNote note{static_cast<uint32_t>(kShimNoteOwner.size()), static_cast<uint32_t>(kVersion.size() + 1),
                kShimNoteType, {}, {}};
  for (size_t i = 0; i < kShimNoteOwner.size(); ++i) note.name[i] = kShimNoteOwner[i];
  for (size_t i = 0; i < kVersion.size(); ++i) note.desc[i] = kVersion[i];
  return note;
}

// A section named .note.* is a note section; the linker puts it in a note
// segment beside the others, right after the program headers. `retain`
// keeps it from --gc-sections, since nothing refers to it.
[[gnu::section(".note.tavik-clang-shim"), gnu::used, gnu::retain, gnu::aligned(4)]] const ShimNote kShimNote =
    make_note();

}  // namespace
}  // namespace tavik
