// main() of the viewer: the host's C run-time start-up.
//
// The program's entry routine expects what the handheld's start-up hands
// it: its module's instance handle, the command line without the program's
// own name as one UTF-16 text, and a show command; its result is the exit
// code. On this host each argument is one path (platform/internal/arguments.h):
// main() starts the display that the environment names and hands the
// program the first path as its command line, exactly as given, naming the
// others on standard error, since the program shows one document at a time.
// The layer is put together (host::InstallLayer) before anything else. -h,
// --help and --version are answered here and the program is not started,
// nor after an unknown option; host settings come only from the environment.
#include "platform/host.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/internal/arguments.h"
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
    "A read-only viewer for plain-text files of any size. FILE is the file to open\n"
    "(after --, also a name that starts with -); without one, or when it cannot be\n"
    "opened, the last file read, where it was left (the option AutoLoadPos).\n"
    "Keys:  Down, Up, Enter  a page (a line with ScrollMode 0)  Home, End  the ends\n"
    "       Page Down, Space, Page Up  a page  Ctrl+O  open a file  Ctrl+Q  quit\n"
    "       Ctrl+F  find  F3, Shift+F3  the next, previous match  Escape  close it\n"
    "       Ctrl+C  copy the selection  Ctrl+T  follow (as -f)  F5  reload\n"
    "       Ctrl+G  go to a line, a percentage (50%), an offset (@1024) or a time\n"
    "       F10, Alt  the menus\n"
    "Mouse: the wheel moves a line; a drag selects; the left button held or the\n"
    "       right button opens the bookmarks; a file dropped on the window opens.\n"
    "Menus: File: Exit, Open..., Reload, Follow, Find..., Go To...\n"
    "       Options: Save As Default, Edit Options\n"
    "Environment:\n"
    "  NIMBREL_DISPLAY   sdl (a window, the default) or headless (scripted)\n"
    "  NIMBREL_SCREEN    screen size WIDTHxHEIGHT, default 240x320\n"
    "  NIMBREL_SCALE     integer scale of the window, default 2\n"
    "  NIMBREL_SCRIPT    headless: file of commands (default: standard input)\n"
    "  NIMBREL_REGISTRY  settings and bookmarks, by default $XDG_CONFIG_HOME/\n"
    "                    nimbrel/registry.sqlite3 (see nimbrel-reg)\n"
    "  -f  follow the file from the start   -h, --help  this text\n"
    "  --version  the version               More in the manual page, nimbrel(1).\n";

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
  // A file size limit (ulimit -f) makes a write past it fail with EFBIG,
  // which every writer handles, instead of ending the program.
  ::signal(SIGXFSZ, SIG_IGN);
  const host::Arguments arguments = host::ReadArguments(argc, argv);
  switch (arguments.action) {
    case host::Arguments::Action::kHelp:
      std::fputs(kUsage, stdout);
      return 0;
    case host::Arguments::Action::kVersion:
      std::printf("%s\n", kVersion);
      return 0;
    case host::Arguments::Action::kUnknownOption:
      std::fputs("nimbrel: unknown option ", stderr);
      host::WriteForTerminal(stderr, arguments.unknownOption);
      std::fputs(" (nimbrel --help lists the options; nimbrel -- NAME opens a file named NAME)\n", stderr);
      return 2;
    case host::Arguments::Action::kRun:
      break;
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
  if (arguments.follow) {
    HostOptions options;
    options.follow = true;
    SetHostStartOptions(options);
  }
  if (!arguments.notOpened.empty()) {
    // One line, each name quoted as given (control characters spelled out).
    std::fputs("nimbrel: one file at a time; not opened:", stderr);
    for (const std::string& path : arguments.notOpened) {
      std::fputs(" \"", stderr);
      host::WriteForTerminal(stderr, path);
      std::fputc('"', stderr);
    }
    std::fputc('\n', stderr);
  }
  std::u16string wide = host::ToUtf16(arguments.document);
  std::vector<WCHAR> commandLine(wide.begin(), wide.end());
  commandLine.push_back(0);
  int result = WinMain(reinterpret_cast<HINSTANCE>(GetModuleHandleW(nullptr)), nullptr, commandLine.data(), SW_SHOW);
  host::StopWindowSystem();
  return result == 0 && host::ScriptFailed() ? 2 : result;  // a script that could not be read to its end
}
