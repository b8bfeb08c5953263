#ifndef TAVIK_MSVC_GNU_STYLE_COMPILE_H_
#define TAVIK_MSVC_GNU_STYLE_COMPILE_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "msvc/driver_options.h"

namespace tavik {

// A compile for an MSVC target is written either for cl or for clang. It is
// written for cl when one of its arguments is a spelling only clang-cl
// reads as an option and that asks for what is made: "/Zi", "-Zi", "/O2",
// "-Fo...", "/MD", "/EHsc", "/c", "/clang:...", "/link". Everything else
// ("clang --target=... -c a.c -o a.obj", with "-g", "-O2", "-MD -MP",
// "-Wall", and the cl warning flags a probe admitted, "/W4 /wd4100
// /utf-8", see is_admitted_cl_flag) is written for clang, and the caller
// expects what the GNU driver gives, the admitted cl flags having the
// effect clang-cl gives them: it goes to clang-cl in the GNU driver's mode
// (gnu_driver_arguments.h). A compile that mixes both is written for cl:
// its GNU spellings keep their meaning, one by one (see clang_cl_options.h).

// A GNU option as the compile's arguments use it: its spelling (the part
// of the argument it covers) and how many arguments after it it takes.
struct GnuOption {
  std::string_view spelling;
  size_t values;
  uint16_t meaning;  // equal for an option and its aliases ("-o", "--output=")
};

// Each argument read once as the GNU driver reads it, and, where its
// reading could differ, as clang-cl does: who the compile is written for.
// The reading stops at the first spelling only clang-cl reads.
class CompileReading {
 public:
  explicit CompileReading(std::span<char* const> args);
  ~CompileReading() { delete[] gnu_; }
  CompileReading(const CompileReading&) = delete;
  CompileReading& operator=(const CompileReading&) = delete;

  std::span<char* const> arguments() const { return args_; }
  // GNU's option at args[i], where an option or an input begins there (for
  // a compile written for clang).
  std::optional<GnuOption> gnu(size_t i) const;
  size_t values_of(size_t i) const { return gnu_[i].values; }
  // Whether args[i] is a cl flag of the kind a GNU-style build's probes
  // admit (see is_admitted_cl_flag), given as the GNU options clang-cl
  // reads it as.
  bool admitted_cl_flag(size_t i) const { return gnu_[i].spelling_size == kAdmittedCl; }
  bool has_admitted_cl_flags() const { return admitted_cl_flags_; }
  // Whether "-target TRIPLE" names another environment than MSVC's
  // (distcc appends its host's): the GNU driver would build for it.
  bool has_foreign_target() const { return foreign_target_; }
  bool written_for_cl() const { return first_cl_spelling_ < args_.size(); }
  // The first argument only clang-cl reads; the list's size when none.
  size_t first_cl_spelling() const { return first_cl_spelling_; }

 private:
  // Eight bytes an argument: CMake's long command lines stay within the
  // allocator's first block.
  struct GnuRead {
    uint16_t spelling_size = 0;  // 0: no option (spellings are never empty)
    uint16_t meaning = 0;
    uint32_t values = 0;
  };
  static constexpr uint16_t kAdmittedCl = UINT16_MAX;
  std::span<char* const> args_;
  GnuRead* gnu_;
  size_t first_cl_spelling_ = args_.size();
  bool admitted_cl_flags_ = false;
  bool foreign_target_ = false;
};

// Whether `args` hold a spelling only clang-cl reads, other than the cl
// flags a GNU-style build's probes admit.
bool written_for_cl(std::span<char* const> args);

}  // namespace tavik

#endif  // TAVIK_MSVC_GNU_STYLE_COMPILE_H_
