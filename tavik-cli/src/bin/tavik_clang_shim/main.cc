/*
 * Sets up the process, descriptors first, then becomes the compiler or exits with shim_main's
 * status.
 */
#include "shim/argument_vector.h"
#include "shim_main.h"
#include "startup.h"

int main(int argc, char** argv) {
  tavik::open_closed_standard_descriptors();
  tavik::ignore_sigpipe();
  tavik::protect_relocations();
  tavik::ArgumentVector args(argc, argv);
  return tavik::shim_main(args);
}
