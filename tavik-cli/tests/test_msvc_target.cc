/*
 * Checks when targets_msvc finds an MSVC target in an argument list: a value that ends in
 * "-pc-windows-msvc", given as "--target=value" or as "--target" with the value in the next
 * argument. The msvc() helper turns each row into the span of char pointers that the function
 * takes.
 */
#include "msvc/msvc_target.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavik {
namespace {

bool msvc(std::vector<std::string> args) {
  // The pointers refer to the strings in args, which stays unchanged until the call returns.
  std::vector<char*> ptrs;
  for (std::string& a : args) ptrs.push_back(a.data());
  return targets_msvc(std::span<char* const>(ptrs.data(), ptrs.size()));
}

TEST(TargetsMsvc, JoinedAndSeparateFormsOnly) {
  // The value is compared as bytes, at its end and with case: stray bytes before the suffix do not
  // matter, but "msvc19" or upper case does not match. The option in front is not consulted, so
  // "--target=..." after "-Xclang" counts. In "--target --target x86_64-pc-windows-msvc" the
  // second "--target" still pairs with the triple, although the first one could have taken it as
  // its value.
  const struct {
    const char* name;
    std::vector<std::string> args;
    bool redirect;
  } cases[] = {
      {"joined", {"--target=x86_64-pc-windows-msvc", "-c", "a.c"}, true},
      {"joined after other arguments", {"-c", "a.c", "--target=aarch64-pc-windows-msvc"}, true},
      {"separate", {"--target", "aarch64-pc-windows-msvc", "-c", "a.c"}, true},
      {"joined with nothing before the suffix", {"--target=-pc-windows-msvc"}, true},
      {"separate suffix alone", {"--target", "-pc-windows-msvc"}, true},
      {"trailing --target", {"-c", "a.c", "--target"}, false},
      {"later joined form wins", {"--target", "x86_64-linux-gnu", "--target=i686-pc-windows-msvc"}, true},
      {"--target then joined form", {"--target", "--target=x86_64-pc-windows-msvc"}, true},
      {"--target --target triple", {"--target", "--target", "x86_64-pc-windows-msvc"}, true},
      {"single-dash -target", {"-target", "x86_64-pc-windows-msvc"}, false},
      {"single-dash joined", {"-target=x86_64-pc-windows-msvc"}, false},
      {"upper case", {"--target=X86_64-PC-WINDOWS-MSVC"}, false},
      {"upper-case option", {"--TARGET=x86_64-pc-windows-msvc"}, false},
      {"no -pc", {"--target=x86_64-windows-msvc"}, false},
      {"gnu environment", {"--target=x86_64-pc-windows-gnu"}, false},
      {"suffix not at the end", {"--target=x86_64-pc-windows-msvc19"}, false},
      {"triple without --target", {"x86_64-pc-windows-msvc"}, false},
      {"triple in another option", {"-Xclang", "--target=x86_64-pc-windows-msvc"}, true},
      {"triple in another joined option", {"--other=x86_64-pc-windows-msvc"}, false},
      {"--target= prefix only", {"--target="}, false},
      {"separate value with stray bytes", {"--target", "\xFF\xFE-pc-windows-msvc"}, true},
      {"joined value with stray bytes", {"--target=\xC3-pc-windows-msvc"}, true},
      {"stray byte inside the suffix", {"--target=x86_64-pc-windows-ms\xFFvc"}, false},
      {"nothing", {}, false},
      {"empty argument", {""}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(msvc(c.args), c.redirect) << c.name;
}

}  // namespace
}  // namespace tavik
