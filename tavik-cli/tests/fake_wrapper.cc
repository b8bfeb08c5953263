// A stand-in for a compiler wrapper's masquerade link (ccache's
// /usr/lib/ccache/clang and the like): started under a driver's name, it
// finds the next file of that name on PATH that is not itself, runs it as a
// child with the same arguments, waits, and exits with its status. A wrapper
// and the shim that each pass over only themselves start each other without
// end; this stand-in counts its runs in the file TAVIK_WRAPPER_RUNS names,
// if any, and its nesting in TAVIK_WRAPPER_DEPTH and stops at
// 20, exiting with 125, so that a test sees such a loop at once.
// With TAVIK_WRAPPER_VIA naming a program (timeout, say), the child runs the
// compiler under it, `VIA 60 COMPILER ARGS...`, as a wrapper that limits
// the compile's time does. With TAVIK_WRAPPER_LIKE_CCACHE set, it behaves as
// ccache does: a compile (-c) runs as its child, anything else (a link)
// replaces it through an exec.
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc < 1) return 126;
  const char* depth_text = getenv("TAVIK_WRAPPER_DEPTH");
  const int depth = depth_text != nullptr ? atoi(depth_text) : 0;
  if (depth >= 20) return 125;
  setenv("TAVIK_WRAPPER_DEPTH", std::to_string(depth + 1).c_str(), 1);
  // Each run is counted where the test asks.
  if (const char* runs = getenv("TAVIK_WRAPPER_RUNS"); runs != nullptr) {
    if (FILE* f = fopen(runs, "a")) {
      fputs("run\n", f);
      fclose(f);
    }
  }

  std::string name = argv[0];
  name = name.substr(name.rfind('/') + 1);
  // By the link's text: under qemu-user a status query of the link itself
  // describes the emulator, its text the emulated program.
  char exe[4096];
  const ssize_t exe_size = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (exe_size <= 0) return 126;
  exe[exe_size] = '\0';
  struct stat self;
  if (stat(exe, &self) != 0) return 126;
  const char* path = getenv("PATH");
  std::string rest = path != nullptr ? path : "";
  for (;;) {
    const size_t colon = rest.find(':');
    const std::string dir = rest.substr(0, colon);
    const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
    struct stat st;
    const bool found = stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
                       !(st.st_dev == self.st_dev && st.st_ino == self.st_ino);
    if (found) {
      bool compile = false;
      for (int i = 1; i < argc; ++i) compile = compile || std::string(argv[i]) == "-c";
      if (getenv("TAVIK_WRAPPER_LIKE_CCACHE") != nullptr && !compile) {
        argv[0] = const_cast<char*>(candidate.c_str());
        execv(candidate.c_str(), argv);
        return 127;
      }
      const pid_t pid = fork();
      if (pid == 0) {
        argv[0] = const_cast<char*>(candidate.c_str());
        if (const char* via = getenv("TAVIK_WRAPPER_VIA"); via != nullptr) {
          std::vector<char*> args = {const_cast<char*>(via), const_cast<char*>("60")};
          args.insert(args.end(), argv, argv + argc + 1);
          execv(via, args.data());
        } else {
          execv(candidate.c_str(), argv);
        }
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
