#ifndef TAVIK_SHIM_SHIM_H_
#define TAVIK_SHIM_SHIM_H_

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "shim/argument_vector.h"
#include "shim/shim_note.h"
#include "util/path_buffer.h"

namespace tavik {

// ---- Finding the real driver on PATH -------------------------------------

// What the lookup made of one PATH entry.
enum class EntryOutcome {
  kOwnDirectory,    // the shim's own directory, passed over
  kNoFile,          // no status for the candidate (no such file, no permission, ...)
  kNotRegularFile,  // a directory or the like
  kTheShim,         // the shim's own executable
  kAnotherShim,     // another build of the shim
  kParentProgram,   // the program that started this process
  kCompilerCache,   // ccache's program, under whatever name (see CandidateKind::kCompilerCache)
  kChosen,          // the driver; the search ends here
};

// Told of every PATH entry the lookup examines, in order; for the companion
// program's account of a search. `candidate` is empty for the own directory.
class LookupTrace {
 public:
  virtual void entry(std::string_view entry, std::string_view candidate, EntryOutcome outcome) = 0;

 protected:
  ~LookupTrace() = default;
};

// How a search is made for someone other than the running shim.
struct LookupContext {
  // The shim executable whose search this is, as "/proc/self/exe" would name
  // it (links resolved); empty: the running executable.
  std::string_view executable;
  LookupTrace* trace = nullptr;
  // The PATH value to search; the environment's when unset. The companion
  // searches what is left of PATH behind a driver it found.
  std::optional<std::string_view> path;
  // The own directory, links resolved, for a caller that makes many
  // searches for one executable (the companion's identity); empty: worked
  // out from `executable` and resolved again for every entry.
  std::string_view own_directory_resolved;
};

// The file the lookup chose, and what its first page showed (a script or
// not: the exec-loop check asks only about scripts).
struct FoundTool {
  FoundTool(PathBuffer&& found, CandidateKind found_kind) : path(std::move(found)), kind(found_kind) {}
  PathBuffer path;
  CandidateKind kind;
};

// The first regular file named `tool` in the PATH directories, in order,
// passing over the shim's own directory, the shim's own executable, any other
// build of the shim, the program that started it (or the script an ancestor
// runs) and ccache's program. Nothing when there is none. The shim itself
// passes no context.
std::optional<FoundTool> find_real_tool(std::string_view tool, std::string_view argv0_text,
                                        const LookupContext* context = nullptr);

// The directory of the running executable ("/proc/self/exe"), or failing
// that the parent of argv[0].
std::optional<PathBuffer> own_directory(std::string_view argv0_text);

// A path resolved by realpath, or the path as given when it cannot be. The
// resolved text stays in the block the C library allocated for it, released
// with this object.
class CanonicalPath {
 public:
  CanonicalPath() = default;
  CanonicalPath(CanonicalPath&& other) noexcept : view_(other.view_), resolved_(other.resolved_) {
    other.resolved_ = nullptr;
  }
  CanonicalPath& operator=(CanonicalPath&& other) noexcept {
    std::swap(view_, other.view_);
    std::swap(resolved_, other.resolved_);
    return *this;
  }
  CanonicalPath(const CanonicalPath&) = delete;
  CanonicalPath& operator=(const CanonicalPath&) = delete;
  ~CanonicalPath();

  std::string_view view() const { return view_; }
  // Whether realpath answered (else the view is the path as given).
  bool resolved() const { return resolved_ != nullptr; }

 private:
  friend CanonicalPath canonical_or_raw(const PathBuffer& path);
  friend CanonicalPath canonical_or_raw(std::string_view path);
  std::string_view view_;
  char* resolved_ = nullptr;  // from realpath, for free()
};
CanonicalPath canonical_or_raw(std::string_view path);
CanonicalPath canonical_or_raw(const PathBuffer& path);

// Identity of a file, for recognising the shim's own executable.
struct FileId {
  dev_t device;
  ino_t inode;
  bool operator==(const FileId&) const = default;
};

struct FileStatus {
  bool regular;
  FileId id;
  uint32_t links;  // hard links to the file
};

// The status of `path`, symbolic links followed; nothing when it cannot be had
// (no such file, a dangling link, no permission, a NUL byte in the path).
std::optional<FileStatus> file_status(std::string_view path);
std::optional<FileStatus> file_status(const PathBuffer& path);
// The same for a relative `path` read from the directory open as `directory`
// (AT_FDCWD: the working directory).
std::optional<FileStatus> file_status_at(int directory, const PathBuffer& path);
bool is_regular_file(std::string_view path);

// Whether `candidate` is ccache's program, as its links tell: a link on the
// way from it (links followed one by one) leads to a file named "ccache" or
// "ccache-VERSION" ("ccache-4.7"), or to one whose name only begins so
// ("ccache.real", "ccache_bin", "ccache-wrap") and whose bytes are ccache's.
// `room` holds the paths read (the caller's, so that no deeper frame is
// needed).
bool names_compiler_cache(const PathBuffer& candidate, std::span<char> room);

// Whether the file `id`, which has other hard links, is a "ccache" in one
// of the PATH directories (`path_value`): a hard link to ccache under a
// compiler's name.
bool is_compiler_cache_program(FileId id, std::string_view path_value);

// Whether the file at `candidate` holds the texts every build of ccache
// does: a copy of ccache under a compiler's name, which nothing else shows.
// Reads the whole file; asked only of a process past the exec-loop bound.
bool holds_compiler_cache_text(const PathBuffer& candidate);

// ---- Handing over ----------------------------------------------------------

// The CPU time past which a process that starts the shim, and is to hand
// over to a script, is taken for one spinning in an exec loop (see
// has_spun_in_exec_loop).
constexpr long kExecLoopCpuSeconds = 5;

// True when this process has spent kExecLoopCpuSeconds of CPU time or more:
// a wrapper script and the shim have been replacing each other in it.
bool has_spun_in_exec_loop();

// Replaces the process with the driver at `path`, giving it the forwarded
// arguments. Returns only when that failed, after writing the diagnostic.
void exec_tool(const PathBuffer& path, ArgumentVector& args);

}  // namespace tavik

#endif  // TAVIK_SHIM_SHIM_H_
