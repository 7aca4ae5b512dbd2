// The viewer in its real SDL window on an X server (Xvfb), driven from
// outside with xdotool as a user would drive it, and looked at with
// ImageMagick's `import`.
//
// The headless display is the reference: the same document and the same
// input give a headless screenshot, and the X window must show exactly that
// picture scaled by NIMBREL_SCALE. Where to click is learnt from the headless
// run as well (the menu bar button, then the popup that opens), so the test
// clicks where the program itself says its controls are.
//
// Nothing here waits for a fixed time: each step polls the window for the
// expected picture, a bounded number of times, and fails if it never comes.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/app/app_fixture.h"
#include "tests/support/shell_command.h"
#include "tests/support/viewer_harness.h"

namespace viewer_test {
namespace {

constexpr int kScale = 2;
// The screen of the headless references (its default), named for the window
// too: unnamed, the window would take a size that suits the desktop.
constexpr char kHeadlessScreen[] = "240x320";
constexpr int kPolls = 100;                  // tries before a step fails
constexpr useconds_t kPollInterval = 100000;  // between tries
// Tolerance of the comparison with the headless picture: every channel of a
// pixel within kChannelTolerance, except for at most kMismatchPerMille
// pixels per thousand.
constexpr int kChannelTolerance = 8;
constexpr int kMismatchPerMille = 5;

using Command = test_support::ShellResult;

Command Shell(const std::string& line) { return test_support::RunShell(line, {.quiet = true, .trim = true}); }

// How far a window picture is from the headless screen scaled up; "" when
// within the tolerance.
std::string CompareScaled(const Image& window, const Image& screen) {
  if (window.width != screen.width * kScale || window.height != screen.height * kScale) {
    return "size " + std::to_string(window.width) + "x" + std::to_string(window.height) + ", expected " +
           std::to_string(screen.width * kScale) + "x" + std::to_string(screen.height * kScale);
  }
  long mismatches = 0;
  for (int y = 0; y < window.height; ++y) {
    for (int x = 0; x < window.width; ++x) {
      const std::uint32_t a = window.At(x, y);
      const std::uint32_t b = screen.At(x / kScale, y / kScale);
      for (int shift : {0, 8, 16}) {
        if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) >
            kChannelTolerance) {
          ++mismatches;
          break;
        }
      }
    }
  }
  const long allowed = static_cast<long>(window.width) * window.height * kMismatchPerMille / 1000;
  if (mismatches <= allowed) return "";
  return std::to_string(mismatches) + " pixels differ (at most " + std::to_string(allowed) + " may)";
}

struct Point {
  int x = 0;
  int y = 0;
};

Point CentreOf(const Json& window) {
  const Json& r = window["rect"];
  return {(r[0].get<int>() + r[2].get<int>()) / 2, (r[1].get<int>() + r[3].get<int>()) / 2};
}

// What the headless display shows for the test document: the first screen,
// the screen after Page Down, and where File and then File > Exit are.
struct Reference {
  Image first;
  Image afterNext;
  Point fileButton;
  Point exitItem;
};

// The windows of a dump that another dump does not have.
std::vector<Json> NewWindows(const Json& before, const Json& after) {
  std::vector<Json> added;
  for (const auto& w : after["windows"]) {
    bool known = false;
    for (const auto& v : before["windows"]) known = known || (v["class"] == w["class"] && v["rect"] == w["rect"]);
    if (!known && w.value("visible", false)) added.push_back(w);
  }
  return added;
}

std::optional<Reference> HeadlessReference(const Sandbox& sandbox, const std::string& doc) {
  Reference ref;
  const std::string first = sandbox.PathOf("headless-first.png");
  const std::string afterNext = sandbox.PathOf("headless-next.png");
  // A registry of its own: the position this run remembers on its way out
  // must not move the window's run to it.
  ViewerProcess viewer(sandbox, Options({"screenshot " + first, "key Next", "screenshot " + afterNext}, {doc})
                                    .WithEnv("NIMBREL_REGISTRY", sandbox.PathOf("headless-registry.sqlite3")));
  Json closed = viewer.Dump();
  if (closed.is_null()) return std::nullopt;

  // The File button is the menu bar's first: its left part, mid-height.
  const Json* bar = nullptr;
  for (const auto& w : closed["windows"]) {
    const Json& r = w["rect"];
    if (w["class"] != kMainClass && r[3].get<int>() == closed["screen"][1].get<int>() && r[0].get<int>() == 0) bar = &w;
  }
  EXPECT_NE(bar, nullptr) << "no menu bar along the bottom: " << closed.dump();
  if (bar == nullptr) return std::nullopt;
  const Json& r = (*bar)["rect"];
  ref.fileButton = {r[0].get<int>() + 12, (r[1].get<int>() + r[3].get<int>()) / 2};
  viewer.Send("down " + std::to_string(ref.fileButton.x) + " " + std::to_string(ref.fileButton.y));
  viewer.Send("up " + std::to_string(ref.fileButton.x) + " " + std::to_string(ref.fileButton.y));
  Json open = viewer.Dump();
  std::vector<Json> popups = NewWindows(closed, open);
  EXPECT_EQ(popups.size(), 1u) << "tapping File did not open one popup: " << open.dump();
  if (popups.size() != 1) return std::nullopt;
  // Six items, "Exit" first (then "Open...", "Reload", "Follow", "Find...",
  // "Go To..."): a tenth of the way down, inside the top sixth.
  const Json& p = popups[0]["rect"];
  ref.exitItem = {CentreOf(popups[0]).x, p[1].get<int>() + (p[3].get<int>() - p[1].get<int>()) / 10};
  viewer.Send("down " + std::to_string(ref.exitItem.x) + " " + std::to_string(ref.exitItem.y));
  viewer.Send("up " + std::to_string(ref.exitItem.x) + " " + std::to_string(ref.exitItem.y));
  RunResult end = viewer.Finish();
  EXPECT_EQ(end.exitStatus, 0) << end.errorText;
  EXPECT_EQ(end.dumps.size(), 2u) << "the headless copy did not end on File > Exit";
  if (end.exitStatus != 0 || end.dumps.size() != 2) return std::nullopt;

  EXPECT_TRUE(ReadPng(first, &ref.first) && ReadPng(afterNext, &ref.afterNext));
  if (ref.first.pixels.empty() || ref.afterNext.pixels.empty()) return std::nullopt;
  return ref;
}

class SdlWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X display (run under xvfb-run)";
    doc_ = sandbox_.WriteFile("doc.txt", NumberedLines(200, "A line of the test document, number "));
  }

  // Starts the viewer in its SDL window (on doc_ unless other arguments are
  // given, with more environment when given) and finds that window.
  void StartWindow(std::vector<std::pair<std::string, std::string>> env = {},
                   const std::vector<std::string>& args = {}) {
    RunOptions options = Options({}, args.empty() ? std::vector<std::string>{doc_} : args)
                             .WithDisplay("sdl")
                             .WithScreen(kHeadlessScreen)
                             .WithEnv("NIMBREL_SCALE", std::to_string(kScale));
    for (auto& [name, value] : env) options.WithEnv(name, value);
    options.killAfterSeconds = 60;
    viewer_.emplace(sandbox_, options);
    const std::string search = "xdotool search --all --onlyvisible --pid " + std::to_string(Pid()) + " --name '^Nimbrel'";
    for (int i = 0; i < kPolls && window_.empty(); ++i) {
      Command c = Shell(search);
      if (c.status == 0 && !c.output.empty()) {
        window_ = c.output.substr(0, c.output.find('\n'));
      } else {
        usleep(kPollInterval);
      }
    }
    ASSERT_FALSE(window_.empty()) << "no visible window named Nimbrel appeared";
  }

  pid_t Pid() const { return viewer_ ? viewer_->Pid() : -1; }

  // How the window now differs from expected (scaled); "" when it shows it.
  std::string Difference(const Image& expected) {
    const std::string shot = sandbox_.PathOf("x-window.png");
    Image picture;
    if (Shell("import -window " + window_ + " png:" + shot).status != 0 || !ReadPng(shot, &picture)) {
      return "no picture of the window";
    }
    return CompareScaled(picture, expected);
  }

  // Polls the window until it shows expected; "" on success, else the last
  // difference.
  std::string AwaitPicture(const Image& expected) {
    std::string difference;
    for (int i = 0; i < kPolls; ++i) {
      difference = Difference(expected);
      if (difference.empty()) return "";
      usleep(kPollInterval);
    }
    return difference;
  }

  // The window's title once it is expected, or the last one seen. The
  // window is found by its first title; the document's name follows.
  std::string AwaitTitle(const std::string& expected) {
    std::string title;
    for (int i = 0; i < kPolls; ++i) {
      title = Shell("xdotool getwindowname " + window_).output;
      if (title == expected) break;
      usleep(kPollInterval);
    }
    return title;
  }

  void Click(Point p) {
    const std::string at = std::to_string(p.x * kScale + kScale / 2) + " " + std::to_string(p.y * kScale + kScale / 2);
    ASSERT_EQ(Shell("xdotool mousemove --window " + window_ + " " + at + " click 1").status, 0);
  }

  Sandbox sandbox_;
  std::string doc_;
  std::optional<ViewerProcess> viewer_;
  std::string window_;
};

TEST_F(SdlWindow, WindowShowsTheHeadlessScreenScaled) {
  auto ref = HeadlessReference(sandbox_, doc_);
  ASSERT_TRUE(ref.has_value());
  StartWindow();
  EXPECT_EQ(AwaitTitle("Nimbrel - " + doc_), "Nimbrel - " + doc_);
  EXPECT_EQ(AwaitPicture(ref->first), "");
}

// A UTF-8 document of CJK text: the real window draws its ideographs with
// the glyphs of the fallback face, exactly as the headless display does, and
// those are real glyphs: each ideograph alone draws a picture of its own,
// none of them the box of a character no face has.
TEST_F(SdlWindow, ACjkLineIsDrawnWithRealGlyphsAsInTheHeadlessPicture) {
  const char* const ideographs[] = {"\xE6\x97\xA5", "\xE6\x9C\xAC", "\xE8\xAA\x9E", "\xE4\xB8\xAD"};
  auto picture = [&](const std::string& name, const std::string& text) {
    const std::string doc = sandbox_.WriteFile(name + ".txt", text);
    const std::string shot = sandbox_.PathOf(name + ".png");
    RunResult r = RunViewer(sandbox_, Options({"screenshot " + shot}, {doc})
                                          .WithEnv("NIMBREL_REGISTRY", sandbox_.PathOf("headless-registry.sqlite3")));
    Image image;
    EXPECT_TRUE(r.exitStatus == 0 && ReadPng(shot, &image)) << r.errorText;
    return image.pixels;
  };
  std::set<std::vector<std::uint32_t>> alone;
  for (std::size_t i = 0; i < std::size(ideographs); ++i) {
    alone.insert(picture("alone" + std::to_string(i), std::string(ideographs[i]) + "\n"));
  }
  alone.insert(picture("box", "\xF4\x8F\xBF\xBD\n"));  // U+10FFFD: no face has it
  EXPECT_EQ(alone.size(), std::size(ideographs) + 1) << "two characters were drawn alike";

  std::string text = "UTF-8: ";
  for (const char* c : ideographs) text += c;
  text += " \xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE6\x96\x87\xE5\xAD\x97\n";
  for (int i = 0; i < 20; ++i) text += "\xE4\xB8\xAD\xE6\x96\x87 line " + std::to_string(i) + "\n";
  doc_ = sandbox_.WriteFile("cjk.txt", text);
  const std::string shot = sandbox_.PathOf("headless-cjk.png");
  RunResult headless = RunViewer(sandbox_, Options({"screenshot " + shot, "dump"}, {doc_})
                                               .WithEnv("NIMBREL_REGISTRY", sandbox_.PathOf("headless-registry.sqlite3")));
  Image expected;
  ASSERT_TRUE(ReadPng(shot, &expected)) << headless.errorText;
  ASSERT_EQ(headless.dumps.size(), 1u);
  EXPECT_EQ(headless.dumps[0]["encoding"]["name"], "UTF-8");
  StartWindow();
  EXPECT_EQ(AwaitPicture(expected), "");
}

// The bytes of an 8-bit property of the window, read as hexadecimal so that
// no locale of xprop's changes them, and its type ("" when it is not set).
struct Property {
  std::string type;
  std::string bytes;
};
Property ReadProperty(const std::string& window, const std::string& name) {
  Property p;
  const std::string typed = Shell("xprop -id " + window + " " + name).output;  // NAME(TYPE) = ...
  if (typed.rfind(name + "(", 0) == 0) p.type = typed.substr(name.size() + 1, typed.find(')') - name.size() - 1);
  const std::string hex = Shell("xprop -id " + window + " -notype -f " + name + " 8x " + name).output;
  for (std::size_t at = hex.find("0x"); at != std::string::npos; at = hex.find("0x", at + 2)) {
    p.bytes.push_back(static_cast<char>(std::strtol(hex.c_str() + at, nullptr, 16)));
  }
  return p;
}

// A document whose name is not ASCII gives the window that name in UTF-8,
// in a process whose locale is not UTF-8 too: _NET_WM_NAME, which window
// managers show, and WM_NAME typed as UTF-8 rather than Latin-1.
TEST_F(SdlWindow, ATitleBeyondAsciiIsUtf8InEveryLocale) {
  doc_ = sandbox_.WriteFile("my notes \u2013 caf\u00e9 \u65e5\u672c.txt", "notes\n");
  StartWindow({{"LC_ALL", "C"}, {"LANG", "C"}});
  const std::string expected = "Nimbrel - " + doc_;
  Property name;
  for (int i = 0; i < kPolls; ++i) {
    name = ReadProperty(window_, "_NET_WM_NAME");
    if (name.bytes == expected) break;
    usleep(kPollInterval);
  }
  EXPECT_EQ(name.type, "UTF8_STRING");
  EXPECT_EQ(name.bytes, expected);
  const Property old = ReadProperty(window_, "WM_NAME");
  EXPECT_EQ(old.type, "UTF8_STRING");
  EXPECT_EQ(old.bytes, expected);
}

// A second copy started with a document, as a file manager starts one for
// each file, hands it to the window that runs and ends with -1; the window
// then shows that document (its title, and the picture the headless display
// draws for it).
TEST_F(SdlWindow, ASecondCopyHandsItsDocumentToTheWindow) {
  const std::string other = sandbox_.WriteFile("other.txt", NumberedLines(50, "The other document, line "));
  const std::string shot = sandbox_.PathOf("headless-other.png");
  RunResult headless = RunViewer(sandbox_, Options({"screenshot " + shot}, {other}));
  ASSERT_EQ(headless.exitStatus, 0) << headless.errorText;
  Image expected;
  ASSERT_TRUE(ReadPng(shot, &expected));
  StartWindow();
  ASSERT_EQ(AwaitTitle("Nimbrel - " + doc_), "Nimbrel - " + doc_);

  RunOptions options =
      Options({}, {other}).WithDisplay("sdl").WithScreen(kHeadlessScreen).WithEnv("NIMBREL_SCALE", std::to_string(kScale));
  options.killAfterSeconds = 60;
  RunResult second = RunViewer(sandbox_, options);
  EXPECT_EQ(second.exitStatus, kExitStatusMinusOne) << second.errorText;
  EXPECT_EQ(AwaitTitle("Nimbrel - " + other), "Nimbrel - " + other);
  EXPECT_EQ(AwaitPicture(expected), "");
}

// The window keeps its size for the next start: the first start opens a
// page of the desktop (60% of Xvfb's 1024 rows, four fifths of that wide);
// resized, the window shows the screen of that size (as the headless
// display draws it), and the next copy opens at that size. A stored size
// that is too small or not a pair of whole DWORDs is not used, and one
// larger than the desktop is cut to it (Xvfb's 1280 x 1024 screen has no
// panels).
TEST_F(SdlWindow, TheWindowKeepsItsSizeForTheNextStart) {
  auto geometry = [this] {
    std::string out = Shell("xdotool getwindowgeometry " + window_).output;
    std::size_t at = out.find("Geometry: ");
    return at == std::string::npos ? out : out.substr(at + 10);
  };
  auto awaitGeometry = [&](const std::string& expected) {
    std::string seen;
    for (int i = 0; i < kPolls && (seen = geometry()) != expected; ++i) usleep(kPollInterval);
    return seen;
  };
  // No screen named: the size is the display's to choose.
  auto start = [this] { StartWindow({{"NIMBREL_SCREEN", ""}}); };
  auto restart = [&] {
    viewer_.reset();
    window_.clear();
    start();
  };
  const std::string shot = sandbox_.PathOf("headless-resized.png");
  RunResult headless = RunViewer(sandbox_, Options({"screenshot " + shot}, {doc_}).WithScreen("300x250"));
  ASSERT_EQ(headless.exitStatus, 0) << headless.errorText;
  Image resized;
  ASSERT_TRUE(ReadPng(shot, &resized));

  start();
  ASSERT_EQ(awaitGeometry("491x614"), "491x614") << "the first start has the desktop's size";
  ASSERT_EQ(Shell("xdotool windowsize " + window_ + " 600 500").status, 0);
  EXPECT_EQ(awaitGeometry("600x500"), "600x500");
  EXPECT_EQ(AwaitPicture(resized), "") << "the screen did not follow the window";
  ASSERT_EQ(::kill(Pid(), SIGTERM), 0);
  RunResult end = viewer_->Finish();
  EXPECT_EQ(end.exitStatus, 0) << end.errorText;

  restart();
  EXPECT_EQ(awaitGeometry("600x500"), "600x500") << "the size was not kept";
  EXPECT_EQ(AwaitPicture(resized), "");
  ASSERT_EQ(::kill(Pid(), SIGTERM), 0);
  EXPECT_EQ(viewer_->Finish().exitStatus, 0);

  const struct {
    const char* what;
    std::string values;
    std::string expected;
  } stored[] = {
      {"too small", "\"Width\"=dword:00000064\n\"Height\"=dword:00000064\n", "491x614"},
      {"not DWORDs", "\"Width\"=\"600\"\n\"Height\"=\"500\"\n", "491x614"},
      {"a DWORD of two bytes", "\"Width\"=hex(4):58,02\n\"Height\"=dword:000001f4\n", "491x614"},
      {"larger than the desktop", "\"Width\"=dword:00100000\n\"Height\"=dword:ffffffff\n", "1280x1024"},
  };
  for (const auto& c : stored) {
    SCOPED_TRACE(c.what);
    const std::string seed = sandbox_.WriteFile(
        "size.reg", "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Host\\Window]\n" + c.values);
    ASSERT_EQ(Shell("NIMBREL_REGISTRY='" + sandbox_.Registry() + "' '" NIMBREL_BINARY_DIR "/app/nimbrel-reg' import '" +
                    seed + "'")
                  .status,
              0);
    restart();
    EXPECT_EQ(awaitGeometry(c.expected), c.expected);
    ASSERT_EQ(::kill(Pid(), SIGTERM), 0);
    EXPECT_EQ(viewer_->Finish().exitStatus, 0);
  }
}

TEST_F(SdlWindow, KeyPressReachesTheProgram) {
  auto ref = HeadlessReference(sandbox_, doc_);
  ASSERT_TRUE(ref.has_value());
  ASSERT_NE(ref->afterNext.pixels, ref->first.pixels) << "Page Down changes nothing to look for";
  StartWindow();
  ASSERT_EQ(AwaitPicture(ref->first), "");
  ASSERT_EQ(Shell("xdotool windowfocus --sync " + window_ + " key Next").status, 0);
  EXPECT_EQ(AwaitPicture(ref->afterNext), "");
}

TEST_F(SdlWindow, FileExitChosenWithTheMouseEndsWithZero) {
  auto ref = HeadlessReference(sandbox_, doc_);
  ASSERT_TRUE(ref.has_value());
  StartWindow();
  ASSERT_EQ(AwaitPicture(ref->first), "");
  Click(ref->fileButton);
  // The popup is up once the picture is no longer the first screen.
  bool opened = false;
  for (int i = 0; i < kPolls && !opened; ++i) {
    opened = !Difference(ref->first).empty();
    if (!opened) usleep(kPollInterval);
  }
  ASSERT_TRUE(opened) << "the File menu did not open";
  Click(ref->exitItem);
  RunResult r = viewer_->Finish();
  EXPECT_FALSE(r.killed) << "the viewer did not end";
  EXPECT_EQ(r.exitStatus, 0) << r.errorText;
}

// The clicks that open the options panel, drop the lower box for the font
// sizes and pick a larger one, each learnt and checked on the headless
// display, and the screen they lead to there.
struct OptionsClicks {
  std::vector<Point> clicks;
  Image result;
  int heightBefore = 0;
  int heightAfter = 0;
};

void SendTap(ViewerProcess& viewer, Point p) {
  const std::string at = std::to_string(p.x) + " " + std::to_string(p.y);
  viewer.Send("down " + at);
  viewer.Send("up " + at);
}

const Json* WindowOf(const Json& dump, const std::string& className, int nth = 0) {
  std::vector<const Json*> found;
  for (const auto& w : dump["windows"]) {
    if (w["class"] == className) found.push_back(&w);
  }
  std::sort(found.begin(), found.end(),
            [](const Json* a, const Json* b) { return (*a)["rect"][1].get<int>() < (*b)["rect"][1].get<int>(); });
  return nth < static_cast<int>(found.size()) ? found[static_cast<std::size_t>(nth)] : nullptr;
}

// The dropped list of a dump: its rectangle and first visible item.
struct DroppedList {
  int left = 0, top = 0, right = 0, bottom = 0;
  int first = 0;
};

std::optional<DroppedList> ListOf(const Json& dump) {
  const Json* list = WindowOf(dump, "popup_list");
  if (list == nullptr) return std::nullopt;
  const Json& r = (*list)["rect"];
  DroppedList l{r[0].get<int>(), r[1].get<int>(), r[2].get<int>(), r[3].get<int>(), 0};
  if ((*list)["vscroll"]["shown"].get<bool>()) l.first = (*list)["vscroll"]["pos"].get<int>();
  return l;
}

// The middle of item i of a list whose rows are rowHeight high, inside its
// 1-pixel frame.
Point ListItem(const DroppedList& list, int i, int rowHeight) {
  return Point{(list.left + list.right) / 2, list.top + 1 + (i - list.first) * rowHeight + rowHeight / 2};
}

std::optional<OptionsClicks> HeadlessOptionsClicks(const Sandbox& sandbox, const std::string& doc) {
  OptionsClicks out;
  const std::string shot = sandbox.PathOf("headless-options.png");
  ViewerProcess viewer(sandbox, Options({}, {doc}));
  Json closed = viewer.Dump();
  if (closed.is_null()) return std::nullopt;
  out.heightBefore = closed["font"]["height"].get<int>();
  const Json* bar = WindowOf(closed, "menu_worker");
  EXPECT_NE(bar, nullptr);
  if (bar == nullptr) return std::nullopt;
  const Json& b = (*bar)["rect"];
  const int barY = (b[1].get<int>() + b[3].get<int>()) / 2;

  // The Options button: tapped along the bar, it opens the second popup.
  std::optional<Point> options;
  std::optional<Json> firstPopup;
  for (int x = b[0].get<int>() + 4; x < b[2].get<int>() && !options; x += 4) {
    SendTap(viewer, {x, barY});
    Json d = viewer.Dump();
    const Json* popup = WindowOf(d, "popup_list");
    if (popup == nullptr) continue;
    if (!firstPopup) {
      firstPopup = *popup;
    } else if ((*popup)["rect"] != (*firstPopup)["rect"]) {
      options = Point{x, barY};
      // Its second item of five, "Edit Options" (below "Save As Default",
      // above the three encodings): the middle of the second fifth.
      const Json& p = (*popup)["rect"];
      const int top = p[1].get<int>();
      const int bottom = p[3].get<int>();
      out.clicks.push_back(*options);
      out.clicks.push_back({(p[0].get<int>() + p[2].get<int>()) / 2, top + 3 * (bottom - top) / 10});
      SendTap(viewer, out.clicks.back());
      break;
    }
    viewer.Send("key Escape");
  }
  EXPECT_TRUE(options.has_value()) << "no Options button found along the menu bar";
  if (!options) return std::nullopt;
  Json open = viewer.Dump();
  EXPECT_TRUE(open["checks"]["40008"].get<bool>()) << "the click did not open the panel";
  const Json* upper = WindowOf(open, "ComboBox", 0);
  const Json* lower = WindowOf(open, "ComboBox", 1);
  if (upper == nullptr || lower == nullptr) return std::nullopt;

  // The upper box dropped, "Font Size" (the third option) picked.
  out.clicks.push_back(CentreOf(*upper));
  SendTap(viewer, out.clicks.back());
  Json dropped = viewer.Dump();
  std::optional<DroppedList> labels = ListOf(dropped);
  EXPECT_TRUE(labels.has_value()) << dropped.dump();
  if (!labels) return std::nullopt;
  // The fourteen labels fit without a bar: their rows give the row height.
  const int rowHeight = (labels->bottom - labels->top - 2) / 14;
  out.clicks.push_back(ListItem(*labels, 2, rowHeight));
  SendTap(viewer, out.clicks.back());
  Json sizes = viewer.Dump();
  EXPECT_EQ(WindowOf(sizes, "ComboBox", 0)->at("combo")["selected"], 2);

  // The lower box dropped, a larger size picked: the row below "12".
  out.clicks.push_back(CentreOf(*WindowOf(sizes, "ComboBox", 1)));
  SendTap(viewer, out.clicks.back());
  Json sizeList = viewer.Dump();
  std::optional<DroppedList> sizeRows = ListOf(sizeList);
  EXPECT_TRUE(sizeRows.has_value()) << sizeList.dump();
  if (!sizeRows) return std::nullopt;
  out.clicks.push_back(ListItem(*sizeRows, 9, rowHeight));
  SendTap(viewer, out.clicks.back());
  Json picked = viewer.Dump();
  EXPECT_EQ(WindowOf(picked, "ComboBox", 1)->at("combo")["selected"], 9) << "\"16\"";
  out.heightAfter = picked["font"]["height"].get<int>();
  viewer.Send("screenshot " + shot);
  viewer.Dump();
  RunResult end = viewer.Finish();
  EXPECT_EQ(end.exitStatus, 0) << end.errorText;
  if (!ReadPng(shot, &out.result)) return std::nullopt;
  return out;
}

TEST_F(SdlWindow, OptionsPanelWithTheMouseShowsTheTextLarger) {
  auto ref = HeadlessReference(sandbox_, doc_);
  ASSERT_TRUE(ref.has_value());
  auto options = HeadlessOptionsClicks(sandbox_, doc_);
  ASSERT_TRUE(options.has_value());
  ASSERT_GT(options->heightAfter, options->heightBefore);
  StartWindow();
  ASSERT_EQ(AwaitPicture(ref->first), "");
  for (std::size_t i = 0; i < options->clicks.size(); ++i) {
    SCOPED_TRACE(i);
    // Each click changes the picture (a menu, the panel, a list opens or
    // closes, a box shows a new choice) before the next one is given.
    const std::string before = sandbox_.PathOf("x-before.png");
    Image picture;
    ASSERT_EQ(Shell("import -window " + window_ + " png:" + before).status, 0);
    ASSERT_TRUE(ReadPng(before, &picture));
    Click(options->clicks[i]);
    bool changed = false;
    for (int poll = 0; poll < kPolls && !changed; ++poll) {
      Image now;
      const std::string shot = sandbox_.PathOf("x-now.png");
      changed = Shell("import -window " + window_ + " png:" + shot).status == 0 && ReadPng(shot, &now) &&
                now.pixels != picture.pixels;
      if (!changed) usleep(kPollInterval);
    }
    ASSERT_TRUE(changed) << "click " << i << " changed nothing";
  }
  EXPECT_EQ(AwaitPicture(options->result), "") << "the window does not show the larger text";
}

TEST_F(SdlWindow, ADragWithTheMouseSelectsTheTextShownInverted) {
  // Where the rows are, from the headless screen.
  RunResult first = RunViewer(sandbox_, Options({"dump"}, {doc_}));
  ASSERT_EQ(first.exitStatus, 0) << first.errorText;
  ASSERT_EQ(first.dumps.size(), 1u);
  const Json& rows = first.dumps[0]["rows"];
  ASSERT_GE(rows.size(), 4u);
  const int half = first.dumps[0]["font"]["height"].get<int>() / 2;
  const Point from{rows[1]["x"].get<int>() + 20, rows[1]["y"].get<int>() + half};
  const Point to{rows[3]["x"].get<int>() + 60, rows[3]["y"].get<int>() + half};
  auto at = [](Point p) { return std::to_string(p.x) + " " + std::to_string(p.y); };
  const std::string reference = sandbox_.PathOf("select-reference.png");
  RunResult r = RunViewer(sandbox_, Options({"down " + at(from), "move " + at(to), "up " + at(to),
                                             "screenshot " + reference, "dump"},
                                            {doc_}));
  ASSERT_EQ(r.exitStatus, 0) << r.errorText;
  ASSERT_EQ(r.dumps.size(), 1u);
  ASSERT_TRUE(r.dumps[0]["selection"].is_array()) << r.dumps[0]["selection"].dump();
  ASSERT_TRUE(r.dumps[0]["rows"][2].contains("highlight"));
  Image expected;
  ASSERT_TRUE(ReadPng(reference, &expected));

  StartWindow();
  ASSERT_EQ(AwaitTitle("Nimbrel - " + doc_), "Nimbrel - " + doc_);
  auto scaled = [](Point p) {
    return std::to_string(p.x * kScale + kScale / 2) + " " + std::to_string(p.y * kScale + kScale / 2);
  };
  ASSERT_EQ(Shell("xdotool mousemove --sync --window " + window_ + " " + scaled(from) + " mousedown 1").status, 0);
  ASSERT_EQ(Shell("xdotool mousemove --sync --window " + window_ + " " + scaled(to) + " mouseup 1").status, 0);
  EXPECT_EQ(AwaitPicture(expected), "");
}

}  // namespace
}  // namespace viewer_test

namespace viewer_test {
namespace {

// Ctrl+F, a text typed and Enter in the real window: it shows what the
// headless display shows for the same keys, the panel above the text and
// the match at the top, highlighted.
TEST_F(SdlWindow, FindWithTheKeysShowsTheMatchHighlighted) {
  const std::string reference = sandbox_.PathOf("find-reference.png");
  RunResult r = RunViewer(sandbox_, Options({"key ctrl+F", "type number 007", "key Return", "screenshot " + reference,
                                             "dump"},
                                            {doc_}));
  ASSERT_EQ(r.exitStatus, 0) << r.errorText;
  ASSERT_EQ(r.dumps.size(), 1u);
  const Json& rows = r.dumps[0]["rows"];
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows[0]["text"], "A line of the test document, number 007");
  ASSERT_TRUE(rows[0].contains("highlight")) << rows[0].dump();
  Image expected;
  ASSERT_TRUE(ReadPng(reference, &expected));

  StartWindow();
  ASSERT_EQ(AwaitTitle("Nimbrel - " + doc_), "Nimbrel - " + doc_);
  // The headless run remembered the text: the panel opens with it selected,
  // and typing it again replaces it.
  ASSERT_EQ(Shell("xdotool windowfocus --sync " + window_ + " key ctrl+f").status, 0);
  ASSERT_EQ(Shell("xdotool type --window " + window_ + " --delay 20 'number 007'").status, 0);
  ASSERT_EQ(Shell("xdotool key --window " + window_ + " Return").status, 0);
  EXPECT_EQ(AwaitPicture(expected), "");
}

TEST_F(SdlWindow, FollowingShowsWhatAWriterAppends) {
  // The reference: the file as the writer leaves it, followed headless.
  const std::string finished = NumberedLines(200, "A line of the test document, number ") +
                               NumberedLines(40, "Written while followed, line ");
  const std::string reference = sandbox_.PathOf("follow-reference.png");
  const std::string copy = sandbox_.WriteFile("reference.txt", finished);
  RunResult r = RunViewer(sandbox_, Options({"screenshot " + reference, "dump"}, {"-f", copy})
                                        .WithEnv("NIMBREL_REGISTRY", sandbox_.PathOf("headless-registry.sqlite3")));
  ASSERT_EQ(r.exitStatus, 0) << r.errorText;
  ASSERT_EQ(r.dumps.size(), 1u);
  ASSERT_EQ(RowTexts(r.dumps[0]).back(), "Written while followed, line 039");
  Image expected;
  ASSERT_TRUE(ReadPng(reference, &expected));

  // The window follows doc_ while a writer appends the same lines to it,
  // one at a time.
  StartWindow({}, {"-f", doc_});
  ASSERT_EQ(AwaitTitle("Nimbrel - " + doc_), "Nimbrel - " + doc_);
  FILE* log = std::fopen(doc_.c_str(), "a");
  ASSERT_NE(log, nullptr);
  for (int i = 0; i < 40; ++i) {
    std::fputs((NumberedLine(i, "Written while followed, line ") + "\n").c_str(), log);
    std::fflush(log);
    usleep(5000);
  }
  std::fclose(log);
  EXPECT_EQ(AwaitPicture(expected), "");
}

}  // namespace
}  // namespace viewer_test
