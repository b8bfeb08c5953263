#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "shim/shim.h"
#include "shim/shim_note.h"
#include "util/heap_chars.h"
#include "util/path_components.h"
#include "util/path_list.h"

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

constexpr size_t kProcPathSize = 48;  // "/proc/", 20 digits, the longest leaf

// "/proc/PID" and `leaf` ("/exe", "/cmdline", "/cwd/"): where a process is
// described.
std::string_view proc_path(unsigned long pid, std::string_view leaf, char (&path)[kProcPathSize]) {
  size_t at = 0;
  for (const char c : std::string_view("/proc/")) path[at++] = c;
  char digits[20];
  size_t n = 0;
  for (; n == 0 || pid != 0; pid /= 10) digits[n++] = static_cast<char>('0' + pid % 10);
  while (n > 0) path[at++] = digits[--n];
  for (const char c : leaf) path[at++] = c;
  return std::string_view(path, at);
}

unsigned long parent_in_stat(const PathBuffer& stat_path);

// Whether /proc numbers processes as this process's own PID namespace does:
// "/proc/self" names this process by /proc's number. Below `unshare -pf`
// without --mount-proc, `bwrap --unshare-pid` without --proc or a rootless
// `unshare -Urpf`, /proc is the host's, and a process id from getppid() there
// names a stranger: the host's kthreadd for a wrapper at PID 2, or any
// program that happens to carry the number, a compiler among them. Two
// system calls, asked only once a candidate is found.
bool proc_numbers_as_we_do() {
  char link[24];
  const ssize_t n = readlink("/proc/self", link, sizeof link);
  if (n <= 0 || static_cast<size_t>(n) >= sizeof link) return false;
  unsigned long seen = 0;
  for (ssize_t i = 0; i < n; ++i) {
    if (link[i] < '0' || link[i] > '9') return false;
    seen = seen * 10 + static_cast<unsigned long>(link[i] - '0');
  }
  return seen == static_cast<unsigned long>(getpid());
}

// The parent's process id as /proc numbers processes, or 0 when /proc cannot
// tell it (no /proc, or one that does not show this process). Where /proc's
// numbering is this namespace's, getppid() answers; elsewhere, and always for
// the walk up the ancestors (`exact`, which is rare), the parent is read from
// /proc/self/stat, in /proc's own numbering.
unsigned long parent_pid(bool exact) {
  if (!exact && proc_numbers_as_we_do()) return static_cast<unsigned long>(getppid());
  return parent_in_stat(PathBuffer("/proc/self/stat"));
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
  const unsigned long parent = parent_pid(false);
  if (parent == 0) return std::nullopt;
  char path[kProcPathSize];
  const std::optional<FileStatus> status = file_status(proc_path(parent, "/exe", path));
  if (!status) return std::nullopt;
  return status->id;
}

// How far up a script that runs the next clang is looked for: the wrapper
// (1), the shell it runs the compiler through (`sh -c`, os.system: 2), and
// room for `env`, `nice`, `timeout` and the like between them.
constexpr int kAncestorLevels = 8;
// How much of each ancestor's command line is read.
constexpr size_t kCommandLineLimit = 64 * 1024;
// How many paths of each ancestor's command line are looked up. A process
// that runs a script names it among its first paths: the interpreter, the
// paths its options take, the script ("qemu-aarch64 INTERP INTERP -u
// SCRIPT" is the longest such line we know, at four). Each look-up from an
// ancestor's working directory costs a few microseconds, and `make` or
// `ninja` with 2,000 targets named would otherwise bill every compile below
// it for 2,000 of them. Past these, a path is looked up only when it ends in
// a driver's name (names_a_driver), as a script run as a compiler does.
constexpr int kPathsPerCommandLine = 8;

// The parent named in a process's "stat" file ("PID (COMM) STATE PPID
// ...", COMM being any bytes); 0 when it cannot be had.
unsigned long parent_in_stat(const PathBuffer& stat_path) {
  char stat[kShimNoteWindow];
  const size_t filled = read_note_window(stat_path, stat);
  const std::string_view text(stat, filled);
  const size_t paren = text.rfind(')');
  if (paren == std::string_view::npos || paren + 4 > text.size()) return 0;
  unsigned long parent = 0;
  for (size_t at = paren + 4; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
    parent = parent * 10 + static_cast<unsigned long>(text[at] - '0');
  }
  return parent;
}

// The parent of process `pid`, from "/proc/PID/stat".
unsigned long parent_of(unsigned long pid) {
  char path[kProcPathSize];
  return parent_in_stat(PathBuffer(proc_path(pid, "/stat", path)));
}

// The working directory of process `pid`, opened the first time a relative
// path is to be read from it: each path then costs one lookup, not a walk
// through /proc and its access check.
class ProcessDirectory {
 public:
  explicit ProcessDirectory(unsigned long pid) : pid_(pid) {}
  ~ProcessDirectory() {
    if (fd_ >= 0) close(fd_);
  }
  ProcessDirectory(const ProcessDirectory&) = delete;
  ProcessDirectory& operator=(const ProcessDirectory&) = delete;

  int fd() {
    if (!opened_) {
      opened_ = true;
      char path[kProcPathSize];
      const PathBuffer cwd(proc_path(pid_, "/cwd", path));
      if (cwd.c_str() != nullptr) fd_ = open(cwd.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    }
    return fd_;
  }

 private:
  unsigned long pid_;
  int fd_ = -1;
  bool opened_ = false;
};

// The status of `path` as the process of `cwd` sees it: a relative path is
// read from its working directory.
std::optional<FileStatus> status_seen_by(ProcessDirectory& cwd, std::string_view path) {
  if (path.starts_with('/')) return file_status(path);
  const int fd = cwd.fd();
  if (fd < 0) return std::nullopt;
  return file_status_at(fd, PathBuffer(path));
}

// The file a command word (a name without a slash) runs when process `pid`
// runs it: the first regular file of that name on PATH, read from its
// working directory, as execvp finds it.
std::optional<FileStatus> command_seen_by(ProcessDirectory& cwd, std::string_view word) {
  const char* path_env = getenv("PATH");
  PathListReader entries(path_env != nullptr ? path_env : "");
  while (const std::optional<std::string_view> entry = entries.next()) {
    const PathBuffer candidate = join_path(*entry, word);
    const std::optional<FileStatus> status = status_seen_by(cwd, candidate.view());
    if (status && status->regular) return status;
  }
  return std::nullopt;
}

// Whether the path `arg` ends in a driver's name ("…/clang", "…/clang++",
// "…/clang-cl"): a script run as a compiler is started by such a path, so
// it is looked up wherever it stands on a command line, past the first
// paths too ("qemu-aarch64 -E A=/x … -E G=/y INTERP INTERP -u …/clang"),
// while the thousands of object paths of a build tool's line are not.
bool names_a_driver(std::string_view arg) {
  const size_t slash = arg.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? arg : arg.substr(slash + 1);
  return name == "clang" || name == "clang++" || name == "clang-cl";
}

// Whether `arg`, an argument of the process whose working directory is
// `cwd`, names the file `script`, read the way that process reads it. A path (with a slash) is one from its
// working directory. A bare word is a command that `xargs`, `timeout`,
// `flock` or `find -exec` runs through a PATH search, which finds the shim
// first, not the wrapper of that name in their working directory; it names
// the script only if that search finds it. An interpreter that was handed
// the script by a bare name got it from an empty PATH entry, where the same
// search finds it too. Only a bare word that is the name the script was
// found under (`tool`) is searched for: a search for any other name finds
// the script only through another link to it, and below `make` with
// thousands of targets on its command line a search for each would cost
// every compile more than the compile's own start. For the same reason only
// the first paths of a command line are looked up (`paths_left` of them).
bool argument_names(ProcessDirectory& cwd, std::string_view arg, bool path, FileId script, std::string_view tool,
                    int& paths_left, bool& relative_missed) {
  if (arg.empty() || arg[0] == '-') return false;
  std::optional<FileStatus> status;
  if (arg == tool) {
    status = command_seen_by(cwd, arg);
  } else {
    if (!path) return false;
    if (paths_left == 0) {
      if (!names_a_driver(arg)) return false;
    } else {
      --paths_left;
    }
    status = status_seen_by(cwd, arg);
  }
  const bool names = status && status->id == script;
  // A script run as a compiler by a relative path that no longer leads to
  // it: its process may have changed directory since (see holds_open).
  if (!names && path && arg[0] != '/' && names_a_driver(arg)) relative_missed = true;
  return names;
}

// Whether process `pid` holds the file `script` open. A shell reads its
// script through a descriptor it keeps (dash on 10, bash on 255) until it
// ends; a script that changed directory (`cd build && clang ...`) has left
// the directory its relative path was read from, and only the descriptor
// still leads to it. Asked only of an ancestor whose command line holds a
// relative path ending in a driver's name that does not lead there now.
[[gnu::noinline, gnu::cold]] bool holds_open(unsigned long pid, FileId script) {
  char path[kProcPathSize];
  const PathBuffer fd_dir(proc_path(pid, "/fd", path));
  const int dir = fd_dir.c_str() == nullptr ? -1 : open(fd_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return false;
  bool found = false;
  alignas(8) char entries[kShimNoteWindow];
  for (;;) {
    const long n = syscall(SYS_getdents64, dir, entries, sizeof entries);
    if (n <= 0) break;
    for (long at = 0; at < n && !found;) {
      // struct linux_dirent64: inode (8), offset (8), record length (2),
      // type (1), then the NUL-terminated name.
      unsigned short length;
      memcpy(&length, entries + at + 16, sizeof length);
      const char* const name = entries + at + 19;
      if (name[0] >= '0' && name[0] <= '9') {
        const std::optional<FileStatus> status = file_status_at(dir, PathBuffer(std::string_view(name)));
        found = status && status->id == script;
      }
      at += length;
    }
    if (found) break;
  }
  close(dir);
  return found;
}

// Whether process `pid`'s command line names the file `script` in any of
// its arguments: an interpreter's command line names its script, wherever
// options put it ("python3 -X utf8 -u SCRIPT", and under qemu-user's
// binfmt_misc "qemu-aarch64 INTERP INTERP -u SCRIPT").
bool command_line_names(unsigned long pid, FileId script, std::string_view tool) {
  char path[kProcPathSize];
  const PathBuffer cmdline(proc_path(pid, "/cmdline", path));
  const int fd = cmdline.c_str() == nullptr ? -1 : open(cmdline.c_str(), O_RDONLY | O_NOCTTY);
  if (fd < 0) return false;
  // Whole arguments are taken from the front of `buffer`; the rest of a cut
  // one waits for the next read. An argument longer than a page is no path
  // this can look up, and is skipped. One pass over the bytes finds both
  // the end of each argument and whether it is a path: a command line may
  // hold thousands of them.
  char buffer[2 * kShimNoteWindow];
  size_t held = 0;
  size_t total = 0;
  bool skipping = false;
  bool found = false;
  int paths_left = kPathsPerCommandLine;
  bool relative_missed = false;
  ProcessDirectory cwd(pid);
  while (!found && total < kCommandLineLimit) {
    const ssize_t n = read(fd, buffer + held, kShimNoteWindow);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    held += static_cast<size_t>(n);
    total += static_cast<size_t>(n);
    // `held` stays below the buffer's size (it is below one read's size
    // before each read), so a NUL fits after it: the scans below stop there.
    const char* const end = buffer + held;
    buffer[held] = '\0';
    const char* start = buffer;
    for (const char* at = start; !found; start = ++at) {
      while (*at != '\0' && *at != '/') ++at;
      const bool slash = *at == '/';
      if (slash) at += strlen(at);
      if (at == end) break;
      // Most words are neither a path still to look up nor as long as
      // `tool`: passed over here, at a few instructions each.
      const std::string_view arg(start, static_cast<size_t>(at - start));
      const bool candidate =
          !skipping && (slash ? paths_left > 0 || names_a_driver(arg) : arg.size() == tool.size());
      skipping = false;
      if (candidate) found = argument_names(cwd, arg, slash, script, tool, paths_left, relative_missed);
    }
    held = static_cast<size_t>(end - start);
    memmove(buffer, start, held);
    if (held >= kShimNoteWindow) {
      skipping = true;
      held = 0;
    }
  }
  close(fd);
  return found || (relative_missed && holds_open(pid, script));
}

// Whether an ancestor of the shim is running the script whose identity is
// `script`. A wrapper script that runs "the next clang on PATH" as its
// child, directly or through a shell (`sh -c`, Python's os.system), waits
// for the shim as an ancestor; handing the compile back to it would start
// the two again and again, one process more at each level. Out of line, and
// only asked for a script: a compiler never pays for it.
[[gnu::noinline, gnu::cold]] bool ancestor_runs_script(FileId script, std::string_view tool) {
  unsigned long pid = parent_pid(true);
  // PID 1 too: a wrapper may be a PID namespace's first process (a
  // container's entry point). 0 is the end of the chain.
  for (int level = 0; level < kAncestorLevels && pid != 0; ++level) {
    if (command_line_names(pid, script, tool)) return true;
    pid = parent_of(pid);
  }
  return false;
}

// Whether a PATH entry is the shim's own directory: realpath gives both the
// same canonical form. What that costs is where a start's time goes (musl's
// realpath reads every component of a path as a link), so the answer is
// reached with as little as decides it, and always the same answer:
// 1. an entry spelt exactly as the own directory resolves as it does, with
//    no call at all (the package's PATH entry is the directory
//    "/proc/self/exe" names);
// 2. the own directory is resolved once per search, not once per entry;
// 3. an entry whose directory is another file than the own directory has
//    another canonical form: one status query tells, where realpath makes
//    one call per component. Only an entry that is the same directory (a
//    link to it, a bind mount of it, another spelling) or that has no
//    status is resolved and compared as written.
class OwnDirectory {
 public:
  OwnDirectory(const std::optional<PathBuffer>& dir, std::string_view resolved_hint)
      : dir_(dir), resolved_hint_(resolved_hint) {}

  // The entry spelt as the own directory: no call needed.
  bool spelt_as(std::string_view entry) const { return dir_ && entry == dir_->view(); }

  bool holds(std::string_view entry) {
    if (!dir_) return false;
    if (spelt_as(entry)) return true;
    if (!resolved_known_) resolve();
    const std::string_view own = resolved_hint_.empty() ? resolved_.view() : resolved_hint_;
    if (has_identity_ && !entry.empty()) {
      const std::optional<FileStatus> status = file_status(entry);
      if (status && status->id != identity_) return false;
    }
    return same_path(canonical_or_raw(entry).view(), own);
  }

 private:
  void resolve() {
    resolved_known_ = true;
    if (resolved_hint_.empty()) resolved_ = canonical_or_raw(*dir_);
    // Only a resolved own directory has an identity that stands for its
    // canonical form: an unresolved one is compared by its text alone.
    const std::string_view own = resolved_hint_.empty() ? resolved_.view() : resolved_hint_;
    if (!resolved_hint_.empty() || resolved_.resolved()) {
      if (const std::optional<FileStatus> status = file_status(own)) {
        identity_ = status->id;
        has_identity_ = true;
      }
    }
  }

  const std::optional<PathBuffer>& dir_;
  std::string_view resolved_hint_;
  CanonicalPath resolved_;
  FileId identity_{};
  bool has_identity_ = false;
  bool resolved_known_ = false;
};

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

std::optional<FoundTool> find_real_tool(std::string_view tool, std::string_view argv0_text,
                                        const LookupContext* context) {
  std::string_view path_value;
  if (context != nullptr && context->path) {
    path_value = *context->path;
  } else if (const char* path_env = getenv("PATH"); path_env != nullptr) {
    path_value = path_env;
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
  // shim exec itself for ever. Its first page already shows a build of the
  // shim; the executable's identity, asked only then or when that page
  // cannot be read (mode 0711), tells the running one from another.
  std::optional<FileId> self;
  bool self_known = false;
  const auto is_self = [&](FileId id) {
    if (!self_known) {
      self = executable_identity(exe);
      self_known = true;
    }
    return self && *self == id;
  };
  std::optional<FileId> parent;
  bool parent_known = false;

  OwnDirectory own(own_dir, own_resolved);
  PathListReader entries(path_value);
  while (const std::optional<std::string_view> next_entry = entries.next()) {
    const std::string_view entry = *next_entry;

    // An entry without the tool is passed over whether or not it is the own
    // directory, so the shim asks only of an entry that has it. The
    // companion's account names the own directory wherever it stands.
    if (trace != nullptr && own.holds(entry)) {
      trace->entry(entry, {}, EntryOutcome::kOwnDirectory);
      continue;
    }

    PathBuffer candidate = join_path(entry, tool);
    CandidateKind kind = CandidateKind::kOther;
    const EntryOutcome outcome = [&] {
      if (trace == nullptr && own.spelt_as(entry)) return EntryOutcome::kOwnDirectory;
      const std::optional<FileStatus> status = file_status(candidate);
      if (!status) return EntryOutcome::kNoFile;
      if (trace == nullptr && own.holds(entry)) return EntryOutcome::kOwnDirectory;
      if (!status->regular) return EntryOutcome::kNotRegularFile;
      // Another build of the shim (a second installation, another version,
      // a copy, a hard link the package's upgrade left behind) would start
      // this same search again and find this shim: handing over to it never
      // helps. Unlike the identity, this needs no /proc.
      kind = examine_candidate(candidate);
      if (kind == CandidateKind::kShimBuild) {
        return is_self(status->id) ? EntryOutcome::kTheShim : EntryOutcome::kAnotherShim;
      }
      if (kind == CandidateKind::kUnreadable && is_self(status->id)) return EntryOutcome::kTheShim;
      if (kind == CandidateKind::kCompilerCache) return EntryOutcome::kCompilerCache;
      if (!parent_known) {
        parent = parent_identity();
        parent_known = true;
      }
      if (parent && status->id == *parent) return EntryOutcome::kParentProgram;
      if (status->links > 1 && is_compiler_cache_program(status->id, path_value)) return EntryOutcome::kCompilerCache;
      if (kind == CandidateKind::kScript && ancestor_runs_script(status->id, tool)) return EntryOutcome::kParentProgram;
      // A copy of ccache under the tool's name execs the next clang, the
      // shim, in place for what it does not cache (a link); the shim would
      // exec it again, for ever, in one process. Only its bytes tell it, and
      // they are read only once that process has spun past the exec-loop
      // bound: a compiler is chosen all the same, so work before an exec in
      // place is never refused.
      if (kind == CandidateKind::kOther && has_spun_in_exec_loop() && holds_compiler_cache_text(candidate)) {
        return EntryOutcome::kCompilerCache;
      }
      return EntryOutcome::kChosen;
    }();
    if (trace != nullptr) trace->entry(entry, candidate.view(), outcome);
    // Built in the caller's slot: a temporary would deepen this frame, and
    // realpath's 8 KiB below it, by a path buffer.
    if (outcome == EntryOutcome::kChosen) return std::optional<FoundTool>(std::in_place, std::move(candidate), kind);
  }
  return std::nullopt;
}

}  // namespace tavik
