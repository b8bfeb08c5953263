#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include "shim/shim.h"

namespace tavik {

// A wrapper that runs "the next clang on PATH" in place of itself, without
// leaving out the directories up to its own, and the shim, which searches
// PATH from its start, replace each other in one process for ever: no new
// process, the same arguments and environment, nothing that tells one start
// from the next. What does grow is the process's CPU time, which an exec
// keeps: a compiler is started by a fresh process (or one that did little
// before its exec), so a process that has already spent a second of CPU
// time when the shim starts is spinning in such a loop.
//
// The system call is made directly: the C library's clock_gettime first
// looks for the vDSO's, which has no process clock, and that lookup costs
// a page fault on every start.
bool has_spun_in_exec_loop() {
  struct timespec used;
  if (syscall(SYS_clock_gettime, CLOCK_PROCESS_CPUTIME_ID, &used) != 0) return false;
  return used.tv_sec >= kExecLoopCpuSeconds;
}

}  // namespace tavik
