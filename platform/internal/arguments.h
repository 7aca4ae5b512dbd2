// The program's command line as the host hands it over (argv), read by
// main() (platform/host_main.cpp) before anything starts.
//
// Each argument is one path. -f (follow the document), -h and --help, and
// --version are the options; any other argument that starts with '-' (but
// "-" alone) is an unknown option, and "--" ends the options, so `nimbrel -- -h` opens a file named
// "-h". An empty argument names no file. The first path is the document;
// the program shows one document at a time, so the others are only named
// back to the user.
#pragma once

#include <string>
#include <vector>

namespace host {

struct Arguments {
  enum class Action { kRun, kHelp, kVersion, kUnknownOption };
  Action action = Action::kRun;
  std::string document;               // kRun: the path to open; empty: none given
  std::vector<std::string> notOpened;  // kRun: the paths after the first
  std::string unknownOption;          // kUnknownOption: the first one
  bool follow = false;                // kRun: -f, the document is followed from the start
};

// argv[1..argc-1]. A help option wins over everything else, then an unknown
// option, then --version.
Arguments ReadArguments(int argc, const char* const* argv);

}  // namespace host
