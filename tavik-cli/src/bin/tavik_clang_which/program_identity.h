#ifndef TAVIK_BIN_WHICH_PROGRAM_IDENTITY_H_
#define TAVIK_BIN_WHICH_PROGRAM_IDENTITY_H_

#include <sys/types.h>

#include <string_view>

#include "loader_cache.h"
#include "util/byte_sink.h"
#include "util/text_buffer.h"

namespace tavik {

// Whether the program's own line also carries its modification time: what
// ccache's default check hashes, for a compiler that is not the shim's road.
enum class ProgramTime { kLeftOut, kIncluded };

// The identity of the program at `path` (links followed) as a cache should
// see it: the lines name content, never where a file was found, so that the
// same files give the same text on every machine, whatever PATH reached
// them, and any relink of the program or of a library it loads gives
// another.
//
//   build-id 3ba9...f2 size 141216
//     needs libclang-cpp.so.14: build-id 6a0c...9e size 58818256
//     ...
//     interpreter "/lib64/ld-linux-x86-64.so.2": build-id ... size ...
//
// 1. Each file is named by its ELF build-id, the linker's hash of its
//    content, read from a note near its start: a 110 MB library costs a few
//    small reads. A file without one (a script, a binary linked without
//    --build-id) by the XXH3 digest of its whole content.
// 2. The libraries are those the dynamic loader would load, found by its
//    rules: the file's RPATH (unless it has a RUNPATH) and the program's,
//    LD_LIBRARY_PATH, its RUNPATH, the loader's cache, the system
//    directories; $ORIGIN expanded; each name once.
// 3. Size goes in; device, inode and times do not. A file that cannot be
//    read gives "unreadable" with its size and modification time (what
//    ccache's default check would hash: nothing else can be known of it).
// "missing" when the file has no status.
void append_program_identity(std::string_view path, ProgramTime time, const LoaderCache& cache, ByteSink& out);

// The identities of the programs one run names, each worked out once: the
// roads and the files behind them on PATH are mostly the same few files
// under several names, and a cache may run this for every compile.
class ProgramIdentities {
 public:
  explicit ProgramIdentities(const LoaderCache& cache) : cache_(cache) {}
  ~ProgramIdentities();
  ProgramIdentities(const ProgramIdentities&) = delete;
  ProgramIdentities& operator=(const ProgramIdentities&) = delete;

  // The identity of the program at `path` without its time; valid as long
  // as this object.
  std::string_view of(std::string_view path);
  const LoaderCache& cache() const { return cache_; }

 private:
  struct Known {
    dev_t device;
    ino_t inode;
    TextBuffer text;
    Known* next;
  };
  const LoaderCache& cache_;
  Known* known_ = nullptr;
};

}  // namespace tavik

#endif  // TAVIK_BIN_WHICH_PROGRAM_IDENTITY_H_
