#ifndef TAVIK_SHIM_SHIM_NOTE_H_
#define TAVIK_SHIM_SHIM_NOTE_H_

#include <cstdint>
#include <optional>
#include <string_view>

#include "util/path_buffer.h"

namespace tavik {

// Every build of the shim carries an ELF note owned by "tavik-clang-shim"
// (see src/bin/tavik_clang_shim/shim_note.cc), which the linker places with
// the other notes in the executable's first page. The lookup reads it to
// pass over any installation, version or copy of the shim, not only the
// running file. The owner and type never change between versions; the
// description holds the version, for `readelf -n`, and is not compared.
inline constexpr std::string_view kShimNoteOwner{"tavik-clang-shim\0", 17};  // with its NUL, as ELF stores it
inline constexpr uint32_t kShimNoteType = 1;                                  // NT_VERSION under our owner

// How much of a candidate is read to find the note: its first page.
inline constexpr size_t kShimNoteWindow = 4096;

// The version in the shim's note when `image`, the first bytes of a file, is
// an ELF executable of this machine's class and byte order whose note
// segments within those bytes hold it; nothing otherwise.
std::optional<std::string_view> shim_note_version(std::string_view image);
inline bool holds_shim_note(std::string_view image) { return shim_note_version(image).has_value(); }

// Reads the first page of the file at `path` into `page`: the bytes read
// (0 when it cannot be opened).
size_t read_note_window(const PathBuffer& path, char (&page)[kShimNoteWindow]);

// Whether the file at `path` is a build of the shim: its first page read,
// with one open, one read and one close. False when it cannot be read.
bool is_shim_executable(const PathBuffer& path);

// What a candidate's first page shows, from the same single read.
enum class CandidateKind {
  kShimBuild,      // a build of the shim
  kScript,         // a script ("#!"): a wrapper, most likely
  kCompilerCache,  // ccache's program, whatever name it was found under
  kUnreadable,     // a file that cannot be opened for reading (mode 0711)
  kOther,          // a compiler
};
CandidateKind examine_candidate(const PathBuffer& path);

}  // namespace tavik

#endif  // TAVIK_SHIM_SHIM_NOTE_H_
