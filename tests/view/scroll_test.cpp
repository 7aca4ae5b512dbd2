// Scrolling: every request at the top, in the middle and on the last page in
// both wrap modes, page up over wrapped text lines, the thumb over files of
// 2^31 bytes and more, the scroll bar's range and position, keys and wheel.
//
// The window is a real one of the platform (a plain window of its own class,
// so that no size handling re-measures what the tests set by hand); the
// scroll bar's range, position and style are read back from it.
#include <climits>
#include <cstdint>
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
  // sends the thumb request.
  void ThumbTo(std::uint32_t pos) {
    SCROLLINFO info{};
    info.cbSize = 28;
    info.fMask = SIF_POS;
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
      // One line above inside the text line, then the whole text line above
      // counts as one.
      {20, SB_PAGEUP, 1, "AAAAA |BBBBB|CCCCC |DDDDD"},
      {20, SB_PAGEDOWN, 31, "F|G|H|I"},
      {20, SB_TOP, 0, "z|AAAAA |BBBBB|CCCCC "},
      // From the first display line of a text line, line up goes to the
      // last display line of the one above.
      {26, SB_LINEUP, 20, "DDDDD|EEEEE|F|G"},
      {31, SB_LINEUP, 25, "EEEEE|F|G|H"},
      {31, SB_LINEDOWN, 31, "F|G|H|I"},
      {31, SB_PAGEUP, 1, "AAAAA |BBBBB|CCCCC |DDDDD"},
      {31, SB_PAGEDOWN, 31, "F|G|H|I"},
  };
  for (const RequestCase& c : cases) {
    Start(text, true, 5, 4, 1, c.top);
    w_->Scroll(c.request);
    EXPECT_EQ(w_->topOffset, c.topAfter) << "top " << c.top << " request " << c.request;
    EXPECT_EQ(Shown(), c.shown) << "top " << c.top << " request " << c.request;
  }
}

TEST_F(ScrollTest, PageUpWithWrapCountsDisplayLinesOfTheTopLineAndWholeTextLinesAbove) {
  struct Case {
    const char* name;
    std::string text;
    std::int32_t pageLines;
    FileOffset top;
    FileOffset topAfter;
    std::string shown;
  };
  const std::string kLong = "p\nAAAAA BBBBB CCCCC DDDDD\nq\nr\ns\n";
  const Case cases[] = {
      // "AAAAA BBBBB CCCCC DDDDD" wraps into 4 lines starting at 2, 8, 14, 20.
      {"two display lines up inside one long text line", kLong, 4, 20, 8, "BBBBB |CCCCC |DDDDD|q"},
      {"one line inside, then the text line's start", kLong, 4, 8, 1, "AAAAA |BBBBB |CCCCC |DDDDD"},
      {"from the first text line's start to the file's", kLong, 4, 1, 0, "p|AAAAA |BBBBB |CCCCC "},
      // Each text line above the top's counts once, however long.
      {"whole text lines count one each", "z\nAAAAA BBBBB\nCCCCC DDDDD\nEEEEE\nF\nG\nH", 4, 26, 1,
       "AAAAA |BBBBB|CCCCC |DDDDD"},
      // The top inside the last text line of a file without a final break:
      // that text line runs to the end of the file.
      {"inside the last text line of a file without a final break",
       "z\nAAAAA BBBBB CCCCC DDDDD EEEEE FFFFF GGGGG", 4, 20, 8, "BBBBB |CCCCC |DDDDD |EEEEE "},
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

TEST_F(ScrollTest, LineAndPageMovesMatchTheModelOnGeneratedDocuments) {
  static const char kBytes[] = {'a', 'b', 'W', ' ', ' ', '\n', '\n', '\r', '\t'};
  std::mt19937 random(99);
  for (int round = 0; round < 120; ++round) {
    std::string text(1 + random() % 120, 'a');
    for (char& b : text) b = kBytes[random() % sizeof(kBytes)];
    const bool wrap = random() % 4 != 0;
    const std::int32_t width = static_cast<std::int32_t>(random() % 12);
    const std::int32_t page = static_cast<std::int32_t>(random() % 7);
    const std::int32_t keep = static_cast<std::int32_t>(random() % 4);
    Start(text, wrap, width, page, keep, 0);
    w_->font.charWidths['W'] = 3;
    w_->Layout(true);
    LayoutModel model = Model();
    model.Layout(true);
    ASSERT_EQ(w_->lines, model.lines) << "round " << round;
    static const int kRequests[] = {0, 1, 2, 3, 6, 7, 8, 0, 1, 2, 3, 1, 3};
    for (int step = 0; step < 40; ++step) {
      const int request = kRequests[random() % (sizeof(kRequests) / sizeof(kRequests[0]))];
      w_->Scroll(static_cast<WORD>(request));
      model.Scroll(request);
      ASSERT_EQ(w_->topOffset, model.topOffset) << "round " << round << " step " << step << " request " << request;
      ASSERT_EQ(w_->lines, model.lines) << "round " << round << " step " << step << " request " << request;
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
