#ifndef TAVIK_BIN_WHICH_ROAD_IDENTITY_H_
#define TAVIK_BIN_WHICH_ROAD_IDENTITY_H_

#include <string_view>

#include "util/byte_sink.h"

namespace tavik {

// One line naming the file at `path` (links followed) as a cache should see
// it: the path, where its links lead, its size and a digest of its content.
// Nothing of the local file system (device, inode, times) goes in, so the
// same files at the same paths give the same line on every machine, in
// every container and after a reboot, while any change of the content, even
// one that keeps the size and the times, changes it. A file that cannot be
// read (mode 0711) gets its modification time instead, what ccache's default
// check hashes. "missing" when the file has no status.
void append_file_identity(std::string_view label, std::string_view path, ByteSink& out);

// The same for a road whose driver the lookup did not find.
void append_missing(std::string_view label, ByteSink& out);

}  // namespace tavik

#endif  // TAVIK_BIN_WHICH_ROAD_IDENTITY_H_
