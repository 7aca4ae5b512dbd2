// nimbrel-reg: the registry of the viewer as text, and text back into it.
//
//   nimbrel-reg export [KEY]    prints KEY (default HKEY_CURRENT_USER) and
//                               everything below it
//   nimbrel-reg import FILE     reads keys and values from FILE ("-" for
//                               standard input) into the registry
//
// It uses the database the viewer uses ($NIMBREL_REGISTRY, else
// $XDG_CONFIG_HOME/nimbrel/registry.sqlite3) through the same store, so
// it sees and leaves a database exactly as the viewer does: a damaged or
// unreadable one is reported and read as empty, and an import into it (or
// into a read-only one) fails without touching it. Exit status: 0 done,
// 1 failed (bad input, no such key, the registry cannot be written),
// 2 wrong use.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "platform/registry/store.h"
#include "platform/registry/text_format.h"

namespace {

using host::registry::Store;
using host::registry::StoreState;

constexpr char kUsage[] =
    "usage: nimbrel-reg export [KEY]\n"
    "       nimbrel-reg import FILE|-\n"
    "\n"
    "export prints KEY (default HKEY_CURRENT_USER) and everything below it in\n"
    "the registry editor's text format; import reads that format back, all of\n"
    "it or, on any error, nothing. The registry is $NIMBREL_REGISTRY, else\n"
    "$XDG_CONFIG_HOME/nimbrel/registry.sqlite3 (~/.config/nimbrel/...).\n";

// A word on a database that reads as empty although a file is there.
void WarnIfUnusable(Store& store) {
  StoreState state = store.State();
  if (state == StoreState::kMissing || state == StoreState::kWritable ||
      state == StoreState::kReadOnly) {
    return;
  }
  std::fprintf(stderr, "nimbrel-reg: %s: %s; read as empty\n", store.Path().c_str(),
               host::registry::StoreStateText(state));
}

std::string WriteFailure(Store& store, DWORD error) {
  StoreState state = store.State();
  std::string why;
  if (state == StoreState::kWritable || state == StoreState::kMissing) {
    why = error == ERROR_BUSY ? "another program holds it for too long"
                              : "error " + std::to_string(error);
  } else {
    why = std::string("the database is ") + host::registry::StoreStateText(state);
  }
  std::string path = store.Path().empty() ? "(no home folder)" : store.Path();
  return "cannot write the registry " + path + ": " + why + "; nothing was imported";
}

int Export(const char* key) {
  std::vector<std::u16string> path;
  if (key && !host::registry::ParseKeyArgument(key, &path)) {
    std::fprintf(stderr, "nimbrel-reg: not a key path: %s\n", key);
    return 1;
  }
  Store& store = Store::Get();
  WarnIfUnusable(store);
  std::string text;
  std::vector<std::string> problems;
  store.BeginSnapshot();
  DWORD error = host::registry::ExportText(store, path, &text, &problems);
  store.EndSnapshot();
  if (error == ERROR_FILE_NOT_FOUND) {
    std::fprintf(stderr, "nimbrel-reg: no such key: %s\n", key ? key : "HKEY_CURRENT_USER");
    return 1;
  }
  if (error != ERROR_SUCCESS) {
    for (const std::string& problem : problems) std::fprintf(stderr, "nimbrel-reg: %s\n", problem.c_str());
    std::fprintf(stderr, "nimbrel-reg: cannot read the registry %s (error %u)\n",
                 store.Path().c_str(), static_cast<unsigned>(error));
    return 1;
  }
  std::fwrite(text.data(), 1, text.size(), stdout);
  if (std::fflush(stdout) != 0) {
    std::fprintf(stderr, "nimbrel-reg: cannot write the output\n");
    return 1;
  }
  for (const std::string& problem : problems) std::fprintf(stderr, "nimbrel-reg: %s\n", problem.c_str());
  return problems.empty() ? 0 : 1;
}

int Import(const char* file) {
  std::string text;
  std::string label = file;
  if (std::strcmp(file, "-") == 0) {
    std::ostringstream in;
    in << std::cin.rdbuf();
    text = in.str();
    label = "(standard input)";
  } else {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "nimbrel-reg: cannot open %s: %s\n", file, std::strerror(errno));
      return 1;
    }
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) {
      std::fprintf(stderr, "nimbrel-reg: cannot read %s\n", file);
      return 1;
    }
  }
  std::vector<host::registry::TextKey> keys;
  std::vector<std::string> errors;
  if (!host::registry::ParseText(text, &keys, &errors)) {
    for (const std::string& error : errors) {
      std::fprintf(stderr, "nimbrel-reg: %s: %s\n", label.c_str(), error.c_str());
    }
    std::fprintf(stderr, "nimbrel-reg: %s: nothing was imported\n", label.c_str());
    return 1;
  }
  Store& store = Store::Get();
  DWORD error = host::registry::ImportKeys(store, keys);
  if (error != ERROR_SUCCESS) {
    std::fprintf(stderr, "nimbrel-reg: %s\n", WriteFailure(store, error).c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (argc >= 2 && argc <= 3 && std::strcmp(argv[1], "export") == 0) {
    return Export(argc == 3 ? argv[2] : nullptr);
  }
  if (argc == 3 && std::strcmp(argv[1], "import") == 0) return Import(argv[2]);
  std::fputs(kUsage, stderr);
  return 2;
}
