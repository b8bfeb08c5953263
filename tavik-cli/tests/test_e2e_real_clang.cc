// The shim in front of the machine's real clang, as a build uses it.
#include <gtest/gtest.h>

#include "e2e_fixture.h"
#include "real_tools.h"

namespace tavik {
namespace {

// Builds one C and one C++ program through the shim with the machine's own clang, then runs each.
// Every stage consumes the file the previous one wrote, so a failed compile or link ends the test,
// while a wrong object field or output is recorded and the run goes on.
constexpr unsigned kElfRelocatable = 1;
constexpr unsigned kElfX86_64 = 62;

TEST_F(ShimTest, CompilesAndLinksWithTheRealClang) {
  const std::optional<std::string> clang_dir = real_tool_dir("clang");
  if (!clang_dir) GTEST_SKIP() << "no clang on this machine";
  const std::string work = scratch / "work";
  make_dirs(work);
  write_file(work + "/hello.c", "#include <stdio.h>\nint main(void) { puts(\"hello from C\"); return 0; }\n", 0644);
  write_file(work + "/hello.cc",
             "#include <iostream>\nint main() { std::cout << \"hello from C++\" << std::endl; return 0; }\n", 0644);
  // The shim passes over its own directory, so the search goes on to the real clang's.
  const std::string path = shim_dir + ":" + *clang_dir;

  const struct {
    const char* driver;
    const char* source;
    const char* expected;
  } cases[] = {{"clang", "hello.c", "hello from C\n"}, {"clang++", "hello.cc", "hello from C++\n"}};
  for (const auto& c : cases) {
    // Keeping the extension separates the cases: hello.c.o and hello.cc.o, where a bare hello.o
    // would be shared.
    const std::string object = work + "/" + c.source + ".o";
    const std::string program = work + "/" + c.source + ".bin";
    Launch compile = shim_launch(c.driver, {"-c", c.source, "-o", object}, path);
    // The source is a relative name, so it resolves only from here.
    compile.cwd = work;
    const Outcome compiled = run(compile);
    ASSERT_TRUE(compiled.exited_with(0)) << c.driver << ": " << compiled.describe();
    const std::optional<ObjectKind> kind = object_kind(object);
    ASSERT_TRUE(kind) << c.driver;
    EXPECT_EQ(kind->format, "elf");
    EXPECT_EQ(kind->type, kElfRelocatable);
    // Holds only where clang targets x86-64 by default, as no --target is passed.
    EXPECT_EQ(kind->machine, kElfX86_64);

    // An object carries no language, so clang++ must link its own to bring in the C++ library.
    Launch link = shim_launch(c.driver, {object, "-o", program}, path);
    link.cwd = work;
    ASSERT_TRUE(run(link).exited_with(0)) << c.driver;
    Launch hello;
    hello.file = program;
    hello.argv = std::vector<std::string>{program};
    const Outcome ran = run(hello);
    EXPECT_TRUE(ran.exited_with(0)) << ran.describe();
    EXPECT_EQ(ran.out, c.expected);
  }
}

}  // namespace
}  // namespace tavik
