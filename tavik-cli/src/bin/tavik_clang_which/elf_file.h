#ifndef TAVIK_BIN_WHICH_ELF_FILE_H_
#define TAVIK_BIN_WHICH_ELF_FILE_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "util/text_buffer.h"

namespace tavik {

// What the identity needs of an ELF file of this machine's byte order: its
// build-id, and what the dynamic loader reads to load its libraries. Read
// through a few small preads at the offsets the headers give, never the
// whole file: a compiler's libraries run to hundreds of megabytes.
struct ElfFile {
  unsigned char elf_class = 0;  // ELFCLASS32 or ELFCLASS64
  uint16_t machine = 0;         // e_machine: a library must match its user
  // The linker's content hash of the file (NT_GNU_BUILD_ID), raw bytes.
  unsigned char build_id[64];
  size_t build_id_size = 0;
  // Each DT_NEEDED name, NUL-terminated, in order.
  TextBuffer needed;
  // DT_RUNPATH and DT_RPATH, when the file has them.
  bool has_runpath = false;
  TextBuffer runpath;
  bool has_rpath = false;
  TextBuffer rpath;
  // The program interpreter (PT_INTERP); empty for a library.
  TextBuffer interpreter;

  ElfFile() = default;
  ElfFile(const ElfFile&) = delete;
  ElfFile& operator=(const ElfFile&) = delete;

  // Back to the facts of no file, for reading another into it.
  void reset() {
    elf_class = 0;
    machine = 0;
    build_id_size = 0;
    needed.clear();
    has_runpath = has_rpath = false;
    runpath.clear();
    rpath.clear();
    interpreter.clear();
  }

  // Calls visit(name) for each DT_NEEDED name, in order.
  template <typename Visit>
  void for_each_needed(Visit visit) const {
    std::string_view rest = needed.view();
    while (!rest.empty()) {
      const size_t end = rest.find('\0');
      visit(std::string_view(rest.data(), end));  // each name ends in a NUL
      rest.remove_prefix(end + 1);
    }
  }
};

// Fills `out` with the facts of the open file `fd`; false when it is not an
// ELF file of this machine's byte order or its headers do not hold together.
bool read_elf_file(int fd, ElfFile& out);

}  // namespace tavik

#endif  // TAVIK_BIN_WHICH_ELF_FILE_H_
