#ifndef TAVIK_BIN_WHICH_COMPILER_CHAIN_H_
#define TAVIK_BIN_WHICH_COMPILER_CHAIN_H_

#include <optional>
#include <string_view>

#include "util/byte_sink.h"
#include "util/path_buffer.h"

namespace tavik {

// The identity lines of a road, as a cache should hash them: the driver the
// shim at `shim` (links resolved) would start for `tool` under `path_value`,
// then every further file of that name behind it on PATH (see
// append_compiler_chain). "TOOL: missing" when there is no driver.
void append_road(std::string_view tool, std::string_view shim, std::string_view path_value, ByteSink& out);

// The identity lines of a compiler that is not the shim, at `compiler`: its
// own line, then one for every further file of its name on PATH after its
// own directory ("compiler, next on PATH: ..."). A wrapper standing in a
// masquerade directory (distcc's, icecream's, a script that runs "the next
// clang") runs one of those, so a change of the compiler behind it changes
// the identity. A change of a file it never reaches costs a rebuild, never
// a stale object.
void append_compiler_chain(std::string_view compiler, std::string_view path_value, ByteSink& out);

// The path that is executed for `found`, a path the lookup returned: the
// shim runs a bare name (from an empty PATH entry) as "./NAME".
PathBuffer executed_path(std::string_view found);

// The first file named `name` in the PATH directories that is regular and
// executable, as a shell or ccache finds a bare command name.
std::optional<PathBuffer> find_command(std::string_view name, std::string_view path_value);

}  // namespace tavik

#endif  // TAVIK_BIN_WHICH_COMPILER_CHAIN_H_
