#ifndef TAVIK_TESTS_FAKE_RECORD_H_
#define TAVIK_TESTS_FAKE_RECORD_H_

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tavik {

// What the fake compiler recorded about one run.
struct FakeRecord {
  std::vector<std::string> argv;
  std::vector<std::string> env;
  std::map<std::string, std::string> fields;  // the single-valued ones: pid, cwd, fd0..fd3, sigpipe, ...

  const std::string& operator[](const std::string& name) const;
};

// The runs recorded in `path`, in order; nothing when it cannot be read or parsed.
std::optional<std::vector<FakeRecord>> read_fake_records(const std::string& path);

}  // namespace tavik

#endif  // TAVIK_TESTS_FAKE_RECORD_H_
