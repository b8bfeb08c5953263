// The benchmark's compiler: exits at once. It checks that it got the
// benchmark's arguments (the last one is a marker) and answers 42 only then,
// so that every timed start also proves it reached the compiler intact.
#include <string.h>

int main(int argc, char** argv) {
  return argc >= 2 && strcmp(argv[argc - 1], "-DTAVIK_BENCH_MARKER") == 0 ? 42 : 1;
}
