// The MSVC target check over whole argument lists: the answer made on raw
// bytes must equal the rule applied to the arguments as UTF-8 text, and the
// check must never read past the list (AddressSanitizer watches the
// exact-size arrays).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_argument_list.h"
#include "msvc/msvc_target.h"
#include "util/utf8.h"

namespace {

void check(bool ok) {
  if (!ok) abort();
}

bool reference(const std::vector<std::string>& text_args) {
  const std::string_view suffix = "-pc-windows-msvc";
  for (size_t i = 0; i < text_args.size(); ++i) {
    const std::string& a = text_args[i];
    if (a.size() >= 25 && a.compare(0, 9, "--target=") == 0 && std::string_view(a).ends_with(suffix)) return true;
    if (a == "--target" && i + 1 < text_args.size() && std::string_view(text_args[i + 1]).ends_with(suffix)) {
      return true;
    }
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const FuzzArgumentList list(data, size);
  std::vector<std::string> text_args;
  for (const std::string& arg : list.args) {
    tavik::TextBuffer storage;
    text_args.emplace_back(tavik::utf8_lossy(arg, storage));
  }
  check(tavik::targets_msvc(list.span()) == reference(text_args));
  return 0;
}
