#include "shim_main.h"

#include <string>

#include "driver_name.h"
#include "shim/shim.h"
#include "util/debug_quote.h"
#include "util/diagnostic.h"
#include "util/utf8.h"

namespace tavik {

int shim_main(ArgumentVector& args) {
  // Only an argv[0] that is not UTF-8 costs an allocation here.
  std::string argv0_storage;
  const std::string_view argv0_text = utf8_lossy(args.argv0(), argv0_storage);

  const std::optional<DriverFlavor> flavor = classify_driver(argv0_text);
  if (!flavor) {
    Diagnostic d;
    d.append("unrecognized argv[0] basename ");
    debug_quote(argv0_text, QuoteForm::kText, d.sink());
    d.append("; expected one of: clang, clang++, tavik-clang-shim");
    d.emit();
    return kExitUnrecognizedName;
  }

  const std::string_view tool = passthrough_tool(*flavor);
  const std::optional<PathBuffer> found = find_real_tool(tool, argv0_text);
  if (!found) {
    Diagnostic d;
    d.append("passthrough mode but `").append(tool).append("` is not on PATH after stripping the shim's own directory");
    d.emit();
    return kExitToolNotFound;
  }
  exec_tool(*found, args);
  return kExitExecFailed;
}

}  // namespace tavik
