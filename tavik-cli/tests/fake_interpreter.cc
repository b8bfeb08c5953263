// A stand-in for a script interpreter run with an option before the script
// ("#!/path/tavik_fake_interpreter -u" at the top of a wrapper script): the
// kernel starts it as `INTERPRETER -u SCRIPT ARGS...`, and under qemu-user's
// binfmt_misc as `qemu-ARCH INTERPRETER INTERPRETER -u SCRIPT ARGS...`. As
// the script it stands for, it finds the first clang on PATH that is not the
// script, runs it as a child and exits with its status. It counts its
// nesting in TAVIK_WRAPPER_DEPTH and stops at 5 with 125, so that a loop
// shows at once.
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

int main(int argc, char** argv) {
  if (argc < 3 || strcmp(argv[1], "-u") != 0) return 126;
  const char* depth_text = getenv("TAVIK_WRAPPER_DEPTH");
  const int depth = depth_text != nullptr ? atoi(depth_text) : 0;
  if (depth >= 5) return 125;
  setenv("TAVIK_WRAPPER_DEPTH", std::to_string(depth + 1).c_str(), 1);

  struct stat script;
  if (stat(argv[2], &script) != 0) return 126;
  const char* path = getenv("PATH");
  std::string rest = path != nullptr ? path : "";
  for (;;) {
    const size_t colon = rest.find(':');
    const std::string dir = rest.substr(0, colon);
    const std::string candidate = (dir.empty() ? "." : dir) + "/clang";
    struct stat st;
    if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        !(st.st_dev == script.st_dev && st.st_ino == script.st_ino)) {
      const pid_t pid = fork();
      if (pid == 0) {
        argv[2] = const_cast<char*>(candidate.c_str());
        execv(candidate.c_str(), argv + 2);
        _exit(127);
      }
      int status;
      if (waitpid(pid, &status, 0) != pid) return 126;
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    if (colon == std::string::npos) return 127;
    rest = rest.substr(colon + 1);
  }
}
