#ifndef TAVIK_UTIL_UNICODE_TABLES_H_
#define TAVIK_UTIL_UNICODE_TABLES_H_

namespace tavik {

// True for the code points a diagnostic must not print as themselves: those
// with Grapheme_Extend, and the unprintable general categories (Cc, Cf, Co,
// Cn, Zl, Zp, Zs; the ASCII space excepted), by Unicode 17.0.
bool is_escaped_code_point(char32_t c);

}  // namespace tavik

#endif  // TAVIK_UTIL_UNICODE_TABLES_H_
