// The font and the painting in-process, on the headless display, with the
// main window's members set directly: the cases the options (not a script)
// would reach, the large-file cases that must stay cheap, and the fatal end
// of the paint loop.
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <cstdlib>

#include <gtest/gtest.h>

#include "app/main_window.h"
#include "core/fatal.h"
#include "encoding/characters.h"
#include "platform/internal/headless_testing.h"
#include "platform/internal/msgbox_hook.h"
#include "platform/msgbox.h"
#include "platform/text.h"
#include "tests/app/app_fixture.h"
#include "tests/support/viewer_harness.h"

namespace viewer_test {
namespace {

namespace ht = host::testing;

constexpr std::uint32_t kWhite = 0xFFFFFF;
constexpr int kExitFatalInTest = 86;

// Message boxes of the tests. The fatal error box ends the process right
// after it is shown; here it ends the test process at once, with a code of
// the test's own, and says which box it was. Other boxes
// are answered at once.
int AnswerBox(HWND, LPCWSTR text, LPCWSTR caption, UINT) {
  const std::string title = caption != nullptr ? host::ToUtf8(caption) : "Error";
  std::fprintf(stderr, "%s: %s\n", title.c_str(), host::ToUtf8(text).c_str());
  if (title == "Nimbrel - Scary Error") {
    std::fflush(stderr);
    _exit(kExitFatalInTest);
  }
  return IDOK;
}

// The same without the guard, for the test of the fatal end itself.
int AnswerBoxAndGoOn(HWND, LPCWSTR text, LPCWSTR caption, UINT) {
  std::fprintf(stderr, "%s: %s\n", caption != nullptr ? host::ToUtf8(caption).c_str() : "Error",
               host::ToUtf8(text).c_str());
  return IDOK;
}

class ViewPaint : public ::testing::Test {
 protected:
  void SetUp() override {
    ht::StartHeadless();
    ht::Reset();
    host::SetMessageBoxHandler(AnswerBox);
    static bool registered = false;
    // The settings the object reads at construction come from the sandbox.
    setenv("NIMBREL_REGISTRY", sandbox_.Registry().c_str(), 1);
    window_ = std::make_unique<MainWindow>();
    if (!registered) {
      window_->RegisterWindowClass();
      registered = true;
    }
    window_->Create();
    ASSERT_TRUE(ht::RunUntilIdle());
  }

  void TearDown() override {
    if (window_->hwnd != nullptr) DestroyWindow(window_->hwnd);
    window_->CloseDocument();
    window_.reset();
    ht::Reset();
  }

  MainWindow& View() { return *window_; }

  void Open(const std::string& path) {
    ASSERT_TRUE(View().OpenDocument(path));
  }

  // Lays out and paints as a refresh does, then lets the paint happen.
  Json RefreshAndDump() {
    View().Refresh();
    EXPECT_TRUE(ht::RunUntilIdle());
    return Json::parse(ht::DumpJson());
  }

  // Paints the lines as they are set, without a layout.
  Json RepaintAndDump() {
    InvalidateRect(View().hwnd, nullptr, FALSE);
    EXPECT_TRUE(ht::RunUntilIdle());
    return Json::parse(ht::DumpJson());
  }

  // The first non-white pixel of the client rectangle, as "x,y", or "".
  std::string FirstNonWhite(int x0, int y0, int x1, int y1) {
    RECT rect{};
    GetWindowRect(View().hwnd, &rect);
    for (int y = y0; y < y1; ++y) {
      for (int x = x0; x < x1; ++x) {
        if (ht::ScreenPixel(rect.left + x, rect.top + y) != kWhite) return std::to_string(x) + "," + std::to_string(y);
      }
    }
    return "";
  }

  Sandbox sandbox_;
  std::unique_ptr<MainWindow> window_;
};

// What the pen draws of text, from the left text edge, before it passes
// edge (pixels): the first character that crosses the edge is drawn,
// nothing after it; a tab moves to the next tab stop, other bytes of no
// width take no room. pen is where it then stands.
struct Drawn {
  std::string text;
  int pen = 0;
};
Drawn DrawnPrefix(const MainWindow& view, const std::string& text, int edge) {
  Drawn drawn;
  for (char c : text) {
    const int w = view.font.charWidths[static_cast<std::uint8_t>(c)];
    if (w != 0) {
      drawn.text += c;
      drawn.pen += w;
    } else if (c == '\t') {
      drawn.pen = view.NextTabStop(drawn.pen);
    }
    if (drawn.pen > edge) break;
  }
  return drawn;
}

TEST_F(ViewPaint, UnwrappedLineIsDrawnUpToTheFirstCharacterPastTheRightEdge) {
  const std::string line = "The quick brown fox jumps over the lazy dog\tand keeps running to the far right edge";
  Open(sandbox_.WriteFile("line.txt", line + "\n"));
  View().wordWrap = 0;
  struct Case {
    int bufferRight;
  } cases[] = {{1}, {60}, {150}, {0}};
  for (const auto& c : cases) {
    SCOPED_TRACE("right margin " + std::to_string(c.bufferRight));
    View().bufferRight = c.bufferRight;
    Json d = RefreshAndDump();
    ASSERT_EQ(d["rows"].size(), 1u);
    const int edge = View().clientWidth - View().bufferRight - View().bufferLeft;
    const Drawn expected = DrawnPrefix(View(), line, edge);
    EXPECT_GT(expected.pen, edge) << "the line fits; the case shows nothing";
    EXPECT_EQ(d["rows"][0]["text"], expected.text);
    // Nothing is drawn right of the character that crossed the edge.
    EXPECT_EQ(FirstNonWhite(View().bufferLeft + expected.pen + 1, 0, View().clientWidth, View().clientHeight), "");
  }
}

int ScannedBlocks(const MainWindow& view) {
  int n = 0;
  for (const auto& block : view.file.blockIndex) n += block.valid ? 1 : 0;
  return n;
}

// A text line of gigabytes without word wrap is one display line; painting
// it reads only what its row shows, so it neither maps the line whole nor
// narrows its length to 32 bits (which would end the program).
TEST_F(ViewPaint, LineOfGigabytesPaintsOnlyWhatItsRowShows) {
  const std::uint64_t size = 3 * (std::uint64_t{1} << 30) + 4096;
  const std::string head(300, 'x');
  const std::string tail = "\ntail line";
  Open(sandbox_.MakeSparseFile("huge.txt", size, head, tail));
  MainWindow& view = View();
  view.wordWrap = 0;
  const auto fileSize = static_cast<FileOffset>(size);
  const FileOffset lastBreak = fileSize - static_cast<FileOffset>(tail.size());
  view.lines = {LineRange(0, lastBreak), LineRange(lastBreak + 1, fileSize)};
  view.firstLineStart = 0;
  view.lastLineEnd = fileSize;

  Json d = RepaintAndDump();
  ASSERT_EQ(d["rows"].size(), 2u);
  const int edge = view.clientWidth - view.bufferRight - view.bufferLeft;
  EXPECT_EQ(d["rows"][0]["text"], DrawnPrefix(view, head, edge).text);
  EXPECT_EQ(d["rows"][1]["text"], "tail line");
  EXPECT_EQ(d["rows"][1]["y"], view.bufferTop + view.lineHeight);
  // Only the blocks of what the rows show were ever mapped (and scanned).
  EXPECT_LE(ScannedBlocks(view), 3);

  // Bytes of no width stand still, so the width bounds nothing; a row then
  // reads at most a mebibyte. Here every byte of the long line has no
  // width, and the font no tab stops either (a space of no width).
  view.font.tabWidth = 0;
  view.font.charWidths['x'] = 0;
  view.font.charWidths[0] = 0;
  Json still = RepaintAndDump();
  ASSERT_EQ(still["rows"].size(), 1u) << still["rows"].dump();
  EXPECT_EQ(still["rows"][0]["text"], "tail line");
  EXPECT_LE(ScannedBlocks(view), 3 + (1 << 20) / FileReadBlockSize);
}

// Bytes of no width take no room, however many of them a row begins with:
// the text after them is drawn from the left text edge, in both wrap modes.
TEST_F(ViewPaint, TextAfterManyBytesOfNoWidthIsDrawnWhereTheyStart) {
  const std::string text = std::string(5000, '\r') + "visible text\nnext line\n";
  Open(sandbox_.WriteFile("crs.txt", text));
  for (const std::int32_t wrap : {0, 1}) {
    SCOPED_TRACE("word wrap " + std::to_string(wrap));
    View().wordWrap = wrap;
    Json d = RefreshAndDump();
    ASSERT_EQ(d["rows"].size(), 2u) << d["rows"].dump();
    EXPECT_EQ(d["rows"][0]["text"], "visible text");
    EXPECT_EQ(d["rows"][0]["x"], View().bufferLeft);
    EXPECT_EQ(d["rows"][1]["text"], "next line");
  }
}

// The rows the text area holds cover its height, a partly visible last row
// counted. Margins and a panel that leave no text height give no rows to
// measure with; painting then stays safe and fills what it owns.
TEST_F(ViewPaint, PageLinesCoverTheTextHeight) {
  Open(sandbox_.WriteFile("doc.txt", NumberedLines(300)));
  struct Case {
    int top, bottom, panel;
  } cases[] = {{1, 1, 0}, {0, 0, 0}, {7, 13, 0}, {1, 1, 100}, {150, 150, 0}, {0, 0, 1000}, {2000, 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE("margins " + std::to_string(c.top) + "/" + std::to_string(c.bottom) + " panel " +
                 std::to_string(c.panel));
    MainWindow& view = View();
    view.bufferTop = c.top;
    view.bufferBottom = c.bottom;
    view.panelHeight = c.panel;
    Json d = RefreshAndDump();
    const int h = view.lineHeight;
    ASSERT_GT(h, 0);
    const int textHeight = view.clientHeight - c.top - c.bottom - c.panel;
    if (textHeight > 0) {
      EXPECT_GE(view.pageLines * h, textHeight);
      EXPECT_LT((view.pageLines - 1) * h, textHeight);
    } else {
      // No text height: layout still shows one line, drawn where its row
      // falls (over the bottom margin, or under the panel); around it the
      // area below the panel stays white.
      EXPECT_LE(view.pageLines, 0);
      const int rowTop = c.panel + c.top;
      EXPECT_EQ(FirstNonWhite(0, std::min(c.panel, view.clientHeight), view.clientWidth,
                              std::min(rowTop, view.clientHeight)),
                "");
      EXPECT_EQ(FirstNonWhite(0, std::min(rowTop + h, view.clientHeight), view.clientWidth, view.clientHeight), "");
    }
    EXPECT_LE(view.lines.size(), static_cast<std::size_t>(std::max(view.pageLines, 1)));
  }
}

// A font that gives no height (text metrics unavailable) makes rows of no
// height: nothing is divided by it, no row is shown, the view stays white.
TEST_F(ViewPaint, RowsOfNoHeightShowNothing) {
  Open(sandbox_.WriteFile("doc.txt", NumberedLines(50)));
  Json before = RefreshAndDump();
  ASSERT_FALSE(before["rows"].empty());
  MainWindow& view = View();
  view.lineHeight = 0;
  view.pageLines = 0;
  Json d = RepaintAndDump();
  EXPECT_TRUE(d["rows"].empty()) << d["rows"].dump();
  EXPECT_EQ(FirstNonWhite(0, 0, view.clientWidth, view.clientHeight), "");
}

// Margins far beyond any window, set on the members themselves (past the
// options' own bounds): the layout, the painting and a tap on the text work
// in 64 bits, so nothing overflows, the tap finds a byte of the rows shown
// and a margin that leaves no room shows no text on the screen. (A top or
// bottom margin far below 0 would make the page as many rows tall as the
// height it adds: the options never hold one.)
TEST_F(ViewPaint, MarginsBeyondAnyWindowNeitherOverflowNorCrash) {
  Open(sandbox_.WriteFile("doc.txt", NumberedLines(60) + std::string(5000, 'x') + "\tend\n"));
  MainWindow& view = View();
  constexpr std::int32_t kLow = INT32_MIN;
  constexpr std::int32_t kHigh = INT32_MAX;
  struct Case {
    std::int32_t left, right, top, bottom;
  } cases[] = {{1, 1, kHigh, 1},     {1, 1, 0x7ffffff0, 1}, {1, 1, 1, kHigh},     {kHigh, 1, 1, 1},
               {kLow, 1, 1, 1},     {1, kLow, 1, 1},       {1, kHigh, 1, 1},     {kLow, kLow, 1, 1},
               {kHigh, kHigh, kHigh, kHigh}, {kLow, kHigh, kHigh, 1}, {kHigh, kLow, 0x7ffffff0, kHigh}};
  for (const bool wrap : {true, false}) {
    for (const std::int32_t panel : {0, 60}) {
      for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.left) + " " + std::to_string(c.right) + " " + std::to_string(c.top) + " " +
                     std::to_string(c.bottom) + " panel " + std::to_string(panel) + (wrap ? " wrap" : ""));
        view.wordWrap = wrap ? 1 : 0;
        view.bufferLeft = c.left;
        view.bufferRight = c.right;
        view.bufferTop = c.top;
        view.bufferBottom = c.bottom;
        view.panelHeight = panel;
        view.topOffset = 0;
        RefreshAndDump();
        ASSERT_FALSE(view.lines.empty());
        for (const std::int32_t y : {0, panel + 5, 200, 319}) {
          for (const std::int32_t x : {0, 100, 239}) {
            const FileOffset at = view.OffsetAtPoint(x, y);
            EXPECT_GE(at, view.lines.front().start);
            EXPECT_LE(at, view.lines.back().end);
          }
        }
        SendMessageW(view.hwnd, WM_LBUTTONDOWN, 0, MAKELPARAM(100, 200));
        SendMessageW(view.hwnd, WM_MOUSEMOVE, 0, MAKELPARAM(200, 300));
        SendMessageW(view.hwnd, WM_LBUTTONUP, 0, MAKELPARAM(200, 300));
        EXPECT_TRUE(ht::RunUntilIdle());
        if (c.left == kHigh || c.top == kHigh || c.top == 0x7ffffff0) {
          EXPECT_EQ(FirstNonWhite(0, panel, view.clientWidth, view.clientHeight), "");
        }
      }
    }
  }
  view.bufferLeft = view.bufferRight = view.bufferTop = view.bufferBottom = 1;
  view.panelHeight = 0;
}

TEST_F(ViewPaint, MeasuredWidthsAreTheFontsWithNoRoomForLineEndsAndTabs) {
  Open(sandbox_.WriteFile("doc.txt", "text\n"));
  Json d = RefreshAndDump();
  const FontState& font = View().font;
  // The font's widths of the Western characters that are not U+0000-U+00FF.
  HDC dc = GetDC(nullptr);
  HGDIOBJ previous = SelectObject(dc, font.fontHandle);
  for (int b = 0; b < 256; ++b) {
    int expected = (b == 0x09 || b == 0x0A || b == 0x0D) ? 0 : Width(d, b);
    const WCHAR character = WesternCharacter(static_cast<std::uint8_t>(b));
    if (character != b) {
      SIZE size{};
      ASSERT_TRUE(GetTextExtentExPointW(dc, &character, 1, 0, nullptr, nullptr, &size));
      expected = size.cx;
      EXPECT_GT(expected, 0) << "byte " << b;
    }
    EXPECT_EQ(font.charWidths[b], expected) << "byte " << b;
  }
  SelectObject(dc, previous);
  ReleaseDC(nullptr, dc);
  EXPECT_EQ(font.tabWidth, 4 * font.charWidths[' ']);
  EXPECT_EQ(View().lineHeight, FontHeight(d));
  EXPECT_EQ(View().lineHeight, font.metrics.tmHeight);
}

// The font follows its four values: the face asked for (at most 31
// characters of it), the cell height, the weight, and the low byte of the
// quality (3: no antialiasing, so only black and white pixels).
TEST_F(ViewPaint, FontIsCreatedFromItsFourValues) {
  Open(sandbox_.WriteFile("doc.txt", "Wide and thin letters: WWW iii mmm\nSecond row of text\n"));
  MainWindow& view = View();

  view.font.fontFace = "DejaVu Sans Mono";
  Json mono = RefreshAndDump();
  EXPECT_EQ(mono["font"]["face"], "DejaVu Sans Mono");
  EXPECT_EQ(view.font.charWidths['W'], view.font.charWidths['i']);

  const std::string longFace = "A face name of more than thirty-one characters";
  view.font.fontFace = longFace;
  Json cut = RefreshAndDump();
  EXPECT_EQ(cut["font"]["face"], longFace.substr(0, 31));

  view.font.fontFace = "Tahoma";
  struct Case {
    int size;
  } sizes[] = {{8}, {12}, {20}, {33}};
  int previous = 0;
  for (const auto& c : sizes) {
    view.font.fontSize = c.size;
    RefreshAndDump();
    EXPECT_GT(view.lineHeight, previous) << "size " << c.size;
    EXPECT_NEAR(view.lineHeight, c.size, 2) << "size " << c.size;
    previous = view.lineHeight;
  }

  view.font.fontSize = 12;
  view.font.fontWeight = 400;
  RefreshAndDump();
  const int regular = view.font.charWidths['W'] + view.font.charWidths['m'];
  view.font.fontWeight = 700;
  RefreshAndDump();
  EXPECT_GT(view.font.charWidths['W'] + view.font.charWidths['m'], regular) << "bold is not wider";

  view.font.fontWeight = 500;
  struct Quality {
    int value;
    bool grey;  // antialiased edges
  } qualities[] = {{0, true}, {0x103, false}, {3, false}, {0x100, true}, {4, true}};
  for (const auto& q : qualities) {
    SCOPED_TRACE("quality " + std::to_string(q.value));
    view.font.fontQuality = q.value;
    RefreshAndDump();
    RECT rect{};
    GetWindowRect(view.hwnd, &rect);
    bool grey = false;
    for (int y = 0; y < 2 * view.lineHeight + 1 && !grey; ++y) {
      for (int x = 0; x < view.clientWidth && !grey; ++x) {
        const std::uint32_t p = ht::ScreenPixel(rect.left + x, rect.top + y);
        grey = p != 0xFFFFFF && p != 0x000000;
      }
    }
    EXPECT_EQ(grey, q.grey);
  }
}

using ViewPaintDeathTest = ViewPaint;

// The paint loop needs an address for every display line; without one the
// program ends through the fatal error box, with the fatal end's code.
TEST_F(ViewPaintDeathTest, DisplayLineWithoutAnAddressEndsTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child runs this test again from its start and ends without
  // destructors: its own sandbox goes inside this one, which is removed.
  const char* tmpdir = std::getenv("TMPDIR");
  const std::string savedTmpdir = tmpdir != nullptr ? tmpdir : "";
  setenv("TMPDIR", sandbox_.Root().c_str(), 1);
  MainWindow& view = View();
  // A document that claims to be open while nothing is mapped.
  view.documentLoaded = true;
  view.lines = {LineRange(0, 4)};
  view.firstLineStart = 0;
  view.lastLineEnd = 4;
  EXPECT_EXIT(
      {
        host::SetMessageBoxHandler(AnswerBoxAndGoOn);
        view.paintDC = GetDC(view.hwnd);
        view.Paint();
      },
      ::testing::ExitedWithCode(kFatalErrorExitCode), "Error getting pointer to file memory during paint loop");
  if (tmpdir != nullptr) {
    setenv("TMPDIR", savedTmpdir.c_str(), 1);
  } else {
    unsetenv("TMPDIR");
  }
  view.documentLoaded = false;
}

}  // namespace
}  // namespace viewer_test
