// The GNU spellings handed to clang-cl behind "/clang:", over whole argument
// lists: counting alone and marking agree, marks never run past the list
// (AddressSanitizer watches the exact-size arrays), and only a GNU spelling
// or the value a marked separate option takes is ever marked.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "clang_cl_options.h"
#include "fuzz_argument_list.h"

namespace {

void check(bool ok) {
  if (!ok) abort();
}

bool may_be_marked(std::string_view arg) {
  return arg == "-Wall" || arg == "-P" || arg.starts_with("-o") || arg.starts_with("-O") || arg.starts_with("-M");
}

bool takes_value(std::string_view arg) { return arg == "-o" || arg == "-MF" || arg == "-MT" || arg == "-MQ"; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const FuzzArgumentList list(data, size);
  const std::vector<std::string>& args = list.args;
  bool* marks = new bool[args.empty() ? 1 : args.size()]();
  const size_t counted = tavik::mark_gnu_options(list.span(), {});
  const size_t marked = tavik::mark_gnu_options(list.span(), std::span<bool>(marks, args.size()));
  check(counted == marked);
  size_t seen = 0;
  for (size_t i = 0; i < args.size(); ++i) {
    if (!marks[i]) continue;
    ++seen;
    const bool value_of_marked = i > 0 && marks[i - 1] && takes_value(args[i - 1]);
    check(may_be_marked(args[i]) || value_of_marked);
  }
  check(seen == marked);
  delete[] marks;
  return 0;
}
