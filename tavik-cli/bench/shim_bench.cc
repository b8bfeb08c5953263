// What the shim adds to every compiler start.
//
// In a scratch directory it sets up a no-op compiler, the floor (a static
// program that only execs the compiler), a hand-written sh wrapper and the
// installed shim, then starts them in interleaved rounds (A B C ..., A B C
// ...) so that drift on a shared machine hits all alike. Ratios are taken
// round by round and summarised by their median:
//   overhead = (shim - direct) / (floor - direct)
// 1.0 means the shim costs exactly one bare exec.
//
// Usage: tavik_bench [rounds [other-shim label]]
// With another shim executable (a differently built one), it is measured in
// the same rounds beside the default one, under `label`.
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int kNoopAnswer = 42;  // the no-op compiler's status when it got our arguments

struct Variant {
  std::string name;
  std::string file;
  std::vector<std::string> argv;
  std::vector<std::string> env;
};

struct Sample {
  double wall_us;
  double cpu_us;
  double minflt;
};

std::vector<char*> c_strings(const std::vector<std::string>& v) {
  std::vector<char*> out;
  for (const std::string& s : v) out.push_back(const_cast<char*>(s.c_str()));
  out.push_back(nullptr);
  return out;
}

double now_us() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) * 1e6 + static_cast<double>(ts.tv_nsec) / 1e3;
}

[[noreturn]] void die(const std::string& why) {
  fprintf(stderr, "tavik_bench: %s\n", why.c_str());
  exit(1);
}

Sample start_once(const Variant& v, posix_spawn_file_actions_t* actions) {
  std::vector<char*> argv = c_strings(v.argv);
  std::vector<char*> env = c_strings(v.env);
  const double t0 = now_us();
  pid_t pid;
  if (posix_spawn(&pid, v.file.c_str(), actions, nullptr, argv.data(), env.data()) != 0) die("spawn " + v.name);
  int status;
  rusage ru;
  if (wait4(pid, &status, 0, &ru) != pid) die("wait " + v.name);
  const double t1 = now_us();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != kNoopAnswer) {
    die(v.name + " did not reach the no-op compiler with its arguments (status " + std::to_string(status) + ")");
  }
  const double cpu = static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1e6 +
                     static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec);
  return Sample{t1 - t0, cpu, static_cast<double>(ru.ru_minflt)};
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

std::string run_capture(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

std::string shell_quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::string env_prefix(const Variant& v) {
  std::string cmd = "env -i";
  for (const std::string& e : v.env) cmd += " " + shell_quote(e);
  return cmd;
}

std::string argv_tail(const Variant& v) {
  std::string cmd;
  for (size_t i = 1; i < v.argv.size(); ++i) cmd += " " + shell_quote(v.argv[i]);
  return cmd;
}

// The absolute path of a tool on the benchmark's own PATH, or "".
std::string tool_path(const std::string& name) {
  std::string out = run_capture("command -v " + name);
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// Instructions of one start up to the exec of the compiler: callgrind dumps
// its counts just before execve is entered.
std::string callgrind_instructions(const Variant& v, const fs::path& scratch) {
  const std::string valgrind = tool_path("valgrind");
  if (valgrind.empty()) return "valgrind not installed";
  const fs::path out = scratch / "callgrind.out";
  // valgrind runs the file by path, so argv[0] is the path; the shim's
  // classification only looks at the name, which is "clang" either way.
  run_capture(env_prefix(v) + " " + shell_quote(valgrind) + " --tool=callgrind --dump-before='*execve'" +
              " --callgrind-out-file=" + shell_quote(out.string()) + " " + shell_quote(v.file) + argv_tail(v) +
              " >/dev/null 2>&1");
  std::ifstream dump(out.string() + ".1");
  std::string line;
  while (std::getline(dump, line)) {
    if (line.rfind("summary: ", 0) == 0) return line.substr(9);
  }
  return "no count";
}

// System calls of one start, the compiler's included (strace follows exec):
// the full table when `full`, else the total line's counts.
std::string strace_summary(const Variant& v, bool full) {
  const std::string strace = tool_path("strace");
  if (strace.empty()) return "strace not installed";
  const std::string out =
      run_capture(env_prefix(v) + " " + shell_quote(strace) + " -c -o /dev/stdout " + shell_quote(v.file) + argv_tail(v));
  if (full) return out;
  // The last line: "100.00  seconds  usecs/call  calls  [errors]  total".
  std::istringstream lines(out);
  std::string line, total;
  while (std::getline(lines, line)) {
    if (line.find("total") != std::string::npos) total = line;
  }
  std::istringstream words(total);
  std::vector<std::string> w;
  for (std::string word; words >> word;) w.push_back(word);
  if (w.size() == 5) return w[3] + " calls";
  if (w.size() == 6) return w[3] + " calls, " + w[4] + " failed";
  return "no summary";
}

void copy_exe(const std::string& from, const fs::path& to) {
  fs::copy_file(from, to, fs::copy_options::overwrite_existing);
  fs::permissions(to, fs::perms(0755));
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? atoi(argv[1]) : 2000;
  if (rounds < 10) die("at least 10 rounds");
  const std::string shim_exe = TAVIK_SHIM_PATH;
  const std::string other_exe = argc > 2 ? argv[2] : "";
  const std::string other_label = argc > 3 ? argv[3] : "other";

  char templ[] = "/tmp/tavik-bench-XXXXXX";
  if (mkdtemp(templ) == nullptr) die("mkdtemp");
  const fs::path root = templ;

  // The compiler directory: the no-op as clang and clang-cl.
  const fs::path compiler = root / "compiler";
  fs::create_directories(compiler);
  copy_exe(TAVIK_NOOP_PATH, compiler / "clang");
  copy_exe(TAVIK_NOOP_PATH, compiler / "clang-cl");
  const std::string clang = (compiler / "clang").string();

  // The floor and the hand-written wrapper.
  copy_exe(TAVIK_FLOOR_PATH, root / "floor");
  fs::create_directories(root / "wrapper");
  {
    std::ofstream w(root / "wrapper" / "clang");
    w << "#!/bin/sh\nexec " << clang << " \"$@\"\n";
  }
  fs::permissions(root / "wrapper" / "clang", fs::perms(0755));

  // The shim as installed: its own directory, the driver names as links.
  const fs::path shim_dir = root / "shim";
  fs::create_directories(shim_dir);
  copy_exe(shim_exe, shim_dir / "tavik-clang-shim");
  fs::create_symlink("tavik-clang-shim", shim_dir / "clang");
  fs::create_symlink("tavik-clang-shim", shim_dir / "clang++");
  const fs::path other_dir = root / "other-shim";
  if (!other_exe.empty()) {
    fs::create_directories(other_dir);
    copy_exe(other_exe, other_dir / "tavik-clang-shim");
    fs::create_symlink("tavik-clang-shim", other_dir / "clang");
  }

  // Six directories without clang between the shim and the compiler, two
  // reached through symbolic links, as on a developer's machine.
  std::string realistic_path = shim_dir.string();
  for (int i = 1; i <= 6; ++i) {
    const fs::path dir = root / ("dir" + std::to_string(i));
    fs::create_directories(dir);
    std::ofstream(dir / "some-tool") << "x";
    if (i == 3 || i == 5) {
      const fs::path link = root / ("link" + std::to_string(i));
      fs::create_directory_symlink(dir, link);
      realistic_path += ":" + link.string();
    } else {
      realistic_path += ":" + dir.string();
    }
  }
  realistic_path += ":" + compiler.string();
  const std::string short_path = shim_dir.string() + ":" + compiler.string();
  // The other shim's PATHs: the same, with its own directory first.
  std::string other_realistic = other_dir.string() + realistic_path.substr(shim_dir.string().size());
  const std::string other_short = other_dir.string() + ":" + compiler.string();

  // One fixed environment of about 30 variables for every start.
  std::vector<std::string> base_env = {
      "HOME=/home/builder", "USER=builder", "LOGNAME=builder", "SHELL=/bin/bash", "TERM=xterm-256color",
      "LANG=C.UTF-8", "PWD=/home/builder/project", "OLDPWD=/home/builder", "SHLVL=2", "HOSTNAME=buildhost",
      "MAKEFLAGS=-j2", "MAKELEVEL=1", "MFLAGS=-j2", "CC=clang", "CXX=clang++", "CFLAGS=-O2 -g", "CXXFLAGS=-O2 -g",
      "LDFLAGS=-Wl,--as-needed", "CPPFLAGS=-DNDEBUG", "EDITOR=vi", "PAGER=less", "LESS=-R", "TZ=UTC",
      "XDG_RUNTIME_DIR=/run/user/1000", "XDG_SESSION_TYPE=tty", "DISPLAY=:0", "SSH_TTY=/dev/pts/0",
      "TMPDIR=/tmp", "COLORTERM=truecolor"};
  auto env_with = [&](const std::string& path) {
    std::vector<std::string> env = base_env;
    env.push_back("PATH=" + path);
    return env;
  };

  const std::vector<std::string> args = {"-c", "bench.c", "-o", "bench.o", "-DTAVIK_BENCH_MARKER"};
  auto with_args = [&](const std::string& argv0, bool msvc) {
    std::vector<std::string> v = {argv0};
    if (msvc) v.push_back("--target=x86_64-pc-windows-msvc");
    v.insert(v.end(), args.begin(), args.end());
    return v;
  };
  const std::string shim = (shim_dir / "clang").string();
  std::vector<std::string> floor_args = with_args(clang, false);
  floor_args.insert(floor_args.begin(), (root / "floor").string());
  std::vector<Variant> variants = {
      {"direct", clang, with_args(clang, false), env_with(realistic_path)},
      {"floor", (root / "floor").string(), floor_args, env_with(realistic_path)},
      {"sh wrapper", (root / "wrapper" / "clang").string(), with_args((root / "wrapper" / "clang").string(), false),
       env_with(realistic_path)},
      {"shim, realistic PATH", shim, with_args("clang", false), env_with(realistic_path)},
      {"shim, short PATH", shim, with_args("clang", false), env_with(short_path)},
      {"shim MSVC, realistic PATH", shim, with_args("clang", true), env_with(realistic_path)},
      {"shim MSVC, short PATH", shim, with_args("clang", true), env_with(short_path)},
  };
  enum { kDirect, kFloor, kSh, kShimReal, kShimShort, kMsvcReal, kMsvcShort, kOtherReal, kOtherShort };
  if (!other_exe.empty()) {
    const std::string other = (other_dir / "clang").string();
    variants.push_back({other_label + " shim, realistic PATH", other, with_args("clang", false), env_with(other_realistic)});
    variants.push_back({other_label + " shim, short PATH", other, with_args("clang", false), env_with(other_short)});
  }

  // Output goes to /dev/null, as a build's would go to a pipe it reads later.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);

  // Every command must reach the compiler before anything is timed.
  for (const Variant& v : variants) start_once(v, &actions);
  for (int i = 0; i < 50; ++i) {
    for (const Variant& v : variants) start_once(v, &actions);  // warm-up
  }

  std::vector<std::vector<Sample>> samples(variants.size());
  for (int r = 0; r < rounds; ++r) {
    for (size_t i = 0; i < variants.size(); ++i) samples[i].push_back(start_once(variants[i], &actions));
  }

  printf("tavik-clang-shim benchmark: %d interleaved rounds, per start (medians over rounds)\n\n", rounds);
  printf("%-28s %10s %10s %12s\n", "command", "wall us", "cpu us", "minor faults");
  for (size_t i = 0; i < variants.size(); ++i) {
    std::vector<double> wall, cpu, flt;
    for (const Sample& s : samples[i]) {
      wall.push_back(s.wall_us);
      cpu.push_back(s.cpu_us);
      flt.push_back(s.minflt);
    }
    printf("%-28s %10.1f %10.1f %12.1f\n", variants[i].name.c_str(), median(wall), median(cpu), median(flt));
  }

  auto round_ratio = [&](size_t shim_index, size_t base_index, bool overhead) {
    std::vector<double> ratios;
    for (int r = 0; r < rounds; ++r) {
      const double d = samples[kDirect][r].wall_us;
      const double s = samples[shim_index][r].wall_us;
      const double b = samples[base_index][r].wall_us;
      ratios.push_back(overhead ? (s - d) / (b - d) : s / b);
    }
    return median(ratios);
  };
  printf("\noverhead = (shim - direct) / (floor - direct), median of per-round ratios\n");
  printf("  passthrough, realistic PATH: %.3f   (target <= 1.25)\n", round_ratio(kShimReal, kFloor, true));
  printf("  passthrough, short PATH:     %.3f   (target <= 1.10)\n", round_ratio(kShimShort, kFloor, true));
  printf("  MSVC road, realistic PATH:   %.3f\n", round_ratio(kMsvcReal, kFloor, true));
  printf("  MSVC road, short PATH:       %.3f\n", round_ratio(kMsvcShort, kFloor, true));
  if (!other_exe.empty()) {
    printf("  %s shim, realistic PATH: %.3f\n", other_label.c_str(), round_ratio(kOtherReal, kFloor, true));
    printf("  %s shim, short PATH:     %.3f\n", other_label.c_str(), round_ratio(kOtherShort, kFloor, true));
  }
  printf("shim / sh wrapper, per start, median of per-round ratios\n");
  printf("  realistic PATH: %.3f   short PATH: %.3f   (below 1: the shim is faster)\n",
         round_ratio(kShimReal, kSh, false), round_ratio(kShimShort, kSh, false));

  printf("\none start, up to the compiler's exec (callgrind):\n");
  printf("  instructions, floor:                %s\n", callgrind_instructions(variants[kFloor], root).c_str());
  printf("  instructions, shim, realistic PATH: %s\n", callgrind_instructions(variants[kShimReal], root).c_str());
  printf("  instructions, shim, short PATH:     %s\n", callgrind_instructions(variants[kShimShort], root).c_str());
  if (!other_exe.empty()) {
    printf("  instructions, %s shim, short PATH: %s\n", other_label.c_str(),
           callgrind_instructions(variants[kOtherShort], root).c_str());
  }
  printf("one start, compiler included (strace -c):\n");
  printf("  system calls, direct:               %s\n", strace_summary(variants[kDirect], false).c_str());
  printf("  system calls, floor:                %s\n", strace_summary(variants[kFloor], false).c_str());
  printf("  system calls, shim, short PATH:     %s\n", strace_summary(variants[kShimShort], false).c_str());
  printf("  system calls, shim, realistic PATH: %s\n", strace_summary(variants[kShimReal], false).c_str());
  printf("the shim's start, realistic PATH, by call:\n%s", strace_summary(variants[kShimReal], true).c_str());
  auto size_of = [](const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1L;
  };
  printf("binary size: shim %ld bytes, floor %ld bytes", size_of(shim_exe), size_of(TAVIK_FLOOR_PATH));
  if (!other_exe.empty()) printf(", %s shim %ld bytes", other_label.c_str(), size_of(other_exe));
  printf("\n");

  posix_spawn_file_actions_destroy(&actions);
  std::error_code ec;
  fs::remove_all(root, ec);
  return 0;
}
