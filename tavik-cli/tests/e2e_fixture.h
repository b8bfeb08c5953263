#ifndef TAVIK_TESTS_E2E_FIXTURE_H_
#define TAVIK_TESTS_E2E_FIXTURE_H_

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "fake_record.h"
#include "process.h"

namespace tavik {

// A scratch directory laid out as on a user's machine:
//   shim/clang             the built shim, copied; clang++ and tavik-clang-shim
//                          are symbolic links to it in the same directory
//   real/clang, clang++    the fake compiler
// The fake compilers append what they received to `record`.
class ShimTest : public testing::Test {
 protected:
  void SetUp() override;

  // Installs the fake compiler as `dir`/`name`, creating `dir`.
  std::string install_fake(const std::string& dir, const std::string& name);

  // The environment every run gets, PATH first (or no PATH when unset).
  std::vector<std::string> env_with_path(const std::optional<std::string>& path) const;

  // Runs the shim with this argv[0] and these arguments.
  Launch shim_launch(const std::string& argv0, std::vector<std::string> args,
                     const std::optional<std::string>& path) const;

  // The fake compiler runs recorded so far.
  std::vector<FakeRecord> records() const;
  // The single run; a test failure when there were none or several.
  std::optional<FakeRecord> only_record() const;

  ScratchDir scratch;
  std::string shim_dir;
  std::string shim;
  std::string real_dir;
  std::string record;
};

// For Launch::in_child: a private mount namespace with an empty tmpfs over
// /proc, so that "/proc/self/exe" cannot be read. The child exits with
// kNoNamespace when that cannot be had (not root, no CAP_SYS_ADMIN).
constexpr int kNoNamespace = 222;
void hide_proc_in_child();
constexpr char kNoNamespaceReason[] = "cannot unshare a mount namespace here (needs root and CAP_SYS_ADMIN)";

// The exact line for an unrecognized argv[0] whose text quotes as `quoted`.
std::string unrecognized_line(const std::string& quoted);
std::string not_found_line(const std::string& tool);
std::string exec_failed_line(const std::string& quoted_path, const std::string& error);

}  // namespace tavik

#endif  // TAVIK_TESTS_E2E_FIXTURE_H_
