#ifndef TAVIK_TESTS_PROCESS_H_
#define TAVIK_TESTS_PROCESS_H_

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tavik {

// One run of a program with everything it starts with set exactly.
struct Launch {
  std::string file;                       // what execve runs
  std::optional<std::vector<std::string>> argv;  // exact, argv[0] included; nothing: argc 0
  std::vector<std::string> env;           // the whole environment
  std::string cwd;                        // empty: the test's own
  std::vector<int> close_fds;             // among 0..2, closed before the exec
  // Runs in the child just before the exec, after the standard descriptors
  // are in place: for signal state, extra descriptors, namespaces.
  std::function<void()> in_child;
  bool capture_stderr = true;             // else descriptor 2 is left to in_child
  int timeout_seconds = 20;
};

struct Outcome {
  pid_t pid = 0;
  int wait_status = 0;
  bool timed_out = false;
  std::string out;
  std::string err;

  bool exited_with(int status) const;
  bool killed_by(int signal) const;
  std::string describe() const;  // for failure messages
};

Outcome run(const Launch& launch);

// Scratch directories and files for a test, removed afterwards.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& rel) const { return path_ + "/" + rel; }

 private:
  std::string path_;
};

void make_dirs(const std::string& path);
void copy_file(const std::string& from, const std::string& to, mode_t mode);
void write_file(const std::string& path, const std::string& content, mode_t mode);
std::string read_file(const std::string& path);
void make_symlink(const std::string& target, const std::string& link);

}  // namespace tavik

#endif  // TAVIK_TESTS_PROCESS_H_
