// Recognising a build of the shim by its ELF note: only a real note of ours,
// inside the first page, counts; a compiler, a script or damaged headers never
// do, and nothing outside the bytes read is touched.
#include <elf.h>
#include <link.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "shim/shim_note.h"

namespace tavik {
namespace {

using Ehdr = ElfW(Ehdr);
using Phdr = ElfW(Phdr);
using Nhdr = ElfW(Nhdr);

// The sizes in the note header come from these strings, so an owner given without its NUL yields a
// note whose recorded name is one byte shorter.
struct NoteSpec {
  std::string owner;  // with its NUL
  uint32_t type;
  std::string desc;
};

// An executable's first bytes: the ELF header, one PT_NOTE program header and
// the notes it covers, at `note_at`.
std::string elf_image(const std::vector<NoteSpec>& notes, size_t note_at = sizeof(Ehdr) + sizeof(Phdr),
                      size_t align = 4) {
  std::string notes_bytes;
  // Pads the whole run of notes, headers included, to a multiple of align. For our note with align
  // 4, the 12-byte header and 17-byte owner make 29, padded to 32; the 6-byte description makes
  // 38, padded to 40.
  const auto pad = [&](std::string& s) { s.resize((s.size() + align - 1) / align * align, '\0'); };
  for (const NoteSpec& n : notes) {
    // The header records the sizes without padding: 17 for our owner, not 20. A reader has to
    // round them up itself to find the next field.
    Nhdr nh{static_cast<decltype(nh.n_namesz)>(n.owner.size()), static_cast<decltype(nh.n_descsz)>(n.desc.size()),
            n.type};
    notes_bytes.append(reinterpret_cast<const char*>(&nh), sizeof nh);
    notes_bytes += n.owner;
    pad(notes_bytes);
    notes_bytes += n.desc;
    pad(notes_bytes);
  }
  Ehdr eh{};
  memcpy(eh.e_ident, ELFMAG, SELFMAG);
  // Class and byte order are those of the machine the test is built for, which is what the
  // recogniser accepts; the table below flips each one in turn.
  eh.e_ident[EI_CLASS] = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;
  eh.e_ident[EI_DATA] = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? ELFDATA2LSB : ELFDATA2MSB;
  eh.e_ident[EI_VERSION] = EV_CURRENT;
  eh.e_type = ET_DYN;
  eh.e_phoff = sizeof(Ehdr);
  eh.e_phentsize = sizeof(Phdr);
  eh.e_phnum = 1;
  Phdr ph{};
  ph.p_type = PT_NOTE;
  ph.p_offset = note_at;
  ph.p_filesz = notes_bytes.size();
  ph.p_align = align;
  std::string image(reinterpret_cast<const char*>(&eh), sizeof eh);
  image.append(reinterpret_cast<const char*>(&ph), sizeof ph);
  // Fills the gap up to the notes with zeros, and adds nothing at the default offset. note_at must
  // not be smaller than the two headers together, or this would cut them off.
  image.resize(note_at, '\0');
  return image + notes_bytes;
}

// The explicit length of 17 keeps the closing NUL, which is part of an ELF note's owner name; a
// plain C string would stop after 16 characters.
const std::string kOwner("tavik-clang-shim\0", 17);
const NoteSpec kOurs{kOwner, 1, std::string("0.1.0\0", 6)};
const NoteSpec kBuildId{std::string("GNU\0", 4), NT_GNU_BUILD_ID, std::string(20, '\x5a')};

TEST(ShimNote, RecognisesOnlyOurNote) {
  const std::string ours = elf_image({kOurs});
  std::string other_class = ours;
  other_class[EI_CLASS] = sizeof(void*) == 8 ? ELFCLASS32 : ELFCLASS64;
  std::string other_order = ours;
  other_order[EI_DATA] = other_order[EI_DATA] == ELFDATA2LSB ? ELFDATA2MSB : ELFDATA2LSB;
  std::string not_a_note_segment = ours;
  // The header is copied out and back with memcpy, because the bytes of a string need not be
  // aligned for a Phdr. Only the segment type changes, so the note's bytes are still present but
  // no PT_NOTE segment covers them.
  Phdr ph;
  memcpy(&ph, ours.data() + sizeof(Ehdr), sizeof ph);
  ph.p_type = PT_LOAD;
  memcpy(not_a_note_segment.data() + sizeof(Ehdr), &ph, sizeof ph);

  // Two rows depend on our note being 40 bytes long. Placed at kShimNoteWindow - 48, it ends 8
  // bytes before the window does. Cut by 8 bytes, it keeps its header and whole owner but loses
  // the description, and must still be refused.
  const struct {
    const char* name;
    std::string image;
    bool shim;
  } cases[] = {
      {"our note", ours, true},
      {"after a build id", elf_image({kBuildId, kOurs}), true},
      {"in a segment aligned to 8", elf_image({kBuildId, kOurs}, sizeof(Ehdr) + sizeof(Phdr), 8), true},
      {"another version", elf_image({{kOwner, 1, std::string("99.0.0-other\0", 13)}}), true},
      {"no description", elf_image({{kOwner, 1, ""}}), true},
      {"late in the first page", elf_image({kOurs}, kShimNoteWindow - 48), true},
      {"a compiler's notes only", elf_image({kBuildId}), false},
      {"our owner, another type", elf_image({{kOwner, 2, "x"}}), false},
      {"owner without its NUL", elf_image({{"tavik-clang-shim", 1, ""}}), false},
      {"a longer owner", elf_image({{std::string("tavik-clang-shimX\0", 18), 1, ""}}), false},
      {"the owner's name as a description", elf_image({{std::string("GNU\0", 4), 1, kOwner}}), false},
      {"the bytes outside any note segment", not_a_note_segment, false},
      {"another class", other_class, false},
      {"another byte order", other_order, false},
      {"cut inside the note", ours.substr(0, ours.size() - 8), false},
      {"cut inside the headers", ours.substr(0, sizeof(Ehdr) - 1), false},
      {"a script", "#!/bin/sh\nexec /usr/bin/clang \"$@\"\n" + kOwner, false},
      {"empty", "", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(holds_shim_note(c.image), c.shim) << c.name;
  }
}

// A note header whose sizes point past its segment, or a segment past the
// bytes read, is read no further: the sanitized build catches any read out
// of bounds.
TEST(ShimNote, DamagedSizesStayInBounds) {
  const std::string ours = elf_image({kOurs});
  const size_t note_at = sizeof(Ehdr) + sizeof(Phdr);
  for (const size_t field : {offsetof(Nhdr, n_namesz), offsetof(Nhdr, n_descsz)}) {
    // The two largest values are there for 32-bit arithmetic: 0xffffffff rounded up to a multiple
    // of 4 wraps to 0, and 0xfffffffc plus the 12-byte header wraps to 8. The smaller ones do not
    // wrap: 21 as a description size runs from offset 32 to 53 in a segment of 40 bytes.
    for (const uint32_t size : {0xffffffffu, 0xfffffffcu, 0x1000u, 21u}) {
      std::string image = ours;
      memcpy(image.data() + note_at + field, &size, sizeof size);
      EXPECT_FALSE(holds_shim_note(image)) << "field " << field << " size " << size;
    }
  }
  // Here the note itself is whole, but its segment claims more bytes than the image holds, and
  // that alone must be enough to refuse it.
  for (const auto size : {ElfW(Xword){0xffffffff}, ElfW(Xword){4096}}) {
    std::string image = ours;
    Phdr ph;
    memcpy(&ph, image.data() + sizeof(Ehdr), sizeof ph);
    ph.p_filesz = size;
    memcpy(image.data() + sizeof(Ehdr), &ph, sizeof ph);
    EXPECT_FALSE(holds_shim_note(image)) << "segment size " << size;
  }
  std::string many_headers = ours;
  Ehdr eh;
  memcpy(&eh, many_headers.data(), sizeof eh);
  // The count now promises 65535 program headers while the image still holds one. That one comes
  // first and is intact, so the note must be found before the bytes run out.
  eh.e_phnum = 0xffff;
  memcpy(many_headers.data(), &eh, sizeof eh);
  EXPECT_TRUE(holds_shim_note(many_headers)) << "only the headers within the bytes are read";
}

}  // namespace
}  // namespace tavik
