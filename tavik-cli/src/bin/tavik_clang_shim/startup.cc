#include "startup.h"

#include <errno.h>
#include <fcntl.h>
#include <link.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/auxv.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace tavik {
namespace {

constexpr int kStandardDescriptors = 3;

// Set by the build: whether the C library protects PT_GNU_RELRO itself.
constexpr bool kLibraryProtectsRelro = TAVIK_LIBC_PROTECTS_RELRO;

int protect_relro_of_first_object(dl_phdr_info* info, size_t, void*) {
  const uintptr_t page = getauxval(AT_PAGESZ);
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const auto& ph = info->dlpi_phdr[i];
    if (ph.p_type != PT_GNU_RELRO || page == 0) continue;
    // Only whole pages: the linker ends the region on a page boundary, and
    // a partial page at its start is shared with writable data.
    const uintptr_t start = (info->dlpi_addr + ph.p_vaddr) & ~(page - 1);
    const uintptr_t end = (info->dlpi_addr + ph.p_vaddr + ph.p_memsz) & ~(page - 1);
    // A failure leaves the data writable, as it was: the compile goes on.
    if (start < end) mprotect(reinterpret_cast<void*>(start), end - start, PROT_READ);
  }
  return 1;  // the executable is the first object; nothing else is loaded
}

void find_closed(bool (&closed)[kStandardDescriptors]) {
  pollfd fds[kStandardDescriptors] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
  int result;
  do {
    result = poll(fds, kStandardDescriptors, 0);
  } while (result < 0 && errno == EINTR);

  if (result >= 0) {
    for (int fd = 0; fd < kStandardDescriptors; ++fd) closed[fd] = (fds[fd].revents & POLLNVAL) != 0;
    return;
  }
  // poll can fail for want of resources; one fcntl per descriptor answers too.
  if (errno != EINVAL && errno != EAGAIN && errno != ENOMEM) abort();
  for (int fd = 0; fd < kStandardDescriptors; ++fd) closed[fd] = fcntl(fd, F_GETFD) < 0 && errno == EBADF;
}

}  // namespace

void open_closed_standard_descriptors() {
  bool closed[kStandardDescriptors];
  find_closed(closed);
  // Each new descriptor is the lowest free one, which is the one being filled.
  int dev_null = -1;
  for (int fd = 0; fd < kStandardDescriptors; ++fd) {
    if (!closed[fd]) continue;
    int opened = dev_null >= 0 ? dup(dev_null) : -1;
    if (opened < 0) opened = open("/dev/null", O_RDWR);
    if (opened < 0) abort();
    dev_null = opened;
  }
}

void protect_relocations() {
  if (!kLibraryProtectsRelro) dl_iterate_phdr(protect_relro_of_first_object, nullptr);
}

void ignore_sigpipe() { signal(SIGPIPE, SIG_IGN); }

}  // namespace tavik
