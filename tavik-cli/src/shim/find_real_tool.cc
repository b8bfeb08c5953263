#include <stdlib.h>
#include <unistd.h>

#include "shim/shim.h"
#include "shim/shim_note.h"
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

// The own directory, given what "/proc/self/exe" read (if anything).
std::optional<PathBuffer> own_directory_of(const std::optional<std::string_view>& exe, std::string_view argv0_text) {
  if (exe) {
    if (const std::optional<std::string_view> parent = path_parent(*exe)) return PathBuffer(*parent);
  }
  if (const std::optional<std::string_view> parent = path_parent(argv0_text)) return PathBuffer(*parent);
  return std::nullopt;
}

// The running executable's identity, for loop detection. The file is looked
// up by the name "/proc/self/exe" gave, not through the link itself: under
// an emulator such as qemu-user, the name is the emulated program's while a
// status query of the link describes the emulator, so only the name lets
// the shim recognise itself there. Natively both are the same file; when
// the name no longer leads to it (the file was deleted), the link does.
std::optional<FileId> executable_identity(const std::optional<std::string_view>& exe) {
  std::optional<FileStatus> status;
  if (exe) status = file_status(*exe);
  if (!status) status = file_status(std::string_view(kSelfExe));
  if (!status) return std::nullopt;
  return status->id;
}

constexpr size_t kParentPathSize = 40;  // "/proc/", 20 digits, the longest leaf

// "/proc/PPID" and `leaf` ("/exe", "/cmdline"): where the program that
// started the shim is described.
std::string_view parent_proc_path(std::string_view leaf, char (&path)[kParentPathSize]) {
  size_t at = 0;
  for (const char c : std::string_view("/proc/")) path[at++] = c;
  char digits[20];
  size_t n = 0;
  for (unsigned long pid = static_cast<unsigned long>(getppid()); n == 0 || pid != 0; pid /= 10) {
    digits[n++] = static_cast<char>('0' + pid % 10);
  }
  while (n > 0) path[at++] = digits[--n];
  for (const char c : leaf) path[at++] = c;
  return std::string_view(path, at);
}

// The identity of the program that started the shim. A compiler wrapper's
// masquerade directory (ccache's /usr/lib/ccache, icecream's) on PATH holds
// a `clang` that runs "the next clang on PATH" as its child: the shim. The
// shim, which searches PATH from its start, would find that wrapper again and
// hand the compile back to it, and the two would start each other without
// end. Handing a compile to the very program that is waiting for it is never
// what its caller wants, so such a candidate is passed over like the shim
// itself. Only asked when a candidate is found: two system calls per search.
std::optional<FileId> parent_identity() {
  char path[kParentPathSize];
  const std::optional<FileStatus> status = file_status(parent_proc_path("/exe", path));
  if (!status) return std::nullopt;
  return status->id;
}

// Whether the program that started the shim is running the script whose
// identity is `script`: an interpreter (sh, python3) with the script's path
// among its first arguments, as the kernel gives them for "#!". A wrapper
// script that runs "the next clang on PATH" as its child is then the
// shim's parent's script, and handing the compile back to it would start
// the two again and again, one process more at each level. Out of line,
// and only asked for a script: a compiler never pays for it.
[[gnu::noinline, gnu::cold]] bool parent_runs_script(FileId script) {
  char path[kParentPathSize];
  // The command line's first page, read as a candidate's first page is.
  char args[kShimNoteWindow];
  const size_t filled = read_note_window(PathBuffer(parent_proc_path("/cmdline", path)), args);
  // argv[0] is the interpreter; the script follows it, after at most two
  // more ("/usr/bin/env sh", "python3 -u").
  std::string_view rest(args, filled);
  for (int index = 0; index < 4 && !rest.empty(); ++index) {
    const size_t nul = rest.find('\0');
    if (nul == std::string_view::npos) break;  // cut off: not a whole argument
    const std::string_view arg(rest.data(), nul);
    rest.remove_prefix(nul + 1);
    if (index == 0 || arg.find('/') == std::string_view::npos) continue;
    const std::optional<FileStatus> status = file_status(arg);
    if (status && status->id == script) return true;
  }
  return false;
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
  return own_directory_of(read_self_exe(small, large), argv0_text);
}

std::optional<PathBuffer> find_real_tool(std::string_view tool, std::string_view argv0_text,
                                         const LookupContext* context) {
  std::string_view remaining;
  if (context != nullptr && context->path) {
    remaining = *context->path;
  } else if (const char* path_env = getenv("PATH"); path_env != nullptr) {
    remaining = path_env;
  }
  char small[kInitialLinkBuffer];
  HeapChars large;
  const std::optional<std::string_view> exe =
      context != nullptr && !context->executable.empty() ? context->executable : read_self_exe(small, large);
  const std::optional<PathBuffer> own_dir = own_directory_of(exe, argv0_text);
  LookupTrace* const trace = context != nullptr ? context->trace : nullptr;
  const std::string_view own_resolved = context != nullptr ? context->own_directory_resolved : std::string_view();

  // A link to the shim under the tool's name in another PATH directory, or
  // the shim's own directory reached through an empty entry, would make the
  // shim exec itself for ever. The executable's identity catches both.
  const std::optional<FileId> self = executable_identity(exe);
  std::optional<FileId> parent;
  bool parent_known = false;

  for (bool more = true; more;) {
    const size_t colon = remaining.find(':');
    const std::string_view entry(remaining.data(), colon == std::string_view::npos ? remaining.size() : colon);
    more = colon != std::string_view::npos;
    if (more) remaining.remove_prefix(colon + 1);

    // Both sides are resolved afresh for every entry: nothing is cached, so
    // the answer never depends on an earlier entry.
    if (own_dir && same_path(canonical_or_raw(entry).view(),
                             own_resolved.empty() ? canonical_or_raw(*own_dir).view() : own_resolved)) {
      if (trace != nullptr) trace->entry(entry, {}, EntryOutcome::kOwnDirectory);
      continue;
    }

    PathBuffer candidate = join_path(entry, tool);
    const EntryOutcome outcome = [&] {
      const std::optional<FileStatus> status = file_status(candidate);
      if (!status) return EntryOutcome::kNoFile;
      if (!status->regular) return EntryOutcome::kNotRegularFile;
      if (self && status->id == *self) return EntryOutcome::kTheShim;
      // Another build of the shim (a second installation, another version,
      // a copy, a hard link the package's upgrade left behind) would start
      // this same search again and find this shim: handing over to it never
      // helps. Unlike the identity above, this needs no /proc.
      const CandidateKind kind = examine_candidate(candidate);
      if (kind == CandidateKind::kShimBuild) return EntryOutcome::kAnotherShim;
      if (!parent_known) {
        parent = parent_identity();
        parent_known = true;
      }
      if (parent && status->id == *parent) return EntryOutcome::kParentProgram;
      if (kind == CandidateKind::kScript && parent_runs_script(status->id)) return EntryOutcome::kParentProgram;
      if (is_compiler_cache_link(candidate)) return EntryOutcome::kCompilerCache;
      return EntryOutcome::kChosen;
    }();
    if (trace != nullptr) trace->entry(entry, candidate.view(), outcome);
    if (outcome == EntryOutcome::kChosen) return candidate;
  }
  return std::nullopt;
}

}  // namespace tavik
