#include "msvc/admitted_cl_flags.h"

#include <stdlib.h>

namespace tavik {
namespace {

std::string_view text_of(uint16_t offset, uint16_t length) {
  return std::string_view(kClAliasTable.texts + offset, length);
}

const ClAliasRow* cl_alias_of(std::string_view cl_name, OptionKind cl_kind) {
  const ClAliasRow* first = kClAliasTable.rows;
  const ClAliasRow* const end = kClAliasTable.rows + kClAliasTable.size;
  size_t count = kClAliasTable.size;
  while (count > 0) {
    const size_t half = count / 2;
    if (text_of(first[half].cl_name, first[half].cl_name_length) < cl_name) {
      first += half + 1;
      count -= half + 1;
    } else {
      count = half;
    }
  }
  for (; first != end && text_of(first->cl_name, first->cl_name_length) == cl_name; ++first) {
    if (first->cl_kind == cl_kind) return first;
  }
  return nullptr;
}

// The warning numbers clang-cl 14 turns off by name ("/wd4100" is
// "-Wno-unused-parameter"); it ignores every other number. This is
// clang-cl's own code, not its option table, so it is kept here, and the
// real clang-cl checks it (system.msvc_road.cl-flags).
struct WarningNumber {
  std::string_view number;
  std::string_view gnu;
};
constexpr WarningNumber kWarningsByNumber[] = {
    {"4005", "-Wno-macro-redefined"},
    {"4018", "-Wno-sign-compare"},
    {"4100", "-Wno-unused-parameter"},
    {"4910", "-Wno-dllexport-explicit-instantiation-decl"},
    {"4996", "-Wno-deprecated-declarations"},
};

// The directories of an environment variable, as "/external:env:" reads
// them: separated by ";", empty ones skipped. clang-cl hands each to the
// compiler as a system directory of its own, which the GNU driver can only
// pass on to it.
void append_environment_directories(std::string_view variable, GnuArgumentSink& out) {
  char name[256];
  if (variable.size() >= sizeof name) return;
  variable.copy(name, variable.size());
  name[variable.size()] = '\0';
  const char* const value = getenv(name);
  if (value == nullptr) return;
  std::string_view rest(value);
  while (!rest.empty()) {
    const size_t end = rest.find(';');
    const std::string_view dir = rest.substr(0, end);
    if (!dir.empty()) {
      out.literal("-Xclang", "/external:env: as clang-cl reads it: a system directory for the compiler");
      out.literal("-internal-isystem", "/external:env: as clang-cl reads it: a system directory for the compiler");
      out.literal("-Xclang", "/external:env: as clang-cl reads it: a system directory for the compiler");
      out.joined({}, dir, "/external:env: as clang-cl reads it: a directory of the variable");
    }
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
}

// Whether a later argument is the cl flag `name`, in either prefix.
bool written_later(std::string_view name, std::span<char* const> later) {
  for (char* const arg : later) {
    const std::string_view a(arg);
    if ((a.starts_with('/') || a.starts_with('-')) && a.substr(1) == name) return true;
  }
  return false;
}

}  // namespace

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

void append_gnu_equivalent(std::span<char* const> flag, std::string_view cl_spelling, OptionKind cl_kind,
                           std::span<char* const> later, GnuArgumentSink& out) {
  const std::string_view name = cl_spelling.substr(1);
  const std::string_view joined_value = std::string_view(flag[0]).substr(cl_spelling.size());
  const std::string_view value = flag.size() > 1 ? std::string_view(flag[1]) : joined_value;

  // What clang-cl's own code makes of a flag, where its table has no alias.
  if (name == "permissive") {
    out.literal("-fdelayed-template-parsing", "/permissive as clang-cl reads it (/Zc:twoPhase-)");
    out.literal("-fno-operator-names", "/permissive as clang-cl reads it");
    return;
  }
  if (name == "permissive-") {
    out.literal("-fno-delayed-template-parsing", "/permissive- as clang-cl reads it (/Zc:twoPhase)");
    out.literal("-foperator-names", "/permissive- as clang-cl reads it");
    return;
  }
  if (name == "diagnostics:caret" || name == "diagnostics:column" || name == "diagnostics:classic") {
    const bool caret = name == "diagnostics:caret";
    const bool column = name != "diagnostics:classic";
    out.literal(caret ? "-fcaret-diagnostics" : "-fno-caret-diagnostics", "/diagnostics: as clang-cl reads it");
    out.literal(column ? "-fshow-column" : "-fno-show-column", "/diagnostics: as clang-cl reads it");
    return;
  }
  if (name == "wd") {
    for (const WarningNumber& w : kWarningsByNumber) {
      if (value == w.number) out.literal(w.gnu, "/wd as clang-cl reads this number");
    }
    return;
  }
  if (name == "external:env:") {
    append_environment_directories(value, out);
    return;
  }
  if (name == "Zc:dllexportInlines-") {
    // The last of the pair decides; the GNU driver has no spelling of it,
    // so the compiler is told directly.
    if (!written_later("Zc:dllexportInlines", later)) {
      out.literal("-Xclang", "/Zc:dllexportInlines- as clang-cl reads it");
      out.literal("-fno-dllexport-inlines", "/Zc:dllexportInlines- as clang-cl reads it");
    }
    return;
  }

  const ClAliasRow* const alias = cl_alias_of(name, cl_kind);
  if (alias == nullptr) return;  // ignored, or only reported unused, by clang-cl
  const std::string_view gnu = text_of(alias->gnu, alias->gnu_length);
  const std::string_view alias_value = text_of(alias->value, alias->value_length);
  const char* const why = "a cl flag as clang-cl reads it (LLVM's alias)";
  if (!alias_value.empty()) {
    out.joined(gnu, alias_value, why);
  } else if (alias->gnu_kind == OptionKind::kFlag) {
    out.joined(gnu, {}, why);
  } else if (alias->gnu_kind == OptionKind::kJoined || alias->gnu_kind == OptionKind::kCommaJoined) {
    out.joined(gnu, value, why);
  } else {
    out.joined(gnu, {}, why);
    out.joined({}, value, why);
  }
}

}  // namespace tavik
