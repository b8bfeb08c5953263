// What clang-cl is given for argument lists: counting alone and planning
// agree, plans never run past the list (AddressSanitizer watches the
// exact-size arrays), cl's spelling replaces only the GNU options that have
// one; a compile written for cl reaches clang-cl with every argument as
// given or behind "/clang:", in its place; one written for clang gets the
// GNU driver's mode and every argument in its place but the admitted cl
// flags, which become GNU options. Response files are left
// out: the fuzzer's words are no files to read.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "msvc/clang_cl_options.h"
#include "msvc/gnu_driver_arguments.h"
#include "msvc/gnu_style_compile.h"
#include "msvc/msvc_target.h"
#include "fuzz_argument_list.h"

namespace {

void check(bool ok) {
  if (!ok) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzArgumentList list(data, size);
  for (std::string& arg : list.args) {
    if (arg.starts_with("@")) arg[0] = '#';
  }
  for (char* const arg : list.span()) {
    if (arg[0] == '@') arg[0] = '#';
  }
  const std::vector<std::string>& args = list.args;
  auto* plan = new tavik::ClangClArgument[args.empty() ? 1 : args.size()];
  const size_t counted = tavik::plan_clang_cl_arguments(list.span(), {});
  const size_t planned =
      tavik::plan_clang_cl_arguments(list.span(), std::span<tavik::ClangClArgument>(plan, args.size()));
  check(counted == planned);
  size_t seen = 0;
  for (size_t i = 0; i < args.size(); ++i) {
    if (plan[i] == tavik::ClangClArgument::kAsGiven) continue;
    ++seen;
    if (plan[i] == tavik::ClangClArgument::kClSpelling) check(tavik::cl_spelling_of(args[i]).has_value());
  }
  check(seen == planned);
  delete[] plan;

  // The vector handed over: argv[0], then one entry per argument, then null.
  std::vector<char*> argv{const_cast<char*>("clang")};
  for (char* const arg : list.span()) argv.push_back(arg);
  argv.push_back(nullptr);
  tavik::ArgumentVector vector(static_cast<int>(argv.size() - 1), argv.data());
  const bool cxx = size % 2 == 1;
  tavik::ClangClArguments cl_args(vector, cxx);
  const std::span<char* const> given = cl_args.vector().forwarded();
  const tavik::CompileReading reading(list.span());
  check(cl_args.written_for_clang() == !reading.written_for_cl());
  if (cl_args.written_for_clang()) {
    // The GNU driver's mode, then every argument as received, in its place,
    // but the cl flags a probe admitted, given as GNU options instead, and
    // the MSVC target named again after a foreign "-target".
    check(std::string_view(given[0]) == (cxx ? tavik::kGnuCxxDriverMode : tavik::kGnuDriverMode));
    size_t from = 0;
    const auto skip_admitted = [&] {
      while (from < args.size() && reading.admitted_cl_flag(from)) from += 1 + reading.values_of(from);
    };
    for (size_t i = 1; i < given.size(); ++i) {
      check(given[i] != nullptr);
      skip_admitted();
      if (from < args.size() && given[i] == list.span()[from]) ++from;
    }
    skip_admitted();
    check(from == args.size());
    return 0;
  }
  check(given.size() == args.size());
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string_view out(given[i]);
    check(out == args[i] || out == "/clang:" + args[i] || out == tavik::cl_spelling_of(args[i]));
  }
  return 0;
}
