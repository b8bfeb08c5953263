#include "ancestors.h"

#include <stdio.h>

#include <fstream>

#include "bench_common.h"

namespace tavik_bench {
namespace {

struct Below {
  const char* name;
  int words;
  bool paths;  // "obj/tN.o" rather than "tN"
  int levels;  // ancestors carrying the words
};

constexpr Below kBelow[] = {
    {"10 words", 10, false, 1},
    {"2,000 words", 2000, false, 1},
    {"2,000 paths", 2000, true, 1},
    {"3 x 2,000 paths", 2000, true, 3},
};
constexpr size_t kShort = 0;  // the one every other is compared with

}  // namespace

void run_ancestors(const Programs& programs, const std::string& parent, int rounds,
                   const std::vector<LabelledShim>& others) {
  Scratch scratch;
  const fs::path& root = scratch.root();
  // The compiler is a script the kernel hands to the no-op, so that the
  // script's own interpreter costs next to nothing and the shim's reading
  // of its ancestors is what the figures show.
  copy_exe(programs.noop, root / "noop");
  copy_exe(parent, root / "parent");
  fs::create_directories(root / "scripts");
  std::ofstream(root / "scripts" / "clang") << "#!" << (root / "noop").string() << "\n";
  fs::permissions(root / "scripts" / "clang", fs::perms(0755));
  const std::string parent_exe = (root / "parent").string();

  // Each start is the parents' chain running one command: the no-op itself
  // (what the chain costs, the no-op's start included) or the shim that
  // finds the script. What a compile costs below it is the difference.
  auto below = [&](const Below& b, const std::string& command, const std::vector<std::string>& env) {
    std::vector<std::string> words;
    for (int i = 0; i < b.words; ++i) words.push_back(b.paths ? "obj/t" + std::to_string(i) + ".o" : "t" + std::to_string(i));
    std::vector<std::string> argv = {"clang", "-c", "a.c", "-o", "a.o", kMarker};
    std::string file = command;
    for (int level = 0; level < b.levels; ++level) {
      std::vector<std::string> head = {parent_exe};
      head.insert(head.end(), words.begin(), words.end());
      head.push_back("--");
      head.push_back(file);
      argv.insert(argv.begin(), head.begin(), head.end());
      file = parent_exe;
    }
    return Variant{b.name, file, argv, env};
  };
  std::vector<LabelledShim> shims = {{programs.shim, "this build"}};
  shims.insert(shims.end(), others.begin(), others.end());
  std::vector<Variant> variants;
  for (const Below& b : kBelow) variants.push_back(below(b, (root / "noop").string(), base_env("/nonexistent")));
  for (size_t s = 0; s < shims.size(); ++s) {
    const fs::path dir = root / ("shim-" + std::to_string(s));
    const std::string shim = install_shim(shims[s].exe, dir);
    const std::vector<std::string> env = base_env(dir.string() + ":" + (root / "scripts").string());
    for (const Below& b : kBelow) variants.push_back(below(b, shim, env));
  }
  const std::vector<std::vector<Sample>> samples = interleaved_rounds(variants, rounds, 10, true);

  // Per round: the shim's start and the script's, less the no-op's start at
  // the same place; then the median over rounds.
  const size_t kinds = sizeof(kBelow) / sizeof(kBelow[0]);
  auto compile_cost = [&](size_t s, size_t k, size_t r) {
    return samples[kinds * (s + 1) + k][r].wall_us - samples[k][r].wall_us;
  };
  printf("\nscript compiler after the shim, below a long command line: %d interleaved rounds\n", rounds);
  printf("wall us per start of the shim and the script, less the no-op's start below the same parents\n\n");
  printf("%-20s %14s", "below", "parents+no-op");
  for (const LabelledShim& shim : shims) printf(" %18s %9s", shim.label.c_str(), "/ 10");
  printf("\n");
  for (size_t k = 0; k < kinds; ++k) {
    printf("%-20s %14.0f", kBelow[k].name, median_wall(samples[k]));
    for (size_t s = 0; s < shims.size(); ++s) {
      std::vector<double> cost, ratio;
      for (size_t r = 0; r < samples[k].size(); ++r) {
        cost.push_back(compile_cost(s, k, r));
        ratio.push_back(compile_cost(s, k, r) / compile_cost(s, kShort, r));
      }
      printf(" %18.0f %9.3f", median(cost), median(ratio));
    }
    printf("\n");
  }
}

}  // namespace tavik_bench
