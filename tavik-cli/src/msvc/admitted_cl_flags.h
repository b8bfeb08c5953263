#ifndef TAVIK_MSVC_ADMITTED_CL_FLAGS_H_
#define TAVIK_MSVC_ADMITTED_CL_FLAGS_H_

#include <span>
#include <string_view>

#include "msvc/driver_option_table.h"

namespace tavik {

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

// Where the GNU driver's arguments for an admitted cl flag go, each with
// why it is there (for the companion's account).
class GnuArgumentSink {
 public:
  // A string literal of the program's own (ends in a NUL).
  virtual void literal(std::string_view text, const char* why) = 0;
  // `prefix` and `value` as one argument (`value` may be the caller's).
  virtual void joined(std::string_view prefix, std::string_view value, const char* why) = 0;

 protected:
  ~GnuArgumentSink() = default;
};

// Writes to `out` what the GNU driver reads as clang-cl reads the admitted
// cl flag `flag[0]` (its option's spelling `cl_spelling` and kind
// `cl_kind`, from clang-cl's table),
// with its values after it in `flag`; `later` holds the arguments after
// them, for flags of which the last one written decides. clang-cl turns
// each such flag into GNU options before its GNU driver reads them (LLVM's
// aliases, kClAliasTable: "/W4" is "-WCL4", "/WX-" "-Wno-error",
// "/Zc:twoPhase-" "-fdelayed-template-parsing", "/external:I DIR"
// "-isystem DIR"), or in its own code ("/permissive-", "/diagnostics:...",
// "/wdNNNN", "/external:env:", "/Zc:dllexportInlines-"); a flag it
// ignores ("/utf-8", "/bigobj", "/Zc:inline") or only reports unused
// ("/external:W4", an unknown "/Zc:") writes nothing.
void append_gnu_equivalent(std::span<char* const> flag, std::string_view cl_spelling, OptionKind cl_kind,
                           std::span<char* const> later, GnuArgumentSink& out);

}  // namespace tavik

#endif  // TAVIK_MSVC_ADMITTED_CL_FLAGS_H_
