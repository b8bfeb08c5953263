/*
 * Finds installed tools by walking a search path and tells object files apart by their first
 * bytes. Both lookups answer with nothing instead of failing.
 */
#include "real_tools.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <sstream>

#include "process.h"

namespace tavik {

std::optional<std::string> real_tool_dir(const std::string& name) {
  const char* env = getenv("PATH");
  // The system directories come last, so PATH wins; an unset PATH leaves an empty entry, which is
  // skipped.
  std::string path = std::string(env != nullptr ? env : "") + ":/usr/local/bin:/usr/bin:/bin";
  std::stringstream entries(path);
  std::string dir;
  while (std::getline(entries, dir, ':')) {
    if (dir.empty()) continue;
    if (access((dir + "/" + name).c_str(), X_OK) == 0) return dir;
  }
  return std::nullopt;
}

std::optional<ObjectKind> object_kind(const std::string& path) {
  const std::string data = read_file(path);
  auto u16 = [&](size_t at) {
    // Little-endian: bytes 64 86 give 0x8664. The uint8_t casts prevent sign extension.
    return static_cast<unsigned>(static_cast<uint8_t>(data[at]) | (static_cast<uint8_t>(data[at + 1]) << 8));
  };
  if (data.size() >= 20 && data.compare(0, 4, "\x7f" "ELF") == 0) return ObjectKind{"elf", u16(16), u16(18)};
  // A COFF object starts with its machine type; AMD64 is 0x8664.
  if (data.size() >= 20 && (u16(0) == 0x8664 || u16(0) == 0x14c || u16(0) == 0xaa64)) {
    return ObjectKind{"coff", 0, u16(0)};
  }
  return std::nullopt;
}

}  // namespace tavik
