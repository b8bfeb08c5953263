#ifndef TAVIK_BIN_SHIM_MAIN_H_
#define TAVIK_BIN_SHIM_MAIN_H_

#include "shim/argument_vector.h"

namespace tavik {

// Exit statuses of a run that did not hand over.
enum ExitStatus : int {
  kExitUnrecognizedName = 2,
  kExitExecFailed = 126,
  kExitToolNotFound = 127,
};

// The whole run: classify argv[0], find the real driver and become it.
// Returns only when that did not happen, with the status to exit with.
int shim_main(ArgumentVector& args);

}  // namespace tavik

#endif  // TAVIK_BIN_SHIM_MAIN_H_
