/*
 * Prints one fixed greeting line and exits with status 0.
 */
#include <stdio.h>

int main(void) {
  printf("hello, compiled through tavik-clang-shim\n");
  return 0;
}
