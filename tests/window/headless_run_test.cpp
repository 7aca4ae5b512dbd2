// Whole runs on the headless display in a child process, as main() starts
// one: a script from a file or from standard input, commands that run only
// while the program waits, the end of the script, menus and message boxes
// driven by the script, idle waits that sleep, the host settings, and main()
// itself. Every test here starts its window system in a child; the test
// process never starts one.
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "platform/internal/display.h"
#include "platform/internal/headless_testing.h"
#include "platform/msgbox.h"
#include "platform/shell.h"
#include "platform/window.h"
#include "tests/support/viewer_harness.h"
#include "tests/window/window_test_support.h"

namespace window_test {
namespace {

using viewer_test::Json;

// A small program for the child processes: one main window that counts what
// reaches it and prints the counts when its loop has ended.
struct Program {
  bool ignoreClose = false;  // WM_CLOSE does not destroy the window
  bool menuBar = false;
  bool boxOnStart = false;   // shows a message box from the loop
  int keys = 0;
  int chars = 0;
  int timers = 0;
  int closes = 0;
  int command = 0;
  int boxResult = 0;
  HWND menuBarWindow = nullptr;
};

// One instance per process, built at first use. The tests change its fields inside the lambda that
// runs in the child, before RunProgram, so the test process keeps the defaults and no test
// inherits another's settings.
Program& P() {
  static Program program;
  return program;
}

LRESULT ProgramProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  Program& p = P();
  switch (message) {
    case WM_CREATE:
      // The expected timer counts rest on this period: "wait 600" lets one tick through, and the
      // idle test's "wait 1000" ends with two.
      SetTimer(hwnd, 1, 500, nullptr);
      // Posted, not shown here: WM_CREATE arrives while CreateWindowExW is still running, and a
      // box opened now would hold up the rest of RunProgram. The message waits until the loop
      // there picks it up.
      if (p.boxOnStart) PostMessageW(hwnd, WM_USER, 0, 0);
      return 0;
    case WM_KEYDOWN:
      ++p.keys;
      return 0;
    case WM_CHAR:
      // Packs the character codes into one number, three decimal digits each and in order of
      // arrival: "h" (104) and then "é" (233) give 104 * 1000 + 233 = 104233. An int has room for
      // three such characters.
      p.chars = p.chars * 1000 + static_cast<int>(wParam);
      return 0;
    case WM_TIMER:
      ++p.timers;
      return 0;
    case WM_CLOSE:
      ++p.closes;
      // Returning here keeps WM_CLOSE from DefWindowProcW, so the window survives. The break leads
      // to the default processing, which destroys the window and so brings WM_DESTROY and its exit
      // code.
      if (p.ignoreClose) return 0;
      break;
    case WM_COMMAND:
      p.command = LOWORD(wParam);
      return 0;
    case WM_USER:
      // The call returns only when the box has been answered; until then its own loop dispatches
      // messages and the script goes on. A result of 0 in the printed counts means that no box was
      // answered.
      p.boxResult = MessageBoxW(hwnd, u"Something happened.", u"Box", MB_OK);
      return 0;
    case WM_DESTROY:
      // The exit code 7 marks a run that ended because the window was destroyed. It differs from
      // the 0 of a quit request made elsewhere and from the failure codes of RunProgram.
      PostQuitMessage(7);
      return 0;
    default:
      break;
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

// Returns 100 when the window system does not start, 101 without a main window, 102 without a menu
// bar, and otherwise the code of the quit message. The tests tell by it how far the child came.
int RunProgram(const host::DisplaySettings& settings) {
  std::string error;
  if (!host::StartWindowSystem(settings, &error)) {
    std::fprintf(stderr, "start: %s\n", error.c_str());
    return 100;
  }
  WNDCLASSW wc{};
  wc.lpfnWndProc = &ProgramProc;
  wc.lpszClassName = u"TEST_MAIN";
  RegisterClassW(&wc);
  HWND main = CreateWindowExW(0, u"TEST_MAIN", u"Test", WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                              CW_USEDEFAULT, nullptr, nullptr, nullptr, nullptr);
  if (!main) return 101;
  if (P().menuBar) {
    SHMENUBARINFO info{};
    info.cbSize = 36;
    info.hwndParent = main;
    info.nToolBarId = 102;
    if (!SHCreateMenuBar(&info)) return 102;
    SHINITDLGINFO init{SHIDIM_FLAGS, main, SHIDIF_SIZEDLG};
    SHInitDialog(&init);
  }
  MSG msg;
  // GetMessageW returns 0 for WM_QUIT and leaves its exit code in msg.wParam, which is why msg is
  // declared outside the loop and read again at the end.
  while (GetMessageW(&msg, nullptr, 0, 0)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  const Program& p = P();
  // Comes after the output of every dump, so the tests find it by its position. They cut it at a
  // field name such as " waits" and compare what stands before, which makes the order of the
  // fields part of the format.
  std::printf("keys=%d chars=%d timers=%d closes=%d command=%d box=%d waits=%llu\n", p.keys, p.chars, p.timers,
              p.closes, p.command, p.boxResult, static_cast<unsigned long long>(host::testing::IdleWaits()));
  host::StopWindowSystem();
  return static_cast<int>(msg.wParam);
}

// An empty path means that the script is read from standard input, so exactly one of the two
// sources is set.
host::DisplaySettings Headless(const std::string& scriptPath = "") {
  host::DisplaySettings s;
  s.headless = true;
  s.scriptPath = scriptPath;
  s.scriptFromStdin = scriptPath.empty();
  s.instances = false;
  return s;
}

// A newline at the end adds no empty line: "a\nb\n" gives two lines, and empty text gives none.
// The size checks of the tests count on this.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

std::string WriteScript(const TempDir& dir, const std::string& text) {
  std::string path = dir.Path() + "/script.txt";
  // The unnamed stream is destroyed at the end of this statement, which writes out and closes the
  // file before the path is handed to a child. A second call for the same folder replaces the
  // script.
  std::ofstream(path) << text;
  return path;
}

TEST(HeadlessRun, AScriptFileRunsWhileTheProgramWaitsAndItsEndClosesTheMainWindow) {
  TempDir dir;
  std::string script = WriteScript(dir, "key Down\nkey ctrl+Q\ntype h\xC3\xA9\nwait 600\n\nfly away\ndump\n");
  ChildResult r = RunInChild([&] { return RunProgram(Headless(script)); });
  // 7 shows the whole way out: the end of the script sends WM_CLOSE, the default processing
  // destroys the window, and WM_DESTROY posts the quit message.
  EXPECT_EQ(r.exitCode, 7) << r.err;
  std::vector<std::string> out = Lines(r.out);
  ASSERT_EQ(out.size(), 2u) << r.out;
  Json d = Json::parse(out[0]);
  EXPECT_EQ(d["title"], "Test");
  EXPECT_EQ(d["windows"][0]["rect"], Json::parse("[0,0,240,320]"));
  // Down, and ctrl+Q pressed as the control key and Q; "hé" as two characters.
  EXPECT_EQ(out[1].substr(0, out[1].find(" waits")), "keys=3 chars=104233 timers=1 closes=1 command=0 box=0");
  EXPECT_NE(r.err.find("line 6"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("unknown command \"fly away\""), std::string::npos) << r.err;
}

TEST(HeadlessRun, StandardInputScriptAndAProgramThatIgnoresTheClose) {
  ChildResult r = RunInChild(
      [] {
        P().ignoreClose = true;
        return RunProgram(Headless());
      },
      "key Return\ndump\n");
  // The window was never destroyed by its WM_CLOSE, so the 7 of WM_DESTROY cannot be the code; 0
  // comes from a quit request that the program did not post itself.
  EXPECT_EQ(r.exitCode, 0) << "after the ignored WM_CLOSE the program got a quit request";
  std::vector<std::string> out = Lines(r.out);
  ASSERT_EQ(out.size(), 2u) << r.out;
  EXPECT_NO_THROW(Json::parse(out[0]));
  EXPECT_EQ(out[1].substr(0, out[1].find(" timers")), "keys=1 chars=0");
  EXPECT_NE(out[1].find("closes=1"), std::string::npos);
}

TEST(HeadlessRun, MenusAndMessageBoxesAreDrivenByTheScript) {
  TempDir dir;
  // The first dump sees the box open, "choose" finds no entry of that name, and "ok" closes the
  // box. After the second dump "cancel" has nothing to close; then the menu command is sent and
  // the third dump runs. Both failed commands are only reported.
  std::string script = WriteScript(dir,
                                   "dump\n"
                                   "choose Nothing Open\n"
                                   "ok\n"
                                   "dump\n"
                                   "cancel\n"
                                   "menu File / Exit\n"
                                   "dump\n");
  ChildResult r = RunInChild([&] {
    P().menuBar = true;
    P().boxOnStart = true;
    return RunProgram(Headless(script));
  });
  EXPECT_EQ(r.exitCode, 7) << r.err;
  std::vector<std::string> out = Lines(r.out);
  // Three dumps and the line of counts. ProgramProc merely records the command of File / Exit, so
  // the program is still there for the last dump and ends with the script.
  ASSERT_EQ(out.size(), 4u) << r.out << r.err;
  Json whileBox = Json::parse(out[0]);
  EXPECT_FALSE(whileBox["modal"].is_null()) << "the box's modal loop reads the script";
  ASSERT_EQ(whileBox["messages"].size(), 1u);
  EXPECT_EQ(whileBox["messages"][0]["caption"], "Box");
  EXPECT_EQ(whileBox["messages"][0]["text"], "Something happened.");
  Json afterBox = Json::parse(out[1]);
  EXPECT_TRUE(afterBox["modal"].is_null());
  EXPECT_TRUE(afterBox["messages"].empty());
  EXPECT_NE(out[3].find("command=40007"), std::string::npos) << out[3];
  EXPECT_NE(out[3].find("box=1"), std::string::npos) << "ok answered the box with IDOK";
  EXPECT_NE(r.err.find("Box: Something happened."), std::string::npos) << "a headless box is echoed: " << r.err;
  EXPECT_NE(r.err.find("choose: no open menu or list has \"Nothing Open\""), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("cancel: no modal window is open"), std::string::npos) << r.err;
}

TEST(HeadlessRun, TheViewersMenusOpenFromTheKeyboard) {
  // Exit is the first entry of File: the viewer ends before the last dump.
  viewer_test::Sandbox sandbox;
  viewer_test::RunResult r =
      viewer_test::RunViewer(sandbox, viewer_test::Options({"key alt+F", "dump", "key Return", "dump"}));
  EXPECT_EQ(r.exitStatus, 0) << r.errorText;
  ASSERT_EQ(r.dumps.size(), 1u) << r.errorText;
  EXPECT_EQ(r.dumps[0]["modal"], "popup_list") << "the File menu was open";
}

TEST(HeadlessRun, LeavesSdlAndX11Unloaded) {
  TempDir dir;
  std::string script = WriteScript(dir, "key Down\ndump\n");
  ChildResult r = RunInChild([&] {
    int code = RunProgram(Headless(script));
    // Asked in the child and after the run, so a library loaded at any time between start and stop
    // would show. This line follows the counts and is therefore the third.
    std::printf("sdl=%d x11=%d\n", LibraryLoaded("libSDL2"), LibraryLoaded("libX11"));
    return code;
  });
  EXPECT_EQ(r.exitCode, 7) << r.err;
  std::vector<std::string> out = Lines(r.out);
  ASSERT_EQ(out.size(), 3u) << r.out;
  // Without this check a child that never got its display going could pass for one that loaded no
  // library.
  EXPECT_NO_THROW(Json::parse(out[0])) << "the headless display ran the script";
  EXPECT_EQ(out[2], "sdl=0 x11=0") << "SDL is loaded only when the SDL display starts";
}

TEST(HeadlessRun, AnIdleProgramSleepsUntilTheScriptGoesOn) {
  // The script comes through standard input a piece at a time, so between two Send calls the
  // program has nothing to read and must wait.
  LiveChild child([] { return RunProgram(Headless()); });
  std::string line;
  child.Send("dump\n");
  // The line can arrive only if the child flushes it at once: the program is still running, and
  // output held back until its exit would leave this call without a line.
  ASSERT_TRUE(child.ReadLine(&line)) << "a dump is flushed while the program runs";
  EXPECT_NO_THROW(Json::parse(line));
  // Give a spinning loop every chance to show itself; a sleeping one waits
  // once for the next line.
  ::usleep(300 * 1000);
  child.Send("wait 1000\ndump\n");
  ASSERT_TRUE(child.ReadLine(&line));
  ChildResult r = child.Finish();
  std::vector<std::string> out = Lines(r.out);
  // Both dumps were taken by ReadLine, which leaves the counts alone for Finish to return.
  ASSERT_EQ(out.size(), 1u) << r.out;
  EXPECT_NE(out[0].find("timers=2"), std::string::npos) << out[0];
  // Skips the six characters of "waits="; stoull then reads digits up to the end of the line.
  unsigned long long waits = std::stoull(out[0].substr(out[0].find("waits=") + 6));
  // One wait per script command, per timer tick inside the wait and for the
  // end of the script: a few, however long the pauses were.
  EXPECT_LE(waits, 12u) << out[0];
}

TEST(HostSettings, TheEnvironmentNamesTheDisplay) {
  struct Case {
    std::map<std::string, std::string> env;
    bool ok;
    bool headless;
    int width, height, scale;
    std::string script;
  } cases[] = {
      {{}, true, false, 240, 320, 2, ""},
      {{{"NIMBREL_DISPLAY", "headless"}, {"NIMBREL_SCRIPT", "/s"}}, true, true, 240, 320, 2, "/s"},
      {{{"NIMBREL_DISPLAY", "sdl"}, {"NIMBREL_SCREEN", "1080x1920"}, {"NIMBREL_SCALE", "1"}}, true, false, 1080, 1920,
       1, ""},
      {{{"NIMBREL_DISPLAY", "x11"}}, false, false, 0, 0, 0, ""},
      {{{"NIMBREL_SCREEN", "240"}}, false, false, 0, 0, 0, ""},
      {{{"NIMBREL_SCREEN", "0x320"}}, false, false, 0, 0, 0, ""},
      {{{"NIMBREL_SCREEN", "240x320x2"}}, false, false, 0, 0, 0, ""},
      {{{"NIMBREL_SCREEN", "99999x10"}}, false, false, 0, 0, 0, ""},
      {{{"NIMBREL_SCALE", "0"}}, false, false, 0, 0, 0, ""},
      {{{"NIMBREL_SCALE", "two"}}, false, false, 0, 0, 0, ""},
  };
  for (const Case& c : cases) {
    host::DisplaySettings s;
    std::string error;
    bool ok = host::ReadDisplaySettings(
        [&](const char* name) {
          auto it = c.env.find(name);
          return it == c.env.end() ? nullptr : it->second.c_str();
        },
        &s, &error);
    EXPECT_EQ(ok, c.ok) << error;
    if (!ok) {
      EXPECT_FALSE(error.empty());
      continue;
    }
    EXPECT_EQ(s.headless, c.headless);
    EXPECT_EQ(s.width, c.width);
    EXPECT_EQ(s.height, c.height);
    EXPECT_EQ(s.scale, c.scale);
    EXPECT_EQ(s.scaleFromDisplay, c.env.count("NIMBREL_SCALE") == 0) << "unnamed, the scale is the display's";
    EXPECT_EQ(s.scriptPath, c.script);
    EXPECT_EQ(s.scriptFromStdin, c.script.empty());
  }
}

TEST(HostSettings, AMissingScriptFileStopsTheStart) {
  ChildResult r = RunInChild([] { return RunProgram(Headless("/nonexistent/script.txt")); });
  // 100 is RunProgram's code for a failed StartWindowSystem: the script is opened there, before
  // there is any window.
  EXPECT_EQ(r.exitCode, 100);
  EXPECT_NE(r.err.find("cannot read the script \"/nonexistent/script.txt\""), std::string::npos) << r.err;
}

// main() of the built viewer (or of another program built with it).
ChildResult RunViewer(const std::vector<std::string>& args, const std::vector<std::string>& env,
                      std::string program = NIMBREL_BINARY_DIR "/app/nimbrel") {
  return RunInChild([&] {
    std::vector<char*> argv;
    argv.push_back(program.data());
    // execv wants pointers to writable characters, and args is const. All copies exist before the
    // first pointer is taken; adding a string later could move the others and leave argv pointing
    // at nothing.
    std::vector<std::string> copies = args;
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    // putenv keeps the pointer instead of copying the text, so the strings of env must live until
    // execv. The change is made in the child and does not reach the test process.
    for (const std::string& e : env) ::putenv(const_cast<char*>(e.c_str()));
    ::execv(program.c_str(), argv.data());
    // Reached only when execv fails, since a successful call does not return. No test expects 127,
    // so a missing program cannot pass for a viewer that ran.
    return 127;
  });
}

// -h and --help, wherever they stand before "--", and --version answer
// without a display; an unknown option stops the start with one line.
TEST(HostMain, HelpVersionAndUnknownOptionsAreAnsweredWithoutStarting) {
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string outStart;  // the start of standard output
    std::string err;       // standard error, whole
  } cases[] = {
      {{"--version"}, 0, "Nimbrel 0.1.0\n", ""},
      {{"--help"}, 0, "Usage: nimbrel [-f] [FILE]\n", ""},
      {{"-h"}, 0, "Usage: nimbrel [-f] [FILE]\n", ""},
      {{"a.txt", "-h"}, 0, "Usage: nimbrel [-f] [FILE]\n", ""},
      {{"-x", "--help"}, 0, "Usage: nimbrel [-f] [FILE]\n", ""},
      {{"--version", "a.txt"}, 0, "Nimbrel 0.1.0\n", ""},
      {{"-x", "a.txt"}, 2, "",
       "nimbrel: unknown option -x (nimbrel --help lists the options; nimbrel -- NAME opens a file named NAME)\n"},
      {{"--versio\x1b"}, 2, "",
       "nimbrel: unknown option --versio\\x1b (nimbrel --help lists the options; nimbrel -- NAME opens a file "
       "named NAME)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    // No display: none of these may need one.
    ChildResult r = RunViewer(c.args, {"NIMBREL_DISPLAY=x11"});
    EXPECT_EQ(r.exitCode, c.exitCode);
    EXPECT_EQ(r.out.substr(0, c.outStart.size()), c.outStart) << r.out;
    if (c.outStart.empty()) {
      EXPECT_EQ(r.out, "");
    }
    EXPECT_EQ(r.err, c.err);
  }
  ChildResult help = RunViewer({"--help"}, {});
  EXPECT_NE(help.out.find("NIMBREL_DISPLAY"), std::string::npos);
  EXPECT_NE(help.out.find("-h, --help"), std::string::npos) << help.out;
}

TEST(HostMain, TheViewerStartsWithoutSdlOrX11) {
  // The dynamic loader lists every library it maps (LD_DEBUG=files).
  ChildResult r = RunViewer({"--version"}, {"LD_DEBUG=files"});
  EXPECT_EQ(r.exitCode, 0);
  // Guards the two checks below: with no list at all they would find neither library and pass
  // without proving anything.
  ASSERT_NE(r.err.find("file=libc.so.6"), std::string::npos) << "no list of the loaded libraries: " << r.err;
  EXPECT_EQ(r.err.find("file=libSDL2"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("file=libX11"), std::string::npos) << r.err;
}

TEST(HostMain, BadHostSettingsEndWithAMessage) {
  ChildResult r = RunViewer({}, {"NIMBREL_DISPLAY=x11"});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_EQ(r.err, "nimbrel: NIMBREL_DISPLAY must be \"sdl\" or \"headless\", not \"x11\"\n");
  EXPECT_TRUE(r.out.empty());
}

TEST(HostMain, AnSdlLibraryThatCannotBeUsedStopsTheStart) {
  // The two cases fail at different steps: the first library cannot be opened at all, while the
  // second opens but lacks the functions looked up in it. Both must end in the same form of
  // message.
  struct Case {
    const char* library;
    const char* reason;  // part of the loader's explanation
  } cases[] = {
      {"libnimbrel-absent-sdl.so.0", "libnimbrel-absent-sdl.so.0: cannot open shared object file"},
      {"libz.so.1", "undefined symbol: SDL_"},  // a library, but not SDL
  };
  for (const Case& c : cases) {
    ChildResult r = RunViewer({}, {"NIMBREL_DISPLAY=sdl", std::string("NIMBREL_TEST_SDL_LIBRARY=") + c.library},
                              NIMBREL_BINARY_DIR "/tests/window/viewer_with_sdl_library");
    EXPECT_EQ(r.exitCode, 2) << c.library << ": " << r.err;
    std::string start = std::string("nimbrel: cannot load the SDL library \"") + c.library + "\": ";
    EXPECT_EQ(r.err.rfind(start, 0), 0u) << r.err;
    // The search starts behind the prefix, so the reason has to come from the loader's own text
    // and not from the quoted library name.
    EXPECT_NE(r.err.find(c.reason, start.size()), std::string::npos) << r.err;
    // The first newline must be the last character. Empty text would pass too, as both sides would
    // then be the largest size_t, but the prefix check above rules that out.
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
    EXPECT_TRUE(r.out.empty()) << r.out;
  }
}

}  // namespace
}  // namespace window_test
