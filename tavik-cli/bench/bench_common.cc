/*
 * Runs commands as child processes, times them and reduces the timings to medians, and builds the
 * directories and environment those commands run in. A caller fills a Scratch directory, describes
 * each command as a Variant and hands the list to interleaved_rounds, which makes its starts
 * through start_once. The result is indexed by variant, then by round, and round_ratio relies on
 * that to compare starts of the same round. A failed spawn, wait or exit status ends the program
 * through die.
 */
#include "bench_common.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <random>

namespace tavik_bench {
namespace {

// The pointers borrow from v, so v must outlive the result unchanged. The closing null marks the
// end of the vector for posix_spawn.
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

}  // namespace

void die(const std::string& why) {
  fprintf(stderr, "tavik_bench: %s\n", why.c_str());
  exit(1);
}

Sample start_once(const Variant& v) {
  // Output goes to /dev/null, as a build's would go to a pipe it reads later.
  static posix_spawn_file_actions_t* actions = [] {
    // Built on the first call and reused after it. Only descriptor 1 is redirected, so a child's
    // error messages still go where the benchmark's own do.
    static posix_spawn_file_actions_t a;
    posix_spawn_file_actions_init(&a);
    posix_spawn_file_actions_addopen(&a, 1, "/dev/null", O_WRONLY, 0);
    return &a;
  }();
  // Both vectors are built before t0 is read, which keeps their cost out of the wall time.
  std::vector<char*> argv = c_strings(v.argv);
  std::vector<char*> env = c_strings(v.env);
  const double t0 = now_us();
  pid_t pid;
  if (posix_spawn(&pid, v.file.c_str(), actions, nullptr, argv.data(), env.data()) != 0) die("spawn " + v.name);
  int status;
  rusage ru;
  // wait4 rather than waitpid, because it also returns the resource usage of this one child.
  if (wait4(pid, &status, 0, &ru) != pid) die("wait " + v.name);
  const double t1 = now_us();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != v.expect_status) {
    die(v.name + " did not exit with " + std::to_string(v.expect_status) + " (wait status " +
        std::to_string(status) + ")");
  }
  const double cpu = static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1e6 +
                     static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec);
  return Sample{t1 - t0, cpu, static_cast<double>(ru.ru_minflt)};
}

std::vector<std::vector<Sample>> interleaved_rounds(const std::vector<Variant>& variants, int rounds, int warmups,
                                                    bool shuffle) {
  for (int i = 0; i < warmups; ++i) {
    for (const Variant& v : variants) start_once(v);  // warm-up, and every command checked
  }
  std::vector<std::vector<Sample>> samples(variants.size());
  std::vector<size_t> order(variants.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::mt19937 rng(20261215);
  for (int r = 0; r < rounds; ++r) {
    if (shuffle) std::shuffle(order.begin(), order.end(), rng);
    // Stored under the variant's index, not its place in the shuffled order, so samples[a][r] and
    // samples[b][r] come from the same round.
    for (const size_t i : order) samples[i].push_back(start_once(variants[i]));
  }
  return samples;
}

// Takes a copy because it sorts. Needs at least one value; 1, 2, 3, 10 give (2 + 3) / 2 = 2.5.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double round_ratio(const std::vector<std::vector<Sample>>& samples, size_t shim, size_t base, size_t direct,
                   bool overhead) {
  std::vector<double> ratios;
  for (size_t r = 0; r < samples[direct].size(); ++r) {
    const double d = samples[direct][r].wall_us;
    const double s = samples[shim][r].wall_us;
    const double b = samples[base][r].wall_us;
    // With s = 900, b = 800 and d = 400, overhead gives 500 / 400 = 1.25 and the plain ratio 900 /
    // 800 = 1.125.
    ratios.push_back(overhead ? (s - d) / (b - d) : s / b);
  }
  return median(ratios);
}

double median_wall(const std::vector<Sample>& samples) {
  std::vector<double> v;
  for (const Sample& s : samples) v.push_back(s.wall_us);
  return median(v);
}

double median_faults(const std::vector<Sample>& samples) {
  std::vector<double> v;
  for (const Sample& s : samples) v.push_back(s.minflt);
  return median(v);
}

Scratch::Scratch() {
  // A writable array, since mkdtemp puts the final name in place of the X's.
  char templ[] = "/tmp/tavik-bench-XXXXXX";
  if (mkdtemp(templ) == nullptr) die("mkdtemp");
  root_ = templ;
}

Scratch::~Scratch() {
  std::error_code ec;
  // The error_code overload reports a failed removal in ec instead of throwing from a destructor.
  fs::remove_all(root_, ec);
}

void copy_exe(const std::string& from, const fs::path& to) {
  fs::copy_file(from, to, fs::copy_options::overwrite_existing);
  fs::permissions(to, fs::perms(0755));
}

std::string install_shim(const std::string& exe, const fs::path& dir) {
  fs::create_directories(dir);
  copy_exe(exe, dir / "tavik-clang-shim");
  // The link targets are relative to dir. create_symlink throws if the name exists, so each
  // install needs a fresh directory.
  fs::create_symlink("tavik-clang-shim", dir / "clang");
  fs::create_symlink("tavik-clang-shim", dir / "clang++");
  return (dir / "clang").string();
}

std::vector<std::string> base_env(const std::string& path) {
  std::vector<std::string> env = {
      "HOME=/home/builder", "USER=builder", "LOGNAME=builder", "SHELL=/bin/bash", "TERM=xterm-256color",
      "LANG=C.UTF-8", "PWD=/home/builder/project", "OLDPWD=/home/builder", "SHLVL=2", "HOSTNAME=buildhost",
      "MAKEFLAGS=-j2", "MAKELEVEL=1", "MFLAGS=-j2", "CC=clang", "CXX=clang++", "CFLAGS=-O2 -g", "CXXFLAGS=-O2 -g",
      "LDFLAGS=-Wl,--as-needed", "CPPFLAGS=-DNDEBUG", "EDITOR=vi", "PAGER=less", "LESS=-R", "TZ=UTC",
      "XDG_RUNTIME_DIR=/run/user/1000", "XDG_SESSION_TYPE=tty", "DISPLAY=:0", "SSH_TTY=/dev/pts/0",
      "TMPDIR=/tmp", "COLORTERM=truecolor"};
  // PATH is the 30th variable after 29 fixed ones; run_scaling's 30-variable configurations count
  // on this total and pad only above it.
  env.push_back("PATH=" + path);
  return env;
}

}  // namespace tavik_bench
