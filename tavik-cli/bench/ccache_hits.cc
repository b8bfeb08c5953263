/*
 * Measures what a compile served by ccache costs under different ways of identifying the compiler,
 * against an uncached compile through the shim. It installs the shim and its companion in a
 * scratch directory, takes the compiler identity once, and turns a table of settings into variants
 * for interleaved_rounds. After the timing, ccache's own counters must confirm the expected hits
 * before anything is printed. The settings table, the variants, the samples, the cache directories
 * and the enum of names share one index order.
 */
#include "ccache_hits.h"

#include <stdio.h>

#include <fstream>

#include "bench_common.h"

namespace tavik_bench {
namespace {

// Compiles served from the cache in `dir`, as ccache counts them.
long ccache_hits(const std::string& ccache, const fs::path& dir) {
  // CCACHE_DIR selects the cache whose counters are read. The single quotes keep spaces in the
  // paths intact for the shell that popen starts.
  const std::string command = "CCACHE_DIR='" + dir.string() + "' '" + ccache + "' --print-stats";
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) die("cannot run " + command);
  long hits = 0;
  char line[256];
  while (fgets(line, sizeof line, p) != nullptr) {
    // One byte more than the 127 characters sscanf may store, for the terminating null.
    char key[128];
    long value;
    if (sscanf(line, "%127s %ld", key, &value) == 2 &&
        (std::string(key) == "direct_cache_hit" || std::string(key) == "preprocessed_cache_hit")) {
      // ccache counts a hit under one of these two keys, depending on whether it had to run the
      // preprocessor, so their sum is the number of compiles served.
      hits += value;
    }
  }
  pclose(p);
  return hits;
}

}  // namespace

void run_ccache_hits(const CcacheSetup& setup, int rounds) {
  Scratch scratch;
  const fs::path& root = scratch.root();
  const fs::path shim_dir = root / "shim";
  install_shim(setup.shim, shim_dir);
  // Beside the shim, and so on each PATH that begins with shim_dir, where the check commands below
  // find it by its bare name.
  copy_exe(setup.which, shim_dir / "tavik-clang-which");
  {
    std::ofstream src(root / "hit.c");
    src << "#include <stdio.h>\nint greet(const char* who) { return printf(\"hello, %s\\n\", who); }\n";
  }
  // The shim's directory comes first, so a bare clang means the shim, while the real compiler
  // stays reachable behind it.
  const std::string shim_path = shim_dir.string() + ":" + setup.clang_dir + ":/usr/bin:/bin";
  const std::string with_cl = shim_path + ":" + setup.cl_dir;

  // The identity as a build takes it when it starts.
  std::string identity;
  {
    // Run with the same PATH as the settings that use this identity, since the answer is meant to
    // describe the compilers reached through it.
    const std::string command = "PATH='" + with_cl + "' '" + (shim_dir / "tavik-clang-which").string() + "' --identity";
    FILE* p = popen(command.c_str(), "r");
    if (p == nullptr) die("cannot run " + command);
    char buf[512];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) identity.append(buf, n);
    // An empty answer is refused as well as a failed command, as it would leave the two
    // identity-at-start settings with nothing that tells compilers apart.
    if (pclose(p) != 0 || identity.empty()) die(command + " failed");
  }

  // The first recipe keeps it in a file that ccache hashes with every compile.
  const fs::path identity_file = root / "compiler.identity";
  {
    std::ofstream out(identity_file);
    out << identity;
  }

  struct Setting {
    std::string name;
    std::string compiler;  // as the build names it
    std::string path;
    std::string check;     // ccache's compiler_check; empty: its default
    bool cached = true;
    std::string extra_files = {};  // CCACHE_EXTRAFILES
  };
  // The order must match the enum further down, which picks rows by position; a row added or moved
  // here needs the same change there.
  const std::vector<Setting> settings = {
      {"ccache, real clang, default check", setup.clang_dir + "/clang", setup.clang_dir + ":/usr/bin:/bin", ""},
      {"ccache, shim, default check", "clang", shim_path, ""},
      {"ccache, shim, -v on both roads", "clang", with_cl,
       "%compiler% -v;%compiler% --target=x86_64-pc-windows-msvc -v"},
      {"ccache, shim, identity at start, file", "clang", with_cl, "", true, identity_file.string()},
      {"ccache, shim, identity at start, string:", "clang", with_cl, "string:" + identity},
      {"ccache, shim, identity per compile", "clang", with_cl, "tavik-clang-which --identity %compiler%"},
      {"ccache, shim, per compile, no clang-cl", "clang", shim_path, "tavik-clang-which --identity %compiler%"},
      // The floor of any check ccache asks of a command: it starts a process per hit.
      {"ccache, shim, check command /bin/true", "clang", with_cl, "/bin/true"},
      {"no cache: the shim compiles", "clang", shim_path, "", false},
  };
  std::vector<Variant> variants;
  for (size_t i = 0; i < settings.size(); ++i) {
    const Setting& s = settings[i];
    // A cache for each setting keeps one from being served another's result and lets the hits be
    // counted separately.
    const fs::path cache = root / ("cache-" + std::to_string(i));
    const std::string out = (root / ("hit-" + std::to_string(i) + ".o")).string();
    std::vector<std::string> env = base_env(s.path);
    env.push_back("CCACHE_DIR=" + cache.string());
    // Left unset when empty, so that ccache falls back to its default check.
    if (!s.check.empty()) env.push_back("CCACHE_COMPILERCHECK=" + s.check);
    if (!s.extra_files.empty()) env.push_back("CCACHE_EXTRAFILES=" + s.extra_files);
    Variant v;
    v.name = s.name;
    // A cached start runs ccache with the compiler as its first argument; the uncached one runs
    // the shim directly.
    v.file = s.cached ? setup.ccache : shim_dir.string() + "/clang";
    v.argv = {s.cached ? "ccache" : "clang"};
    if (s.cached) v.argv.push_back(s.compiler);
    v.argv.insert(v.argv.end(), {"-c", (root / "hit.c").string(), "-o", out});
    v.env = env;
    // These starts run a real compiler, so success is 0 and not the no-op compiler's answer.
    v.expect_status = 0;
    variants.push_back(v);
  }

  // The first warm-up fills each empty cache and the second is already a hit, so the timed rounds
  // see hits only.
  const int warmups = 2;
  const std::vector<std::vector<Sample>> samples = interleaved_rounds(variants, rounds, warmups, true);
  // Every cached start after the first must have been a hit, or the figure
  // would be a compile's.
  for (size_t i = 0; i < settings.size(); ++i) {
    if (!settings[i].cached) continue;
    const long hits = ccache_hits(setup.ccache, root / ("cache-" + std::to_string(i)));
    // The one miss is the start that filled the cache: 5 rounds and 2 warm-ups make 7 starts and 6
    // hits.
    if (hits != rounds + warmups - 1) {
      die(settings[i].name + ": " + std::to_string(hits) + " hits in " + std::to_string(rounds + warmups) +
          " starts");
    }
  }

  printf("ccache hits: %d interleaved rounds, one compile of a small C file per start (medians)\n\n", rounds);
  printf("%-42s %10s %10s\n", "set-up", "wall ms", "cpu ms");
  for (size_t i = 0; i < variants.size(); ++i) {
    std::vector<double> cpu;
    for (const Sample& s : samples[i]) cpu.push_back(s.cpu_us);
    // Samples are in microseconds, hence the division by 1000 for the millisecond columns.
    printf("%-42s %10.2f %10.2f\n", settings[i].name.c_str(), median_wall(samples[i]) / 1000, median(cpu) / 1000);
  }
  // Positions in settings, and so in variants and samples.
  enum { kReal, kShimDefault, kVerbose, kAtStartFile, kAtStartString, kPerCompile, kPerCompileNoCl, kTrue, kNoCache };
  // With overhead false the result is a / b for each round; the 0 names the direct variant, which
  // here only supplies the number of rounds.
  const auto ratio = [&](size_t a, size_t b) { return round_ratio(samples, a, b, 0, false); };
  printf("\nper hit, median of per-round ratios\n");
  printf("  identity at start, file / shim default:      %.2f   (target <= 1.1)\n",
         ratio(kAtStartFile, kShimDefault));
  printf("  identity at start, file / real clang:        %.2f\n", ratio(kAtStartFile, kReal));
  printf("  identity at start, string: / shim default:   %.2f\n", ratio(kAtStartString, kShimDefault));
  printf("  identity per compile / shim default:         %.2f   (target <= 1.3)\n",
         ratio(kPerCompile, kShimDefault));
  printf("  per compile, no clang-cl / shim default:     %.2f\n", ratio(kPerCompileNoCl, kShimDefault));
  printf("  check command /bin/true / shim default:      %.2f   (any command's floor)\n", ratio(kTrue, kShimDefault));
  printf("  identity per compile / check /bin/true:      %.2f\n", ratio(kPerCompile, kTrue));
  printf("  -v on both roads / shim default:             %.2f\n", ratio(kVerbose, kShimDefault));
  // Below 1, a hit with the identity asked every time still costs less wall time than compiling.
  printf("  identity per compile / no cache:             %.2f\n", ratio(kPerCompile, kNoCache));
}

}  // namespace tavik_bench
