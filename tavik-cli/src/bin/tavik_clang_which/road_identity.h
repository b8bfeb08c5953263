#ifndef TAVIK_BIN_WHICH_ROAD_IDENTITY_H_
#define TAVIK_BIN_WHICH_ROAD_IDENTITY_H_

#include <string_view>

#include "util/byte_sink.h"

namespace tavik {

// One line naming the file at `path` (links followed) as a cache should see
// it: the path, where its links lead, its size and modification time (what
// ccache hashes of a compiler it starts itself), and its device and inode,
// which a replacement by rename changes even when size and time are kept.
// "missing" when the file has no status.
void append_file_identity(std::string_view label, std::string_view path, ByteSink& out);

// The same for a road whose driver the lookup did not find.
void append_missing(std::string_view label, ByteSink& out);

}  // namespace tavik

#endif  // TAVIK_BIN_WHICH_ROAD_IDENTITY_H_
