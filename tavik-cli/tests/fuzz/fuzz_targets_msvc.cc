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

#include "msvc_target.h"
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

// The input is the argument list, arguments separated by NUL bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> args;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  while (!input.empty()) {
    const size_t nul = input.find('\0');
    args.emplace_back(input.substr(0, nul));
    input = nul == std::string_view::npos ? std::string_view() : input.substr(nul + 1);
  }

  // Each argument and the array itself in blocks of exactly their size.
  char** argv = new char*[args.size() == 0 ? 1 : args.size()];
  std::vector<std::string> text_args;
  for (size_t i = 0; i < args.size(); ++i) {
    argv[i] = new char[args[i].size() + 1];
    memcpy(argv[i], args[i].c_str(), args[i].size() + 1);
    tavik::TextBuffer storage;
    text_args.emplace_back(tavik::utf8_lossy(args[i], storage));
  }

  check(tavik::targets_msvc(std::span<char* const>(argv, args.size())) == reference(text_args));

  for (size_t i = 0; i < args.size(); ++i) delete[] argv[i];
  delete[] argv;
  return 0;
}
