#ifndef TAVIK_MSVC_MSVC_TARGET_H_
#define TAVIK_MSVC_MSVC_TARGET_H_

#include <cstddef>
#include <span>
#include <string_view>

namespace tavik {

// True when the arguments ask for a Windows target with the MSVC environment:
// "--target=<triple>" or "--target" followed by "<triple>", the triple ending
// in "-pc-windows-msvc". Such a compile belongs to clang-cl.
bool targets_msvc(std::span<char* const> args);

// True when an argument names the driver's mode ("--driver-mode=cl", "=g++").
// Such a command line says itself how the driver is to read it: it goes to
// the driver argv[0] named, exactly as written, MSVC target or not. A
// clang-cl stand-in script (`exec clang --driver-mode=cl --target=... "$@"`)
// then compiles once, instead of being handed its own compile again.
bool names_driver_mode(std::span<char* const> args);

// distcc puts "-target <its host's triple>" after a clang command's own
// arguments, and the GNU driver builds for the last target named. Where the
// MSVC target is to be given again so that it is the last: the index in
// `args` just after the last "-target" whose triple is another
// environment's (`args.size()` when there is none among them, the option
// having come from a response file), and the MSVC triple the arguments
// named last (empty when none of `args` names it).
struct TargetAgain {
  size_t insert_at;
  std::string_view msvc_triple;
};
TargetAgain msvc_target_again(std::span<char* const> args);

}  // namespace tavik

#endif  // TAVIK_MSVC_MSVC_TARGET_H_
