/*
 * Prints the greeting, which is defined elsewhere with C linkage.
 */
#include <stdio.h>

const char* greeting(void);

int main(void) {
  printf("%s\n", greeting());
  return 0;
}
