// The few libstdc++ functions its headers call out of line, for the
// executables linked with musl, which have no libstdc++ to take them from.
// An optimised build inlines the callers' checks away; a Debug, MinSizeRel
// or packager's build (-O0, -Os, _GLIBCXX_ASSERTIONS) keeps the calls, and
// without these it does not link. Each one is a broken invariant of ours
// (string_view::substr past the end, a length that cannot be), never a
// condition of the outside world, so each ends the process as libstdc++
// itself does when exceptions are off: a line on standard error, then abort.
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

namespace {

[[noreturn]] void fail(const char* what) {
  static constexpr char kPrefix[] = "tavik-clang-shim: internal fault: ";
  // Best effort: the process aborts whatever the writes do.
  (void)!write(2, kPrefix, sizeof kPrefix - 1);
  (void)!write(2, what, strlen(what));
  (void)!write(2, "\n", 1);
  abort();
}

}  // namespace

namespace std {

// The format carries the bounds as printf arguments; the checks' names say
// enough for a fault that cannot come from input.
[[noreturn]] void __throw_out_of_range_fmt(const char* format, ...) { fail(format); }
[[noreturn]] void __throw_out_of_range(const char* what) { fail(what); }
[[noreturn]] void __throw_length_error(const char* what) { fail(what); }
[[noreturn]] void __throw_logic_error(const char* what) { fail(what); }
[[noreturn]] void __throw_invalid_argument(const char* what) { fail(what); }
[[noreturn]] void __throw_bad_alloc() { fail("std::bad_alloc"); }
[[noreturn]] void __throw_bad_array_new_length() { fail("std::bad_array_new_length"); }
[[noreturn]] void __throw_bad_function_call() { fail("std::bad_function_call"); }
// _GLIBCXX_ASSERTIONS, which some distributions' flags turn on.
[[noreturn]] void __glibcxx_assert_fail(const char* file, int line, const char* function, const char* condition) noexcept {
  (void)file;
  (void)line;
  (void)function;
  fail(condition);
}

}  // namespace std
