#include "program_identity.h"

#include <elf.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "content_digest.h"
#include "elf_file.h"
#include "util/debug_quote.h"
#include "util/decimal.h"
#include "util/path_buffer.h"
#include "util/path_components.h"
#include "util/path_list.h"

namespace tavik {
namespace {

// The first `n` bytes of `text` (all of it for npos), without substr's
// out-of-line throw, which the static musl build has no library for.
std::string_view head(std::string_view text, size_t n) { return std::string_view(text.data(), n < text.size() ? n : text.size()); }

// More libraries than any compiler loads; past this, the rest are not
// followed (their names are still listed).
constexpr size_t kMaxObjects = 512;

void append_mtime(const struct stat& st, ByteSink& out) {
  out.append(" mtime ");
  append_decimal(st.st_mtim.tv_sec, out);
  out.append(".");
  // Nine digits, so that the text orders and compares like the time.
  char nanos[9];
  long n = st.st_mtim.tv_nsec;
  for (int i = 8; i >= 0; --i, n /= 10) nanos[i] = static_cast<char>('0' + n % 10);
  out.append(std::string_view(nanos, sizeof nanos));
}

void append_build_id(const ElfFile& elf, ByteSink& out) {
  out.append("build-id ");
  for (size_t i = 0; i < elf.build_id_size; ++i) {
    const char digits[2] = {"0123456789abcdef"[elf.build_id[i] >> 4], "0123456789abcdef"[elf.build_id[i] & 0xf]};
    out.append(std::string_view(digits, 2));
  }
}

// "build-id ... size N" or "xxh3 ... size N" for the open file; false when
// its content cannot be read.
bool append_content(int fd, const struct stat& st, const ElfFile* elf, ByteSink& out) {
  if (elf != nullptr && elf->build_id_size > 0) {
    append_build_id(*elf, out);
  } else {
    int error = 0;
    const std::optional<Digest128> digest = digest_open_file(fd, &error);
    if (!digest) return false;
    out.append("xxh3 ");
    append_digest(*digest, out);
  }
  out.append(" size ");
  append_decimal(st.st_size, out);
  return true;
}

// One object the loader maps, with what its search for libraries needs.
struct LoadedObject {
  ElfFile elf;
  PathBuffer origin;  // $ORIGIN: the directory it was loaded from
};

// Debian's multiarch directory for a machine: the system directories the
// loader searches, and what $LIB stands for.
std::string_view multiarch(uint16_t machine) {
  switch (machine) {
    case EM_X86_64:
      return "x86_64-linux-gnu";
    case EM_AARCH64:
      return "aarch64-linux-gnu";
    case EM_386:
      return "i386-linux-gnu";
    case EM_ARM:
      return "arm-linux-gnueabihf";
  }
  return {};
}

class LibraryResolver {
 public:
  LibraryResolver(const LoaderCache& cache, ByteSink& out) : cache_(cache), out_(out) {
    const char* env = getenv("LD_LIBRARY_PATH");
    if (env != nullptr) library_path_ = env;
    // One at a time, as the loader meets them: a few dozen, not the bound.
    objects_[0] = new LoadedObject;
  }
  ~LibraryResolver() {
    for (size_t i = 0; i < count_; ++i) delete objects_[i];
    delete spare_;
  }
  LibraryResolver(const LibraryResolver&) = delete;
  LibraryResolver& operator=(const LibraryResolver&) = delete;

  // The program, already read: its libraries, breadth first as the loader
  // maps them.
  LoadedObject& program() { return *objects_[0]; }
  void resolve_all() {
    // The interpreter is loaded first, and satisfies the libraries that
    // name it (libc names ld-linux-x86-64.so.2): it is listed on its own.
    const std::string_view interpreter = program().elf.interpreter.view();
    if (!interpreter.empty()) {
      const size_t slash = interpreter.rfind('/') + 1;  // 0 when there is none
      names_.append(std::string_view(interpreter.data() + slash, interpreter.size() - slash));
      names_.append(std::string_view("\0", 1));
    }
    count_ = 1;
    for (size_t i = 0; i < count_; ++i) {
      objects_[i]->elf.for_each_needed([&](std::string_view name) { resolve(*objects_[i], name); });
    }
  }

 private:
  bool already_loaded(std::string_view name) const {
    std::string_view rest = names_.view();
    while (!rest.empty()) {
      const size_t end = rest.find('\0');
      if (head(rest, end) == name) return true;
      rest.remove_prefix(end + 1);
    }
    return false;
  }

  void resolve(const LoadedObject& user, std::string_view name) {
    if (already_loaded(name)) return;
    names_.append(name);
    names_.append(std::string_view("\0", 1));
    out_.append("  needs ");
    debug_quote(name, QuoteForm::kBytes, out_);
    out_.append(": ");
    if (!find(user, name)) out_.append("not found");
    out_.append("\n");
  }

  // Tries each place the loader looks, in its order; true once one held it.
  bool find(const LoadedObject& user, std::string_view name) {
    if (name.find('/') != std::string_view::npos) return try_file(user, PathBuffer(name));
    const LoadedObject& program = *objects_[0];
    if (!user.elf.has_runpath) {
      if (try_dirs(user, user.elf.rpath.view(), user.origin.view(), name)) return true;
      if (&user != &program && !program.elf.has_runpath &&
          try_dirs(user, program.elf.rpath.view(), program.origin.view(), name)) {
        return true;
      }
    }
    if (try_dirs(user, library_path_, {}, name)) return true;
    if (user.elf.has_runpath && try_dirs(user, user.elf.runpath.view(), user.origin.view(), name)) return true;
    bool found = false;
    cache_.for_each(name, [&](std::string_view path) {
      if (!found) found = try_file(user, PathBuffer(path));
    });
    if (found) return true;
    const std::string_view arch = multiarch(user.elf.machine);
    if (!arch.empty()) {
      PathBuffer lib, usr_lib;
      lib.assign("/lib/", arch);
      usr_lib.assign("/usr/lib/", arch);
      if (try_file(user, join_path(lib.view(), name)) || try_file(user, join_path(usr_lib.view(), name))) return true;
    }
    return try_file(user, join_path("/lib", name)) || try_file(user, join_path("/usr/lib", name));
  }

  // Each entry of a colon-separated list of directories, with $ORIGIN and
  // $LIB expanded; an entry with any other token is passed over.
  bool try_dirs(const LoadedObject& user, std::string_view list, std::string_view origin, std::string_view name) {
    if (list.empty()) return false;
    PathListReader entries(list);
    while (const std::optional<std::string_view> entry = entries.next()) {
      TextBuffer dir;
      if (!expand(*entry, origin, user.elf.machine, dir)) continue;
      if (try_file(user, join_path(dir.view().empty() ? "." : dir.view(), name))) return true;
    }
    return false;
  }

  static bool expand(std::string_view entry, std::string_view origin, uint16_t machine, TextBuffer& out) {
    while (!entry.empty()) {
      const size_t dollar = entry.find('$');
      out.append(head(entry, dollar));
      if (dollar == std::string_view::npos) return true;
      entry.remove_prefix(dollar + 1);
      std::string_view token;
      for (const std::string_view t : {"{ORIGIN}", "ORIGIN", "{LIB}", "LIB"}) {
        if (entry.starts_with(t)) {
          token = t;
          break;
        }
      }
      if (token.empty() || origin.data() == nullptr) return false;
      entry.remove_prefix(token.size());
      if (token.find("ORIGIN") != std::string_view::npos) {
        out.append(origin);
      } else {
        const std::string_view arch = multiarch(machine);
        if (arch.empty()) return false;
        out.append("lib/");
        out.append(arch);
      }
    }
    return true;
  }

  // The loader takes the first file there that it can open and that is an
  // ELF object of the user's class and machine, and passes over the rest.
  bool try_file(const LoadedObject& user, PathBuffer path) {
    if (path.c_str() == nullptr) return false;
    const int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) return false;
    struct stat st;
    if (spare_ == nullptr) spare_ = new LoadedObject;
    LoadedObject* object = spare_;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !read_elf_file(fd, object->elf) ||
        object->elf.elf_class != user.elf.elf_class || object->elf.machine != user.elf.machine) {
      close(fd);
      object->elf.reset();
      return false;
    }
    if (!append_content(fd, st, &object->elf, out_)) out_.append("unreadable");
    close(fd);
    if (count_ < kMaxObjects) {
      const std::optional<std::string_view> parent = path_parent(path.view());
      object->origin.assign(parent && !parent->empty() ? *parent : ".");
      objects_[count_++] = object;
      spare_ = nullptr;
    }
    return true;
  }

  const LoaderCache& cache_;
  ByteSink& out_;
  std::string_view library_path_;
  LoadedObject* objects_[kMaxObjects];
  LoadedObject* spare_ = nullptr;  // the next object, read before it is known to be one
  size_t count_ = 1;
  TextBuffer names_;
};

}  // namespace

void append_program_identity(std::string_view path, ProgramTime time, const LoaderCache& cache, ByteSink& out) {
  const PathBuffer c_path(path);
  struct stat st;
  if (c_path.c_str() == nullptr || stat(c_path.c_str(), &st) != 0) {
    out.append("missing\n");
    return;
  }
  const int fd = open(c_path.c_str(), O_RDONLY);
  if (fd < 0) {
    out.append("unreadable size ");
    append_decimal(st.st_size, out);
    append_mtime(st, out);
    out.append("\n");
    return;
  }
  LibraryResolver resolver(cache, out);
  LoadedObject& program = resolver.program();
  const bool elf = S_ISREG(st.st_mode) && read_elf_file(fd, program.elf);
  const bool readable = append_content(fd, st, elf ? &program.elf : nullptr, out);
  close(fd);
  if (!readable) {
    out.append("unreadable size ");
    append_decimal(st.st_size, out);
  }
  if (time == ProgramTime::kIncluded || !readable) append_mtime(st, out);
  out.append("\n");
  if (!elf) return;
  // $ORIGIN of a program is where /proc/self/exe leads: links resolved.
  if (char* resolved = realpath(c_path.c_str(), nullptr); resolved != nullptr) {
    const std::optional<std::string_view> parent = path_parent(resolved);
    program.origin.assign(parent ? *parent : ".");
    free(resolved);
  }
  resolver.resolve_all();
  if (!program.elf.interpreter.view().empty()) {
    out.append("  interpreter ");
    debug_quote(program.elf.interpreter.view(), QuoteForm::kBytes, out);
    out.append(": ");
    const PathBuffer interpreter(program.elf.interpreter.view());
    struct stat ist;
    const int ifd = interpreter.c_str() != nullptr ? open(interpreter.c_str(), O_RDONLY) : -1;
    ElfFile interpreter_elf;
    if (ifd < 0 || fstat(ifd, &ist) != 0) {
      out.append("missing");
    } else if (!append_content(ifd, ist, read_elf_file(ifd, interpreter_elf) ? &interpreter_elf : nullptr, out)) {
      out.append("unreadable");
    }
    if (ifd >= 0) close(ifd);
    out.append("\n");
  }
}

ProgramIdentities::~ProgramIdentities() {
  while (known_ != nullptr) {
    Known* next = known_->next;
    delete known_;
    known_ = next;
  }
}

std::string_view ProgramIdentities::of(std::string_view path) {
  // Known by the file's device and inode, which name it only within this
  // run: the text itself holds neither.
  const PathBuffer c_path(path);
  struct stat st;
  const bool has_status = c_path.c_str() != nullptr && stat(c_path.c_str(), &st) == 0;
  if (has_status) {
    for (const Known* k = known_; k != nullptr; k = k->next) {
      if (k->device == st.st_dev && k->inode == st.st_ino) return k->text.view();
    }
  }
  Known* k = new Known{has_status ? st.st_dev : 0, has_status ? st.st_ino : 0, {}, known_};
  known_ = k;
  append_program_identity(path, ProgramTime::kLeftOut, cache_, k->text);
  if (!has_status) k->inode = static_cast<ino_t>(-1);  // never matched again
  return k->text.view();
}

}  // namespace tavik
