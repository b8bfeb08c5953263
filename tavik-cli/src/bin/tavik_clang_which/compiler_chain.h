#ifndef TAVIK_BIN_WHICH_COMPILER_CHAIN_H_
#define TAVIK_BIN_WHICH_COMPILER_CHAIN_H_

#include <optional>
#include <string_view>

#include "program_identity.h"
#include "util/path_buffer.h"
#include "util/text_buffer.h"

namespace tavik {

// The identity of a road, as a cache should hash it, without its label: the
// program identity (program_identity.h) of the driver the shim at `shim`
// (links resolved) would start for `tool` under `path_value`, then that of
// every further file of that name behind it on PATH whose identity differs
// from all before it, each after "next on PATH: ". A wrapper standing in a
// masquerade directory (distcc's, icecream's, a script that runs "the next
// clang") runs one of those, so a change of the compiler behind it changes
// the identity; the same files reached again by another PATH entry
// (/usr/lib/llvm-14/bin beside /usr/bin, /bin beside /usr/bin) add nothing.
// False, with nothing appended, when there is no driver.
bool append_road(std::string_view tool, std::string_view shim, std::string_view path_value,
                 ProgramIdentities& identities, TextBuffer& out);

// The same for a compiler that is not the shim, at `compiler`: its own
// identity with its modification time (what ccache's own check hashes, so
// that the identity is never weaker than that), then the files of its name
// on PATH after its own directory, as above.
void append_compiler_chain(std::string_view compiler, std::string_view path_value, ProgramIdentities& identities,
                           TextBuffer& out);

// The path that is executed for `found`, a path the lookup returned: the
// shim runs a bare name (from an empty PATH entry) as "./NAME".
PathBuffer executed_path(std::string_view found);

// The first file named `name` in the PATH directories that is regular and
// executable, as a shell or ccache finds a bare command name.
std::optional<PathBuffer> find_command(std::string_view name, std::string_view path_value);

}  // namespace tavik

#endif  // TAVIK_BIN_WHICH_COMPILER_CHAIN_H_
