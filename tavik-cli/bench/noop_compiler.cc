// The benchmark's compiler: exits at once. It checks that it got the
// benchmark's arguments (the last one is a marker) and answers 42 only then,
// so that every timed start also proves it reached the compiler intact. On
// the MSVC road a compile written for clang reaches clang-cl behind
// "/clang:", the marker too.
#include <string.h>

int main(int argc, char** argv) {
  if (argc < 2) return 1;
  const char* last = argv[argc - 1];
  if (strncmp(last, "/clang:", 7) == 0) last += 7;
  return strcmp(last, "-DTAVIK_BENCH_MARKER") == 0 ? 42 : 1;
}
