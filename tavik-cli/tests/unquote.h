#ifndef TAVIK_TESTS_UNQUOTE_H_
#define TAVIK_TESTS_UNQUOTE_H_

#include <optional>
#include <string>
#include <string_view>

namespace tavik {

// Reverses the quoting of diagnostics: the test's independent reading of
// the escapes, so that a quoted value can be checked against its input.
std::optional<std::string> unquote(std::string_view quoted);

}  // namespace tavik

#endif  // TAVIK_TESTS_UNQUOTE_H_
