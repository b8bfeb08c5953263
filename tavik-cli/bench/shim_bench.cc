// What the shim adds to every compiler start.
//
// In a scratch directory it sets up a no-op compiler, the floors (a static
// program that only execs the compiler, linked with glibc and with musl), a
// hand-written sh wrapper and the installed shim, then starts them in
// interleaved rounds. Ratios are taken round by round and summarised by
// their median:
//   overhead = (shim - direct) / (floor - direct)
// 1.0 means the shim costs exactly one bare exec of a glibc program.
//
// Usage: tavik_bench [--scaling] [rounds [other-shim label]...]
//        tavik_bench --ancestors rounds [other-shim label]...
//        tavik_bench --ccache rounds CCACHE CLANG-DIR CLANG-CL-DIR
// Other shim executables (differently built ones) are measured in the same
// rounds beside the default one, each under its label. --scaling measures
// the cost against PATH length, argument count and environment size instead;
// --ancestors a script compiler's start below long command lines
// (ancestors.h); --ccache what a ccache hit costs with each compiler check
// (ccache_hits.h).
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <fstream>

#include "ancestors.h"
#include "bench_common.h"
#include "ccache_hits.h"
#include "scaling.h"

using namespace tavik_bench;

namespace {

long size_of(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1L;
}

void run_comparison(const Programs& programs, int rounds, const std::vector<LabelledShim>& others) {
  Scratch scratch;
  const fs::path& root = scratch.root();

  // The compiler directory: the no-op as clang and clang-cl, each a link to
  // one file elsewhere, as Debian installs clang (/usr/bin/clang leads to
  // ../lib/llvm-14/bin/clang): the two roads differ only in what the shim
  // does, not in where the compiler's pages lie.
  const fs::path compiler = root / "compiler";
  fs::create_directories(compiler);
  fs::create_directories(root / "llvm");
  copy_exe(programs.noop, root / "llvm" / "clang");
  fs::create_symlink("../llvm/clang", compiler / "clang");
  fs::create_symlink("../llvm/clang", compiler / "clang-cl");
  const std::string clang = (compiler / "clang").string();

  // The floors and the hand-written wrapper.
  copy_exe(programs.floor, root / "floor");
  if (!programs.musl_floor.empty()) copy_exe(programs.musl_floor, root / "floor-musl");
  fs::create_directories(root / "wrapper");
  {
    std::ofstream w(root / "wrapper" / "clang");
    w << "#!/bin/sh\nexec " << clang << " \"$@\"\n";
  }
  fs::permissions(root / "wrapper" / "clang", fs::perms(0755));

  // The literal lookup, as `clang` in a directory of its own.
  const fs::path literal_dir = root / "literal";
  fs::create_directories(literal_dir);
  copy_exe(TAVIK_LITERAL_PATH, literal_dir / "clang");

  const fs::path shim_dir = root / "shim";
  const std::string shim = install_shim(programs.shim, shim_dir);

  // Six directories without clang between the shim and the compiler, two
  // reached through symbolic links, as on a developer's machine.
  std::string middle;
  for (int i = 1; i <= 6; ++i) {
    const fs::path dir = root / ("dir" + std::to_string(i));
    fs::create_directories(dir);
    std::ofstream(dir / "some-tool") << "x";
    if (i == 3 || i == 5) {
      const fs::path link = root / ("link" + std::to_string(i));
      fs::create_directory_symlink(dir, link);
      middle += ":" + link.string();
    } else {
      middle += ":" + dir.string();
    }
  }
  const std::string realistic_path = shim_dir.string() + middle + ":" + compiler.string();
  const std::string short_path = shim_dir.string() + ":" + compiler.string();

  const std::vector<std::string> args = {"-c", "bench.c", "-o", "bench.o", kMarker};
  auto with_args = [&](std::vector<std::string> head, bool msvc) {
    if (msvc) head.push_back("--target=x86_64-pc-windows-msvc");
    head.insert(head.end(), args.begin(), args.end());
    return head;
  };
  // A GNU-style compile for an MSVC target as CMake gives it (handed to
  // clang-cl as the GNU driver), the same with the cl warning flags a
  // probe admits (each given as GNU options), and a cl-style one (nothing
  // to change, every argument read all the same).
  auto msvc_with = [&](std::vector<std::string> options) {
    std::vector<std::string> argv = {"clang", "--target=x86_64-pc-windows-msvc"};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(kMarker);
    return argv;
  };
  const std::vector<std::string> gnu_style = msvc_with({"-DNDEBUG", "-Iinclude", "-O2", "-g", "-std=gnu11", "-MD", "-MT",
                                                        "a.c.obj", "-MF", "a.c.obj.d", "-o", "a.c.obj", "-c", "a.c"});
  const std::vector<std::string> probe_style =
      msvc_with({"/W4", "/wd4100", "/utf-8", "-DNDEBUG", "-Iinclude", "-O2", "-g", "-std=gnu11", "-MD", "-MT", "a.c.obj",
                 "-MF", "a.c.obj.d", "-o", "a.c.obj", "-c", "a.c"});
  const std::vector<std::string> cl_style =
      msvc_with({"/nologo", "-DNDEBUG", "-Iinclude", "/Zi", "/O2", "/MD", "/Foa.c.obj", "/Fdpdb/", "-c", "a.c"});
  const std::string floor = (root / "floor").string();
  const std::string musl_floor = programs.musl_floor.empty() ? floor : (root / "floor-musl").string();
  const std::string wrapper = (root / "wrapper" / "clang").string();
  std::vector<Variant> variants = {
      {"direct", clang, with_args({clang}, false), base_env(realistic_path)},
      {"floor", floor, with_args({floor, clang}, false), base_env(realistic_path)},
      {"musl floor", musl_floor, with_args({musl_floor, clang}, false), base_env(realistic_path)},
      {"sh wrapper", wrapper, with_args({wrapper}, false), base_env(realistic_path)},
      {"shim, realistic PATH", shim, with_args({"clang"}, false), base_env(realistic_path)},
      {"shim, short PATH", shim, with_args({"clang"}, false), base_env(short_path)},
      {"shim MSVC, realistic PATH", shim, with_args({"clang"}, true), base_env(realistic_path)},
      {"shim MSVC, short PATH", shim, with_args({"clang"}, true), base_env(short_path)},
      {"shim MSVC, GNU-style", shim, gnu_style, base_env(short_path)},
      {"shim MSVC, cl-style", shim, cl_style, base_env(short_path)},
      {"shim MSVC, probe flags", shim, probe_style, base_env(short_path)},
      {"literal lookup, realistic", (literal_dir / "clang").string(), with_args({"clang"}, false),
       base_env(literal_dir.string() + middle + ":" + compiler.string())},
  };
  enum {
    kDirect, kFloor, kMuslFloor, kSh, kShimReal, kShimShort, kMsvcReal, kMsvcShort, kMsvcGnu, kMsvcCl, kMsvcProbe,
    kLiteral, kOthers
  };
  // Each other shim in a directory of its own, first on its PATHs.
  for (size_t i = 0; i < others.size(); ++i) {
    const fs::path dir = root / ("other-" + std::to_string(i));
    const std::string other = install_shim(others[i].exe, dir);
    const std::string name = others[i].label + ", ";
    variants.push_back({name + "realistic PATH", other, with_args({"clang"}, false),
                        base_env(dir.string() + middle + ":" + compiler.string())});
    variants.push_back({name + "short PATH", other, with_args({"clang"}, false),
                        base_env(dir.string() + ":" + compiler.string())});
  }

  const std::vector<std::vector<Sample>> samples = interleaved_rounds(variants, rounds);

  printf("tavik-clang-shim benchmark: %d interleaved rounds, per start (medians over rounds)\n\n", rounds);
  printf("%-28s %10s %10s %12s\n", "command", "wall us", "cpu us", "minor faults");
  for (size_t i = 0; i < variants.size(); ++i) {
    if (i == kMuslFloor && programs.musl_floor.empty()) continue;
    std::vector<double> cpu;
    for (const Sample& s : samples[i]) cpu.push_back(s.cpu_us);
    printf("%-28s %10.1f %10.1f %12.1f\n", variants[i].name.c_str(), median_wall(samples[i]), median(cpu),
           median_faults(samples[i]));
  }

  auto overhead = [&](size_t i) { return round_ratio(samples, i, kFloor, kDirect, true); };
  printf("\noverhead = (shim - direct) / (floor - direct), median of per-round ratios\n");
  printf("  passthrough, realistic PATH: %.3f   (target <= 0.75)\n", overhead(kShimReal));
  printf("  passthrough, short PATH:     %.3f   (target <= 0.55)\n", overhead(kShimShort));
  printf("  MSVC road, realistic PATH:   %.3f\n", overhead(kMsvcReal));
  printf("  MSVC road, short PATH:       %.3f\n", overhead(kMsvcShort));
  printf("  MSVC road, GNU-style compile: %.3f   with probe flags: %.3f   cl-style: %.3f   (short PATH)\n",
         overhead(kMsvcGnu), overhead(kMsvcProbe), overhead(kMsvcCl));
  if (!programs.musl_floor.empty()) printf("  musl floor:                  %.3f\n", overhead(kMuslFloor));
  for (size_t i = 0; i < others.size(); ++i) {
    const size_t at = kOthers + 2 * i;
    printf("  %-26s %.3f / %.3f   (realistic / short PATH)\n", others[i].label.c_str(), overhead(at),
           overhead(at + 1));
  }
  // Round by round, the shim's CPU time and wall time over the literal
  // lookup's: below 1, the shim with its guards costs less.
  auto literal_ratio = [&](size_t at, bool cpu) {
    std::vector<double> ratios;
    for (size_t r = 0; r < samples[at].size(); ++r) {
      const Sample& s = samples[at][r];
      const Sample& l = samples[kLiteral][r];
      ratios.push_back(cpu ? s.cpu_us / l.cpu_us : s.wall_us / l.wall_us);
    }
    return median(ratios);
  };
  printf("shim / literal lookup (its rules followed literally, no loop guard), realistic PATH, per start\n");
  printf("  cpu: %.3f   wall: %.3f   (below 1: the shim costs less)\n", literal_ratio(kShimReal, true),
         literal_ratio(kShimReal, false));
  for (size_t i = 0; i < others.size(); ++i) {
    const size_t at = kOthers + 2 * i;
    printf("  %-26s cpu: %.3f   wall: %.3f\n", others[i].label.c_str(), literal_ratio(at, true),
           literal_ratio(at, false));
  }
  printf("shim / sh wrapper, per start, median of per-round ratios\n");
  printf("  realistic PATH: %.3f   short PATH: %.3f   (below 1: the shim is faster)\n",
         round_ratio(samples, kShimReal, kSh, kDirect, false), round_ratio(samples, kShimShort, kSh, kDirect, false));
  printf("binary size: shim %ld bytes, floor %ld bytes", size_of(programs.shim), size_of(programs.floor));
  if (!programs.musl_floor.empty()) printf(", musl floor %ld bytes", size_of(programs.musl_floor));
  for (const LabelledShim& o : others) printf(", %s %ld bytes", o.label.c_str(), size_of(o.exe));
  printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 6 && strcmp(argv[1], "--ccache") == 0) {
    const int rounds = atoi(argv[2]);
    if (rounds < 5) die("at least 5 rounds");
    run_ccache_hits({TAVIK_SHIM_PATH, TAVIK_WHICH_PATH, argv[3], argv[4], argv[5]}, rounds);
    return 0;
  }
  const Programs programs = {TAVIK_SHIM_PATH, TAVIK_NOOP_PATH, TAVIK_FLOOR_PATH, TAVIK_MUSL_FLOOR_PATH};
  auto others_from = [&](int first) {
    std::vector<LabelledShim> others;
    for (int i = first; i + 1 < argc; i += 2) others.push_back({argv[i], argv[i + 1]});
    return others;
  };
  if (argc >= 3 && strcmp(argv[1], "--ancestors") == 0) {
    const int rounds = atoi(argv[2]);
    if (rounds < 10) die("at least 10 rounds");
    run_ancestors(programs, TAVIK_PARENT_PATH, rounds, others_from(3));
    return 0;
  }
  int arg = 1;
  const bool scaling = argc > arg && strcmp(argv[arg], "--scaling") == 0;
  if (scaling) ++arg;
  const int rounds = argc > arg ? atoi(argv[arg]) : (scaling ? 200 : 2000);
  if (rounds < 10) die("at least 10 rounds");
  if (scaling) {
    run_scaling(programs, rounds);
    return 0;
  }
  run_comparison(programs, rounds, others_from(arg + 1));
  return 0;
}
