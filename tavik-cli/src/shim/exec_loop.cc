#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include "shim/shim.h"

namespace tavik {

// A wrapper script that runs "the next clang on PATH" in place of itself,
// without leaving out the directories up to its own, and the shim, which
// searches PATH from its start, replace each other in one process for ever:
// no new process, the same arguments and environment, nothing that tells
// one start from the next. What does grow is the process's CPU time, which
// an exec keeps. It is asked only when the shim is about to hand over to a
// script: a process may well have worked for a long time before it became
// the compiler in place (valgrind's start-up costs each program it traces
// about 0.7 s here; a build driver may end in an exec), and a compiler that
// is not a script never starts the shim again. A loop through a script
// passes the bound in about as many seconds of wall time.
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
