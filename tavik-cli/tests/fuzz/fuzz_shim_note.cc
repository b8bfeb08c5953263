// Recognising a build of the shim from arbitrary first bytes of a file: never
// a read outside them, and never a yes without our note's owner in them.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "shim/shim_note.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view image(reinterpret_cast<const char*>(data), size);
  if (tavik::holds_shim_note(image) && image.find(tavik::kShimNoteOwner) == std::string_view::npos) abort();
  return 0;
}
