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
// expects what the GNU driver gives (the admitted cl flags keeping their
// cl effect on warnings). A compile that mixes both is written for cl: its
// GNU spellings keep their meaning, one by one (see clang_cl_options.h).
//
// A compile written for clang in GNU spellings alone goes to clang-cl in the
// GNU driver's mode (see ClangClArguments), with the MSVC target named again
// after another environment's "-target" (distcc's), for which that mode
// would build. One that also holds cl flags a probe admitted, which that
// mode cannot read, is rewritten as follows.
// clang-cl gives a compile written for clang what the GNU driver gives it
// when every argument goes behind "/clang:", in the order written (the GNU
// parser then reads all of them, so the later of "-Wall -Wno-x" or "-O0
// -O2" wins as it does there), after options that take back clang-cl's own
// defaults, which the GNU driver does not have:
//   /Zl                   no directives naming the static C runtime
//                         ("libcmt", "oldnames"), with "-U_VC_NODEFAULTLIB"
//                         for the macro it defines;
//   -U_MT                 the macro of the static runtime;
//   /GS-                  no stack protector, unless the compile asks;
//   /volatile:iso         volatile as C and C++ define it;
//   -fstrict-aliasing     type-based aliasing, as GNU's default;
//   -masm=att             GNU's assembly syntax (unless the compile names one,
//                         or its target is no x86 machine);
//   -fdiagnostics-format=clang   "file:line:col:" in messages;
//   /EHs, /EHs-           C++ exceptions, on by default for C++ sources:
//                         clang-cl sets them by /EH alone;
//   -Werror=unknown-argument   an option neither driver knows fails, as
//                         it does with GNU's driver (but see "-target").
// The cl flags a probe admitted are given as they are, after these. So are
// the options clang's driver reads for its own messages, from its own
// command line and not from what follows "/clang:" ("-Werror", "-Wno-...",
// "-w", "-fcolor-diagnostics", "-fdiagnostics-color=always" as
// "-fcolor-diagnostics"), each also behind "/clang:" in its place, so that
// the compiler still reads every -W option in the order written.
// A compile with no source (a link of objects) or with plain assembly alone
// (".s", "-x assembler") gets none of these, which would only be reported
// unused; plain assembly gets no admitted cl flag either, for that reason. What the GNU driver adds to a link, and
// clang-cl reads otherwise, is given after "/link": "-L DIR" as
// "-libpath:DIR", and the static runtime's "-defaultlib:libcmt" and
// "-defaultlib:oldnames" unless "-nostdlib" or "-nostartfiles", and a link
// without "-o" is named a.exe, as the GNU driver names it. A "-c" or
// "-S" of one source without "-o" names the output as the GNU driver does
// ("a.o", "a.s"), not as clang-cl ("a.obj", "a.asm").
// Inputs after "--" are inputs as for the GNU driver, and the output name
// goes before it. A "-L" in a compile stays behind "/clang:", where the GNU
// parser reports it unused as the GNU driver does. Options are known by
// their meaning, so long spellings ("--compile", "--output=F") count as
// their short ones.
// "--target=" goes behind "/clang:" too, in its place. "-target TRIPLE" of
// another environment (distcc adds its host's, at the end, where the GNU
// driver would take it and build for that machine, with status 0) is given
// as it is: clang-cl ignores it with a warning (not made an error then) and
// builds for the MSVC target the road was chosen for.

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
  // admit (see is_admitted_cl_flag), given to clang-cl as it is.
  bool admitted_cl_flag(size_t i) const { return gnu_[i].spelling_size == kAdmittedCl; }
  bool has_admitted_cl_flags() const { return admitted_cl_flags_; }
  // Whether "-target TRIPLE" names another environment than MSVC's (see
  // gnu_style_arguments_for_clang_cl): the GNU driver would build for it.
  bool has_foreign_target() const { return foreign_target_; }
  // Whether the GNU driver's mode reads the compile as written: written for
  // clang, with no cl flag (which that mode cannot read) and no other
  // environment's "-target" (for which it would build).
  bool gnu_driver_mode_reads_it() const { return !written_for_cl() && !admitted_cl_flags_ && !foreign_target_; }
  // Whether the GNU driver's mode reads the compile as written but for
  // another environment's "-target" (distcc appends its host's): then it is
  // given the MSVC target again after that option (see msvc_target_again).
  bool gnu_driver_mode_retargets_it() const { return !written_for_cl() && !admitted_cl_flags_ && foreign_target_; }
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

// The cl flags a build written for both compilers probes for and keeps when
// the compiler accepts them (CMake's check_c_compiler_flag, Meson's
// get_supported_arguments): warning levels and numbers ("/W4", "/wd4100",
// "/WX"), conformance ("/permissive-", "/Zc:..."), character sets
// ("/utf-8"), "/bigobj", "/diagnostics:...", "/external:...". They speak
// of warnings and of how the source is read, never of what is made: a
// compile that holds only these beside GNU spellings is still written for
// clang, and they keep their cl effect. Output, runtime, debug
// information, optimization, exceptions, "/c", "/link" and "/clang:" are
// cl's own way of asking for what is made, and "/nologo", "/MP" and "/FS"
// are written only by callers that drive cl (CMake, Meson and cargo's `cc`
// add them for cl alone): a compile with any of those is written for cl.
bool is_admitted_cl_flag(std::string_view cl_spelling);

// The arguments clang-cl gets for a compile written for clang, as
// described above. The strings live in one block, which the caller frees.
struct GnuStyleArguments {
  char** argv = nullptr;  // slot 0 for argv[0], then the arguments, then null
  size_t count = 0;       // including slot 0
  char* strings = nullptr;
  // With `with_reasons`, why each argument is there (slot 0 empty), for the
  // companion's account; the caller frees the array.
  const char** reasons = nullptr;
};
GnuStyleArguments gnu_style_arguments_for_clang_cl(const CompileReading& reading, bool with_reasons = false);

}  // namespace tavik

#endif  // TAVIK_MSVC_GNU_STYLE_COMPILE_H_
