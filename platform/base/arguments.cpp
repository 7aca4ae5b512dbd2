// The command line read into what main() does (platform/internal/arguments.h).
#include "platform/internal/arguments.h"

#include <string_view>

namespace host {

Arguments ReadArguments(int argc, const char* const* argv) {
  Arguments out;
  bool help = false;
  bool version = false;
  bool optionsEnded = false;
  std::vector<std::string> paths;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (!optionsEnded && argument.size() > 1 && argument[0] == '-') {
      if (argument == "--") {
        optionsEnded = true;
      } else if (argument == "-h" || argument == "--help") {
        help = true;
      } else if (argument == "--version") {
        version = true;
      } else if (argument == "-f") {
        out.follow = true;
      } else if (out.unknownOption.empty()) {
        out.unknownOption = argument;
      }
      continue;
    }
    if (!argument.empty()) paths.emplace_back(argument);  // an empty argument names nothing
  }
  if (help) {
    out.action = Arguments::Action::kHelp;
  } else if (!out.unknownOption.empty()) {
    out.action = Arguments::Action::kUnknownOption;
  } else if (version) {
    out.action = Arguments::Action::kVersion;
  } else if (!paths.empty()) {
    out.document = paths.front();
    out.notOpened.assign(paths.begin() + 1, paths.end());
  }
  return out;
}

}  // namespace host
