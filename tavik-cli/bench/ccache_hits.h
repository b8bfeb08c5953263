#ifndef TAVIK_BENCH_CCACHE_HITS_H_
#define TAVIK_BENCH_CCACHE_HITS_H_

#include <string>

namespace tavik_bench {

struct CcacheSetup {
  std::string shim;       // the shim executable to install
  std::string which;      // the companion, installed beside it
  std::string ccache;     // ccache's executable
  std::string clang_dir;  // the directory of the real clang
  std::string cl_dir;     // a directory holding clang-cl (the old recipe needs one)
};

// What one ccache hit costs with each compiler check, interleaved: ccache in
// front of the real clang and in front of the shim with default settings,
// with the `-v` check the README once gave, with the documented identity
// from `tavik-clang-which --identity` taken when the build starts
// (`string:`) and asked on every compile (a command), and no cache at all.
void run_ccache_hits(const CcacheSetup& setup, int rounds);

}  // namespace tavik_bench

#endif  // TAVIK_BENCH_CCACHE_HITS_H_
