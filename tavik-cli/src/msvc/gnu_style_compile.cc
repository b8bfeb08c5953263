#include "msvc/gnu_style_compile.h"

#include <string.h>

#include <optional>

#include "msvc/driver_options.h"
#include "shim/shim.h"

namespace tavik {
namespace {

constexpr std::string_view kPrefix = "/clang:";
constexpr std::string_view kAssemblySyntaxOption = "-x86-asm-syntax=";

// GNU's optimization levels: "-O", "-O0" to "-O9...", "-Os", "-Oz", "-Og",
// "-Ofast". clang-cl reads most of them as letters of its own "/O", but a
// GNU-style build means the level.
bool is_gnu_optimization_level(std::string_view arg) {
  if (arg == "-O" || arg == "-Os" || arg == "-Oz" || arg == "-Og" || arg == "-Ofast") return true;
  if (arg.size() < 3 || !arg.starts_with("-O")) return false;
  for (size_t i = 2; i < arg.size(); ++i) {
    if (arg[i] < '0' || arg[i] > '9') return false;
  }
  return true;
}

// An absolute path clang-cl would read as one of its options ("/opt/a.c"
// is cl's "/o") but that names a file: an input, written for either driver.
bool is_existing_path(std::string_view arg) { return arg.starts_with('/') && file_status(arg).has_value(); }

std::string_view file_name_of(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string_view extension_of(std::string_view path) {
  const std::string_view name = file_name_of(path);
  const size_t dot = name.rfind('.');
  return dot == std::string_view::npos || dot == 0 ? std::string_view() : name.substr(dot + 1);
}

// Inputs the GNU driver hands to the linker as they are.
bool is_linker_input(std::string_view path) {
  const std::string_view ext = extension_of(path);
  return ext == "o" || ext == "obj" || ext == "a" || ext == "lib" || ext == "res" || ext == "so" || ext == "dll";
}

// The suffixes the GNU driver reads as C++ (clang's types table).
bool is_cxx_source(std::string_view path) {
  const std::string_view ext = extension_of(path);
  return ext == "cc" || ext == "cp" || ext == "cxx" || ext == "cpp" || ext == "CPP" || ext == "c++" || ext == "C" ||
         ext == "CC" || ext == "ii" || ext == "cppm" || ext == "ixx";
}

bool is_exceptions_option(std::string_view arg) {
  return arg == "-fexceptions" || arg == "-fno-exceptions" || arg == "-fcxx-exceptions" ||
         arg == "-fno-cxx-exceptions";
}

// What a compile written for clang asks for, as the GNU driver reads it.
struct GnuCompile {
  bool has_source = false;     // something to compile, not only to link
  bool has_cxx_source = false;
  std::optional<bool> exceptions;  // the last exceptions option's answer
  bool names_assembly_syntax = false;
  bool compile_only = false;  // -c
  bool assemble_only = false;  // -S
  bool preprocess = false;     // -E, -M, -MM
  bool syntax_only = false;    // -fsyntax-only
  bool emit_llvm = false;
  bool has_output = false;  // -o
  bool no_default_libraries = false;
  bool foreign_target = false;  // "-target" naming a triple of another environment
  size_t inputs = 0;
  std::string_view first_input;
  size_t library_dirs_size = 0;  // bytes of "-libpath:DIR" strings, NULs included
  size_t library_dirs = 0;
};

// Calls `each(i, match)` for every argument read as a GNU option, and
// `each(i, nullopt)` for every input; an option's values are skipped.
template <typename Each>
void read_gnu_arguments(const CompileReading& reading, Each each) {
  const std::span<char* const> args = reading.arguments();
  for (size_t i = 0; i < args.size(); i += 1 + reading.values_of(i)) {
    const std::optional<GnuOption> gnu = reading.gnu(i);
    const std::string_view arg(args[i]);
    if (gnu || arg.empty() || arg[0] != '-' || arg.size() == 1) each(i, gnu);
  }
}

// The directory of a "-L" option at args[i].
std::string_view library_dir(std::span<char* const> args, size_t i, const GnuOption& m) {
  if (m.values > 0) return args[i + 1];
  return std::string_view(args[i]).substr(m.spelling.size());
}

// "-target TRIPLE" of another environment than MSVC's: distcc adds its
// host's to every clang command it distributes, at the end. Read in its
// place, it would make clang-cl build for that machine, with status 0.
bool is_foreign_target(std::span<char* const> args, size_t i, const GnuOption& m) {
  return m.spelling == "-target" && m.values == 1 && !std::string_view(args[i + 1]).ends_with("-pc-windows-msvc");
}

GnuCompile read_compile(const CompileReading& reading) {
  const std::span<char* const> args = reading.arguments();
  GnuCompile c;
  bool language_given = false;
  read_gnu_arguments(reading, [&](size_t i, const std::optional<GnuOption>& m) {
    const std::string_view arg(args[i]);
    if (!m) {
      ++c.inputs;
      if (c.inputs == 1) c.first_input = arg;
      c.has_source |= language_given || !is_linker_input(arg);
      c.has_cxx_source |= is_cxx_source(arg);
      return;
    }
    const std::string_view s = m->spelling;
    if (s == "-x") {
      language_given = true;
      const std::string_view language = m->values > 0 ? std::string_view(args[i + 1]) : arg.substr(2);
      c.has_cxx_source |= language.starts_with("c++");
    } else if (s == "-c") {
      c.compile_only = true;
    } else if (s == "-S") {
      c.assemble_only = true;
    } else if (s == "-E" || s == "-M" || s == "-MM") {
      c.preprocess = true;
    } else if (s == "-fsyntax-only") {
      c.syntax_only = true;
    } else if (s == "-emit-llvm") {
      c.emit_llvm = true;
    } else if (s == "-o") {
      c.has_output = true;
    } else if (s == "-nostdlib" || s == "-nostartfiles") {
      // As the GNU driver reads them for this target: "-nodefaultlibs" and
      // "-nolibc" keep the runtime's libraries.
      c.no_default_libraries = true;
    } else if (is_foreign_target(args, i, *m)) {
      c.foreign_target = true;
    } else if (s == "-L") {
      c.library_dirs_size += strlen("-libpath:") + library_dir(args, i, *m).size() + 1;
      ++c.library_dirs;
    } else if (is_exceptions_option(arg)) {
      c.exceptions = !arg.starts_with("-fno-");
    } else if (s.starts_with("-masm") || arg.find("x86-asm-syntax") != std::string_view::npos) {
      c.names_assembly_syntax = true;
    }
    for (size_t v = 1; v <= m->values; ++v) {
      c.names_assembly_syntax |= std::string_view(args[i + v]).find("x86-asm-syntax") != std::string_view::npos;
    }
  });
  return c;
}

bool is_link(const GnuCompile& c) { return !c.compile_only && !c.assemble_only && !c.preprocess && !c.syntax_only; }

// The output file the GNU driver names when there is no "-o": the input's
// name, in the working directory, with the suffix of what is made. Only for
// one input; empty otherwise (clang-cl's name then stands).
std::string_view default_output_suffix(const GnuCompile& c) {
  if (c.has_output || c.preprocess || c.syntax_only || c.inputs != 1 || !c.has_source) return {};
  if (c.assemble_only) return c.emit_llvm ? ".ll" : ".s";
  if (c.compile_only) return c.emit_llvm ? ".bc" : ".o";
  return {};
}

// Appends arguments into an array and a block of strings sized beforehand.
// With reasons, each argument's is kept beside it.
class ArgumentWriter {
 public:
  ArgumentWriter(size_t arguments, size_t bytes, bool with_reasons)
      : argv_(new char*[arguments]),
        strings_(new char[bytes]),
        reasons_(with_reasons ? new const char*[arguments] : nullptr) {
    add(nullptr, "");  // slot 0, argv[0]'s
  }
  // A literal of the program's own, never written to.
  void literal(std::string_view text, const char* why) { add(const_cast<char*>(text.data()), why); }
  void joined(const char* why, std::string_view a, std::string_view b, std::string_view c = {}) {
    char* const start = strings_ + used_;
    char* at = start;
    // An empty part may have no storage at all: memcpy must not see it.
    for (const std::string_view part : {a, b, c}) {
      if (!part.empty()) memcpy(at, part.data(), part.size());
      at += part.size();
    }
    *at = '\0';
    used_ += static_cast<size_t>(at - start) + 1;
    add(start, why);
  }
  GnuStyleArguments finish() {
    argv_[count_] = nullptr;
    return GnuStyleArguments{argv_, count_, strings_, reasons_};
  }

 private:
  void add(char* arg, const char* why) {
    if (reasons_ != nullptr) reasons_[count_] = why;
    argv_[count_++] = arg;
  }

  char** argv_;
  char* strings_;
  const char** reasons_;
  size_t count_ = 0;
  size_t used_ = 0;
};

}  // namespace

CompileReading::CompileReading(std::span<char* const> args)
    : args_(args), gnu_(new GnuRead[args.empty() ? 1 : args.size()]) {
  for (size_t i = 0; i < args.size();) {
    const std::string_view arg(args[i]);
    // An existing absolute path is an input, whatever its letters; every
    // option of either driver begins with "-" or "/".
    if (arg.empty() || (arg[0] != '-' && arg[0] != '/') || is_existing_path(arg)) {
      ++i;
      continue;
    }
    const std::span<char* const> rest = args.subspan(i);
    const std::optional<OptionMatch> gnu = read_option(rest, DriverReader::kGnu);
    if (gnu) gnu_[i] = GnuRead{static_cast<uint32_t>(gnu->spelling.size()), static_cast<uint32_t>(gnu->values)};
    // Only where clang-cl's reading could be another: a spelling GNU does
    // not read, or reads as a prefix that a cl option might cover further.
    if (!gnu || gnu->spelling.size() < arg.size()) {
      const std::optional<OptionMatch> cl = read_option(rest, DriverReader::kClangCl);
      // A spelling only cl reads, or one whose cl option covers more of it
      // ("-Fo...", "-W4", "-Ox"), but for GNU's levels. The compile is
      // cl's, and the rest of GNU's reading is not needed.
      if (cl && (!gnu || (cl->meaning != gnu->meaning && cl->spelling.size() > gnu->spelling.size() &&
                          !is_gnu_optimization_level(arg)))) {
        first_cl_spelling_ = i;
        return;
      }
    }
    i += 1 + (gnu ? gnu->values : 0);
  }
}

std::optional<GnuOption> CompileReading::gnu(size_t i) const {
  if (gnu_[i].spelling_size == 0) return std::nullopt;
  return GnuOption{std::string_view(args_[i], gnu_[i].spelling_size), gnu_[i].values};
}

bool written_for_cl(std::span<char* const> args) { return CompileReading(args).written_for_cl(); }

GnuStyleArguments gnu_style_arguments_for_clang_cl(const CompileReading& reading, bool with_reasons) {
  const std::span<char* const> args = reading.arguments();
  const GnuCompile c = read_compile(reading);
  const std::string_view output_suffix = default_output_suffix(c);
  const std::string_view output_name = file_name_of(c.first_input);
  const std::string_view output_stem = output_name.substr(0, output_name.rfind('.'));

  size_t bytes = c.library_dirs_size + kPrefix.size() + output_stem.size() + output_suffix.size() + 1;
  // "/clang:-masm=" in place of "-mllvm" is no longer than both.
  for (char* const arg : args) bytes += kPrefix.size() + strlen(arg) + 1;
  // argv[0], the defaults taken back (13 at most), the arguments, "-o" and
  // its name, "/link" with the library directories and two libraries, null.
  ArgumentWriter out(1 + 13 + args.size() + 2 + 1 + c.library_dirs + 2 + 1, bytes, with_reasons);

  if (c.has_source) {
    out.literal("/Zl", "takes back clang-cl's /MT: no directives naming the static C runtime");
    out.literal("/GS-", "takes back clang-cl's /GS: no stack protector unless the arguments ask");
    out.literal("/volatile:iso", "takes back clang-cl's /volatile:ms: volatile as C and C++ define it");
    if (!c.foreign_target) {
      out.literal("-Werror=unknown-argument", "an option neither driver knows fails, as with the GNU driver");
    }
    out.literal("/clang:-U_MT", "takes back clang-cl's /MT: no _MT macro");
    out.literal("/clang:-U_VC_NODEFAULTLIB", "the macro /Zl defines, undefined");
    out.literal("/clang:-fstrict-aliasing", "takes back clang-cl's relaxed aliasing: type-based, as the GNU driver's");
    out.literal("/clang:-fdiagnostics-format=clang", "takes back clang-cl's MSVC message format: file:line:col:");
    if (!c.names_assembly_syntax) out.literal("/clang:-masm=att", "takes back clang-cl's Intel syntax: AT&T, as the GNU driver's");
    const bool exceptions = c.exceptions.value_or(c.has_cxx_source);
    if (exceptions) {
      out.literal("/EHs", "C++ exceptions on (clang-cl sets them by /EH alone)");
    } else if (c.has_cxx_source) {
      out.literal("/EHs-", "C++ exceptions off (clang-cl sets them by /EH alone)");
    }
  }

  for (size_t i = 0; i < args.size();) {
    const std::string_view arg(args[i]);
    const std::optional<GnuOption> gnu = reading.gnu(i);
    const size_t values = reading.values_of(i);
    if (gnu && is_foreign_target(args, i, *gnu)) {
      // Given as it is: clang-cl ignores it with a warning, and the compile
      // is for the MSVC target the road was chosen for.
      for (size_t end = i + 2; i < end; ++i) {
        out.joined("another target than the road's: as given, for clang-cl to ignore with a warning", {}, args[i]);
      }
      continue;
    }
    if (gnu && gnu->spelling == "-mllvm" && values == 1 &&
        std::string_view(args[i + 1]).starts_with(kAssemblySyntaxOption)) {
      // clang-cl passes LLVM a syntax of its own, which a second one would
      // contradict; "-masm" replaces it.
      out.joined("-mllvm -x86-asm-syntax as -masm: clang-cl names a syntax of its own", "/clang:-masm=",
                 std::string_view(args[i + 1]).substr(kAssemblySyntaxOption.size()));
      i += 2;
      continue;
    }
    if (gnu && (gnu->spelling == "-L" || is_exceptions_option(arg))) {
      // Given after "/link", or as /EH above.
      i += 1 + values;
      continue;
    }
    for (size_t end = i + 1 + values; i < end; ++i) out.joined("the caller's, for the GNU parser, in order", kPrefix, args[i]);
  }

  if (!output_suffix.empty()) {
    out.literal("/clang:-o", "the GNU driver's output name (clang-cl's would end in .obj or .asm)");
    out.joined("the GNU driver's output name", kPrefix, output_stem, output_suffix);
  }
  if (is_link(c) && (c.library_dirs > 0 || !c.no_default_libraries)) {
    out.literal("/link", "the linker options of the GNU driver follow");
    read_gnu_arguments(reading, [&](size_t i, const std::optional<GnuOption>& m) {
      if (m && m->spelling == "-L") out.joined("-L, as the GNU driver hands it to the linker", "-libpath:", library_dir(args, i, *m));
    });
    if (!c.no_default_libraries) {
      out.literal("-defaultlib:libcmt", "the static C runtime, as the GNU driver links it");
      out.literal("-defaultlib:oldnames", "the static C runtime, as the GNU driver links it");
    }
  }
  return out.finish();
}

}  // namespace tavik
