#ifndef TAVIK_BENCH_SCALING_H_
#define TAVIK_BENCH_SCALING_H_

#include <string>

namespace tavik_bench {

struct Programs {
  std::string shim;
  std::string noop;
  std::string floor;
  std::string musl_floor;  // empty where musl is not installed
};

// The cost of a start against PATH length, argument count and environment
// size, side by side with the floors, and the slope of each.
void run_scaling(const Programs& programs, int rounds);

}  // namespace tavik_bench

#endif  // TAVIK_BENCH_SCALING_H_
