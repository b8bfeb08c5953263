/*
 * Parses the fake compiler's record file, a sequence of fields each written as name, space, byte
 * count, newline, value, newline. Runs have no separator: an argv field starts a new run once the
 * current one has its pid, so the writer must put all of argv before pid.
 */
#include "fake_record.h"

#include <fstream>
#include <sstream>

namespace tavik {

const std::string& FakeRecord::operator[](const std::string& name) const {
  // Static, because the caller gets a reference to it.
  static const std::string kMissing = "<missing>";
  const auto it = fields.find(name);
  return it == fields.end() ? kMissing : it->second;
}

std::optional<std::vector<FakeRecord>> read_fake_records(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream buffer;
  buffer << in.rdbuf();
  const std::string data = buffer.str();

  std::vector<FakeRecord> records;
  size_t pos = 0;
  while (pos < data.size()) {
    const size_t space = data.find(' ', pos);
    const size_t eol = data.find('\n', space);
    if (space == std::string::npos || eol == std::string::npos) return std::nullopt;
    const std::string name = data.substr(pos, space - pos);
    const size_t len = std::stoul(data.substr(space + 1, eol - space - 1));
    if (eol + 1 + len + 1 > data.size()) return std::nullopt;
    std::string value = data.substr(eol + 1, len);
    // The count, not a newline, ends a value, so values may contain newlines. For "argv 2\n-c\n",
    // eol is 6 and the next field starts at 10.
    pos = eol + 1 + len + 1;
    // Every run begins with its argv[0].
    if (name == "argv" && (records.empty() || records.back().fields.count("pid") != 0)) records.emplace_back();
    if (records.empty()) return std::nullopt;
    FakeRecord& r = records.back();
    if (name == "argv") {
      r.argv.push_back(std::move(value));
    } else if (name == "env") {
      r.env.push_back(std::move(value));
    } else {
      r.fields[name] = std::move(value);
    }
  }
  return records;
}

}  // namespace tavik
