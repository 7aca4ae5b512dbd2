// main() of the viewer: the host's C run-time start-up.
//
// The program's entry routine expects what the handheld's start-up hands
// it: its module's instance handle, the command line without the program's
// own name as one UTF-16 text, and a show command; its result is the exit
// code. So main() joins argv[1..] with single spaces, exactly as given (no
// quoting is removed or added), starts the display that the environment
// names and calls WinMain. The layer is put together (host::InstallLayer)
// before anything else. A sole --help or --version is answered here and
// the program is not started; host settings come only from the environment,
// so every other argument belongs to the program.
#include "platform/host.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/internal/display.h"
#include "platform/layer.h"
#include "platform/text.h"
#include "platform/window.h"
#include "platform/window/script_reader.h"

namespace {

constexpr char kVersion[] = "Nimbrel " NIMBREL_VERSION;

// The essentials, on one screen of 80 x 24; the manual page has the rest.
constexpr char kUsage[] =
    "Usage: nimbrel [-f] [FILE]\n"
    "A read-only viewer for plain-text files of any size. The whole command line\n"
    "is the path of the file to open. With the option AutoLoadPos (the default)\n"
    "the last file read is reopened where it was left instead.\n"
    "\n"
    "Keys:   Down, Up, Enter  a page (a line with the option ScrollMode 0)\n"
    "        Page Down, Space, Page Up  a page    Home, End  the start, the end\n"
    "        Ctrl+O  open a file   Ctrl+T  follow (as -f)   F5  reload   Ctrl+Q  quit\n"
    "Mouse:  the wheel moves a line; the left button held or the right button on\n"
    "        the text opens the bookmarks; a file dropped on the window opens.\n"
    "Menus:  File: Exit, Open..., Reload, Follow\n"
    "        Options: Save As Default, Edit Options\n"
    "Environment:\n"
    "  NIMBREL_DISPLAY   sdl (a window, the default) or headless (scripted)\n"
    "  NIMBREL_SCREEN    screen size WIDTHxHEIGHT, default 240x320\n"
    "  NIMBREL_SCALE     integer scale of the window, default 2\n"
    "  NIMBREL_SCRIPT    headless: file of commands (default: standard input)\n"
    "  NIMBREL_REGISTRY  the settings and bookmarks, by default\n"
    "                    $XDG_CONFIG_HOME/nimbrel/registry.sqlite3; shown and\n"
    "                    seeded with nimbrel-reg export [KEY] and import FILE\n"
    "  --help     show this text\n"
    "  --version  show the version\n"
    "More in the manual page, nimbrel(1).\n";

// A standard descriptor (0-2) closed when the process starts would be taken
// by the next file opened, and what reads standard input or writes its
// output would then use that file. Each closed one is opened on /dev/null,
// in order, before anything else is opened; without /dev/null the process
// ends at once.
void OpenClosedStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    if (::open("/dev/null", O_RDWR) != fd) ::_exit(2);
  }
}

}  // namespace

int main(int argc, char** argv) {
  OpenClosedStandardDescriptors();
  host::InstallLayer();
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("%s\n", kVersion);
    return 0;
  }
  host::DisplaySettings settings;
  std::string error;
  if (!host::ReadDisplaySettings([](const char* name) { return std::getenv(name); }, &settings, &error) ||
      !host::StartWindowSystem(settings, &error)) {
    // The text may quote a setting or a path: no control character of it
    // reaches the terminal.
    std::fputs("nimbrel: ", stderr);
    host::WriteForTerminal(stderr, error);
    std::fputc('\n', stderr);
    return 2;
  }
  // A first argument -f asks for the document to be followed; the rest is
  // the path.
  int first = 1;
  if (argc >= 2 && std::strcmp(argv[1], "-f") == 0) {
    HostOptions options;
    options.follow = true;
    SetHostStartOptions(options);
    first = 2;
  }
  std::string joined;
  for (int i = first; i < argc; ++i) {
    if (i > first) joined.push_back(' ');
    joined.append(argv[i]);
  }
  std::u16string wide = host::ToUtf16(joined);
  std::vector<WCHAR> commandLine(wide.begin(), wide.end());
  commandLine.push_back(0);
  int result = WinMain(reinterpret_cast<HINSTANCE>(GetModuleHandleW(nullptr)), nullptr, commandLine.data(), SW_SHOW);
  host::StopWindowSystem();
  return result == 0 && host::ScriptFailed() ? 2 : result;  // a script that could not be read to its end
}
