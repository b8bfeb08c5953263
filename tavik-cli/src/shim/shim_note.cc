#include "shim/shim_note.h"

#include <elf.h>
#include <errno.h>
#include <fcntl.h>
#include <link.h>
#include <unistd.h>

#include <cstring>

#include "shim/shim.h"

namespace tavik {
namespace {

// ElfW(...) names this machine's class: the shim recognises builds of its own
// class and byte order, which covers an emulated build of another machine of
// the same word size (aarch64 on x86-64) too.
using Ehdr = ElfW(Ehdr);
using Phdr = ElfW(Phdr);
using Nhdr = ElfW(Nhdr);

template <typename T>
T read_at(std::string_view image, size_t offset) {
  T value;
  memcpy(&value, image.data() + offset, sizeof value);
  return value;
}

bool native_elf(const Ehdr& eh) {
  constexpr unsigned char kClass = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;
  constexpr unsigned char kData = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? ELFDATA2LSB : ELFDATA2MSB;
  return memcmp(eh.e_ident, ELFMAG, SELFMAG) == 0 && eh.e_ident[EI_CLASS] == kClass &&
         eh.e_ident[EI_DATA] == kData && eh.e_phentsize == sizeof(Phdr);
}

// Walks the notes of one PT_NOTE segment, [begin, end) of the image. The
// description and the next note start at the segment's alignment (4, or 8
// for GNU property notes), counted from the segment's start.
std::optional<std::string_view> segment_note(std::string_view image, size_t begin, size_t end, size_t align) {
  const auto aligned = [begin, align](size_t at) { return begin + ((at - begin + align - 1) & ~(align - 1)); };
  size_t at = begin;
  while (end - at >= sizeof(Nhdr)) {
    const Nhdr nh = read_at<Nhdr>(image, at);
    const size_t name_at = at + sizeof(Nhdr);
    if (nh.n_namesz > end - name_at) return std::nullopt;
    const size_t desc_at = aligned(name_at + nh.n_namesz);
    if (desc_at > end || nh.n_descsz > end - desc_at) return std::nullopt;
    const std::string_view owner(image.data() + name_at, nh.n_namesz);
    if (nh.n_type == kShimNoteType && owner == kShimNoteOwner) {
      return std::string_view(image.data() + desc_at, nh.n_descsz);
    }
    const size_t next = aligned(desc_at + nh.n_descsz);
    if (next > end) return std::nullopt;
    at = next;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string_view> shim_note_version(std::string_view image) {
  if (image.size() < sizeof(Ehdr)) return std::nullopt;
  const Ehdr eh = read_at<Ehdr>(image, 0);
  if (!native_elf(eh) || eh.e_phoff > image.size()) return std::nullopt;
  const size_t phdrs_room = (image.size() - eh.e_phoff) / sizeof(Phdr);
  const size_t count = eh.e_phnum < phdrs_room ? eh.e_phnum : phdrs_room;
  for (size_t i = 0; i < count; ++i) {
    const Phdr ph = read_at<Phdr>(image, eh.e_phoff + i * sizeof(Phdr));
    if (ph.p_type != PT_NOTE || ph.p_offset > image.size() || ph.p_filesz > image.size() - ph.p_offset) continue;
    const size_t align = ph.p_align == 8 ? 8 : 4;
    if (const std::optional<std::string_view> desc = segment_note(image, ph.p_offset, ph.p_offset + ph.p_filesz, align)) {
      // The version as written, without the terminating NUL.
      const size_t text = desc->find('\0');
      return std::string_view(desc->data(), text == std::string_view::npos ? desc->size() : text);
    }
  }
  return std::nullopt;
}

namespace {

// Reads the first page of the file open on `fd` into `page`: the bytes read.
size_t read_page(int fd, char (&page)[kShimNoteWindow]) {
  size_t filled = 0;
  while (filled < sizeof page) {
    const ssize_t n = read(fd, page + filled, sizeof page - filled);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    filled += static_cast<size_t>(n);
  }
  return filled;
}

// No O_CLOEXEC: the descriptor is closed before any exec, in a process with
// one thread; and musl would add an fcntl for it.
int open_for_reading(const PathBuffer& path) {
  return path.c_str() == nullptr ? -1 : open(path.c_str(), O_RDONLY | O_NOCTTY);
}

}  // namespace

size_t read_note_window(const PathBuffer& path, char (&page)[kShimNoteWindow]) {
  const int fd = open_for_reading(path);
  // A file the shim may not read (mode 0711) cannot be told apart; it is
  // taken for a compiler, as before this check existed.
  if (fd < 0) return 0;
  const size_t filled = read_page(fd, page);
  close(fd);
  return filled;
}

// Out of line: inlined into the lookup, its page buffer would deepen the
// lookup's frame and every call below it (realpath's 8 KiB among them) by a
// page, one more fault on every start.
[[gnu::noinline]] bool is_shim_executable(const PathBuffer& path) {
  return examine_candidate(path) == CandidateKind::kShimBuild;
}

[[gnu::noinline]] CandidateKind examine_candidate(const PathBuffer& path) {
  const int fd = open_for_reading(path);
  if (fd < 0) return CandidateKind::kUnreadable;
  char page[kShimNoteWindow];
  const std::string_view image(page, read_page(fd, page));
  close(fd);
  const bool script = image.starts_with("#!");
  CandidateKind kind = CandidateKind::kOther;
  if (holds_shim_note(image)) {
    kind = CandidateKind::kShimBuild;
  } else if (script) {
    // A script is a wrapper, whatever its name: ccache's program is
    // compiled, and a user's `ccache-clang` script must run.
    kind = CandidateKind::kScript;
  } else if (names_compiler_cache(path, std::span<char>(page))) {
    // The page, read, is room for the links' paths.
    kind = CandidateKind::kCompilerCache;
  }
  return kind;
}

}  // namespace tavik
