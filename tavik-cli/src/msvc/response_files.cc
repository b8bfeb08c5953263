#include "msvc/response_files.h"

#include <errno.h>
#include <fcntl.h>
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

// The whole file at `path`, NUL-terminated, or nullptr.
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
    // A UTF-8 byte order mark is no part of the first argument.
    char* const start = strncmp(text, "\xef\xbb\xbf", 3) == 0 ? text + 3 : text;
    const auto each = [&](char* token) { add(token, depth + 1); };
    if (windows_rules) {
      split_windows(start, each);
    } else {
      split_gnu(start, each);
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
