#ifndef TAVIK_BENCH_ANCESTORS_H_
#define TAVIK_BENCH_ANCESTORS_H_

#include <string>
#include <vector>

#include "scaling.h"

namespace tavik_bench {

struct LabelledShim {
  std::string exe;
  std::string label;
};

// What a compile costs when the compiler after the shim on PATH is a script
// (a logging wrapper, Nix's or Spack's compilers) and the shim runs below a
// build tool with a long command line: the shim reads its ancestors' command
// lines to tell whether one of them is running that script. Below 10 words
// against below 2,000 bare words and 2,000 paths, and below three such
// ancestors, for this build and each of `others`.
void run_ancestors(const Programs& programs, const std::string& parent, int rounds,
                   const std::vector<LabelledShim>& others);

}  // namespace tavik_bench

#endif  // TAVIK_BENCH_ANCESTORS_H_
