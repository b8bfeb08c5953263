// Random directory trees and PATH values, the shim run over them, and what
// it starts (or its status and line) compared with a small model of the
// lookup rules written out plainly below, independently of the shim's code.
//
// Seeded and repeatable: TAVIK_MODEL_SEED=<n> runs the same cases again;
// TAVIK_MODEL_CASES=<n> sets how many (default 3000; 500 when sanitized).
// Every failure names the seed, the world and the case.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <sstream>

#include "e2e_fixture.h"

namespace tavik {
namespace {

// ---- The model ------------------------------------------------------------

// A path as components: "/" for the root, "." for a leading current-directory
// component, ".." and names as themselves. Empty components and every other
// "." are not components.
std::vector<std::string> model_components(const std::string& p) {
  std::vector<std::string> out;
  size_t at = 0;
  if (!p.empty() && p[0] == '/') {
    out.push_back("/");
  } else if (p == "." || p.rfind("./", 0) == 0) {
    out.push_back(".");
    at = 1;
  }
  std::stringstream rest(p.substr(at));
  for (std::string part; std::getline(rest, part, '/');) {
    if (!part.empty() && part != ".") out.push_back(part);
  }
  return out;
}

bool model_same_path(const std::string& a, const std::string& b) {
  return a == b || model_components(a) == model_components(b);
}

// realpath, or the path itself when it fails (run in the shim's working
// directory).
std::string model_canonical(const std::string& p) {
  if (p.empty()) return p;
  char* r = realpath(p.c_str(), nullptr);
  if (r == nullptr) return p;
  std::string out(r);
  free(r);
  return out;
}

std::string model_join(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  return dir.back() == '/' ? dir + name : dir + "/" + name;
}

// Every build of the shim, by its bytes: a copy of one is the shim, under
// whatever name and in whatever directory.
std::vector<std::string> shim_builds() {
  return {read_file(TAVIK_SHIM_PATH), read_file(TAVIK_OTHER_VERSION_SHIM_PATH)};
}

bool model_is_shim_build(const std::string& path, const std::vector<std::string>& builds) {
  const std::string bytes = read_file(path);
  for (const std::string& b : builds) {
    if (bytes == b) return true;
  }
  return false;
}

struct Expected {
  std::string found;    // the file the lookup chose; empty when none
  std::string started;  // the compiler's argv[0]; empty when none runs
  int status = 0;
  std::string err;
};

struct Case {
  std::string file;  // what is executed: the shim through some name
  std::string argv0;
  std::vector<std::string> args;
  std::optional<std::string> path;
  std::string cwd;
};

bool model_msvc(const Case& c) {
  bool msvc = false;
  for (const std::string& a : c.args) msvc = msvc || a == "--target=x86_64-pc-windows-msvc";
  return msvc;
}

// Which tool: an MSVC target goes to clang-cl, else argv[0]'s driver (its
// file name without an extension).
std::string model_tool(const Case& c) {
  std::string stem = c.argv0.substr(c.argv0.rfind('/') + 1);
  if (const size_t dot = stem.rfind('.'); dot != std::string::npos && dot > 0) stem.resize(dot);
  return model_msvc(c) ? "clang-cl" : stem;
}

Expected model(const Case& c, const std::vector<std::string>& shim_builds) {
  const bool msvc = model_msvc(c);
  const std::string tool = model_tool(c);

  const int back = open(".", O_RDONLY | O_DIRECTORY);
  if (back < 0 || chdir(c.cwd.c_str()) != 0) abort();

  // The own directory is that of the running executable, links resolved.
  const std::string exe = model_canonical(c.file);
  const std::string own = exe.substr(0, exe.rfind('/'));
  struct stat self;
  if (stat(c.file.c_str(), &self) != 0) abort();

  // PATH entries, empty ones kept; an unset PATH is one empty entry.
  std::vector<std::string> entries;
  std::stringstream all(c.path.value_or(""));
  for (std::string e; std::getline(all, e, ':');) entries.push_back(e);
  if (c.path.value_or("").empty() || c.path->back() == ':') entries.push_back("");

  Expected out;
  std::string found;
  for (const std::string& entry : entries) {
    if (model_same_path(model_canonical(entry), model_canonical(own))) continue;
    const std::string candidate = model_join(entry, tool);
    struct stat st;
    if (stat(candidate.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (st.st_dev == self.st_dev && st.st_ino == self.st_ino) continue;  // the shim itself
    if (model_is_shim_build(candidate, shim_builds)) continue;  // any other build
    found = candidate;
    out.found = candidate;
    out.started = (st.st_mode & 0111) != 0 ? candidate : "";
    if (out.started.empty()) {
      out.status = 126;
      out.err = exec_failed_line("\"" + candidate + "\"", "Permission denied (os error 13)");
    }
    break;
  }
  if (found.empty()) {
    out.status = 127;
    out.err = msvc ? "tavik-clang-shim: detected --target=*-pc-windows-msvc in argv but `clang-cl` is not on PATH\n"
                   : not_found_line(tool);
  }
  if (fchdir(back) != 0) abort();
  close(back);
  return out;
}

// ---- Random worlds ----------------------------------------------------------

const char* const kTools[] = {"clang", "clang++", "clang-cl"};

class World {
 public:
  World(const std::string& root, std::mt19937_64& rng, const std::string& shim_exe,
        const std::string& other_shim_exe, const std::string& fake_exe)
      : root_(root), rng_(rng), shim_exe_(shim_exe), other_shim_exe_(other_shim_exe) {
    make_dirs(root_ + "/store");
    fake_ = root_ + "/store/fake";
    copy_file(fake_exe, fake_, 0755);
    write_file(root_ + "/store/plain", "not a program\n", 0644);
    make_dirs(root_ + "/store/dir");

    shim_dir_ = root_ + "/shim";
    make_dirs(shim_dir_);
    shim_ = shim_dir_ + "/tavik-clang-shim";
    copy_file(shim_exe, shim_, 0755);
    // The companion beside it, as installed.
    copy_file(TAVIK_WHICH_PATH, shim_dir_ + "/tavik-clang-which", 0755);
    dirs_ = {"d0", "d1", "d2", "d0/sub", "shim"};
    for (const std::string& d : dirs_) make_dirs(root_ + "/" + d);
    // Links to directories, the shim's among them.
    symlink_rel("shim", "to-shim");
    symlink_rel("d1", "to-d1");
    symlink_rel("nowhere", "to-nowhere");
    exec_routes_ = {shim_, root_ + "/to-shim/tavik-clang-shim"};

    for (const std::string& d : dirs_) {
      for (const char* tool : kTools) place(d, tool);
    }
  }

  const std::string& root() const { return root_; }
  const std::string& shim() const { return shim_; }

  // A random invocation over this world.
  Case random_case() {
    Case c;
    c.file = pick(exec_routes_);
    const std::string file_dir = c.file.substr(0, c.file.rfind('/'));
    c.argv0 = pick(std::vector<std::string>{"clang", "clang++", file_dir + "/clang", "clang++.exe"});
    c.args = {"-c", "a.c"};
    if (chance(5)) c.args.push_back("--target=x86_64-pc-windows-msvc");
    c.cwd = root_ + pick(std::vector<std::string>{"/d0", "/d1", "/d0/sub", "/shim", ""});
    if (chance(15)) return c;  // PATH unset
    const int count = static_cast<int>(rng_() % 6);
    std::string path;
    for (int i = 0; i < count; ++i) {
      if (i > 0) path += ':';
      path += random_entry(c.cwd);
    }
    c.path = path;
    return c;
  }

  // What the world holds, for a failure message.
  std::string describe() const { return layout_.str(); }

 private:
  bool chance(int one_in) { return rng_() % static_cast<unsigned>(one_in) == 0; }
  template <typename T>
  const T& pick(const std::vector<T>& v) {
    return v[rng_() % v.size()];
  }

  void symlink_rel(const std::string& target, const std::string& link) {
    make_symlink(root_ + "/" + target, root_ + "/" + link);
    layout_ << link << " -> " << target << "\n";
  }

  // Something, or nothing, named `tool` in directory `dir`.
  void place(const std::string& dir, const std::string& tool) {
    const std::string at = root_ + "/" + dir + "/" + tool;
    std::string what;
    switch (rng_() % 14) {
      case 0:
      case 1:
        what = "compiler";
        if (link(fake_.c_str(), at.c_str()) != 0) abort();
        break;
      case 2:
        what = "file without execute permission";
        write_file(at, "not a program\n", 0644);
        break;
      case 3:
        what = "directory";
        make_dirs(at);
        break;
      case 4:
        what = "symlink to a compiler";
        make_symlink(fake_, at);
        break;
      case 5:
        what = "symlink to a directory";
        make_symlink(root_ + "/store/dir", at);
        break;
      case 6:
        what = "dangling symlink";
        make_symlink(root_ + "/store/missing", at);
        break;
      case 7:
        what = "hard link to the shim";
        if (link(shim_.c_str(), at.c_str()) != 0) abort();
        exec_routes_.push_back(at);
        break;
      case 8:
        what = "symlink to the shim";
        make_symlink(shim_, at);
        exec_routes_.push_back(at);
        break;
      case 9:
        what = "copy of the shim";
        copy_file(shim_exe_, at, 0755);
        exec_routes_.push_back(at);
        break;
      case 10:
        what = "another version of the shim";
        copy_file(other_shim_exe_, at, 0755);
        exec_routes_.push_back(at);
        break;
      default:
        return;
    }
    layout_ << dir << "/" << tool << ": " << what << "\n";
  }

  // A PATH entry: a directory of the world in one of its spellings, or an
  // empty, missing or odd one. Relative entries are relative to `cwd`.
  std::string random_entry(const std::string& cwd) {
    static const std::vector<std::string> kLinks = {"to-shim", "to-d1", "to-nowhere", "missing"};
    std::string rel = chance(4) ? pick(kLinks) : pick(dirs_);
    switch (rng_() % 9) {
      case 0:
        return "";
      case 1:
        return ".";
      case 2:
        return root_ + "/" + rel + "/";
      case 3:
        return root_ + "//" + rel + "/.";
      case 4: {
        // Relative to the working directory.
        const std::string from = cwd.substr(root_.size());  // "" or "/d0" ...
        std::string up;
        for (char ch : from) up += ch == '/' ? "../" : "";
        return up + rel;
      }
      case 5:
        return "./" + rel;  // relative, whether or not it exists from cwd
      default:
        return root_ + "/" + rel;
    }
  }

  std::string root_;
  std::mt19937_64& rng_;
  std::string shim_exe_;
  std::string other_shim_exe_;
  std::string fake_;
  std::string shim_dir_;
  std::string shim_;
  std::vector<std::string> dirs_;
  std::vector<std::string> exec_routes_;
  std::ostringstream layout_;
};

std::string describe(const Case& c) {
  std::ostringstream s;
  s << "file " << c.file << "\nargv0 " << c.argv0 << "\nargs";
  for (const std::string& a : c.args) s << " " << a;
  s << "\nPATH " << (c.path ? "'" + *c.path + "'" : "unset") << "\ncwd " << c.cwd << "\n";
  return s.str();
}

size_t env_number(const char* name, size_t fallback) {
  const char* v = getenv(name);
  return v != nullptr && *v != '\0' ? strtoull(v, nullptr, 10) : fallback;
}

TEST_F(ShimTest, LookupMatchesTheModelOnRandomTrees) {
  const uint64_t seed = env_number("TAVIK_MODEL_SEED", std::random_device{}());
#if defined(TAVIK_SANITIZED)
  constexpr size_t kDefaultCases = 500;  // a sanitized start costs twenty times more
#else
  constexpr size_t kDefaultCases = 3000;
#endif
  const size_t total = env_number("TAVIK_MODEL_CASES", kDefaultCases);
  constexpr size_t kCasesPerWorld = 50;
  std::mt19937_64 rng(seed);
  const std::vector<std::string> builds = shim_builds();

  size_t failures = 0;
  size_t which_checked = 0;
  std::map<std::string, size_t> outcomes;
  for (size_t done = 0, world_index = 0; done < total && failures < 5; ++world_index) {
    World world(scratch / ("w" + std::to_string(world_index)), rng, TAVIK_SHIM_PATH, TAVIK_OTHER_VERSION_SHIM_PATH,
                TAVIK_FAKE_COMPILER_PATH);
    for (size_t i = 0; i < kCasesPerWorld && done < total && failures < 5; ++i, ++done) {
      const Case c = world.random_case();
      const Expected want = model(c, builds);

      unlink(record.c_str());
      Launch l;
      l.file = c.file;
      l.argv = c.args;
      l.argv->insert(l.argv->begin(), c.argv0);
      l.env = env_with_path(c.path);
      l.cwd = c.cwd;
      l.timeout_seconds = 10;
      const Outcome o = run(l);
      const std::vector<FakeRecord> r = records();
      const std::string started = r.size() == 1 ? r[0].argv[0] : r.empty() ? "" : "(several runs)";

      ++outcomes[want.started.empty() ? std::to_string(want.status) : "started"];
      // The companion, asked in the same place, names the file this shim
      // chose (when the shim run is the one installed beside it: a copy or
      // a hard link elsewhere is a shim of another directory).
      if (model_canonical(c.file) == model_canonical(world.shim())) {
        ++which_checked;
        const std::string tool = model_tool(c);
        Launch w;
        w.file = world.shim().substr(0, world.shim().rfind('/')) + "/tavik-clang-which";
        w.argv = std::vector<std::string>{"tavik-clang-which", tool};
        w.env = env_with_path(c.path);
        w.cwd = c.cwd;
        const Outcome wo = run(w);
        // It prints what the shim executes: a bare name (an empty entry) as ./NAME.
        const std::string executed = want.found.find('/') == std::string::npos ? "./" + want.found : want.found;
        const std::string want_which = want.found.empty() ? "" : executed + "\n";
        if (!wo.exited_with(want.found.empty() ? 1 : 0) || wo.out != want_which) {
          ++failures;
          ADD_FAILURE() << "seed " << seed << ", world " << world_index << ", case " << i << "\n"
                        << describe(c) << "tavik-clang-which " << tool << ": " << wo.describe() << ", expected ["
                        << want_which << "]\nworld (under " << world.root() << "):\n"
                        << world.describe();
        }
      }
      if (o.exited_with(want.status) && o.err == want.err && started == want.started) continue;
      ++failures;
      ADD_FAILURE() << "seed " << seed << ", world " << world_index << ", case " << i << "\n"
                    << describe(c) << "expected: status " << want.status << ", started '" << want.started
                    << "', stderr [" << want.err << "]\n"
                    << "got: " << o.describe() << ", started '" << started << "'\n"
                    << "world (under " << world.root() << "):\n"
                    << world.describe();
    }
  }
  // Random cases that never start a compiler, or never fail, would check little.
  if (total >= 500) {
    for (const char* kind : {"started", "126", "127"}) {
      EXPECT_GT(outcomes[kind], total / 50) << kind << ", seed " << seed;
    }
  }
  if (total >= 500) {
    EXPECT_GT(which_checked, total / 10) << "cases that asked the companion, seed " << seed;
  }
  for (const auto& [kind, n] : outcomes) printf("%s: %zu\n", kind.c_str(), n);
  printf("companion asked: %zu\n", which_checked);
}

}  // namespace
}  // namespace tavik
