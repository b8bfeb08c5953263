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

// The GNU driver's meaning of an option's own spelling; aliases ("--output=",
// "--compile") share it.
uint16_t gnu_meaning_of(const char* spelling) {
  char* const arg[] = {const_cast<char*>(spelling)};
  const std::optional<OptionMatch> m = read_option(std::span<char* const>(arg, 1), DriverReader::kGnu);
  return m ? m->meaning : UINT16_MAX;
}

// The meanings read_compile asks about, looked up once a compile.
struct GnuMeanings {
  uint16_t language = gnu_meaning_of("-x");
  uint16_t compile_only = gnu_meaning_of("-c");
  uint16_t assemble_only = gnu_meaning_of("-S");
  uint16_t preprocess = gnu_meaning_of("-E");
  uint16_t dependencies = gnu_meaning_of("-M");
  uint16_t user_dependencies = gnu_meaning_of("-MM");
  uint16_t syntax_only = gnu_meaning_of("-fsyntax-only");
  uint16_t emit_llvm = gnu_meaning_of("-emit-llvm");
  uint16_t output = gnu_meaning_of("-o");
  uint16_t no_stdlib = gnu_meaning_of("-nostdlib");
  uint16_t no_startfiles = gnu_meaning_of("-nostartfiles");
  uint16_t library_dir = gnu_meaning_of("-L");
  uint16_t inputs_follow = gnu_meaning_of("--");
  uint16_t target = gnu_meaning_of("--target=");
};

// Whether a target triple names an x86 machine, the only one with two
// assembly syntaxes.
bool is_x86_triple(std::string_view triple) {
  return triple.starts_with("x86_64") || triple.starts_with("amd64") ||
         (triple.size() >= 4 && triple[0] == 'i' && triple.substr(2, 2) == "86");
}

// Options clang's driver reads for its own messages (unused arguments,
// unknown ones) from its own command line: behind "/clang:" they would
// reach only the compiler. Each is also read by clang-cl with the GNU
// driver's meaning ("-Wall" is not: cl's /Wall), so it can be given as it
// is. Returns the argument to give, or nothing.
std::optional<std::string_view> driver_message_option(std::string_view arg, const GnuOption& gnu,
                                                       std::span<char* const> rest) {
  if (arg == "-fdiagnostics-color=always") return "-fcolor-diagnostics";
  if (arg == "-fdiagnostics-color=never") return "-fno-color-diagnostics";
  const bool diagnostics = arg == "-w" || arg == "-fcolor-diagnostics" || arg == "-fno-color-diagnostics" ||
                           arg == "-fdiagnostics-color" || arg == "-fno-diagnostics-color" ||
                           (gnu.spelling == "-W" && gnu.values == 0);
  if (!diagnostics) return std::nullopt;
  const std::optional<OptionMatch> cl = read_option(rest, DriverReader::kClangCl);
  if (!cl || cl->meaning != gnu.meaning) return std::nullopt;
  return arg;
}

// What a compile written for clang asks for, as the GNU driver reads it.
struct GnuCompile {
  bool has_source = false;     // something to compile, not only to link
  bool has_compiled_source = false;  // a source the compiler proper reads, not only the assembler
  bool has_cxx_source = false;
  std::optional<bool> exceptions;  // the last exceptions option's answer
  bool names_assembly_syntax = false;
  bool x86_target = true;  // the last target named: clang-cl's Intel syntax is x86's alone
  bool compile_only = false;  // -c
  bool assemble_only = false;  // -S
  bool preprocess = false;     // -E, -M, -MM
  bool syntax_only = false;    // -fsyntax-only
  bool emit_llvm = false;
  bool has_output = false;  // -o
  bool no_default_libraries = false;
  bool foreign_target = false;  // "-target" naming a triple of another environment
  size_t inputs = 0;
  size_t sources = 0;  // inputs to compile, not only to link
  std::string_view first_source;
  uint16_t library_dir_meaning = 0;
  uint16_t inputs_follow_meaning = 0;
  size_t library_dirs_size = 0;  // bytes of "-libpath:DIR" strings, NULs included
  size_t library_dirs = 0;
};

// Calls `each(i, match)` for every argument read as a GNU option, and
// `each(i, nullopt)` for every input; an option's values are skipped.
template <typename Each>
void read_gnu_arguments(const CompileReading& reading, Each each) {
  const std::span<char* const> args = reading.arguments();
  for (size_t i = 0; i < args.size(); i += 1 + reading.values_of(i)) {
    if (reading.admitted_cl_flag(i)) continue;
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
  const GnuMeanings is;
  GnuCompile c;
  bool language_given = false;
  std::string_view language;
  const auto input = [&](std::string_view arg) {
    ++c.inputs;
    const bool source = language_given || !is_linker_input(arg);
    c.sources += source;
    if (source && c.sources == 1) c.first_source = arg;
    c.has_source |= source;
    c.has_cxx_source |= is_cxx_source(arg);
    // Assembly that is not preprocessed goes to the assembler alone, for
    // which every default taken back would be an unused argument.
    const bool plain_assembly = language_given ? language == "assembler" : extension_of(arg) == "s";
    c.has_compiled_source |= source && !plain_assembly;
  };
  read_gnu_arguments(reading, [&](size_t i, const std::optional<GnuOption>& m) {
    const std::string_view arg(args[i]);
    if (!m) {
      input(arg);
      return;
    }
    const std::string_view s = m->spelling;
    const uint16_t meaning = m->meaning;
    if (meaning == is.inputs_follow) {
      // "--": everything after it is an input, whatever it looks like.
      for (size_t v = 1; v <= m->values; ++v) input(args[i + v]);
      return;
    }
    if (meaning == is.language) {
      language_given = true;
      language = m->values > 0 ? std::string_view(args[i + 1]) : arg.substr(s.size());
      c.has_cxx_source |= language.starts_with("c++");
    } else if (meaning == is.compile_only) {
      c.compile_only = true;
    } else if (meaning == is.assemble_only) {
      c.assemble_only = true;
    } else if (meaning == is.preprocess || meaning == is.dependencies || meaning == is.user_dependencies) {
      c.preprocess = true;
    } else if (meaning == is.syntax_only) {
      c.syntax_only = true;
    } else if (meaning == is.emit_llvm) {
      c.emit_llvm = true;
    } else if (meaning == is.output) {
      c.has_output = true;
    } else if (meaning == is.no_stdlib || meaning == is.no_startfiles) {
      // As the GNU driver reads them for this target: "-nodefaultlibs" and
      // "-nolibc" keep the runtime's libraries.
      c.no_default_libraries = true;
    } else if (is_foreign_target(args, i, *m)) {
      c.foreign_target = true;
    } else if (meaning == is.target) {
      c.x86_target = is_x86_triple(m->values > 0 ? std::string_view(args[i + 1]) : arg.substr(s.size()));
    } else if (meaning == is.library_dir) {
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
  c.library_dir_meaning = is.library_dir;
  c.inputs_follow_meaning = is.inputs_follow;
  return c;
}

bool is_link(const GnuCompile& c) { return !c.compile_only && !c.assemble_only && !c.preprocess && !c.syntax_only; }

// The output file the GNU driver names when there is no "-o": the input's
// name, in the working directory, with the suffix of what is made. Only for
// one input; empty otherwise (clang-cl's name then stands).
std::string_view default_output_suffix(const GnuCompile& c) {
  if (c.has_output || c.preprocess || c.syntax_only || c.sources != 1) return {};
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

bool is_cl_help_request(std::string_view arg) { return arg == "-?" || arg == "/?" || arg == "/help"; }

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
    if (gnu) {
      gnu_[i] = GnuRead{static_cast<uint16_t>(gnu->spelling.size()), gnu->meaning,
                        static_cast<uint32_t>(gnu->values)};
      foreign_target_ |= is_foreign_target(args, i, GnuOption{gnu->spelling, gnu->values, gnu->meaning});
    }
    // Only where clang-cl's reading could be another: a spelling GNU does
    // not read, or reads as a prefix that a cl option might cover further.
    // cl's help ("-?", "/?", "/help") is how a build tells clang-cl from
    // clang (cargo's cc asks "-?"); the shim stands in for clang, so such a
    // line is answered as the GNU driver answers it, with an error.
    if ((!gnu || gnu->spelling.size() < arg.size()) && !is_cl_help_request(arg)) {
      const std::optional<OptionMatch> cl = read_option(rest, DriverReader::kClangCl);
      // A spelling only cl reads, or one whose cl option covers more of it
      // ("-Fo...", "-W4", "-Ox"), but for GNU's levels. The compile is
      // cl's, and the rest of GNU's reading is not needed.
      if (cl && (!gnu || (cl->meaning != gnu->meaning && cl->spelling.size() > gnu->spelling.size() &&
                          !is_gnu_optimization_level(arg)))) {
        if (!is_admitted_cl_flag(cl->spelling)) {
          first_cl_spelling_ = i;
          return;
        }
        gnu_[i] = GnuRead{kAdmittedCl, 0, static_cast<uint32_t>(cl->values)};
        admitted_cl_flags_ = true;
        i += 1 + cl->values;
        continue;
      }
    }
    i += 1 + (gnu ? gnu->values : 0);
  }
}

std::optional<GnuOption> CompileReading::gnu(size_t i) const {
  if (gnu_[i].spelling_size == 0 || gnu_[i].spelling_size == kAdmittedCl) return std::nullopt;
  return GnuOption{std::string_view(args_[i], gnu_[i].spelling_size), gnu_[i].values, gnu_[i].meaning};
}

bool is_admitted_cl_flag(std::string_view cl_spelling) {
  if (cl_spelling.size() < 2) return false;
  const std::string_view name = cl_spelling.substr(1);
  // Joined spellings: the warning numbers, levels and classes, conformance
  // switches, character sets, external headers' warnings, diagnostics' form.
  for (const std::string_view prefix : {"Zc:", "external:", "diagnostics:", "source-charset:", "execution-charset:"}) {
    if (name.starts_with(prefix)) return true;
  }
  for (const std::string_view flag :
       {"W0", "W1", "W2", "W3", "W4", "Wall", "WX", "WX-", "Wv", "Wv:", "w", "wd", "we", "wo", "w1", "w2", "w3", "w4",
        "utf-8", "validate-charset", "validate-charset-", "permissive", "permissive-", "bigobj"}) {
    if (name == flag) return true;
  }
  return false;
}

bool written_for_cl(std::span<char* const> args) { return CompileReading(args).written_for_cl(); }

GnuStyleArguments gnu_style_arguments_for_clang_cl(const CompileReading& reading, bool with_reasons) {
  const std::span<char* const> args = reading.arguments();
  const GnuCompile c = read_compile(reading);
  const std::string_view output_suffix = default_output_suffix(c);
  const std::string_view output_name = file_name_of(c.first_source);
  const std::string_view output_stem = output_name.substr(0, output_name.rfind('.'));

  size_t bytes = c.library_dirs_size + kPrefix.size() + output_stem.size() + output_suffix.size() + 1;
  // "/clang:-masm=" in place of "-mllvm" is no longer than both. An
  // argument may be written twice (an admitted cl flag or a message option
  // given as it is, then behind "/clang:"): each is copied, since it may
  // live in a response file's text, which is not kept.
  for (char* const arg : args) bytes += 2 * (kPrefix.size() + strlen(arg) + 1);
  // argv[0], the defaults taken back (13 at most), the arguments given as
  // they are and then behind "/clang:" (each at most twice), "-o" and its
  // name, a link's "/Fe", "/link" with the library directories and two
  // libraries, null.
  ArgumentWriter out(1 + 13 + 2 * args.size() + 2 + 1 + 1 + c.library_dirs + 2 + 1, bytes, with_reasons);

  if (c.has_compiled_source) {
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
    if (!c.names_assembly_syntax && c.x86_target) out.literal("/clang:-masm=att", "takes back clang-cl's Intel syntax: AT&T, as the GNU driver's");
    const bool exceptions = c.exceptions.value_or(c.has_cxx_source);
    if (exceptions) {
      out.literal("/EHs", "C++ exceptions on (clang-cl sets them by /EH alone)");
    } else if (c.has_cxx_source) {
      out.literal("/EHs-", "C++ exceptions off (clang-cl sets them by /EH alone)");
    }
  }

  // What clang-cl and its driver read themselves, before the GNU parser's
  // arguments: the cl flags a probe admitted, and the options of the
  // driver's own messages.
  for (size_t i = 0; i < args.size(); i += 1 + reading.values_of(i)) {
    if (reading.admitted_cl_flag(i)) {
      // They speak of C and C++ alone: the assembler would only report them
      // unused.
      if (!c.has_compiled_source && c.has_source) continue;
      for (size_t v = 0; v <= reading.values_of(i); ++v) {
        out.joined("a cl flag of the kind a GNU-style build's probes admit: as given, cl's", {}, args[i + v]);
      }
      continue;
    }
    const std::optional<GnuOption> gnu = reading.gnu(i);
    if (!gnu) continue;
    if (const std::optional<std::string_view> own = driver_message_option(args[i], *gnu, args.subspan(i))) {
      out.joined("read by the driver for its own messages, before /clang: (and behind it, in its place)", {}, *own);
    }
  }

  const auto output_name_for_gnu = [&] {
    if (output_suffix.empty()) return;
    out.literal("/clang:-o", "the GNU driver's output name (clang-cl's would end in .obj or .asm)");
    out.joined("the GNU driver's output name", kPrefix, output_stem, output_suffix);
  };
  bool output_named = false;
  for (size_t i = 0; i < args.size();) {
    const std::string_view arg(args[i]);
    const std::optional<GnuOption> gnu = reading.gnu(i);
    const size_t values = reading.values_of(i);
    if (reading.admitted_cl_flag(i)) {
      i += 1 + values;
      continue;
    }
    if (gnu && gnu->meaning == c.inputs_follow_meaning && !output_named) {
      // After "--" every argument is an input: the output's name goes first.
      output_name_for_gnu();
      output_named = true;
    }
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
    if (gnu && ((gnu->meaning == c.library_dir_meaning && is_link(c)) || is_exceptions_option(arg))) {
      // Given after "/link", or as /EH above. In a compile "-L" stays, for
      // the GNU parser to report unused.
      i += 1 + values;
      continue;
    }
    for (size_t end = i + 1 + values; i < end; ++i) out.joined("the caller's, for the GNU parser, in order", kPrefix, args[i]);
  }

  if (!output_named) output_name_for_gnu();
  // clang-cl names a link's output after its first input; the GNU driver
  // writes a.exe, a DLL too.
  if (is_link(c) && !c.has_output) out.literal("/Fea.exe", "the GNU driver's name for a link without -o");
  if (is_link(c) && (c.library_dirs > 0 || !c.no_default_libraries)) {
    out.literal("/link", "the linker options of the GNU driver follow");
    read_gnu_arguments(reading, [&](size_t i, const std::optional<GnuOption>& m) {
      if (m && m->meaning == c.library_dir_meaning) out.joined("-L, as the GNU driver hands it to the linker", "-libpath:", library_dir(args, i, *m));
    });
    if (!c.no_default_libraries) {
      out.literal("-defaultlib:libcmt", "the static C runtime, as the GNU driver links it");
      out.literal("-defaultlib:oldnames", "the static C runtime, as the GNU driver links it");
    }
  }
  return out.finish();
}

}  // namespace tavik
