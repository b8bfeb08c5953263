// The least any shim can cost: one exec of the compiler. Started as
// `floor /path/to/clang ARGS...`, it execs argv[1] with the vector from
// argv[1] on, so the compiler gets its path as argv[0] and the arguments
// unchanged, as it does from the shim.
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc < 2) return 127;
  execv(argv[1], argv + 1);
  return 127;
}
