#ifndef TAVIK_MSVC_GNU_DRIVER_ARGUMENTS_H_
#define TAVIK_MSVC_GNU_DRIVER_ARGUMENTS_H_

#include <cstddef>
#include <span>
#include <string_view>

#include "msvc/gnu_style_compile.h"
#include "msvc/response_files.h"

namespace tavik {

constexpr std::string_view kGnuDriverMode = "--driver-mode=gcc";
constexpr std::string_view kGnuCxxDriverMode = "--driver-mode=g++";

// The arguments of a compile written for clang (see gnu_style_compile.h)
// for clang-cl as the GNU driver that `clang` or `clang++` (`cxx`) is:
// clang-cl is clang, and the last driver mode named is the one it takes (a
// line naming one of its own never comes here). So every argument reaches
// it as received, in its place, response files for the driver to read by
// its own rules, with two exceptions:
// 1. A cl flag a probe admitted, which that driver cannot read, is given as
//    the GNU options clang-cl itself reads it as (append_gnu_equivalent).
//    Where such a flag is in a response file, the response files are
//    given as the shim read them (by the GNU driver's rules).
// 2. After distcc's "-target" of its host, which that driver would build
//    for, the MSVC target is named again: the last target named is the one
//    built for, on this machine (the preprocessing) and on distcc's
//    servers alike.
class GnuDriverArguments {
 public:
  // `expanded` and `reading` are of `forwarded`, and outlive this.
  GnuDriverArguments(std::span<char* const> forwarded, const ExpandedArguments& expanded,
                     const CompileReading& reading, bool cxx, bool with_reasons = false);
  ~GnuDriverArguments();
  GnuDriverArguments(const GnuDriverArguments&) = delete;
  GnuDriverArguments& operator=(const GnuDriverArguments&) = delete;

  // Slot 0 for argv[0] (null here), then the arguments, then null.
  char** argv() const { return argv_; }
  size_t count() const { return count_; }  // slot 0 included
  // Why argv()[i] is there; with `with_reasons` only.
  const char* reason(size_t i) const { return reasons_ != nullptr ? reasons_[i] : ""; }
  // Whether response files are given as the shim read them.
  bool response_files_read() const { return response_files_read_; }

  // For the argument writer: one more argument (`owned`: freed with this).
  void add(char* arg, const char* why, bool owned);

 private:
  char** argv_ = nullptr;
  const char** reasons_ = nullptr;
  size_t reasons_capacity_ = 0;
  size_t count_ = 0;
  size_t capacity_ = 0;
  char** owned_ = nullptr;
  size_t owned_count_ = 0;
  size_t owned_capacity_ = 0;
  bool with_reasons_;
  bool response_files_read_ = false;
};

}  // namespace tavik

#endif  // TAVIK_MSVC_GNU_DRIVER_ARGUMENTS_H_
