#include "startup.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

namespace tavik {
namespace {

constexpr int kStandardDescriptors = 3;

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

void ignore_sigpipe() { signal(SIGPIPE, SIG_IGN); }

}  // namespace tavik
