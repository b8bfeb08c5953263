// How the cost of a start grows with what the shim has to walk or hand on:
// PATH entries (each costs two realpath calls and, for the last, a status
// query), arguments and environment variables (which every exec copies, the
// floor's as much as the shim's).
#include "scaling.h"

#include <stdio.h>

#include "bench_common.h"

namespace tavik_bench {
namespace {

struct Config {
  std::string name;
  int path_entries;
  int arguments;  // the marker included
  int variables;  // PATH included
};

}  // namespace

void run_scaling(const Programs& programs, int rounds) {
  Scratch scratch;
  const fs::path& root = scratch.root();
  const fs::path compiler = root / "compiler";
  fs::create_directories(compiler);
  copy_exe(programs.noop, compiler / "clang");
  const std::string clang = (compiler / "clang").string();
  const fs::path shim_dir = root / "shim";
  const std::string shim = install_shim(programs.shim, shim_dir);
  copy_exe(programs.floor, root / "floor");
  if (!programs.musl_floor.empty()) copy_exe(programs.musl_floor, root / "floor-musl");

  // n entries: the shim's own, n - 2 directories without clang, the
  // compiler's; one entry is the compiler's alone.
  auto path_of = [&](int n) {
    if (n == 1) return compiler.string();
    std::string path = shim_dir.string();
    for (int i = 0; i < n - 2; ++i) {
      const fs::path d = root / ("dir" + std::to_string(i));
      fs::create_directories(d);
      path += ":" + d.string();
    }
    return path + ":" + compiler.string();
  };
  auto args_of = [](int n) {
    std::vector<std::string> args = {"-c", "bench.c", "-o", "bench.o"};
    for (int i = static_cast<int>(args.size()); i < n - 1; ++i) args.push_back("-DX" + std::to_string(i % 1000));
    args.resize(static_cast<size_t>(n - 1));
    args.push_back(kMarker);
    return args;
  };
  auto env_of = [](const std::string& path, int n) {
    std::vector<std::string> env = base_env(path);
    for (int i = static_cast<int>(env.size()); i < n; ++i) {
      env.push_back("BUILD_VAR_" + std::to_string(i) + "=/opt/toolchain/value/" + std::to_string(i));
    }
    return env;
  };

  const std::vector<Config> configs = {
      {"PATH 1 entry", 1, 10, 30},       {"PATH 8 entries", 8, 10, 30},       {"PATH 32 entries", 32, 10, 30},
      {"PATH 128 entries", 128, 10, 30}, {"10,000 arguments", 8, 10000, 30}, {"100,000 arguments", 8, 100000, 30},
      {"3,000 variables", 8, 10, 3000},
  };
  enum { kDirect, kFloor, kMuslFloor, kShim, kPerConfig };
  std::vector<Variant> variants;
  for (const Config& c : configs) {
    const std::string path = path_of(c.path_entries);
    const std::vector<std::string> args = args_of(c.arguments);
    const std::vector<std::string> env = env_of(path, c.variables);
    auto with = [&](const std::string& file, std::vector<std::string> head) {
      head.insert(head.end(), args.begin(), args.end());
      return Variant{c.name, file, head, env};
    };
    variants.push_back(with(clang, {clang}));
    variants.push_back(with((root / "floor").string(), {(root / "floor").string(), clang}));
    // Without a musl floor the glibc one stands in, and is not reported.
    const fs::path musl_floor = programs.musl_floor.empty() ? root / "floor" : root / "floor-musl";
    variants.push_back(with(musl_floor.string(), {musl_floor.string(), clang}));
    variants.push_back(with(shim, {"clang"}));
  }
  const std::vector<std::vector<Sample>> samples = interleaved_rounds(variants, rounds);

  printf("\nscaling: %d interleaved rounds, wall us per start (medians); overhead as above\n\n", rounds);
  printf("%-20s %10s %10s %10s %10s %9s\n", "", "direct", "floor", "musl floor", "shim", "overhead");
  std::vector<double> wall(variants.size());
  for (size_t i = 0; i < variants.size(); ++i) wall[i] = median_wall(samples[i]);
  for (size_t c = 0; c < configs.size(); ++c) {
    const size_t at = c * kPerConfig;
    const std::string musl =
        programs.musl_floor.empty() ? "-" : std::to_string(static_cast<int>(wall[at + kMuslFloor]));
    printf("%-20s %10.0f %10.0f %10s %10.0f %9.3f\n", configs[c].name.c_str(), wall[at + kDirect], wall[at + kFloor],
           musl.c_str(), wall[at + kShim], round_ratio(samples, at + kShim, at + kFloor, at + kDirect, true));
  }

  // Slopes between two configurations, in microseconds per unit.
  auto slope = [&](size_t from, size_t to, int kind, double units) {
    return (wall[to * kPerConfig + kind] - wall[from * kPerConfig + kind]) / units;
  };
  printf("\nslopes, us per unit (shim / floor / musl floor):\n");
  const struct {
    const char* what;
    size_t from, to;
    double units;
  } slopes[] = {
      {"per PATH entry (8 -> 128)", 1, 3, 120},
      {"per argument (10 -> 100,000)", 1, 5, 99990},
      {"per variable (30 -> 3,000)", 1, 6, 2970},
  };
  for (const auto& s : slopes) {
    printf("  %-30s %9.4f / %9.4f / %9.4f\n", s.what, slope(s.from, s.to, kShim, s.units),
           slope(s.from, s.to, kFloor, s.units), slope(s.from, s.to, kMuslFloor, s.units));
  }
}

}  // namespace tavik_bench
