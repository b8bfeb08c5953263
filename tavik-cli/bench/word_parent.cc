// The benchmark's stand-in for a build tool with a long command line (make
// or ninja with thousands of targets named): it runs the command after "--"
// as its child and exits with its status, so that the command's ancestors
// carry every word before "--".
//   tavik_bench_parent WORD... -- FILE ARGV0 ARG...
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char** argv) {
  int at = 1;
  while (at < argc && strcmp(argv[at], "--") != 0) ++at;
  if (at + 2 >= argc) return 2;
  const pid_t pid = fork();
  if (pid < 0) return 2;
  if (pid == 0) {
    execv(argv[at + 1], argv + at + 2);
    _exit(127);
  }
  int status;
  if (waitpid(pid, &status, 0) != pid) return 2;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 2;
}
