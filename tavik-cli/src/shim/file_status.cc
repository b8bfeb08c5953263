#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdint>

#include "shim/shim.h"

namespace tavik {
namespace {

// The kernel's struct statx, which is a fixed part of its ABI. Declared here
// because not every C library has a statx wrapper or exposes the structure
// (musl 1.2.3 has neither); the system call is made directly.
struct KernelTimestamp {
  int64_t tv_sec;
  uint32_t tv_nsec;
  int32_t reserved;
};
struct KernelStatx {
  uint32_t stx_mask;
  uint32_t stx_blksize;
  uint64_t stx_attributes;
  uint32_t stx_nlink;
  uint32_t stx_uid;
  uint32_t stx_gid;
  uint16_t stx_mode;
  uint16_t spare0;
  uint64_t stx_ino;
  uint64_t stx_size;
  uint64_t stx_blocks;
  uint64_t stx_attributes_mask;
  KernelTimestamp stx_atime, stx_btime, stx_ctime, stx_mtime;
  uint32_t stx_rdev_major, stx_rdev_minor;
  uint32_t stx_dev_major, stx_dev_minor;
  uint64_t spare2[14];
};
static_assert(sizeof(KernelStatx) == 256, "struct statx is 256 bytes");

constexpr unsigned kStatxType = 0x0001;   // STATX_TYPE
constexpr unsigned kStatxNlink = 0x0004;  // STATX_NLINK
constexpr unsigned kStatxIno = 0x0100;    // STATX_INO

}  // namespace

std::optional<FileStatus> file_status(std::string_view path) { return file_status_at(AT_FDCWD, PathBuffer(path)); }

std::optional<FileStatus> file_status(const PathBuffer& path) { return file_status_at(AT_FDCWD, path); }

// Symbolic links are followed (no flags): a link to the compiler is the
// compiler, a dangling one is nothing.
std::optional<FileStatus> file_status_at(int directory, const PathBuffer& path) {
  if (path.c_str() == nullptr) return std::nullopt;
  KernelStatx sx;
  if (syscall(SYS_statx, directory, path.c_str(), 0, kStatxType | kStatxNlink | kStatxIno, &sx) == 0) {
    return FileStatus{S_ISREG(sx.stx_mode), FileId{makedev(sx.stx_dev_major, sx.stx_dev_minor), sx.stx_ino},
                      sx.stx_nlink};
  }
  // Kernels before 4.11 have no statx.
  if (errno != ENOSYS) return std::nullopt;
  struct stat st;
  if (fstatat(directory, path.c_str(), &st, 0) != 0) return std::nullopt;
  return FileStatus{S_ISREG(st.st_mode), FileId{st.st_dev, st.st_ino}, static_cast<uint32_t>(st.st_nlink)};
}

bool is_regular_file(std::string_view path) {
  const std::optional<FileStatus> status = file_status(path);
  return status && status->regular;
}

}  // namespace tavik
