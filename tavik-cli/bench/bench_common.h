// What the benchmark's two parts share: starting a command and timing it,
// and the scratch layout of an installed shim, a no-op compiler and floors.
#ifndef TAVIK_BENCH_BENCH_COMMON_H_
#define TAVIK_BENCH_BENCH_COMMON_H_

#include <spawn.h>

#include <filesystem>
#include <string>
#include <vector>

namespace tavik_bench {

namespace fs = std::filesystem;

constexpr int kNoopAnswer = 42;  // the no-op compiler's status when it got our arguments
constexpr char kMarker[] = "-DTAVIK_BENCH_MARKER";

struct Variant {
  std::string name;
  std::string file;
  std::vector<std::string> argv;
  std::vector<std::string> env;
  int expect_status = kNoopAnswer;  // what every start must exit with
};

struct Sample {
  double wall_us;
  double cpu_us;
  double minflt;
};

[[noreturn]] void die(const std::string& why);

// Starts `v` once with output to /dev/null and waits for it; dies unless it
// exited with `v.expect_status` (by default: it reached the no-op compiler
// with its arguments).
Sample start_once(const Variant& v);

// Warms every variant up, then starts them in `rounds` interleaved rounds
// (A B C ..., A B C ...), so that drift on a shared machine hits all alike.
// With `shuffle`, each round takes them in an order of its own (seeded, so
// runs repeat): where some variants are heavy, the one after a heavy one
// pays for the caches it left cold, and a fixed order would bill one variant
// for it every time.
std::vector<std::vector<Sample>> interleaved_rounds(const std::vector<Variant>& variants, int rounds,
                                                    int warmups = 50, bool shuffle = false);

double median(std::vector<double> v);
// The median over rounds of (s - d) / (b - d) for `overhead`, else s / b.
double round_ratio(const std::vector<std::vector<Sample>>& samples, size_t shim, size_t base, size_t direct,
                   bool overhead);
double median_wall(const std::vector<Sample>& samples);
double median_faults(const std::vector<Sample>& samples);

// A scratch directory, removed by the destructor.
class Scratch {
 public:
  Scratch();
  ~Scratch();
  const fs::path& root() const { return root_; }

 private:
  fs::path root_;
};

void copy_exe(const std::string& from, const fs::path& to);
// The shim installed as in the package: `dir`/tavik-clang-shim and the
// driver names as links to it. Returns the path of `dir`/clang.
std::string install_shim(const std::string& exe, const fs::path& dir);

// The fixed environment of about 30 variables every start gets, with PATH.
std::vector<std::string> base_env(const std::string& path);

}  // namespace tavik_bench

#endif  // TAVIK_BENCH_BENCH_COMMON_H_
