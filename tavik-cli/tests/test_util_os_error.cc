/*
 * Checks the text that append_os_error_text writes for an error number: a message, then the number
 * in parentheses. Each test collects that text through a StringSink and compares the whole of it
 * or its ending.
 */
#include "util/os_error.h"

#include <errno.h>

#include <gtest/gtest.h>

#include <string>

#include "string_sink.h"

namespace tavik {
namespace {

std::string os_error_text(int error) {
  StringSink sink;
  append_os_error_text(error, sink);
  return sink.text;
}

// The expected texts spell out Linux's errno values, such as 2 for ENOENT.
TEST(OsErrorText, MessageThenNumber) {
  const struct {
    int error;
    std::string text;
  } cases[] = {
      {ENOENT, "No such file or directory (os error 2)"},
      {E2BIG, "Argument list too long (os error 7)"},
      {EACCES, "Permission denied (os error 13)"},
      {ENOEXEC, "Exec format error (os error 8)"},
  };
  for (const auto& c : cases) EXPECT_EQ(os_error_text(c.error), c.text) << c.error;
}

TEST(OsErrorText, NumbersWithoutMessageShowWhatTheLibraryWrites) {
  // Whatever the C library puts in place of a message, the number follows.
  const std::string text = os_error_text(9999);
  EXPECT_TRUE(text.ends_with(" (os error 9999)")) << text;
  // Strictly longer than the suffix alone, so something must stand before the number.
  EXPECT_GT(text.size(), std::string(" (os error 9999)").size()) << text;
  EXPECT_TRUE(os_error_text(-5).ends_with(" (os error -5)"));
}

}  // namespace
}  // namespace tavik
