#ifndef TAVIK_MSVC_DRIVER_OPTION_TABLE_H_
#define TAVIK_MSVC_DRIVER_OPTION_TABLE_H_

#include <cstdint>

namespace tavik {

// How an option takes its value, as LLVM's option parser has it.
enum class OptionKind : uint8_t {
  kFlag,                 // the spelling alone
  kJoined,               // the spelling and a value in one argument ("-std=c99")
  kSeparate,             // the spelling alone, the value the next argument
  kJoinedOrSeparate,     // either ("-Ifoo", "-I foo")
  kCommaJoined,          // joined, the value a comma-separated list ("-Wl,a,b")
  kMultiArg,             // the spelling alone, then a fixed number of arguments
  kJoinedAndSeparate,    // a joined value and the next argument too
  kRemainingArgs,        // the spelling alone; every argument after it is its value
  kRemainingArgsJoined,  // joined, and every argument after it
};

// Which drivers read a spelling: the GNU driver (`clang`) and clang-cl, each
// with its own masks on LLVM's one table.
inline constexpr uint8_t kReadByGnu = 1;
inline constexpr uint8_t kReadByClangCl = 2;

struct OptionRow {
  uint32_t offset;     // of the spelling in the table's spellings
  uint8_t length;      // of the spelling, prefix included ("-isystem": 8)
  OptionKind kind;
  uint8_t extra_args;  // how many arguments a kMultiArg option takes
  uint8_t readers;     // kReadByGnu, kReadByClangCl
  uint16_t meaning;    // equal for an option and its aliases
};

struct DriverOptionTable {
  const char* spellings;
  const OptionRow* rows;  // sorted by spelling, bytewise; equal ones in LLVM's order
  uint32_t size;
  uint32_t longest;  // the longest spelling's length
  uint32_t meanings;
};

// clang 14's driver options (generated: driver_option_table.cc).
extern const DriverOptionTable kDriverOptionTable;

// A cl option that clang-cl reads as a GNU option (LLVM's alias): "W4" as
// "-WCL4", "WX" as "-W" with the value "error", "external:I" as "-isystem"
// with the cl option's own value. Texts are offsets and lengths into the
// table's block.
struct ClAliasRow {
  uint16_t cl_name, cl_name_length;  // without its prefix ("/" or "-")
  uint16_t gnu, gnu_length;          // prefix included
  uint16_t value, value_length;      // empty: the cl option's own value, if any
  OptionKind cl_kind;                // a name may be two options ("/w", "/w4100")
  OptionKind gnu_kind;
};

struct ClAliasTable {
  const char* texts;
  const ClAliasRow* rows;  // sorted by cl name, bytewise, then by cl kind
  uint32_t size;
};

// clang 14's cl aliases of GNU options (generated with kDriverOptionTable).
extern const ClAliasTable kClAliasTable;

}  // namespace tavik

#endif  // TAVIK_MSVC_DRIVER_OPTION_TABLE_H_
