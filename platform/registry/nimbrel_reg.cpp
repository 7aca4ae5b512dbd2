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
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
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

// A message on standard error. It may quote a path, a key or a line of the
// input: its control characters are spelled out (TerminalText), so that no
// escape sequence reaches the terminal.
void Say(const std::string& text) {
  std::string line = host::registry::TerminalText("nimbrel-reg: " + text) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
}

// A word on a database that reads as empty although a file is there.
void WarnIfUnusable(Store& store) {
  StoreState state = store.State();
  if (state == StoreState::kMissing || state == StoreState::kWritable ||
      state == StoreState::kReadOnly) {
    return;
  }
  Say(store.Path() + ": " + host::registry::StoreStateText(state) + "; read as empty");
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

// Standard output, every write checked. On a terminal the text is shown
// with its control characters spelled out; into a file or a pipe it goes
// byte for byte, so that it imports back as it was.
class Output {
 public:
  Output() : terminal_(isatty(STDOUT_FILENO) == 1) {}

  bool Write(std::string_view text) {
    if (failed_) return false;
    std::string spelled;
    if (terminal_) {
      spelled = host::registry::TerminalText(text);
      text = spelled;
    }
    while (!text.empty()) {
      ssize_t written = write(STDOUT_FILENO, text.data(), text.size());
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) {
        failed_ = true;
        error_ = written < 0 ? errno : EIO;
        return false;
      }
      text.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
  }

  // The close is checked too: a file system may report a full disk (or a
  // lost server) only there.
  bool Finish() {
    if (failed_) return false;
    if (close(STDOUT_FILENO) != 0 && errno != EINTR) {
      failed_ = true;
      error_ = errno;
    }
    return !failed_;
  }

  bool failed() const { return failed_; }
  const char* Reason() const { return std::strerror(error_); }

 private:
  bool terminal_;
  bool failed_ = false;
  int error_ = 0;
};

int Export(const char* key) {
  std::vector<std::u16string> path;
  if (key && !host::registry::ParseKeyArgument(key, &path)) {
    Say(std::string("not a key path: ") + key);
    return 1;
  }
  Store& store = Store::Get();
  WarnIfUnusable(store);
  Output output;
  std::vector<std::string> problems;
  store.BeginSnapshot();
  DWORD error = host::registry::ExportText(
      store, path, [&output](std::string_view text) { return output.Write(text); }, &problems);
  store.EndSnapshot();
  if (error == ERROR_FILE_NOT_FOUND) {
    Say(std::string("no such key: ") + (key ? key : "HKEY_CURRENT_USER"));
    return 1;
  }
  for (const std::string& problem : problems) Say(problem);
  if (output.failed() || !output.Finish()) {
    Say(std::string("cannot write the output: ") + output.Reason());
    return 1;
  }
  if (error != ERROR_SUCCESS) {
    Say("cannot read the registry " + store.Path() + " (error " + std::to_string(error) + ")");
    return 1;
  }
  return problems.empty() ? 0 : 1;
}

// The whole text of file ("-": standard input), at most kMaxTextBytes.
// Only a regular file is read by name: a folder, a device or a FIFO is
// refused (opened without waiting, so that a FIFO cannot hold it up).
bool ReadInput(const char* file, std::string* text, std::string* label) {
  const bool standardInput = std::strcmp(file, "-") == 0;
  *label = standardInput ? "(standard input)" : file;
  int fd = STDIN_FILENO;
  if (!standardInput) {
    fd = open(file, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
      Say(std::string("cannot open ") + file + ": " + std::strerror(errno));
      return false;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      Say(std::string("cannot import ") + file + ": " +
          (S_ISDIR(st.st_mode) ? "it is a folder" : "it is not a regular file"));
      close(fd);
      return false;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  }
  text->clear();
  char buffer[1 << 16];
  bool ok = true;
  while (true) {
    ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      Say("cannot read " + *label + ": " + std::strerror(errno));
      ok = false;
      break;
    }
    if (got == 0) break;
    if (text->size() + static_cast<std::size_t>(got) > host::registry::kMaxTextBytes) {
      Say(*label + ": longer than " + std::to_string(host::registry::kMaxTextBytes >> 20) +
          " MiB; nothing was imported");
      ok = false;
      break;
    }
    text->append(buffer, static_cast<std::size_t>(got));
  }
  if (!standardInput) close(fd);
  return ok;
}

int Import(const char* file) {
  std::string text, label;
  if (!ReadInput(file, &text, &label)) return 1;
  std::vector<host::registry::TextKey> keys;
  std::vector<std::string> errors;
  if (!host::registry::ParseText(text, &keys, &errors)) {
    for (const std::string& error : errors) Say(label + ": " + error);
    Say(label + ": nothing was imported");
    return 1;
  }
  Store& store = Store::Get();
  DWORD error = host::registry::ImportKeys(store, keys);
  if (error != ERROR_SUCCESS) {
    Say(WriteFailure(store, error));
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
