/* Preloaded into the icecream daemons that test_icecc.sh starts. A daemon
 * tells the scheduler how busy its machine is (the load average, and the CPU
 * time in /proc/stat), and the scheduler gives no job to a host it thinks
 * busy: on a machine loaded by other work, the test's job would wait for
 * ever, though what the test checks (the shim on the preprocessing side, the
 * job compiled by the other daemon) has nothing to do with load. These
 * daemons alone see an idle machine: a load average of 0, and a /proc/stat
 * whose every tick since boot was idle. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/sysinfo.h>
#include <time.h>
#include <unistd.h>

int getloadavg(double loadavg[], int nelem) {
  for (int i = 0; i < nelem; ++i) loadavg[i] = 0;
  return nelem;
}

int sysinfo(struct sysinfo *info) {
  static int (*real)(struct sysinfo *);
  if (real == NULL) real = (int (*)(struct sysinfo *))dlsym(RTLD_NEXT, "sysinfo");
  const int status = real(info);
  if (status == 0) info->loads[0] = info->loads[1] = info->loads[2] = 0;
  return status;
}

static int idle_stat(void) {
  const int fd = memfd_create("idle-proc-stat", MFD_CLOEXEC);
  if (fd < 0) return -1;
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  const unsigned long long ticks = (unsigned long long)now.tv_sec * 100 + (unsigned long long)now.tv_nsec / 10000000;
  const long cpus = sysconf(_SC_NPROCESSORS_ONLN);
  char text[4096];
  int n = snprintf(text, sizeof text, "cpu  0 0 0 %llu 0 0 0 0 0 0\n", ticks * (unsigned long long)cpus);
  for (long i = 0; i < cpus && n < (int)sizeof text - 64; ++i) {
    n += snprintf(text + n, sizeof text - n, "cpu%ld 0 0 0 %llu 0 0 0 0 0 0\n", i, ticks);
  }
  if (write(fd, text, (size_t)n) != n || lseek(fd, 0, SEEK_SET) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

int open(const char *path, int flags, ...) {
  static int (*real)(const char *, int, ...);
  if (real == NULL) real = (int (*)(const char *, int, ...))dlsym(RTLD_NEXT, "open");
  mode_t mode = 0;
  if (flags & (O_CREAT | O_TMPFILE)) {
    va_list ap;
    va_start(ap, flags);
    mode = va_arg(ap, mode_t);
    va_end(ap);
  }
  if (strcmp(path, "/proc/stat") == 0) return idle_stat();
  return real(path, flags, mode);
}
