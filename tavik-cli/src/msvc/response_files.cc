#include "msvc/response_files.h"

#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <string.h>
#include <unistd.h>

#include <string_view>

#include "util/path_buffer.h"

namespace tavik {
namespace {

// Response files in response files, as deep as LLVM's reader follows them.
constexpr int kMaxDepth = 20;
// Files read at most, and arguments at most: bounds on what one command
// line can make the shim hold.
constexpr size_t kMaxFiles = 256;
constexpr size_t kMaxArguments = 1 << 20;
// A file larger than this is left unread (a device that never ends, such as
// "@/dev/zero", must not exhaust the memory).
constexpr size_t kMaxFileSize = 64 * 1024 * 1024;

// Growing arrays of pointers, without the C++ library's containers.
struct PointerList {
  char** items = nullptr;
  size_t count = 0;
  size_t capacity = 0;

  bool push(char* item) {
    if (count == capacity) {
      const size_t grown = capacity == 0 ? 64 : capacity * 2;
      char** bigger = new char*[grown];
      if (count > 0) memcpy(bigger, items, count * sizeof(char*));
      delete[] items;
      items = bigger;
      capacity = grown;
    }
    items[count++] = item;
    return true;
  }
};

// UTF-16 text after its byte order mark (`big_endian` or not) as UTF-8,
// NUL-terminated, or nullptr where a surrogate is unpaired, which LLVM
// cannot convert either.
char* utf8_of_utf16(const unsigned char* units, size_t size, bool big_endian) {
  // Three bytes at most for each unit (a pair's four for two units).
  char* const out = new char[size / 2 * 3 + 1];
  char* at = out;
  const auto unit = [&](size_t i) {
    return big_endian ? static_cast<uint32_t>(units[i] << 8 | units[i + 1])
                      : static_cast<uint32_t>(units[i + 1] << 8 | units[i]);
  };
  for (size_t i = 0; i + 1 < size; i += 2) {
    uint32_t c = unit(i);
    if (c >= 0xdc00 && c < 0xe000) {
      delete[] out;
      return nullptr;
    }
    if (c >= 0xd800 && c < 0xdc00) {
      const uint32_t low = i + 3 < size ? unit(i + 2) : 0;
      if (low < 0xdc00 || low >= 0xe000) {
        delete[] out;
        return nullptr;
      }
      c = 0x10000 + ((c - 0xd800) << 10) + (low - 0xdc00);
      i += 2;
    }
    if (c < 0x80) {
      *at++ = static_cast<char>(c);
    } else if (c < 0x800) {
      *at++ = static_cast<char>(0xc0 | c >> 6);
      *at++ = static_cast<char>(0x80 | (c & 0x3f));
    } else if (c < 0x10000) {
      *at++ = static_cast<char>(0xe0 | c >> 12);
      *at++ = static_cast<char>(0x80 | (c >> 6 & 0x3f));
      *at++ = static_cast<char>(0x80 | (c & 0x3f));
    } else {
      *at++ = static_cast<char>(0xf0 | c >> 18);
      *at++ = static_cast<char>(0x80 | (c >> 12 & 0x3f));
      *at++ = static_cast<char>(0x80 | (c >> 6 & 0x3f));
      *at++ = static_cast<char>(0x80 | (c & 0x3f));
    }
  }
  *at = '\0';
  return out;
}

// The whole file at `path`, NUL-terminated, or nullptr, as LLVM's reader
// takes it: a file that begins with a UTF-16 byte order mark turned into
// UTF-8, a UTF-8 one left out.
char* read_whole_file(std::string_view path) {
  const PathBuffer c_path(path);
  if (c_path.c_str() == nullptr) return nullptr;
  const int fd = open(c_path.c_str(), O_RDONLY | O_NOCTTY);
  if (fd < 0) return nullptr;
  size_t capacity = 4096;
  size_t size = 0;
  char* text = new char[capacity + 1];
  for (;;) {
    if (size == capacity) {
      if (capacity >= kMaxFileSize) {
        close(fd);
        delete[] text;
        return nullptr;
      }
      char* bigger = new char[capacity * 2 + 1];
      memcpy(bigger, text, size);
      delete[] text;
      text = bigger;
      capacity *= 2;
    }
    const ssize_t n = read(fd, text + size, capacity - size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      close(fd);
      delete[] text;
      return nullptr;
    }
    if (n == 0) break;
    size += static_cast<size_t>(n);
  }
  close(fd);
  text[size] = '\0';
  const auto* const bytes = reinterpret_cast<const unsigned char*>(text);
  if (size >= 2 && ((bytes[0] == 0xff && bytes[1] == 0xfe) || (bytes[0] == 0xfe && bytes[1] == 0xff))) {
    // An odd byte at the end is no UTF-16: LLVM leaves such a file unread.
    char* const utf8 = size % 2 == 0 ? utf8_of_utf16(bytes + 2, size - 2, bytes[0] == 0xfe) : nullptr;
    delete[] text;
    return utf8;
  }
  // A UTF-8 byte order mark is no part of the first argument (in UTF-16
  // text, LLVM keeps one).
  if (size >= 3 && memcmp(text, "\xef\xbb\xbf", 3) == 0) memmove(text, text + 3, size - 2);
  return text;
}

// LLVM's white space between arguments: a vertical tab or a form feed is
// part of one.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Splits `text` into arguments in place (each ends with a NUL written over
// the text), calling `each` for every one.
template <typename Each>
void split_gnu(char* text, Each each) {
  char* read = text;
  while (*read != '\0') {
    while (is_space(*read)) ++read;
    if (*read == '\0') break;
    char* const start = read;
    char* write = read;
    while (*read != '\0' && !is_space(*read)) {
      if (*read == '\\' && read[1] != '\0') {
        *write++ = read[1];
        read += 2;
      } else if (*read == '\'' || *read == '"') {
        const char quote = *read++;
        // A backslash escapes the next character in either quotes.
        while (*read != '\0' && *read != quote) {
          if (*read == '\\' && read[1] != '\0') ++read;
          *write++ = *read++;
        }
        if (*read == quote) ++read;
      } else {
        *write++ = *read++;
      }
    }
    const bool more = *read != '\0';
    *write = '\0';
    each(start);
    if (!more) break;
    ++read;
  }
}

// Splits `text` into arguments in place as LLVM's Windows rules do, which
// the GNU driver takes with "--rsp-quoting=windows": white space splits; a
// double quote begins and ends a quoted part, in which white space is kept
// and two double quotes give one; 2n backslashes before a double quote give
// n, and the quote does its work, 2n+1 give n and a quote; other
// backslashes are themselves. An argument whose quote is never closed is
// dropped, as LLVM drops it.
template <typename Each>
void split_windows(char* text, Each each) {
  char* read = text;
  for (;;) {
    while (is_space(*read)) ++read;
    if (*read == '\0') return;
    char* const start = read;
    char* write = read;
    bool quoted = false;
    while (*read != '\0' && (quoted || !is_space(*read))) {
      if (*read == '\\') {
        size_t count = 0;
        while (*read == '\\') {
          ++count;
          ++read;
        }
        const bool before_quote = *read == '"';
        for (size_t k = 0; k < (before_quote ? count / 2 : count); ++k) *write++ = '\\';
        if (before_quote && count % 2 == 1) {
          *write++ = '"';
          ++read;
        }
      } else if (*read == '"') {
        if (quoted && read[1] == '"') {
          *write++ = '"';
          read += 2;
        } else {
          quoted = !quoted;
          ++read;
        }
      } else {
        *write++ = *read++;
      }
    }
    if (quoted) return;
    const bool more = *read != '\0';
    *write = '\0';
    each(start);
    if (!more) return;
    ++read;
  }
}

struct Expansion {
  PointerList arguments;
  PointerList texts;
  bool windows_rules = false;

  void add(char* arg, int depth) {
    if (arguments.count >= kMaxArguments) return;
    if (arg[0] != '@' || depth >= kMaxDepth || texts.count >= kMaxFiles) {
      arguments.push(arg);
      return;
    }
    char* const text = read_whole_file(arg + 1);
    if (text == nullptr) {
      arguments.push(arg);
      return;
    }
    texts.push(text);
    const auto each = [&](char* token) { add(token, depth + 1); };
    if (windows_rules) {
      split_windows(text, each);
    } else {
      split_gnu(text, each);
    }
  }
};

}  // namespace

ExpandedArguments::ExpandedArguments(std::span<char* const> args) : arguments_(args) {
  bool any = false;
  for (char* const arg : args) any = any || arg[0] == '@';
  if (!any) return;
  Expansion e;
  // The driver takes its rules from the command line itself, the last
  // "--rsp-quoting=" named deciding.
  for (char* const arg : args) {
    const std::string_view a(arg);
    if (a == "--rsp-quoting=windows") e.windows_rules = true;
    if (a == "--rsp-quoting=posix") e.windows_rules = false;
  }
  for (char* const arg : args) e.add(arg, 0);
  owned_ = e.arguments.items;
  owned_count_ = e.arguments.count;
  texts_ = e.texts.items;
  texts_count_ = e.texts.count;
  arguments_ = std::span<char* const>(owned_, owned_count_);
}

ExpandedArguments::~ExpandedArguments() {
  for (size_t i = 0; i < texts_count_; ++i) delete[] texts_[i];
  delete[] texts_;
  delete[] owned_;
}

}  // namespace tavik
