#include "elf_file.h"

#include <elf.h>
#include <errno.h>
#include <string.h>
#include <unistd.h>

namespace tavik {
namespace {

// Bounds on what is read of one file: far above what any real file has,
// low enough that a damaged header cannot make the companion read much.
constexpr size_t kMaxProgramHeaders = 256;
constexpr size_t kMaxSegmentRead = 64 * 1024;
constexpr size_t kMaxString = 4096;

bool pread_exactly(int fd, void* buffer, size_t size, uint64_t offset) {
  char* at = static_cast<char*>(buffer);
  while (size > 0) {
    const ssize_t n = pread(fd, at, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    at += n;
    size -= static_cast<size_t>(n);
    offset += static_cast<uint64_t>(n);
  }
  return true;
}

// The file's first page, read once: the ELF header, the program headers,
// the interpreter's name and the build-id note nearly always lie in it, so
// that one read serves them all.
class FileStart {
 public:
  explicit FileStart(int fd) : fd_(fd) {
    for (;;) {
      const ssize_t n = pread(fd, page_, sizeof page_, 0);
      if (n < 0 && errno == EINTR) continue;
      size_ = n > 0 ? static_cast<size_t>(n) : 0;
      return;
    }
  }
  int fd() const { return fd_; }
  bool read(void* buffer, size_t size, uint64_t offset) const {
    if (offset <= size_ && size <= size_ - offset) {
      memcpy(buffer, page_ + offset, size);
      return true;
    }
    return pread_exactly(fd_, buffer, size, offset);
  }

 private:
  int fd_;
  char page_[4096];
  size_t size_ = 0;
};

// A block read whole into the heap, for a segment of bounded size.
class Block {
 public:
  bool read(const FileStart& file, uint64_t offset, uint64_t size) {
    if (size > kMaxSegmentRead) return false;
    data_ = HeapChars(size == 0 ? 1 : size);
    size_ = size;
    return file.read(data_.get(), size, offset);
  }
  const char* data() const { return data_.get(); }
  size_t size() const { return size_; }

 private:
  HeapChars data_;
  size_t size_ = 0;
};

// The NUL-terminated string at `offset` in the file, appended to `out`;
// false when there is no NUL within kMaxString bytes. `window`, when it
// holds the string, spares the reads.
bool read_string(const FileStart& file, uint64_t offset, TextBuffer& out, const Block* window = nullptr,
                 uint64_t window_offset = 0) {
  if (window != nullptr && offset >= window_offset && offset - window_offset < window->size()) {
    const char* start = window->data() + (offset - window_offset);
    const size_t room = window->size() - (offset - window_offset);
    if (const void* nul = memchr(start, '\0', room); nul != nullptr) {
      out.append(std::string_view(start, static_cast<size_t>(static_cast<const char*>(nul) - start)));
      return true;
    }
  }
  char chunk[256];
  for (size_t total = 0; total < kMaxString;) {
    const ssize_t n = pread(file.fd(), chunk, sizeof chunk, static_cast<off_t>(offset + total));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    const void* nul = memchr(chunk, '\0', static_cast<size_t>(n));
    const size_t length = nul != nullptr ? static_cast<size_t>(static_cast<const char*>(nul) - chunk) : n;
    out.append(std::string_view(chunk, length));
    if (nul != nullptr) return true;
    total += static_cast<size_t>(n);
  }
  return false;
}

size_t align_up(size_t value, size_t alignment) { return (value + alignment - 1) & ~(alignment - 1); }

// The GNU build-id among the notes of one note segment.
void find_build_id(const Block& notes, size_t alignment, ElfFile& out) {
  size_t at = 0;
  while (at + 12 <= notes.size()) {
    uint32_t header[3];  // name size, descriptor size, type
    memcpy(header, notes.data() + at, sizeof header);
    const size_t name_at = at + 12;
    const size_t desc_at = align_up(name_at + header[0], alignment);
    const size_t next = align_up(desc_at + header[1], alignment);
    if (header[0] > notes.size() || header[1] > notes.size() || next > notes.size() || next <= at) return;
    if (header[2] == NT_GNU_BUILD_ID && header[0] == 4 && memcmp(notes.data() + name_at, "GNU", 4) == 0 &&
        header[1] > 0 && header[1] <= sizeof out.build_id) {
      memcpy(out.build_id, notes.data() + desc_at, header[1]);
      out.build_id_size = header[1];
      return;
    }
    at = next;
  }
}

template <typename Ehdr, typename Phdr, typename Dyn>
bool read_elf(const FileStart& file, ElfFile& out) {
  Ehdr ehdr;
  if (!file.read(&ehdr, sizeof ehdr, 0)) return false;
  out.machine = ehdr.e_machine;
  if (ehdr.e_phentsize != sizeof(Phdr) || ehdr.e_phnum > kMaxProgramHeaders) return false;
  Phdr phdrs[kMaxProgramHeaders];
  if (!file.read(phdrs, sizeof(Phdr) * ehdr.e_phnum, ehdr.e_phoff)) return false;
  const Phdr* dynamic = nullptr;
  for (size_t i = 0; i < ehdr.e_phnum; ++i) {
    const Phdr& p = phdrs[i];
    if (p.p_type == PT_NOTE && out.build_id_size == 0) {
      Block notes;
      if (notes.read(file, p.p_offset, p.p_filesz)) find_build_id(notes, p.p_align == 8 ? 8 : 4, out);
    } else if (p.p_type == PT_INTERP) {
      if (!read_string(file, p.p_offset, out.interpreter)) return false;
    } else if (p.p_type == PT_DYNAMIC) {
      dynamic = &p;
    }
  }
  if (dynamic == nullptr) return true;  // linked statically: it loads nothing

  Block entries;
  if (!entries.read(file, dynamic->p_offset, dynamic->p_filesz)) return false;
  const size_t count = entries.size() / sizeof(Dyn);
  uint64_t strtab_address = 0;
  bool has_strtab = false;
  for (size_t i = 0; i < count; ++i) {
    Dyn d;
    memcpy(&d, entries.data() + i * sizeof(Dyn), sizeof d);
    if (d.d_tag == DT_NULL) break;
    if (d.d_tag == DT_STRTAB) {
      strtab_address = d.d_un.d_ptr;
      has_strtab = true;
    }
  }
  if (!has_strtab) return true;
  // The string table is named by its address once loaded: the loadable
  // segment that holds it says where that is in the file.
  uint64_t strtab_offset = 0;
  bool mapped = false;
  for (size_t i = 0; i < ehdr.e_phnum && !mapped; ++i) {
    const Phdr& p = phdrs[i];
    if (p.p_type == PT_LOAD && strtab_address >= p.p_vaddr && strtab_address - p.p_vaddr < p.p_filesz) {
      strtab_offset = strtab_address - p.p_vaddr + p.p_offset;
      mapped = true;
    }
  }
  if (!mapped) return false;
  // The names lie close together in a string table that can run to
  // megabytes (a library's exported symbols): read only their stretch, in
  // one piece when it is short.
  uint64_t first = UINT64_MAX, last = 0;
  for (size_t i = 0; i < count; ++i) {
    Dyn d;
    memcpy(&d, entries.data() + i * sizeof(Dyn), sizeof d);
    if (d.d_tag == DT_NULL) break;
    if (d.d_tag == DT_NEEDED || d.d_tag == DT_RUNPATH || d.d_tag == DT_RPATH) {
      first = d.d_un.d_val < first ? d.d_un.d_val : first;
      last = d.d_un.d_val > last ? d.d_un.d_val : last;
    }
  }
  Block window;
  const bool windowed = first <= last && window.read(file, strtab_offset + first, last - first + 256);
  for (size_t i = 0; i < count; ++i) {
    Dyn d;
    memcpy(&d, entries.data() + i * sizeof(Dyn), sizeof d);
    if (d.d_tag == DT_NULL) break;
    const uint64_t at = strtab_offset + d.d_un.d_val;
    const Block* w = windowed ? &window : nullptr;
    if (d.d_tag == DT_NEEDED) {
      if (!read_string(file, at, out.needed, w, strtab_offset + first)) return false;
      out.needed.append(std::string_view("\0", 1));
    } else if (d.d_tag == DT_RUNPATH) {
      out.has_runpath = read_string(file, at, out.runpath, w, strtab_offset + first);
    } else if (d.d_tag == DT_RPATH) {
      out.has_rpath = read_string(file, at, out.rpath, w, strtab_offset + first);
    }
  }
  return true;
}

}  // namespace

bool read_elf_file(int fd, ElfFile& out) {
  out.reset();
  const FileStart file(fd);
  unsigned char ident[EI_NIDENT];
  if (!file.read(ident, sizeof ident, 0) || memcmp(ident, ELFMAG, SELFMAG) != 0) return false;
  const unsigned char native = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? ELFDATA2LSB : ELFDATA2MSB;
  if (ident[EI_DATA] != native) return false;
  out.elf_class = ident[EI_CLASS];
  if (out.elf_class == ELFCLASS64) return read_elf<Elf64_Ehdr, Elf64_Phdr, Elf64_Dyn>(file, out);
  if (out.elf_class == ELFCLASS32) return read_elf<Elf32_Ehdr, Elf32_Phdr, Elf32_Dyn>(file, out);
  return false;
}

}  // namespace tavik
