// Display-line layout on documents small enough to work out by hand, every
// byte 1 pixel wide, plus comparisons with the reference model on generated
// documents and a text line longer than 2^31 bytes.
#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/utf.h"

#include "tests/view/view_fixture.h"

namespace view_test {
namespace {

using LayoutTest = ViewTest;

TEST(LayoutRules, BreakCharactersAreSpaceCrAndLfOnly) {
  for (int b = 0; b < 256; ++b) {
    const bool expected = b == 0x20 || b == 0x0D || b == 0x0A;
    EXPECT_EQ(MainWindow::IsBreakChar(static_cast<std::uint8_t>(b)), expected) << "byte " << b;
  }
}

TEST_F(LayoutTest, TabStopsAreWholeMultiplesAndAZeroWidthTabTakesNoRoom) {
  struct Case {
    std::int32_t tabWidth, x, expected;
  } cases[] = {
      {4, 0, 4}, {4, 3, 4}, {4, 4, 8}, {4, 5, 8}, {7, 13, 14}, {7, 14, 21}, {1, 5, 6},
      // A font whose space measures 0 has tab width 0: no division, no move.
      {0, 0, 0}, {0, 9, 9},
  };
  for (const Case& c : cases) {
    w_->font.tabWidth = c.tabWidth;
    EXPECT_EQ(w_->NextTabStop(c.x), c.expected) << "tab " << c.tabWidth << " x " << c.x;
  }
}

TEST_F(LayoutTest, SplitIntoLinesCutsAfterTheLastBreakAtOrBeforeTheFirstByteThatDoesNotFit) {
  struct Case {
    const char* name;
    std::string text;
    std::int32_t width;
    std::string expected;  // the display lines, "|" between
  } cases[] = {
      {"no break: cut before the byte that does not fit", "abcdefghijk", 5, "abcde|fghij|k"},
      {"cut after the last space", "abc defgh", 5, "abc |defgh"},
      {"a space that does not fit stays on its line", "ab cd ef", 5, "ab cd |ef"},
      {"a final space that does not fit ends the range", "abcde ", 5, "abcde "},
      {"the first byte is never a break", " abcdefgh", 4, " abc|defg|h"},
      {"a CR is a break", "ab\rcdef", 4, "ab\r|cdef"},
      {"a tab is no break and moves to the next stop", "\tab\tc", 8, "\tab\t|c"},
      {"a tab that lands on the edge fits", "\tab\tc", 9, "\tab\tc"},
      {"a range that starts at a break measures it as width 0", "\nabcd", 2, "\nab|cd"},
      {"no width left: one empty line, the rest not laid out", "abc", 0, ""},
      {"everything fits", "abc", 3, "abc"},
  };
  for (const Case& c : cases) {
    Open(c.text, c.width);
    std::vector<LineRange> out;
    w_->SplitIntoLines(0, static_cast<FileOffset>(c.text.size()), out);
    EXPECT_EQ(ShowLines(c.text, out), c.expected) << c.name;
  }
}

TEST_F(LayoutTest, SplitIntoLinesStopsAtAGlyphWiderThanTheTextAreaAndAppendsToTheList) {
  Open("aWbc", 5);
  w_->font.charWidths['W'] = 9;
  std::vector<LineRange> out = {LineRange(0, 0)};
  w_->SplitIntoLines(0, 4, out);
  // "a" fits, "W" starts the next line and does not fit even there.
  EXPECT_EQ(out, (std::vector<LineRange>{LineRange(0, 0), LineRange(0, 1), LineRange(1, 1)}));

  out.clear();
  w_->SplitIntoLines(2, 2, out);
  EXPECT_EQ(out, (std::vector<LineRange>{LineRange(2, 2)})) << "an empty range is one empty line";
}

struct LayoutCase {
  const char* name;
  std::string text;
  bool wrap;
  std::int32_t width;
  std::int32_t pageLines;
  FileOffset top;
  std::string shown;  // the display lines after Layout(true), "|" between
  FileOffset topAfter;
  bool scrollBarNeeded;
};

TEST_F(LayoutTest, LayoutFillsThePageFromTheTop) {
  const std::string six = "l0\nl1\nl2\nl3\nl4\nl5\n";  // breaks at 2, 5, 8, 11, 14, 17
  const LayoutCase cases[] = {
      {"whole short file", "one\ntwo\nthree", false, 10, 4, 0, "one|two|three", 0, false},
      // A file ending with a break has nothing after it, and the whole file
      // is on screen.
      {"a file ending with a break fits", "one\ntwo\nthree\n", false, 10, 4, 0, "one|two|three", 0, false},
      {"a leading break hides the empty first line; empty lines show", "\nabc\n\ndef", false, 10, 10, 0, "abc||def",
       0, false},
      {"a file of one break shows nothing and needs no bar", "\n", false, 10, 4, 0, "", 0, false},
      {"a top on a break starts after it", six, false, 10, 3, 5, "l2|l3|l4", 5, true},
      {"a top inside a text line starts there", six, false, 10, 2, 7, "2|l3", 7, true},
      {"no line break at all, unwrapped", "abcdefghijklmnop", false, 5, 3, 0, "abcdefghijklmnop", 0, false},
      {"no line break at all, wrapped", "abcdefghijklmnop", true, 5, 2, 0, "abcde|fghij", 0, true},
      {"wrapped at spaces", "abc defgh ijk", true, 5, 4, 0, "abc |defgh |ijk", 0, false},
      {"wrapped lines stop at the page", "abc defgh ijk\nxyz", true, 5, 2, 0, "abc |defgh ", 0, true},
      {"empty text lines wrapped", "a\n\n\nb", true, 5, 4, 0, "a|||b", 0, false},
      {"CR LF ends keep the CR", "ab\r\ncd\r\n", true, 5, 4, 0, "ab\r|cd\r", 0, false},
      {"a wrap cut just before the last byte is not the end", "abcdefghijk", true, 5, 2, 0, "abcde|fghij", 0, true},
      {"no width: one empty line per text line", "ab\ncd\nef", true, 0, 2, 0, "|", 0, true},
      {"a top at the file size shows the last page", six, false, 10, 3, 18, "l5", 14, true},
      {"a top beyond the file size shows the last page", six, false, 10, 4, 1000, "l4|l5", 11, true},
      {"a negative top shows the last page", six, false, 10, 4, -1, "l4|l5", 11, true},
      {"short at the end: the last page comes back", six, false, 10, 4, 14, "l4|l5", 11, true},
      {"a top on the final break shows the last page", six, false, 10, 4, 17, "l4|l5", 11, true},
      {"a page of 2 at the final break still shows the last line", six, false, 10, 2, 17, "l5", 14, true},
      {"a page of 0 holds one line", six, false, 10, 0, 0, "l0", 0, true},
      {"a page below 0 holds one line", six, true, 10, -7, 2, "l1", 2, true},
      {"a page of 0 holds one wrapped line", "abcdefghijkl", true, 5, 0, 0, "abcde", 0, true},
  };
  for (const LayoutCase& c : cases) {
    Open(c.text, c.width, c.pageLines, c.wrap);
    w_->topOffset = c.top;
    w_->Layout(true);
    EXPECT_EQ(Shown(), c.shown) << c.name;
    EXPECT_EQ(w_->topOffset, c.topAfter) << c.name;
    EXPECT_EQ(w_->scrollBarNeeded, c.scrollBarNeeded) << c.name;
    const FileOffset first = w_->lines.empty() ? 0 : w_->lines.front().start;
    const FileOffset last = w_->lines.empty() ? 0 : w_->lines.back().end;
    EXPECT_EQ(w_->firstLineStart, first) << c.name;
    EXPECT_EQ(w_->lastLineEnd, last) << c.name;
  }
}

TEST_F(LayoutTest, AGlyphWiderThanTheTextAreaShowsItsTextLineAsOneEmptyLine) {
  Open("Wxyz\nok", 5, 4);
  w_->font.charWidths['W'] = 9;
  w_->Layout(true);
  EXPECT_EQ(w_->lines, (std::vector<LineRange>{LineRange(0, 0), LineRange(5, 7)}));
}

TEST_F(LayoutTest, LayoutWithoutFillLeavesTheWindowShortAndAnEmptyListNeedsTheBar) {
  Open("l0\nl1\nl2\nl3\nl4\nl5\n", 10, 4, false);
  w_->topOffset = 14;
  w_->Layout(false);
  EXPECT_EQ(Shown(), "l5");
  w_->topOffset = 17;
  w_->Layout(false);
  EXPECT_TRUE(w_->lines.empty());
  EXPECT_EQ(w_->firstLineStart, 0);
  EXPECT_EQ(w_->lastLineEnd, 0);
  EXPECT_TRUE(w_->scrollBarNeeded);
}

TEST_F(LayoutTest, LayoutWithoutADocumentKeepsTheLineBounds) {
  Open("abc\ndef", 10, 4, false);
  w_->Layout(true);
  w_->documentLoaded = false;
  w_->Layout(true);
  EXPECT_TRUE(w_->lines.empty());
  EXPECT_EQ(w_->lastLineEnd, 7);
  EXPECT_FALSE(w_->scrollBarNeeded);
  w_->documentLoaded = true;
}

struct LastPageCase {
  const char* name;
  std::string text;
  bool wrap;
  std::int32_t width;
  std::int32_t pageLines;
  FileOffset top;        // after SetTopForLastPage
  std::string shown;     // Layout(false) from there
};

TEST_F(LayoutTest, TheLastPageFillsEachWrapModeItsOwnWay) {
  const std::string open = "l0\nl1\nl2\nl3\nl4\nl5";      // breaks at 2, 5, 8, 11, 14
  const std::string closed = "l0\nl1\nl2\nl3\nl4\nl5\n";  // and 17
  const std::string wrapped = "a1234567\nb123\nc1234567";  // breaks at 8, 13
  const LastPageCase cases[] = {
      {"unwrapped, no final break: pageLines - 1 lines", open, false, 10, 4, 8, "l3|l4|l5"},
      {"unwrapped, final break: pageLines - 2 lines", closed, false, 10, 4, 11, "l4|l5"},
      {"unwrapped, page of 2, no final break", open, false, 10, 2, 14, "l5"},
      {"unwrapped, page of 2, final break: never an empty page", closed, false, 10, 2, 14, "l5"},
      {"unwrapped, page of 1, final break", closed, false, 10, 1, 14, "l5"},
      {"unwrapped, page of 0", closed, false, 10, 0, 14, "l5"},
      {"unwrapped, the page holds the whole file", closed, false, 10, 20, 0, "l0|l1|l2|l3|l4|l5"},
      {"wrapped: the last segment is measured from its break", wrapped, true, 5, 2, 13, "c1234|567"},
      {"wrapped: segments counted back", wrapped, true, 5, 3, 8, "b123|c1234|567"},
      {"wrapped: a page of one line", wrapped, true, 5, 1, 19, "567"},
      {"wrapped: a page of 0 is one line", wrapped, true, 5, 0, 19, "567"},
      {"wrapped: the whole file on the page starts at its top", wrapped, true, 5, 5, 0,
       "a1234|567|b123|c1234|567"},
      // The first text line is measured like every other one.
      {"wrapped: the last page starts inside the first text line", wrapped, true, 5, 4, 5, "567|b123|c1234|567"},
      {"wrapped: a final break counts as a line", wrapped + "\n", true, 5, 3, 13, "c1234|567"},
      {"wrapped: a final break is never the whole page", wrapped + "\n", true, 5, 1, 19, "567"},
      {"wrapped: no line break at all", "abcdefghijkl", true, 5, 2, 5, "fghij|kl"},
      {"wrapped: a long first line, then short ones", std::string(12, 'x') + "\nab\ncd", true, 5, 3, 10,
       "xx|ab|cd"},
      // Wrapped from the break, " abcdefgh" would give "\n |abcd|efgh", rows
      // the layout from the top never shows.
      {"wrapped: each text line is wrapped from its first byte", "a\n abcdefgh", true, 4, 2, 6, "defg|h"},
      {"wrapped: a leading break is never shown", "\nab\ncd", true, 5, 4, 0, "ab|cd"},
      {"one byte, a break", "\n", true, 5, 2, 0, ""},
  };
  for (const LastPageCase& c : cases) {
    Open(c.text, c.width, c.pageLines, c.wrap);
    w_->SetTopForLastPage();
    EXPECT_EQ(w_->topOffset, c.top) << c.name;
    w_->Layout(false);
    EXPECT_EQ(Shown(), c.shown) << c.name;
  }
}

TEST_F(LayoutTest, LayoutAndLastPageMatchTheModelOnGeneratedDocuments) {
  std::mt19937 random(20240611);
  for (int round = 0; round < 200; ++round) {
    const std::size_t size = 1 + random() % 90;
    const auto shape = static_cast<Shape>(round % static_cast<int>(Shape::kCount));
    const std::string text = GeneratedDocument(random, shape, size);
    const std::int32_t width = static_cast<std::int32_t>(random() % 14) - 1;
    const std::int32_t page = static_cast<std::int32_t>(random() % 8) - 1;
    const bool wrap = random() % 3 != 0;
    Open(text, width, page, wrap);
    w_->font.charWidths['W'] = 3;
    w_->font.charWidths[0] = 0;  // a byte the font gives no width
    if (round % 5 == 0) w_->font.charWidths['\t'] = 2;  // a tab with a width of its own adds it
    w_->font.tabWidth = static_cast<std::int32_t>(random() % 6);
    for (FileOffset top = 0; top <= static_cast<FileOffset>(size); ++top) {
      w_->topOffset = top;
      LayoutModel model = Model();
      model.Layout(true);
      w_->Layout(true);
      ASSERT_EQ(w_->lines, model.lines) << "round " << round << " top " << top << " text " << testing::PrintToString(text);
      ASSERT_EQ(w_->topOffset, model.topOffset) << "round " << round << " top " << top;
      ASSERT_EQ(w_->scrollBarNeeded, model.scrollBarNeeded) << "round " << round << " top " << top;
    }
  }
}

// UTF-8 documents: characters of one to four bytes and of several widths,
// marks of no width, bytes that are not UTF-8, sequences cut short. A
// display line never starts or ends inside a character, and every byte lies
// in exactly one display line of the whole document.
TEST_F(LayoutTest, Utf8LayoutAndLastPageMatchTheModelOnGeneratedDocuments) {
  std::mt19937 random(20270102);
  for (int round = 0; round < 200; ++round) {
    const std::string text = GeneratedUtf8Document(random, 1 + random() % 90);
    const std::int32_t width = static_cast<std::int32_t>(random() % 14) - 1;
    const std::int32_t page = static_cast<std::int32_t>(random() % 8) - 1;
    const bool wrap = random() % 3 != 0;
    Open(text, width, page, wrap);
    UseUtf8();
    w_->font.charWidths['W'] = 3;
    w_->font.tabWidth = static_cast<std::int32_t>(random() % 6);
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    auto boundary = [&](FileOffset at) {
      return host::utf::CharacterStart(bytes, text.size(), static_cast<std::size_t>(at)) ==
             static_cast<std::size_t>(at);
    };
    const std::string where = "round " + std::to_string(round) + " text " + testing::PrintToString(text);
    for (FileOffset top = 0; top <= static_cast<FileOffset>(text.size()); ++top) {
      if (!boundary(top)) continue;
      w_->topOffset = top;
      LayoutModel model = Model();
      model.Layout(true);
      w_->Layout(true);
      ASSERT_EQ(w_->lines, model.lines) << where << " top " << top;
      ASSERT_EQ(w_->topOffset, model.topOffset) << where << " top " << top;
      ASSERT_EQ(w_->scrollBarNeeded, model.scrollBarNeeded) << where << " top " << top;
    }
    if (width <= 0) continue;
    // The whole document, line by line: consecutive, covering, between characters.
    LayoutModel model = Model();
    FileOffset next = 0;
    for (const LayoutModel::Row& row : model.AllRows()) {
      if (row.range.start == row.range.end) continue;
      ASSERT_TRUE(boundary(row.range.start) && boundary(row.range.end)) << where;
      ASSERT_GE(row.range.start, next) << where;
      next = row.range.end;
    }
    std::vector<LineRange> out;
    w_->SplitIntoLines(0, static_cast<FileOffset>(text.size()), out);
    std::vector<LineRange> expected;
    model.Split(0, static_cast<FileOffset>(text.size()), expected);
    ASSERT_EQ(out, expected) << where;
  }
}

// A top inside a character (a bookmark written while the document was read
// as Western) moves back to the character's first byte, never more than
// three bytes.
TEST_F(LayoutTest, ATopInsideAUtf8CharacterMovesToItsFirstByte) {
  const std::string text = "ab\xF0\x9F\x98\x80" "cd\xE6\x97\xA5" "e\x80\x80\x80\x80" "f";
  const FileOffset expected[] = {0, 1, 2, 2, 2, 2, 6, 7, 8, 8, 8, 11, 12, 13, 14, 15, 16};
  for (FileOffset top = 0; top < static_cast<FileOffset>(text.size()); ++top) {
    Open(text, 100, 4, true);
    UseUtf8();
    w_->topOffset = top;
    w_->Layout(false);
    EXPECT_EQ(w_->topOffset, expected[top]) << top;
    ASSERT_FALSE(w_->lines.empty());
    EXPECT_EQ(w_->lines.front().start, expected[top]) << top;
  }
}

// Wide characters at the right edge, a tab after a wide character, marks at
// the edge: the cuts by hand.
TEST_F(LayoutTest, Utf8CutsFallBetweenCharactersByTheirWidths) {
  struct Case {
    const char* name;
    std::string text;
    std::int32_t width;
    const char* shown;
  };
  // Widths: a b W 1 1 3, e acute 1, CJK 3, emoji 2, combining 0, bad byte 2.
  const Case cases[] = {
      {"wide_at_the_edge_goes_down", "ab\xE6\x97\xA5", 4, "ab|\xE6\x97\xA5"},
      {"wide_fits_exactly", "a\xE6\x97\xA5" "b", 4, "a\xE6\x97\xA5|b"},
      {"tab_after_a_wide_character", "\xE6\x97\xA5\tb", 9, "\xE6\x97\xA5\tb"},
      {"tab_after_a_wide_character_cut", "\xE6\x97\xA5\tb", 4, "\xE6\x97\xA5\t|b"},
      {"mark_stays_with_its_base", "abe\xCC\x81z", 3, "abe\xCC\x81|z"},
      {"bad_byte_is_its_own_cell", "a\xFF\xFF" "b", 3, "a\xFF|\xFF" "b"},
      {"cut_sequence_is_two_cells", "\xE6\x97" "ab", 4, "\xE6\x97|ab"},
      {"emoji_and_break", "\xF0\x9F\x98\x80 \xF0\x9F\x98\x80", 3, "\xF0\x9F\x98\x80 |\xF0\x9F\x98\x80"},
  };
  for (const Case& c : cases) {
    Open(c.text, c.width, 10, true);
    UseUtf8();
    w_->Layout(false);
    EXPECT_EQ(Shown(), c.shown) << c.name;
  }
}

TEST_F(LayoutTest, WrappingAcrossBlockAndRunBoundariesMatchesMeasuringInOnePiece) {
  // Text lines far longer than a block: the wrap maps runs of blocks and must
  // carry x and the last break across their ends, and go back when a cut
  // falls in an earlier run.
  std::mt19937 random(7);
  std::string text;
  while (text.size() < 700000) {
    const std::size_t word = random() % 3000;
    text.append(word, static_cast<char>('a' + random() % 26));
    text += (random() % 50 == 0) ? '\n' : (random() % 2 ? ' ' : '\t');
  }
  for (const std::int32_t width : {1, 40, 4000, 100000}) {
    Open(text, width, 1000000);
    w_->font.charWidths['q'] = 0;
    w_->font.charWidths['z'] = 7;
    LayoutModel model = Model();
    std::vector<LineRange> expected;
    model.Split(0, static_cast<FileOffset>(text.size()), expected);
    std::vector<LineRange> out;
    w_->SplitIntoLines(0, static_cast<FileOffset>(text.size()), out);
    ASSERT_EQ(out, expected) << "width " << width;
  }
  // The same in UTF-8, with characters lying across block and run ends.
  std::string utf8;
  while (utf8.size() < 700000) {
    utf8 += GeneratedUtf8Document(random, 2000);
    if (random() % 20 == 0) utf8 += '\n';
  }
  for (const std::int32_t width : {3, 40, 4000, 100000}) {
    Open(utf8, width, 1000000);
    UseUtf8();
    LayoutModel model = Model();
    std::vector<LineRange> expected;
    model.Split(0, static_cast<FileOffset>(utf8.size()), expected);
    std::vector<LineRange> out;
    w_->SplitIntoLines(0, static_cast<FileOffset>(utf8.size()), out);
    ASSERT_EQ(out, expected) << "utf-8 width " << width;
  }
}

// Text lines of hundreds of kilobytes, laid out from tops all over them: the
// layout reads a stretch of a text line at a time and must give the rows,
// bounds and scroll bar of laying out each text line whole, whether a row
// ends right at a stretch's end, runs across many stretches (bytes of no
// width), holds nothing (a glyph wider than the text area), or the page
// reaches past the line's break.
TEST_F(LayoutTest, LongTextLinesLaidOutAStretchAtATimeMatchTheModel) {
  std::mt19937 random(20241223);
  for (int round = 0; round < 6; ++round) {
    std::string text;
    const std::size_t size = 200000 + random() % 400000;
    while (text.size() < size) {
      const std::size_t kind = random() % 1000;
      if (kind < 2) {
        text += '\n';  // a few text lines, most of them long
      } else if (kind < 10) {
        text.append(20000 + random() % 150000, '\0');  // no width: one display line across stretches
      } else if (kind < 50) {
        text += 'W';  // wider than a narrow text area
      } else {
        text.append(random() % 300, static_cast<char>('a' + random() % 26));
        text += random() % 4 == 0 ? '\t' : ' ';
      }
    }
    const std::int32_t width = round % 4 == 3 ? 2 : static_cast<std::int32_t>(40 + random() % 400);
    const std::int32_t page = round % 3 == 0 ? 4000 : static_cast<std::int32_t>(1 + random() % 40);
    Open(text, width, page, true);
    w_->font.charWidths['W'] = 3;
    w_->font.charWidths[0] = 0;
    std::vector<FileOffset> tops = {0, static_cast<FileOffset>(text.size()) - 1};
    for (int k = 0; k < 30; ++k) tops.push_back(static_cast<FileOffset>(random() % text.size()));
    // Tops at row starts near block ends, where a stretch ends.
    for (FileOffset edge = 2 * 65536; edge < static_cast<FileOffset>(text.size()); edge += 3 * 65536) {
      for (FileOffset d : {-200, -1, 0, 1}) tops.push_back(edge + d);
    }
    for (const FileOffset top : tops) {
      for (const bool fill : {true, false}) {
        w_->topOffset = top;
        LayoutModel model = Model();
        model.Layout(fill);
        w_->Layout(fill);
        SCOPED_TRACE(testing::Message() << "round " << round << " top " << top << " fill " << fill);
        ASSERT_EQ(w_->lines, model.lines);
        ASSERT_EQ(w_->topOffset, model.topOffset);
        ASSERT_EQ(w_->firstLineStart, model.firstLineStart);
        ASSERT_EQ(w_->lastLineEnd, model.lastLineEnd);
        ASSERT_EQ(w_->scrollBarNeeded, model.scrollBarNeeded);
      }
    }
  }
}

// The first page of a text line of a gigabyte reads the blocks it shows and
// a stretch beyond them, not the line up to its break: after the layout, no
// block far down the line has been scanned.
TEST_F(LayoutTest, ThePageOfAGigabyteTextLineReadsOnlyWhatItShows) {
  const FileOffset size = FileOffset{1} << 30;
  OpenSparse(static_cast<std::uint64_t>(size), {{static_cast<std::uint64_t>(size) - 6, "\nend\n"}}, 100, 30, true);
  const auto scannedFrom = [&](std::uint32_t first) {
    for (std::uint32_t b = first; b < w_->file.BlockCount(); ++b) {
      if (w_->file.blockIndex[b].valid) return true;
    }
    return false;
  };
  w_->Layout(true);
  ASSERT_EQ(w_->lines.size(), 30u);
  EXPECT_EQ(w_->lines.back(), LineRange(2900, 3000));
  EXPECT_EQ(w_->lastLineEnd, 3000);
  EXPECT_TRUE(w_->scrollBarNeeded);
  EXPECT_FALSE(scannedFrom(4));
  // A page from the middle of the line, and one that reaches its end.
  w_->topOffset = size / 2 + 100 * 7;
  w_->Layout(true);
  EXPECT_EQ(w_->lines.front(), LineRange(size / 2 + 700, size / 2 + 800));
  EXPECT_FALSE(scannedFrom(static_cast<std::uint32_t>(size / 2 / 65536) + 4));
  w_->topOffset = size - 6 - 100 * 27 - 26;
  w_->Layout(true);
  EXPECT_EQ(w_->lines[26], LineRange(size - 6 - 126, size - 6 - 26));
  EXPECT_EQ(w_->lines[27], LineRange(size - 6 - 26, size - 6));
  EXPECT_EQ(w_->lines[28], LineRange(size - 5, size - 2));
  EXPECT_EQ(w_->lines[29], LineRange(size - 1, size));  // a zero byte after the last break
  EXPECT_EQ(w_->lastLineEnd, size);
}

TEST_F(LayoutTest, ABreakOnTheFirstByteOfABlockEndsALineThatBeganInTheBlockBefore) {
  // Lines of 100 bytes without breaks; the line from 65500 has its only
  // space at 65536, the first byte of block 1, and must be cut after it.
  std::string text(70000, 'x');
  text[65536] = ' ';
  Open(text, 100, 1000);
  std::vector<LineRange> out;
  w_->SplitIntoLines(0, static_cast<FileOffset>(text.size()), out);
  ASSERT_GT(out.size(), 656u);
  EXPECT_EQ(out[654], LineRange(65400, 65500));
  EXPECT_EQ(out[655], LineRange(65500, 65537));
  EXPECT_EQ(out[656], LineRange(65537, 65637));
}

// The kept display-line starts, as a record: which text lines get them, how
// far apart they are, what a change of measure forgets, and the bound on
// their number.
class WrapStartsTest : public ::testing::Test {
 protected:
  WrapStarts::Line* For(FileOffset start, FileOffset end, std::int32_t avail = 100) {
    return starts_.For(start, end, avail, 4, widths_, TextEncoding::kWestern, kFileSize);
  }
  static constexpr FileOffset kFileSize = FileOffset{1} << 40;
  std::array<std::int32_t, 256> widths_{};
  WrapStarts starts_;
};

TEST_F(WrapStartsTest, LongTextLinesKeepAStartAboutEverySpacingBytes) {
  EXPECT_EQ(For(0, WrapStarts::kLongLine - 1), nullptr) << "a short line needs none";
  WrapStarts::Line* line = For(1000, 1000 + (FileOffset{8} << 20));
  ASSERT_NE(line, nullptr);
  // Display lines of 100 bytes from the line's start.
  for (FileOffset s = 1000; s < 1000 + (FileOffset{1} << 20); s += 100) starts_.Note(*line, s);
  ASSERT_FALSE(line->starts.empty());
  EXPECT_EQ(line->starts.size(), starts_.held);
  FileOffset before = line->start;
  for (const FileOffset s : line->starts) {
    EXPECT_GE(s - before, WrapStarts::kFirstSpacing);
    EXPECT_LT(s - before, WrapStarts::kFirstSpacing + 100);
    EXPECT_EQ((s - 1000) % 100, 0) << "only starts that were noted";
    before = s;
  }
  // Noting again what is known changes nothing.
  const std::vector<FileOffset> kept = line->starts;
  for (FileOffset s = 1000; s < 500000; s += 100) starts_.Note(*line, s);
  EXPECT_EQ(line->starts, kept);

  const FileOffset second = line->starts[1];
  EXPECT_EQ(line->Before(second), line->starts[0]);
  EXPECT_EQ(line->AtOrBefore(second), second);
  EXPECT_EQ(line->Before(line->starts[0]), 1000);
  EXPECT_EQ(line->AtOrBefore(1000), 1000);
  // The same line is found again; another measure forgets it.
  EXPECT_EQ(For(1000, 1000 + (FileOffset{8} << 20)), line);
  EXPECT_EQ(line->starts, kept);
  WrapStarts::Line* other = For(1000, 1000 + (FileOffset{8} << 20), 99);
  ASSERT_NE(other, nullptr);
  EXPECT_TRUE(other->starts.empty());
  EXPECT_EQ(starts_.held, 0u);
}

TEST_F(WrapStartsTest, TheStartsKeptStayWithinTheirBound) {
  // One line of a terabyte with display lines of 40 000 bytes: once at the
  // bound, every other start goes and the spacing doubles.
  const FileOffset end = kFileSize;
  WrapStarts::Line* line = For(0, end);
  ASSERT_NE(line, nullptr);
  const FileOffset reach = WrapStarts::kFirstSpacing * WrapStarts::kMaxHeld * 5;
  for (FileOffset s = 40000; s < reach; s += 40000) starts_.Note(*line, s);
  EXPECT_LE(starts_.held, WrapStarts::kMaxHeld);
  EXPECT_EQ(line->starts.size(), starts_.held);
  EXPECT_GE(line->spacing, 4 * WrapStarts::kFirstSpacing);
  EXPECT_GT(line->starts.size(), WrapStarts::kMaxHeld / 4) << "the line is still covered evenly";
  FileOffset before = 0;
  for (const FileOffset s : line->starts) {
    ASSERT_GT(s, before);
    ASSERT_LE(s - before, 2 * line->spacing) << "a gap wider than the spacing allows";
    before = s;
  }
  EXPECT_GE(before, reach - 2 * line->spacing) << "the starts reach as far as the wrap went";

  // Other lines take their room from the least recently used line first.
  WrapStarts::Line* next = For(end + 1, end + 1 + WrapStarts::kLongLine);
  ASSERT_NE(next, nullptr);
  starts_.Note(*next, end + 1 + WrapStarts::kFirstSpacing);
  EXPECT_EQ(next->starts.size(), 1u);
  EXPECT_LE(starts_.held, WrapStarts::kMaxHeld);
}

TEST_F(WrapStartsTest, AtMostSoManyLinesAreKeptTheLeastRecentlyUsedGoingFirst) {
  const FileOffset length = WrapStarts::kLongLine;
  auto lineAt = [&](int i) { return For(i * 2 * length, i * 2 * length + length); };
  for (int i = 0; i < static_cast<int>(WrapStarts::kMaxLines); ++i) {
    WrapStarts::Line* line = lineAt(i);
    ASSERT_NE(line, nullptr);
    starts_.Note(*line, line->start + WrapStarts::kFirstSpacing);
  }
  EXPECT_EQ(starts_.held, WrapStarts::kMaxLines);
  lineAt(0);  // used again: line 1 is now the oldest
  WrapStarts::Line* extra = lineAt(100);
  ASSERT_NE(extra, nullptr);
  EXPECT_TRUE(extra->starts.empty());
  EXPECT_EQ(starts_.held, WrapStarts::kMaxLines - 1);
  EXPECT_EQ(lineAt(0)->starts.size(), 1u) << "line 0 was kept";
  EXPECT_TRUE(lineAt(1)->starts.empty()) << "line 1 was forgotten";
}

// A sparse document longer than 2^31 bytes: "x\n", then zero bytes (1 pixel
// wide, no break) up to the end: one text line of more than 2^31 bytes.
class HugeLineTest : public ViewTest {
 protected:
  static constexpr FileOffset kSize = (FileOffset{1} << 31) + (FileOffset{1} << 20) + 7;
  static constexpr std::int32_t kWidth = 100;
  // The huge text line's display lines: [2, 102), [102, 202), ... up to kSize.
  static FileOffset LineStart(FileOffset n) { return 2 + 100 * n; }
  void SetUp() override { OpenSparse(kSize, {{0, "x\n"}}, kWidth, 5, true); }
};

TEST_F(HugeLineTest, LayoutLaysOutOnlyThePageOfALineLongerThan2To31Bytes) {
  w_->Layout(true);
  EXPECT_EQ(w_->lines, (std::vector<LineRange>{LineRange(0, 1), LineRange(2, 102), LineRange(102, 202),
                                                LineRange(202, 302), LineRange(302, 402)}));
  const FileOffset top = LineStart(21474840);  // past 2^31
  w_->topOffset = top;
  w_->Layout(true);
  ASSERT_EQ(w_->lines.size(), 5u);
  EXPECT_EQ(w_->lines.front(), LineRange(top, top + 100));
  EXPECT_EQ(w_->lines.back(), LineRange(top + 400, top + 500));
  EXPECT_TRUE(w_->scrollBarNeeded);
}

TEST_F(HugeLineTest, TheLastPageOfALineLongerThan2To31BytesKeepsOnlyTheLinesItNeeds) {
  w_->SetTopForLastPage();
  // The line wraps in stretches: its last one starts at the cut 2^31 + 2^20
  // and holds the last 7 bytes; the one before starts at the cut 2^31, with
  // lines of 100 bytes and a last one of 2^20 % 100 = 76.
  const FileOffset lastCut = (FileOffset{1} << 31) + kWrapStretch;
  const FileOffset cutBefore = FileOffset{1} << 31;
  const FileOffset lastRowBefore = cutBefore + kWrapStretch / 100 * 100;
  EXPECT_EQ(w_->topOffset, lastRowBefore - 3 * 100);
  w_->Layout(true);
  EXPECT_EQ(w_->lines, (std::vector<LineRange>{LineRange(lastRowBefore - 300, lastRowBefore - 200),
                                                LineRange(lastRowBefore - 200, lastRowBefore - 100),
                                                LineRange(lastRowBefore - 100, lastRowBefore),
                                                LineRange(lastRowBefore, lastCut), LineRange(lastCut, kSize)}));
  EXPECT_EQ(w_->lastLineEnd, kSize);
}

TEST_F(HugeLineTest, WithoutWrapTheHugeLineIsOneDisplayLine) {
  w_->wordWrap = 0;
  w_->topOffset = 1;
  w_->Layout(false);
  EXPECT_EQ(w_->lines, (std::vector<LineRange>{LineRange(2, kSize)}));
  // Short at the end: the last page comes back to the top of the file.
  w_->Layout(true);
  EXPECT_EQ(w_->topOffset, 0);
  EXPECT_EQ(w_->lines, (std::vector<LineRange>{LineRange(0, 1), LineRange(2, kSize)}));
}

}  // namespace
}  // namespace view_test
