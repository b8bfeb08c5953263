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

namespace {

void check(bool ok) {
  if (!ok) abort();
}

bool may_be_marked(std::string_view arg) {
  return arg == "-Wall" || arg == "-P" || arg.starts_with("-o") || arg.starts_with("-O") || arg.starts_with("-M");
}

bool takes_value(std::string_view arg) { return arg == "-o" || arg == "-MF" || arg == "-MT" || arg == "-MQ"; }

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
  char** argv = new char*[args.size() == 0 ? 1 : args.size()];
  for (size_t i = 0; i < args.size(); ++i) {
    argv[i] = new char[args[i].size() + 1];
    memcpy(argv[i], args[i].c_str(), args[i].size() + 1);
  }
  bool* marks = new bool[args.size() == 0 ? 1 : args.size()]();
  const std::span<char* const> list(argv, args.size());
  const size_t counted = tavik::mark_gnu_options(list, {});
  const size_t marked = tavik::mark_gnu_options(list, std::span<bool>(marks, args.size()));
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
  for (size_t i = 0; i < args.size(); ++i) delete[] argv[i];
  delete[] argv;
  return 0;
}
