// Scrolling: every request at the top, in the middle and on the last page in
// both wrap modes, page up over wrapped text lines, the thumb over files of
// 2^31 bytes and more, the scroll bar's range and position, keys and wheel.
//
// The window is a real one of the platform (a plain window of its own class,
// so that no size handling re-measures what the tests set by hand); the
// scroll bar's range, position and style are read back from it.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/files.h"
#include "platform/scrollbar.h"
#include "platform/window.h"
#include "tests/view/view_fixture.h"

namespace view_test {
namespace {

constexpr WCHAR kTestClass[] = u"VIEW_SCROLL_TEST";

class ScrollTest : public ViewTest {
 protected:
  ScrollTest() {
    static const bool registered = [] {
      WNDCLASSW windowClass{};
      windowClass.lpfnWndProc = DefWindowProcW;
      windowClass.hInstance = GetModuleHandleW(nullptr);
      windowClass.lpszClassName = kTestClass;
      return RegisterClassW(&windowClass) != 0;
    }();
    EXPECT_TRUE(registered);
    w_->hwnd = CreateWindowExW(0, kTestClass, u"view", WS_VISIBLE, 0, 0, 240, 294, nullptr, nullptr,
                               GetModuleHandleW(nullptr), nullptr);
    EXPECT_NE(w_->hwnd, nullptr);
  }
  ~ScrollTest() override {
    DestroyWindow(w_->hwnd);
    w_->hwnd = nullptr;
  }

  // Opens the document and lays it out from top, as the size handling does.
  void Start(const std::string& text, bool wrap, std::int32_t width, std::int32_t pageLines,
             std::int32_t scrollLines, FileOffset top) {
    Open(text, width, pageLines, wrap);
    w_->scrollLines = scrollLines;
    w_->topOffset = top;
    w_->Layout(true);
    w_->UpdateScrollBar();
  }

  SCROLLINFO Bar() const {
    SCROLLINFO info{};
    info.cbSize = 28;
    info.fMask = SIF_RANGE | SIF_POS;
    EXPECT_TRUE(GetScrollInfo(w_->hwnd, SB_VERT, &info));
    return info;
  }
  bool BarShown() const { return (GetWindowLongW(w_->hwnd, GWL_STYLE) & WS_VSCROLL) != 0; }

  // Puts the thumb at pos (as the bar reports it while not dragged) and
  // sends the thumb request. The range is the one the view sets, made wide
  // enough for pos when the view set none.
  void ThumbTo(std::uint32_t pos) {
    SCROLLINFO info{};
    info.cbSize = 28;
    info.fMask = SIF_RANGE | SIF_POS;
    info.nMin = 0;
    info.nMax = static_cast<int>(std::max<std::uint64_t>(pos, static_cast<std::uint64_t>(w_->file.fileSize / w_->scrollScale)));
    info.nPos = static_cast<int>(pos);
    SetScrollInfo(w_->hwnd, SB_VERT, &info, FALSE);
    w_->Scroll(SB_THUMBPOSITION);
  }
};

struct RequestCase {
  FileOffset top;     // laid out from here first
  WORD request;
  FileOffset topAfter;
  std::string shown;  // "|" between display lines
};

TEST_F(ScrollTest, EveryRequestWithoutWrapAtTheTopInTheMiddleAndOnTheLastPage) {
  // Breaks at 2, 5, ..., 29; four rows; the last page holds two lines.
  const std::string ten = "l0\nl1\nl2\nl3\nl4\nl5\nl6\nl7\nl8\nl9\n";
  const RequestCase cases[] = {
      {0, SB_LINEUP, 0, "l0|l1|l2|l3"},
      {0, SB_LINEDOWN, 3, "l1|l2|l3|l4"},
      {0, SB_PAGEUP, 0, "l0|l1|l2|l3"},
      {0, SB_PAGEDOWN, 6, "l2|l3|l4|l5"},
      {0, SB_TOP, 0, "l0|l1|l2|l3"},
      {0, SB_BOTTOM, 23, "l8|l9"},
      {0, SB_ENDSCROLL, 0, "l0|l1|l2|l3"},
      {11, SB_LINEUP, 8, "l3|l4|l5|l6"},
      {11, SB_LINEDOWN, 15, "l5|l6|l7|l8"},
      {11, SB_PAGEUP, 5, "l2|l3|l4|l5"},
      {11, SB_PAGEDOWN, 18, "l6|l7|l8|l9"},
      {11, SB_TOP, 0, "l0|l1|l2|l3"},
      {11, SB_BOTTOM, 23, "l8|l9"},
      {11, 9, 11, "l4|l5|l6|l7"},
      {23, SB_LINEUP, 20, "l7|l8|l9"},
      {23, SB_LINEDOWN, 23, "l8|l9"},
      {23, SB_PAGEUP, 17, "l6|l7|l8|l9"},
      {23, SB_PAGEDOWN, 23, "l8|l9"},
      {23, SB_BOTTOM, 23, "l8|l9"},
  };
  for (const RequestCase& c : cases) {
    Start(ten, false, 10, 4, 2, c.top);
    w_->Scroll(c.request);
    EXPECT_EQ(w_->topOffset, c.topAfter) << "top " << c.top << " request " << c.request;
    EXPECT_EQ(Shown(), c.shown) << "top " << c.top << " request " << c.request;
  }
}

TEST_F(ScrollTest, EveryRequestWithWrapAtTheTopInTheMiddleAndOnTheLastPage) {
  // Display lines: z | AAAAA_ BBBBB | CCCCC_ DDDDD | EEEEE | F | G | H | I
  // starting at 0 | 2 8 | 14 20 | 26 | 32 | 34 | 36 | 38; breaks at 1, 13,
  // 25, 31, 33, 35, 37. Four rows, one line kept by page moves.
  const std::string text = "z\nAAAAA BBBBB\nCCCCC DDDDD\nEEEEE\nF\nG\nH\nI";
  const RequestCase cases[] = {
      {0, SB_LINEUP, 0, "z|AAAAA |BBBBB|CCCCC "},
      {0, SB_LINEDOWN, 2, "AAAAA |BBBBB|CCCCC |DDDDD"},
      {0, SB_PAGEUP, 0, "z|AAAAA |BBBBB|CCCCC "},
      {0, SB_PAGEDOWN, 14, "CCCCC |DDDDD|EEEEE|F"},
      {0, SB_BOTTOM, 31, "F|G|H|I"},
      // The display line above the top, inside the top's own text line.
      {20, SB_LINEUP, 13, "CCCCC |DDDDD|EEEEE|F"},
      {20, SB_LINEDOWN, 26, "EEEEE|F|G|H"},
      // Three display lines up: one inside the text line, two in the one above.
      {20, SB_PAGEUP, 1, "AAAAA |BBBBB|CCCCC |DDDDD"},
      {20, SB_PAGEDOWN, 31, "F|G|H|I"},
      {20, SB_TOP, 0, "z|AAAAA |BBBBB|CCCCC "},
      // From the first display line of a text line, line up goes to the
      // last display line of the one above.
      {26, SB_LINEUP, 20, "DDDDD|EEEEE|F|G"},
      {31, SB_LINEUP, 25, "EEEEE|F|G|H"},
      {31, SB_LINEDOWN, 31, "F|G|H|I"},
      {31, SB_PAGEUP, 13, "CCCCC |DDDDD|EEEEE|F"},
      {31, SB_PAGEDOWN, 31, "F|G|H|I"},
  };
  for (const RequestCase& c : cases) {
    Start(text, true, 5, 4, 1, c.top);
    w_->Scroll(c.request);
    EXPECT_EQ(w_->topOffset, c.topAfter) << "top " << c.top << " request " << c.request;
    EXPECT_EQ(Shown(), c.shown) << "top " << c.top << " request " << c.request;
  }
}

TEST_F(ScrollTest, PageUpWithWrapCountsEveryDisplayLineAbove) {
  struct Case {
    const char* name;
    std::string text;
    std::int32_t pageLines;
    FileOffset top;
    FileOffset topAfter;
    std::string shown;
  };
  // "AAAAA BBBBB CCCCC DDDDD" wraps into 4 lines starting at 2, 8, 14, 20.
  const std::string kLong = "p\nAAAAA BBBBB CCCCC DDDDD\nq\nr\ns\n";
  // Display lines z | AAAAA_ BBBBB | CCCCC_ DDDDD | EEEEE | F | G | H from
  // 0 | 2 8 | 14 20 | 26 | 32 | 34 | 36; breaks at 1, 13, 25, 31, 33, 35.
  const std::string kRows = "z\nAAAAA BBBBB\nCCCCC DDDDD\nEEEEE\nF\nG\nH";
  const Case cases[] = {
      {"two display lines up inside one long text line", kLong, 4, 20, 8, "BBBBB |CCCCC |DDDDD|q"},
      // A first display line is shown from the break before its text line.
      {"one line inside, then the last one of the text line above", kLong, 4, 8, 0, "p|AAAAA |BBBBB |CCCCC "},
      {"from the first text line's start to the file's", kLong, 4, 1, 0, "p|AAAAA |BBBBB |CCCCC "},
      {"every display line of the text lines above counts", kRows, 4, 26, 13, "CCCCC |DDDDD|EEEEE|F"},
      {"four lines up across three text lines", kRows + "\nI\nJ\nK", 6, 31, 8, "BBBBB|CCCCC |DDDDD|EEEEE|F|G"},
      // The top inside the last text line of a file without a final break:
      // that text line runs to the end of the file.
      {"inside the last text line of a file without a final break",
       "z\nAAAAA BBBBB CCCCC DDDDD EEEEE FFFFF GGGGG", 4, 20, 8, "BBBBB |CCCCC |DDDDD |EEEEE "},
      // The text before the first line break is measured like any other.
      {"inside the first text line", "AAAAA BBBBB CCCCC DDDDD\nq\nr\ns", 4, 18, 6, "BBBBB |CCCCC |DDDDD|q"},
      {"in a file without any line break", "AAAAA BBBBB CCCCC DDDDD EEEEE FFFFF GGGGG HHHHH", 4, 24, 12,
       "CCCCC |DDDDD |EEEEE |FFFFF "},
      // Display lines a | b | (empty) | (empty) | c | d ...; the empty ones
      // start at their own breaks 4 and 5 and show from the breaks before.
      {"empty text lines count one each", "a\nb\n\n\nc\nd\ne\nf\ng", 4, 5, 3, "||c|d"},
      {"the empty line before a leading break is never counted", "\nAAAAA BBBBB\nc\nd\ne", 4, 7, 0,
       "AAAAA |BBBBB|c|d"},
      {"a page no taller than the lines kept still moves one line", kLong, 2, 20, 14, "CCCCC |DDDDD"},
  };
  for (const Case& c : cases) {
    Start(c.text, true, 5, c.pageLines, 2, c.top);
    ASSERT_EQ(w_->topOffset, c.top) << c.name;
    w_->Scroll(SB_PAGEUP);
    EXPECT_EQ(w_->topOffset, c.topAfter) << c.name;
    EXPECT_EQ(Shown(), c.shown) << c.name;
  }
}

TEST_F(ScrollTest, PageDownThenPageUpReturnsToTheSamePageWithWrap) {
  // Text lines that wrap to three rows each: a Page Up that counted a text
  // line as one row would go back three times as far.
  std::string text;
  for (int i = 0; i < 40; ++i) text += "L" + std::to_string(100 + i) + "a bbbb cccc\n";
  for (const std::int32_t keep : {1, 2, 5, 7}) {
    Start(text, true, 5, 8, keep, 0);
    for (int step = 0; step < 10; ++step) {
      ASSERT_EQ(w_->lines.size(), 8u);
      const std::vector<LineRange> page = w_->lines;
      w_->Scroll(SB_PAGEDOWN);
      const std::vector<LineRange> down = w_->lines;
      w_->Scroll(SB_PAGEUP);
      EXPECT_EQ(w_->lines, page) << "keep " << keep << " step " << step;
      w_->Scroll(SB_PAGEDOWN);
      ASSERT_EQ(w_->lines, down) << "keep " << keep << " step " << step;
    }
  }
  // From the last page, up and down again: the last page.
  Start(text, true, 5, 8, 2, 0);
  w_->Scroll(SB_BOTTOM);
  const std::vector<LineRange> last = w_->lines;
  w_->Scroll(SB_PAGEUP);
  EXPECT_NE(w_->lines, last);
  w_->Scroll(SB_PAGEDOWN);
  EXPECT_EQ(w_->lines, last);
}

TEST_F(ScrollTest, LineAndPageDownOntoAnEmptyTextLineShowItAtTheTop) {
  // Breaks at 1, 2, 4, 5, 6, 8, ...: "a", an empty line (own break 2), "b",
  // two empty lines (5 and 6), "c", ... The empty lines are shown from the
  // break before them, so each move goes down exactly the rows asked for.
  const std::string text = "a\n\nb\n\n\nc\nd\ne\nf\ng\nh";
  struct Case {
    bool wrap;
    FileOffset top;
    WORD request;
    std::int32_t keep;
    FileOffset topAfter;
    std::string shown;
  } cases[] = {
      {false, 0, SB_LINEDOWN, 2, 1, "|b||"},
      {true, 0, SB_LINEDOWN, 2, 1, "|b||"},
      {false, 1, SB_LINEDOWN, 2, 3, "b|||c"},
      {true, 3, SB_LINEDOWN, 2, 4, "||c|d"},
      {true, 4, SB_LINEDOWN, 2, 5, "|c|d|e"},
      // Page down keeping one line: the last row, an empty line, comes to the top.
      {false, 0, SB_PAGEDOWN, 1, 4, "||c|d"},
      {true, 0, SB_PAGEDOWN, 1, 4, "||c|d"},
      // Keeping two: the row before it, "b", is not empty and keeps its start.
      {true, 0, SB_PAGEDOWN, 2, 3, "b|||c"},
      // Keeping the whole page: an empty line at the top stays where it is.
      {true, 1, SB_PAGEDOWN, 4, 1, "|b||"},
  };
  for (const Case& c : cases) {
    Start(text, c.wrap, 5, 4, c.keep, c.top);
    ASSERT_EQ(w_->topOffset, c.top);
    w_->Scroll(c.request);
    EXPECT_EQ(w_->topOffset, c.topAfter) << "wrap " << c.wrap << " top " << c.top << " request " << c.request;
    EXPECT_EQ(Shown(), c.shown) << "wrap " << c.wrap << " top " << c.top << " request " << c.request;
  }
  // An empty display line inside a text line (a glyph wider than the text
  // area) is no empty text line: line down starts at it.
  Start("aWbc\nd\ne\nf", true, 5, 4, 2, 0);
  w_->font.charWidths['W'] = 9;
  w_->Layout(true);
  ASSERT_EQ(w_->lines.at(1), LineRange(1, 1));
  w_->Scroll(SB_LINEDOWN);
  EXPECT_EQ(w_->topOffset, 1);
  EXPECT_EQ(w_->lines.front(), LineRange(1, 1));
}

TEST_F(ScrollTest, PageDownKeepsTheLastScrollLinesOrMovesTheLastLineToTheTop) {
  const std::string ten = "l0\nl1\nl2\nl3\nl4\nl5\nl6\nl7\nl8\nl9\n";
  struct Case {
    std::int32_t scrollLines;
    FileOffset topAfter;
  } cases[] = {{2, 6}, {1, 9}, {3, 3}, {4, 0}, {0, 9}, {10, 9}, {-1, 9}};
  for (const Case& c : cases) {
    Start(ten, false, 10, 4, c.scrollLines, 0);
    w_->Scroll(SB_PAGEDOWN);
    EXPECT_EQ(w_->topOffset, c.topAfter) << "scrollLines " << c.scrollLines;
  }
}

// A page up moves pageLines - scrollLines lines, at least one and at most a
// page, as a page down does: a stored scrollLines of any size, the most
// negative included, moves one page at most, wrapped or not.
TEST_F(ScrollTest, PageUpMovesBetweenOneLineAndAPageWhateverScrollLinesHolds) {
  std::string twenty;
  for (int i = 0; i < 20; ++i) twenty += "m" + std::to_string(i % 10) + "\n";
  struct Case {
    std::int32_t scrollLines;
    FileOffset topAfter;  // from the top of line 12 (offset 36), 4 lines a page
  } cases[] = {{2, 30}, {0, 24}, {-1, 24}, {-5, 24}, {INT32_MIN, 24}, {3, 33}, {4, 33}, {INT32_MAX, 33}};
  for (bool wrap : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(wrap ? "wrapped, " : "") + "scrollLines " + std::to_string(c.scrollLines));
      Start(twenty, wrap, 10, 4, c.scrollLines, 35);
      w_->Scroll(SB_PAGEUP);
      EXPECT_EQ(w_->topOffset, c.topAfter - 1);
    }
  }
}

TEST_F(ScrollTest, ARequestThatMovesNothingLaysOutNothing) {
  struct Case {
    const char* name;
    std::string text;
    FileOffset top;
    WORD request;
  } cases[] = {
      {"line up at the top", "a\nb\nc\nd\ne\nf", 0, SB_LINEUP},
      {"page up at the top", "a\nb\nc\nd\ne\nf", 0, SB_PAGEUP},
      {"top at the top", "a\nb\nc\nd\ne\nf", 0, SB_TOP},
      {"end scroll", "a\nb\nc\nd\ne\nf", 2, SB_ENDSCROLL},
      {"line down in a one-line document", "just one line", 0, SB_LINEDOWN},
      {"page down in a one-line document", "just one line", 0, SB_PAGEDOWN},
  };
  for (const Case& c : cases) {
    Start(c.text, false, 20, 3, 2, c.top);
    const FileOffset top = w_->topOffset;
    // The same starts (all a move reads), but empty: a layout would show.
    std::vector<LineRange> marker;
    for (const LineRange& line : w_->lines) marker.emplace_back(line.start, line.start);
    w_->lines = marker;
    w_->Scroll(c.request);
    EXPECT_EQ(w_->topOffset, top) << c.name;
    EXPECT_EQ(w_->lines, marker) << c.name << ": laid out although the top did not move";
  }
  w_->documentLoaded = false;
  w_->topOffset = 5;
  w_->Scroll(SB_TOP);
  EXPECT_EQ(w_->topOffset, 5) << "nothing moves without a document";
  w_->documentLoaded = true;
}

TEST_F(ScrollTest, MovesMatchTheModelOnGeneratedDocuments) {
  // Requests, keys in both scroll modes, and the thumb at any byte.
  enum Kind { kRequest, kKey, kThumb };
  struct Action {
    Kind kind;
    WPARAM code;  // the request or the key
  };
  static const Action kActions[] = {
      {kRequest, SB_LINEUP},   {kRequest, SB_LINEDOWN}, {kRequest, SB_PAGEUP}, {kRequest, SB_PAGEDOWN},
      {kRequest, SB_TOP},      {kRequest, SB_BOTTOM},   {kRequest, SB_ENDSCROLL}, {kRequest, SB_LINEUP},
      {kRequest, SB_PAGEUP},   {kRequest, SB_PAGEDOWN}, {kKey, VK_UP},         {kKey, VK_DOWN},
      {kKey, VK_RETURN},       {kKey, VK_PRIOR},        {kKey, VK_NEXT},       {kThumb, 0},
      {kThumb, 0},
  };
  // The request each key makes, by the scroll mode.
  auto requestOf = [](WPARAM key, bool byPage) -> int {
    switch (key) {
      case VK_UP:
        return byPage ? SB_PAGEUP : SB_LINEUP;
      case VK_DOWN:
      case VK_RETURN:
        return byPage ? SB_PAGEDOWN : SB_LINEDOWN;
      case VK_PRIOR:
        return SB_PAGEUP;
      default:
        return SB_PAGEDOWN;
    }
  };
  std::mt19937 random(99);
  // Western documents first, then UTF-8 ones (whose tops, cuts and thumb
  // positions must fall between characters as the model's do).
  for (int round = 0; round < 400; ++round) {
    const bool utf8 = round >= 250;
    const auto shape = static_cast<Shape>(round % static_cast<int>(Shape::kCount));
    const std::string text =
        utf8 ? GeneratedUtf8Document(random, 1 + random() % 160) : GeneratedDocument(random, shape, 1 + random() % 160);
    const bool wrap = random() % 4 != 0;
    const std::int32_t width = static_cast<std::int32_t>(random() % 12);
    const std::int32_t page = static_cast<std::int32_t>(random() % 7);
    const std::int32_t keep = static_cast<std::int32_t>(random() % 4);
    const bool byPage = random() % 2 == 0;
    Start(text, wrap, width, page, keep, 0);
    if (utf8) UseUtf8();
    w_->scrollMode = byPage ? kScrollByPage : 0;
    w_->font.charWidths['W'] = 3;
    w_->font.charWidths[0] = 0;
    w_->Layout(true);
    LayoutModel model = Model();
    model.Layout(true);
    const std::string where = "round " + std::to_string(round) + " text " + testing::PrintToString(text);
    ASSERT_EQ(w_->lines, model.lines) << where;
    for (int step = 0; step < 40; ++step) {
      const Action& a = kActions[random() % (sizeof(kActions) / sizeof(kActions[0]))];
      std::string did;
      switch (a.kind) {
        case kRequest:
          w_->Scroll(static_cast<WORD>(a.code));
          model.Scroll(static_cast<int>(a.code));
          did = "request " + std::to_string(a.code);
          break;
        case kKey:
          w_->OnKeyDown(a.code);
          model.Scroll(requestOf(a.code, byPage));
          did = "key " + std::to_string(a.code);
          break;
        case kThumb: {
          const auto pos = static_cast<std::uint32_t>(random() % (text.size() + 1));
          ThumbTo(pos);
          model.Thumb(pos);
          did = "thumb " + std::to_string(pos);
          break;
        }
      }
      ASSERT_EQ(w_->topOffset, model.topOffset) << where << " step " << step << " " << did;
      ASSERT_EQ(w_->lines, model.lines) << where << " step " << step << " " << did;
    }
  }
}

TEST_F(ScrollTest, TheScrollBarShowsTheFirstDisplayedByteAndTheBottomAtTheEnd) {
  const std::string ten = "l0\nl1\nl2\nl3\nl4\nl5\nl6\nl7\nl8\nl9";  // no final break, size 29
  Start(ten, false, 10, 4, 2, 11);
  EXPECT_TRUE(BarShown());
  SCROLLINFO bar = Bar();
  EXPECT_EQ(bar.nMin, 0);
  EXPECT_EQ(bar.nMax, 29);
  EXPECT_EQ(bar.nPos, 12) << "the first displayed byte";
  w_->Scroll(SB_BOTTOM);
  EXPECT_EQ(Bar().nPos, 29) << "the end of the file is on screen";
  w_->Scroll(SB_TOP);
  EXPECT_EQ(Bar().nPos, 0);

  // A final line break: at the end, the thumb is at the bottom all the same.
  Start(ten + "\n", true, 10, 4, 2, 0);
  w_->Scroll(SB_BOTTOM);
  EXPECT_EQ(w_->lastLineEnd, 29);
  EXPECT_EQ(Bar().nMax, 30);
  EXPECT_EQ(Bar().nPos, 30);

  // The whole file fits, with or without breaks at its ends: the bar goes.
  for (const char* fits : {"short\nfile", "short\nfile\n", "\nshort\nfile\n"}) {
    Start(ten, false, 10, 4, 2, 0);
    EXPECT_TRUE(BarShown());
    Start(fits, false, 10, 4, 2, 0);
    EXPECT_FALSE(w_->scrollBarNeeded) << fits;
    EXPECT_FALSE(BarShown()) << fits;
  }
}

TEST_F(ScrollTest, TheThumbShowsTheTextLineAboveTheOneThatHoldsItsPosition) {
  // Breaks at 2, 5, 8, ..., 29; size 30.
  const std::string ten = "l0\nl1\nl2\nl3\nl4\nl5\nl6\nl7\nl8\nl9\n";
  struct Case {
    std::uint32_t pos;
    FileOffset topAfter;
  } cases[] = {
      {0, 0}, {1, 0},  // the first text line: the file from its start
      {2, 2}, {3, 2},  // a break counts with the text line after it; the
                       // second text line shows the second text line
      {5, 2},          // the text line above
      {13, 8}, {14, 11},       // the text line above
      {30, 23},                // at the end: the last page
  };
  for (const Case& c : cases) {
    Start(ten, false, 10, 4, 2, 0);
    ThumbTo(c.pos);
    EXPECT_EQ(w_->topOffset, c.topAfter) << "pos " << c.pos;
  }
}

TEST_F(ScrollTest, WithWrapTheThumbInsideATextLineLongerThanAPageShowsItsPosition) {
  // Three text lines of 50 000 bytes, words of 9 letters and a space: at a
  // text width of 100 each display line holds ten words, 100 bytes, so the
  // display lines of the text line from s start at s, s + 100, ...
  std::string line;
  while (line.size() < 50000) line += "abcdefghi ";
  const std::string text = line + "\n" + line + "\n" + line + "\nend\n";
  const FileOffset second = 50001;
  struct Case {
    FileOffset position;
    FileOffset topAfter;
  } cases[] = {
      {second + 25000, second + 25000},  // a display line's first byte
      {second + 25099, second + 25000},  // its last byte
      {second + 99, second - 1},         // the first display line: from the break before it
      {second - 1, second - 1},          // on a break: the text line after it
      {123, 100},                        // inside the first text line
      {50, 0},
      {2 * second + 49999, 2 * second + 49900 - 3 * 100},  // near the end: the last page
  };
  for (const Case& c : cases) {
    Start(text, true, 100, 6, 2, 0);
    ThumbTo(static_cast<std::uint32_t>(c.position));
    EXPECT_EQ(w_->topOffset, c.topAfter) << "position " << c.position;
    // Released at the same place, the thumb stays: the view does not move.
    const std::vector<LineRange> shown = w_->lines;
    ThumbTo(static_cast<std::uint32_t>(c.position));
    EXPECT_EQ(w_->lines, shown) << "position " << c.position;
  }
  // A text line of no more display lines than the page: the text line above
  // the one that holds the position, as without word wrap.
  Start("l0\nl1\nl2 is longer\nl3\nl4\nl5\nl6\nl7\nl8\n", true, 5, 4, 2, 0);
  ThumbTo(8);
  EXPECT_EQ(w_->topOffset, 2);
  EXPECT_EQ(Shown(), "l1|l2 is |longe|r");
}

TEST_F(ScrollTest, MovesInsideTextLinesOfMegabytesMatchTheModel) {
  // Text lines long enough for the view to keep starts inside them: a long
  // first line, short and empty lines, another long line, and a long last
  // line without a final break. Words of varying length, with CRs and tabs,
  // so that display lines differ in length, and now and then a run without
  // any break character, cut by width alone: there a wrap from any byte
  // that is not a display line's start stays out of step for the whole run.
  std::mt19937 random(5);
  auto longLine = [&](std::size_t size) {
    std::string text;
    while (text.size() < size) {
      const std::size_t word = random() % 50 == 0 ? 20000 + random() % 60000 : 1 + random() % 12;
      text.append(word, static_cast<char>('a' + random() % 26));
      text += (random() % 9 == 0) ? '\r' : (random() % 7 == 0 ? '\t' : ' ');
    }
    return text;
  };
  const std::string text = longLine(400000) + "\nshort\n\nlines\n" + longLine(300000) + "\n\n" + longLine(300000);
  for (const bool first : {true, false}) {
    Start(text, true, 40, 9, 2, 0);
    LayoutModel model = Model();
    model.Layout(true);
    // Either straight into the middle of the document, or an End first,
    // which measures the last line whole.
    if (first) {
      ThumbTo(static_cast<std::uint32_t>(text.size() / 2));
      model.Thumb(static_cast<FileOffset>(text.size() / 2));
    } else {
      w_->Scroll(SB_BOTTOM);
      model.Scroll(SB_BOTTOM);
    }
    ASSERT_EQ(w_->topOffset, model.topOffset);
    static const int kRequests[] = {SB_PAGEUP, SB_PAGEUP, SB_LINEUP, SB_PAGEDOWN, SB_LINEDOWN, SB_BOTTOM, -1, -1};
    for (int step = 0; step < 30; ++step) {
      const int request = kRequests[random() % 8];
      if (request < 0) {
        const auto pos = static_cast<std::uint32_t>(random() % (text.size() + 1));
        ThumbTo(pos);
        model.Thumb(pos);
      } else {
        w_->Scroll(static_cast<WORD>(request));
        model.Scroll(request);
      }
      ASSERT_EQ(w_->topOffset, model.topOffset) << "step " << step << " request " << request;
      ASSERT_EQ(w_->lines, model.lines) << "step " << step << " request " << request;
      // And from there a run of pages up.
      if (step == 20) {
        for (int up = 0; up < 20; ++up) {
          w_->Scroll(SB_PAGEUP);
          model.Scroll(SB_PAGEUP);
          ASSERT_EQ(w_->topOffset, model.topOffset) << "page up " << up;
        }
      }
    }
  }
}

// Moves up look for the end of the top's text line only a stretch past the
// top and take that as a bound; a display line that reaches past it (bytes
// of no width, runs of hundreds of kilobytes) must move the bound on. Pages
// and lines down from the top of each long text line and back up, from tops
// at and off display-line starts, against the model.
TEST_F(ScrollTest, MovesUpNearTheTopOfLongTextLinesMatchTheModel) {
  std::mt19937 random(11);
  std::string text;
  std::vector<FileOffset> insideRuns;  // tops inside a display line that reaches past the bound
  for (int line = 0; line < 3; ++line) {
    const std::size_t size = 300000 + random() % 300000;
    const std::size_t lineStart = text.size();
    while (text.size() - lineStart < size) {
      if (random() % 40 == 0) {
        const std::size_t run = 60000 + random() % 200000;
        insideRuns.push_back(static_cast<FileOffset>(text.size() + run / 2));
        text.append(run, '\0');  // one display line across the bound
      } else {
        text.append(1 + random() % 12, static_cast<char>('a' + random() % 26));
        text += random() % 7 == 0 ? '\t' : ' ';
      }
    }
    text += '\n';
  }
  Start(text, true, 40, 9, 2, 0);
  w_->font.charWidths[0] = 0;
  std::vector<FileOffset> lineStarts = {0};
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] == '\n') lineStarts.push_back(static_cast<FileOffset>(i));
  }
  for (const FileOffset start : lineStarts) {
    for (const FileOffset skew : {0, 1, 17}) {
      w_->topOffset = start + skew;
      w_->Layout(true);
      LayoutModel model = Model();
      model.Layout(true);
      ASSERT_EQ(w_->lines, model.lines);
      for (int step = 0; step < 30; ++step) {
        const int request = step < 18 ? (step % 3 == 0 ? SB_LINEDOWN : SB_PAGEDOWN) : (step % 2 ? SB_LINEUP : SB_PAGEUP);
        w_->Scroll(static_cast<WORD>(request));
        model.Scroll(request);
        SCOPED_TRACE(testing::Message() << "line at " << start << " skew " << skew << " step " << step);
        ASSERT_EQ(w_->topOffset, model.topOffset);
        ASSERT_EQ(w_->lines, model.lines);
      }
    }
  }
  // A top in the middle of such a display line (a bookmark's, say): the
  // display line above ends past the bound.
  ASSERT_FALSE(insideRuns.empty());
  for (const FileOffset top : insideRuns) {
    for (const int request : {SB_LINEUP, SB_PAGEUP}) {
      w_->topOffset = top;
      w_->Layout(false);
      LayoutModel model = Model();
      model.Layout(false);
      w_->Scroll(static_cast<WORD>(request));
      model.Scroll(request);
      SCOPED_TRACE(testing::Message() << "top " << top << " request " << request);
      ASSERT_EQ(w_->topOffset, model.topOffset);
      ASSERT_EQ(w_->lines, model.lines);
    }
  }
}

// Text lines just over, just under and at the stretch, and of several
// stretches, Western and UTF-8 (characters and runs of continuation bytes
// across the multiples of the stretch): every byte lies in exactly one
// display line, each cut starts one, and the layout, Page Down, Page Up from
// the end, the thumb at and around each cut and mixed moves match the model.
// Then with a glyph wider than the text area, where the rest of a stretch
// after it is not laid out, but the next stretch is.
TEST_F(ScrollTest, TextLinesLongerThanTheStretchWrapInStretchesAndEveryPartIsReached) {
  constexpr FileOffset B = kWrapStretch;
  for (const int variant : {0, 1, 2}) {
    const bool utf8 = variant == 1;
    const bool wide = variant == 2;
    SCOPED_TRACE(utf8 ? "UTF-8" : (wide ? "wide glyph" : "Western"));
    std::mt19937 random(static_cast<unsigned>(70 + variant));
    static const char* const kUtf8Pieces[] = {"\xC3\xA9", "\xE6\x97\xA5", "\xF0\x9F\x98\x80", "e\xCC\x81",
                                              "\xEF\xBF\xBD", "\xFF", "\x80"};
    std::string text;
    std::vector<std::pair<FileOffset, FileOffset>> textLines;
    for (const FileOffset length : {B + 1, B - 1, B, 3 * B + 5, 2 * B + B / 2}) {
      const auto start = static_cast<FileOffset>(text.size());
      while (static_cast<FileOffset>(text.size()) - start < length) {
        const std::size_t kind = random() % 1000;
        if (kind < 3) {
          text.append(50000 + random() % 150000, '\0');  // no width: one display line up to a cut
        } else if (kind < 8) {
          text.append(100 + random() % 3000, 'W');  // no break character: cut by width alone
        } else if (utf8 && kind < 300) {
          text += kUtf8Pieces[random() % (sizeof(kUtf8Pieces) / sizeof(kUtf8Pieces[0]))];
        } else {
          text.append(1 + random() % 12, static_cast<char>('a' + random() % 26));
          text += random() % 9 == 0 ? '\r' : (random() % 7 == 0 ? '\t' : ' ');
        }
      }
      text.resize(static_cast<std::size_t>(start + length));
      textLines.emplace_back(start, start + length);
      text += '\n';
    }
    text.pop_back();  // the last text line has no final break
    if (utf8) {
      // Across each multiple of the stretch: a character of 4 bytes that
      // starts 1, 2 or 3 bytes before it, or a run of continuation bytes.
      for (FileOffset m = B; m + 4 < static_cast<FileOffset>(text.size()); m += B) {
        if (text.substr(static_cast<std::size_t>(m - 3), 8).find('\n') != std::string::npos) continue;
        const auto k = static_cast<std::size_t>(m / B % 4);
        const std::string piece = k < 3 ? std::string("\xF0\x9F\x98\x80") : std::string(5, '\x80');
        text.replace(static_cast<std::size_t>(m) - (k < 3 ? k + 1 : 1), piece.size(), piece);
      }
    }
    const auto size = static_cast<FileOffset>(text.size());
    auto start = [&](std::int32_t page) {
      Start(text, true, 40, page, 0, 0);
      if (utf8) UseUtf8();
      w_->font.charWidths['W'] = wide ? 50 : 3;
      w_->font.charWidths[0] = 0;
      w_->Layout(true);
    };

    start(3000);
    const LayoutModel reference = Model();
    std::vector<LineRange> rows;
    for (const LayoutModel::Row& row : reference.AllRows()) rows.push_back(row.range);
    // Every byte in exactly one display line: each starts where the one
    // before ends, or after the line break that ends it.
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.front().start, 0);
    if (!wide) {
      EXPECT_EQ(rows.back().end, size);
    }
    for (std::size_t i = 1; i < rows.size() && !wide; ++i) {
      const FileOffset end = rows[i - 1].end;
      ASSERT_TRUE(rows[i].start == end || (text[static_cast<std::size_t>(end)] == '\n' && rows[i].start == end + 1))
          << "row " << i;
    }
    // The cuts: a multiple of the stretch a whole stretch or more past the
    // text line's start, moved onto a character; a display line starts at
    // each, and none of the lines under the stretch is cut.
    std::vector<FileOffset> cuts;
    for (const auto& [first, end] : textLines) {
      for (FileOffset m = (first / B + 1) * B; m < end; m += B) {
        const FileOffset cut = reference.Boundary(m);
        if (m - B >= first && cut < end) cuts.push_back(cut);
      }
    }
    ASSERT_EQ(cuts.size(), 4u);  // B in the first line, 5B and 6B in the fourth, 8B in the last
    for (const FileOffset cut : cuts) {
      EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [&](const LineRange& r) { return r.start == cut; }))
          << "cut " << cut;
    }

    // Page Down from the top, and Page Up from the end, show every display line.
    std::vector<LineRange> down;
    for (int page = 0; page < 1000; ++page) {
      for (const LineRange& line : w_->lines) {
        if (down.empty() || line.start > down.back().start) down.push_back(line);
      }
      if (w_->lastLineEnd == size || w_->lines.back() == rows.back()) break;
      w_->Scroll(SB_PAGEDOWN);
    }
    EXPECT_EQ(down, rows);
    w_->Scroll(SB_BOTTOM);
    std::vector<LineRange> up;
    for (int page = 0; page < 1000; ++page) {
      up.insert(up.end(), w_->lines.begin(), w_->lines.end());
      if (w_->topOffset == 0) break;
      w_->Scroll(SB_PAGEUP);
    }
    std::sort(up.begin(), up.end(), [](const LineRange& a, const LineRange& b) { return a.start < b.start; });
    up.erase(std::unique(up.begin(), up.end()), up.end());
    EXPECT_EQ(up, rows);

    // The thumb at and around each cut and each text line's end, a move up
    // and down from there, then mixed moves, on a small page.
    start(9);
    LayoutModel model = Model();
    model.Layout(true);
    ASSERT_EQ(w_->lines, model.lines);
    std::vector<FileOffset> positions;
    for (const FileOffset cut : cuts) {
      for (const FileOffset d : {-1, 0, 1}) positions.push_back(cut + d);
    }
    for (const auto& line : textLines) positions.push_back(line.second - 1);
    for (const FileOffset pos : positions) {
      ThumbTo(static_cast<std::uint32_t>(pos));
      model.Thumb(pos);
      ASSERT_EQ(w_->topOffset, model.topOffset) << "thumb " << pos;
      ASSERT_EQ(w_->lines, model.lines) << "thumb " << pos;
      for (const int request : {SB_LINEUP, SB_PAGEDOWN}) {
        w_->Scroll(static_cast<WORD>(request));
        model.Scroll(request);
        ASSERT_EQ(w_->topOffset, model.topOffset) << "thumb " << pos << " request " << request;
        ASSERT_EQ(w_->lines, model.lines) << "thumb " << pos << " request " << request;
      }
    }
    static const int kRequests[] = {SB_PAGEUP, SB_LINEUP, SB_PAGEDOWN, SB_LINEDOWN, SB_BOTTOM, SB_TOP, -1, -1};
    for (int step = 0; step < 12; ++step) {
      const int request = kRequests[random() % 8];
      if (request < 0) {
        const auto pos = static_cast<std::uint32_t>(random() % (text.size() + 1));
        ThumbTo(pos);
        model.Thumb(pos);
      } else {
        w_->Scroll(static_cast<WORD>(request));
        model.Scroll(request);
      }
      ASSERT_EQ(w_->topOffset, model.topOffset) << "step " << step << " request " << request;
      ASSERT_EQ(w_->lines, model.lines) << "step " << step << " request " << request;
    }
  }
}

// End, Page Up and the thumb inside a text line of more than 2^31 bytes ("x\n", then
// zero bytes 1 pixel wide) follow from its last stretch cuts: no block
// further back than the stretches they show is scanned for line breaks.
TEST_F(ScrollTest, EndPageUpAndTheThumbInAHugeLineReadOnlyTheStretchesTheyShow) {
  const FileOffset size = (FileOffset{1} << 31) + kWrapStretch + 7;
  OpenSparse(static_cast<std::uint64_t>(size), {{0, "x\n"}}, 100, 500, true);
  w_->scrollLines = 0;
  const auto scannedBelow = [&](FileOffset offset) {
    // (The first blocks are read by the first page.)
    for (std::uint32_t b = 4; b < static_cast<std::uint32_t>(offset / 65536); ++b) {
      if (w_->file.blockIndex[b].valid) return true;
    }
    return false;
  };
  w_->Scroll(SB_BOTTOM);
  EXPECT_EQ(w_->lines.back(), LineRange((FileOffset{1} << 31) + kWrapStretch, size));
  EXPECT_FALSE(scannedBelow(size - 3 * kWrapStretch));
  // Up past the cut at 2^31 (10486 display lines after it) and on.
  for (int page = 0; page < 22; ++page) w_->Scroll(SB_PAGEUP);
  EXPECT_EQ(w_->lines.size(), 500u);
  EXPECT_LT(w_->topOffset, FileOffset{1} << 31);
  EXPECT_EQ(w_->lines.back().end, w_->lines.back().start + 100);
  EXPECT_FALSE(scannedBelow(size - 4 * kWrapStretch));
  // The thumb in the middle of the line: the display line that holds its
  // position, the one that starts at the cut 2^30 + 100 * 7 falls in, found
  // without reading toward either end of the line.
  const FileOffset middle = (FileOffset{1} << 30) + 750;
  ThumbTo(static_cast<std::uint32_t>(middle / w_->scrollScale));
  EXPECT_EQ(w_->topOffset, (FileOffset{1} << 30) + 700);
  const auto scannedBetween = [&](FileOffset from, FileOffset to) {
    for (auto b = static_cast<std::uint32_t>(from / 65536); b < static_cast<std::uint32_t>(to / 65536); ++b) {
      if (w_->file.blockIndex[b].valid) return true;
    }
    return false;
  };
  EXPECT_FALSE(scannedBelow(middle - 2 * kWrapStretch));
  EXPECT_FALSE(scannedBetween(middle + 2 * kWrapStretch, size - 4 * kWrapStretch));
}

// Sparse documents of 2^31 bytes and more: text lines at the start, in the
// middle and at the end, zero bytes between.
struct BigFile {
  FileOffset size;
  std::int32_t scale;
};

std::string NumberedLines(const char* prefix, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += prefix + std::to_string(1000 + i) + "\n";
  return text;
}

TEST_F(ScrollTest, TheThumbReachesTheWholeOfFilesOf2To31BytesAndMore) {
  const BigFile files[] = {
      {FileOffset{1} << 31, 1},                       // the range ends at 2^31 itself
      {(FileOffset{1} << 31) + 1, 2},
      {3 * (FileOffset{1} << 30) + 5, 3},
  };
  for (const BigFile& f : files) {
    const std::string head = NumberedLines("head ", 20);  // lines of 10 bytes
    const std::string middle = NumberedLines("mid ", 20);  // lines of 9 bytes
    const std::string tail = NumberedLines("tail ", 20);
    const FileOffset middleAt = (f.size / 2) & ~FileOffset{0xFFFF};
    OpenSparse(static_cast<std::uint64_t>(f.size),
               {{0, head},
                {static_cast<std::uint64_t>(middleAt), middle},
                {static_cast<std::uint64_t>(f.size) - tail.size(), tail}},
               1000, 5, false);
    ASSERT_EQ(w_->scrollScale, f.scale);
    w_->Layout(true);
    w_->UpdateScrollBar();
    const SCROLLINFO bar = Bar();
    const std::uint32_t max = static_cast<std::uint32_t>(bar.nMax);
    EXPECT_EQ(max, static_cast<std::uint64_t>(f.size / f.scale)) << f.size;
    EXPECT_LE(max, 1u << 31) << f.size;

    // The thumb at its maximum shows the end of the file, and stays there.
    ThumbTo(max);
    EXPECT_EQ(w_->lastLineEnd, f.size - 1) << f.size;
    EXPECT_EQ(static_cast<std::uint32_t>(Bar().nPos), max) << f.size;
    ASSERT_EQ(w_->lines.size(), 3u) << f.size;
    EXPECT_EQ(w_->lines.back(), LineRange(f.size - 10, f.size - 1)) << f.size;

    // In the middle: the text line above the one that holds the position.
    // Middle lines are 9 bytes: the fifth starts at middleAt + 36, the break
    // before it is at middleAt + 35 and the one before that at middleAt + 26.
    const FileOffset insideFifth = middleAt + 36 + 3;
    ThumbTo(static_cast<std::uint32_t>((insideFifth + f.scale - 1) / f.scale));
    EXPECT_EQ(w_->topOffset, middleAt + 26) << f.size;
    ASSERT_FALSE(w_->lines.empty());
    EXPECT_EQ(w_->lines.front(), LineRange(middleAt + 27, middleAt + 35)) << f.size;

    ThumbTo(0);
    EXPECT_EQ(w_->topOffset, 0) << f.size;
  }
}

// The real main window, with its size handling: a size change measures,
// lays out and updates the bar, and a bar shown or hidden changes the size
// again.
class MainWindowBarTest : public ViewTest {
 protected:
  void SetUp() override {
    static const bool registered = [this] {
      w_->RegisterWindowClass();
      return true;
    }();
    EXPECT_TRUE(registered);
    w_->Create();
    ASSERT_NE(w_->hwnd, nullptr);
  }
  void TearDown() override {
    DestroyWindow(w_->hwnd);
    w_->hwnd = nullptr;
  }
  bool BarShown() const { return (GetWindowLongW(w_->hwnd, GWL_STYLE) & WS_VSCROLL) != 0; }
};

TEST_F(MainWindowBarTest, TheBarIsShownExactlyWhenTheFileDoesNotFitAtTheWidthWithoutIt) {
  std::mt19937 random(31);
  const Shape shapes[] = {Shape::kWords, Shape::kLongFirstLine, Shape::kCrSeparated, Shape::kNoLineBreak};
  for (int round = 0; round < 60; ++round) {
    const std::string text = GeneratedDocument(random, shapes[round % 4], 20 + random() % 400);
    const std::string path = dir_.Path() + "/doc" + std::to_string(round) + ".txt";
    std::ofstream(path, std::ios::binary) << text;
    if (w_->documentLoaded) w_->file.Close();
    w_->documentLoaded = false;
    ASSERT_TRUE(w_->OpenDocument(path));
    document_ = text;
    w_->wordWrap = round % 5 == 4 ? 0 : 1;
    w_->topOffset = 0;
    w_->Refresh();
    // The window passes through a few sizes; only the last one counts.
    int width = 0;
    for (int size = 0; size < 4; ++size) {
      width = 40 + static_cast<int>(random() % 220);
      MoveWindow(w_->hwnd, 0, 0, width, 30 + static_cast<int>(random() % 280), TRUE);
    }
    const bool shown = BarShown();
    EXPECT_EQ(w_->clientWidth, shown ? width - host::kScrollBarWidth : width) << "round " << round;
    LayoutModel model = Model();
    model.avail = width - w_->bufferLeft - w_->bufferRight;
    EXPECT_EQ(shown, !model.WholeFileFits()) << "round " << round << " width " << width << " rows " << w_->pageLines
                                             << " text " << testing::PrintToString(text);
  }
}

TEST_F(ScrollTest, KeysMakeOneRequestEachAndUpDownAndEnterFollowTheScrollMode) {
  constexpr int kNone = -1;
  struct Case {
    WPARAM key;
    std::int32_t scrollMode;
    int request;
  } cases[] = {
      {VK_DOWN, 1, SB_PAGEDOWN},   {VK_DOWN, 0, SB_LINEDOWN},   {VK_DOWN, 2, SB_LINEDOWN},
      {VK_RETURN, 1, SB_PAGEDOWN}, {VK_RETURN, 0, SB_LINEDOWN}, {VK_UP, 1, SB_PAGEUP},
      {VK_UP, 0, SB_LINEUP},       {VK_NEXT, 0, SB_PAGEDOWN},   {VK_SPACE, 0, SB_PAGEDOWN},
      {VK_PRIOR, 0, SB_PAGEUP},    {VK_PRIOR, 1, SB_PAGEUP},    {VK_HOME, 1, SB_TOP},
      {VK_END, 0, SB_BOTTOM},      {VK_LEFT, 1, kNone},         {VK_RIGHT, 0, kNone},
      {'A', 1, kNone},             {VK_ESCAPE, 0, kNone},
  };
  // In the middle of a long document every request leads somewhere else.
  std::string text;
  for (int i = 0; i < 40; ++i) text += "line " + std::to_string(i) + "\n";
  const FileOffset middle = static_cast<FileOffset>(text.find("line 20"));
  for (const Case& c : cases) {
    Start(text, false, 20, 6, 2, middle);
    FileOffset expected = middle;
    if (c.request != kNone) {
      w_->Scroll(static_cast<WORD>(c.request));
      expected = w_->topOffset;
      Start(text, false, 20, 6, 2, middle);
    }
    w_->scrollMode = c.scrollMode;
    w_->OnKeyDown(c.key);
    EXPECT_EQ(w_->topOffset, expected) << "key " << c.key << " mode " << c.scrollMode;
  }
}

TEST_F(ScrollTest, TheWheelMovesOneLineWhateverItsAmount) {
  std::string text;
  for (int i = 0; i < 40; ++i) text += "line " + std::to_string(i) + "\n";
  const FileOffset middle = static_cast<FileOffset>(text.find("line 20"));
  const FileOffset below = static_cast<FileOffset>(text.find("line 21"));
  const FileOffset above = static_cast<FileOffset>(text.find("line 19")) - 1;  // the break before it
  struct Case {
    std::int16_t delta;
    FileOffset topAfter;
  } cases[] = {{-120, below}, {-1, below}, {-960, below}, {120, above}, {1, above}, {0, above}, {32767, above}};
  for (const Case& c : cases) {
    Start(text, false, 20, 6, 2, middle);
    w_->OnMouseWheel(c.delta);
    EXPECT_EQ(w_->topOffset, c.topAfter) << "delta " << c.delta;
  }
}

}  // namespace
}  // namespace view_test
