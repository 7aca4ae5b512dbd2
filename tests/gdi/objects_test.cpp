// Objects and contexts: selection, deletion while selected, stock objects,
// default colours, and the record a recording context keeps of its text.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/gdi/gdi_test_support.h"

namespace {

using gdi_test::MakeFont;
using gdi_test::SurfaceDc;

// Follows handles, context state and recorded text through the public drawing calls. The first
// tests swap objects in and out of a context and delete them in different states, relying on
// SelectObject handing back what it replaces. The later ones draw into a recording context, take
// its record and compare rows, highlighted runs and font data with what was drawn. Expected
// positions and widths come from the measuring calls, so they follow the installed faces. Fonts
// shared by several contexts are selected out before the final deletion.
TEST(GdiObjects, SelectReturnsThePreviousObjectOfThatKind) {
  SurfaceDc target(10, 10);
  HFONT font = MakeFont(u"DejaVu Sans", 12);
  HBRUSH brush = CreateSolidBrush(RGB(1, 2, 3));
  ASSERT_NE(font, nullptr);
  ASSERT_NE(brush, nullptr);
  ASSERT_NE(GetStockObject(SYSTEM_FONT), nullptr);

  EXPECT_EQ(SelectObject(target.dc(), font), GetStockObject(SYSTEM_FONT)) << "a new context starts with the system font";
  EXPECT_EQ(SelectObject(target.dc(), brush), GetStockObject(WHITE_BRUSH));
  EXPECT_EQ(SelectObject(target.dc(), GetStockObject(BLACK_BRUSH)), brush);
  // Both of the test's own objects are now out of the context, so the deletions below meet objects
  // that no context holds.
  EXPECT_EQ(SelectObject(target.dc(), GetStockObject(SYSTEM_FONT)), font);
  EXPECT_EQ(SelectObject(target.dc(), nullptr), nullptr);
  EXPECT_EQ(SelectObject(nullptr, font), nullptr);
  EXPECT_EQ(GetStockObject(7), nullptr) << "a stock object this layer does not have";

  EXPECT_TRUE(DeleteObject(font));
  EXPECT_TRUE(DeleteObject(brush));
  EXPECT_FALSE(DeleteObject(font)) << "deleted twice";
  EXPECT_EQ(SelectObject(target.dc(), font), nullptr) << "a deleted font cannot be selected";
  int local = 0;
  // The address of a local is a well-formed pointer that was never handed out as a handle, so the
  // call has to recognise its own handles and not just test for null.
  EXPECT_FALSE(DeleteObject(reinterpret_cast<HGDIOBJ>(&local))) << "not a handle of this service";
  EXPECT_EQ(CreateFontIndirectW(nullptr), nullptr);
}

TEST(GdiObjects, StockObjectsSurviveDeletion) {
  for (int which : {WHITE_BRUSH, LTGRAY_BRUSH, GRAY_BRUSH, DKGRAY_BRUSH, BLACK_BRUSH, NULL_BRUSH, SYSTEM_FONT}) {
    HGDIOBJ stock = GetStockObject(which);
    ASSERT_NE(stock, nullptr) << which;
    // Deleting a stock object reports success but leaves it in place, and the next line must get
    // the very same handle back.
    EXPECT_TRUE(DeleteObject(stock));
    EXPECT_EQ(GetStockObject(which), stock);
  }
  // The surface starts black so that the white fill below shows the brush still works after its
  // deletion.
  SurfaceDc target(10, 10, 0);
  RECT all{0, 0, 10, 10};
  EXPECT_EQ(FillRect(target.dc(), &all, GetStockObject(WHITE_BRUSH)), 1);
  EXPECT_EQ(target.At(5, 5), 0x00FFFFFFu);
  TEXTMETRICW tm{};
  EXPECT_TRUE(GetTextMetricsW(target.dc(), &tm)) << "the system font still measures";
  EXPECT_GT(tm.tmHeight, 0);
  HFONT control = host::ControlFont();
  ASSERT_NE(control, nullptr);
  // The control font is kept like a stock object: deletion succeeds, yet the same handle comes
  // back and can still be selected and measured.
  EXPECT_TRUE(DeleteObject(control));
  EXPECT_EQ(host::ControlFont(), control);
  SelectObject(target.dc(), control);
  EXPECT_TRUE(GetTextMetricsW(target.dc(), &tm));
  EXPECT_NEAR(tm.tmHeight, 12, 1);
}

// The viewer deletes its font and makes the next one while contexts may
// still hold the old one: the context goes on drawing with it until it
// selects another.
TEST(GdiObjects, DeletingASelectedFontKeepsItUsableByTheContext) {
  SurfaceDc target(40, 30);
  HFONT font = MakeFont(u"DejaVu Sans Mono", 16);
  HGDIOBJ old = SelectObject(target.dc(), font);
  TEXTMETRICW before{};
  ASSERT_TRUE(GetTextMetricsW(target.dc(), &before));
  // The handle is deleted while the context still has it selected. From here to the final
  // SelectObject the font lives on through the context alone, and measuring and drawing must give
  // what they gave before.
  ASSERT_TRUE(DeleteObject(font));
  TEXTMETRICW after{};
  ASSERT_TRUE(GetTextMetricsW(target.dc(), &after));
  EXPECT_EQ(after.tmHeight, before.tmHeight);
  char16_t ch = u'X';
  SIZE size{};
  EXPECT_TRUE(GetTextExtentExPointW(target.dc(), &ch, 1, 0, nullptr, nullptr, &size));
  EXPECT_EQ(size.cx, before.tmAveCharWidth);
  EXPECT_TRUE(ExtTextOutW(target.dc(), 0, 0, ETO_OPAQUE, nullptr, &ch, 1, nullptr));
  // Selecting the old font returns the deleted handle and ends the context's hold. The lookup on
  // the next line has to come after this, as the handle stops resolving only then.
  EXPECT_EQ(SelectObject(target.dc(), old), font) << "the previous object is still reported";
  EXPECT_EQ(host::gdi::FontFromHandle(font), nullptr) << "freed once no context holds it";
  EXPECT_FALSE(DeleteObject(font));
}

// Each setter returns the value it replaces, so the starting colours and mode are read by setting
// something new. The order of the calls matters, since each expected result is what the line
// before it left behind.
TEST(GdiObjects, ColoursAndModesStartBlackOnWhiteOpaque) {
  SurfaceDc target(4, 4);
  EXPECT_EQ(SetTextColor(target.dc(), RGB(1, 2, 3)), RGB(0, 0, 0));
  EXPECT_EQ(SetTextColor(target.dc(), RGB(4, 5, 6)), RGB(1, 2, 3));
  EXPECT_EQ(SetBkColor(target.dc(), RGB(7, 8, 9)), RGB(255, 255, 255));
  EXPECT_EQ(SetBkMode(target.dc(), TRANSPARENT), OPAQUE);
  // A refused mode returns 0 and changes nothing, which the next call shows by still returning
  // TRANSPARENT.
  EXPECT_EQ(SetBkMode(target.dc(), 99), 0) << "an unknown mode is refused";
  EXPECT_EQ(SetBkMode(target.dc(), OPAQUE), TRANSPARENT);
  // The failure value cannot be mistaken for a colour, because RGB leaves the top byte 0.
  EXPECT_EQ(SetTextColor(nullptr, 0), 0xFFFFFFFFu);
  EXPECT_EQ(SetBkColor(nullptr, 0), 0xFFFFFFFFu);
  EXPECT_EQ(SetBkMode(nullptr, OPAQUE), 0);
  TEXTMETRICW tm;
  EXPECT_FALSE(GetTextMetricsW(nullptr, &tm));
  EXPECT_FALSE(GetTextMetricsW(target.dc(), nullptr));
}

struct Out {
  int x, y;
  std::u16string text;
};

// Every case draws into a fresh recording context and compares the rows taken from it. Text with
// the same y joins into one row ordered by x, whatever the order of the calls, and rows are
// ordered by y, negative values included.
TEST(PaintRecord, RowsGroupByYAndReadInXOrder) {
  struct Case {
    const char* name;
    std::vector<Out> outs;
    struct Row {
      int y, x;
      std::string text;
    };
    std::vector<Row> rows;  // x of each row is filled below from the widths
  };
  SurfaceDc probe(4, 4);
  HFONT font = MakeFont(u"DejaVu Sans Mono", 12);
  SelectObject(probe.dc(), font);
  TEXTMETRICW tm{};
  ASSERT_TRUE(GetTextMetricsW(probe.dc(), &tm));
  // In a monospaced face one width serves for each character, so column n starts at n * w and
  // texts can be made to touch or overlap exactly.
  const int w = tm.tmAveCharWidth;

  // In the first case "cd" is drawn at 2 * w before "ab" at 0 and must still read "abcd". In the
  // overdrawing case "xy" covers columns 0 and 1, so a Z at w lands on the y and leaves "xZ".
  const Case cases[] = {
      {"two outs on one row merge in x order", {{2 * w, 5, u"cd"}, {0, 5, u"ab"}}, {{5, 0, "abcd"}}},
      {"rows come in y order", {{0, 30, u"low"}, {4, 3, u"high"}, {0, 17, u"mid"}},
       {{3, 4, "high"}, {17, 0, "mid"}, {30, 0, "low"}}},
      {"one character per call", {{0, 0, u"a"}, {w, 0, u"b"}, {2 * w, 0, u"c"}}, {{0, 0, "abc"}}},
      {"byte values above 0x7F are UTF-8", {{1, 2, u"\u00e9\u00ff!"}}, {{2, 1, "\xc3\xa9\xc3\xbf!"}}},
      {"a character drawn over another replaces it", {{0, 0, u"xy"}, {w, 0, u"Z"}}, {{0, 0, "xZ"}}},
      {"a negative position", {{-w, -2, u"ok"}}, {{-2, -w, "ok"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SurfaceDc target(200, 60, 0x00FFFFFF, /*recording=*/true);
    HGDIOBJ old = SelectObject(target.dc(), font);
    for (const Out& out : c.outs) {
      ASSERT_TRUE(ExtTextOutW(target.dc(), out.x, out.y, ETO_OPAQUE, nullptr, out.text.data(), out.text.size(),
                              nullptr));
    }
    // The font is selected out before the record is taken, yet the record must still name it at
    // the end of the loop body.
    SelectObject(target.dc(), old);
    host::PaintRecord record = host::gdi::TakeRecord(host::gdi::ContextFromHandle(target.dc()));
    ASSERT_EQ(record.rows.size(), c.rows.size());
    for (std::size_t i = 0; i < c.rows.size(); ++i) {
      EXPECT_EQ(record.rows[i].y, c.rows[i].y);
      EXPECT_EQ(record.rows[i].x, c.rows[i].x);
      EXPECT_EQ(record.rows[i].text, c.rows[i].text);
    }
    ASSERT_TRUE(record.font.valid);
    EXPECT_EQ(record.font.face, "DejaVu Sans Mono");
  }
  SelectObject(probe.dc(), GetStockObject(SYSTEM_FONT));
  DeleteObject(font);
}

// Characters drawn light on dark are reported as runs of positions in the
// row's text, whatever order they were drawn in.
TEST(PaintRecord, LightOnDarkCharactersFormRuns) {
  HFONT font = MakeFont(u"DejaVu Sans Mono", 12);
  SurfaceDc target(300, 60, 0x00FFFFFF, /*recording=*/true);
  HGDIOBJ old = SelectObject(target.dc(), font);
  TEXTMETRICW tm{};
  ASSERT_TRUE(GetTextMetricsW(target.dc(), &tm));
  const int w = tm.tmAveCharWidth;
  // Draws at a column of the top row, either black on white or white on black. Both colours are
  // set on each call, as the context would otherwise carry over those of the call before.
  auto out = [&](int column, const char16_t* text, bool inverted) {
    SetTextColor(target.dc(), inverted ? 0x00FFFFFF : 0x00000000);
    SetBkColor(target.dc(), inverted ? 0x00000000 : 0x00FFFFFF);
    std::u16string_view t(text);
    ASSERT_TRUE(ExtTextOutW(target.dc(), column * w, 0, ETO_OPAQUE, nullptr, t.data(), t.size(), nullptr));
  };
  out(4, u"ef", true);   // drawn first, lies after the plain run
  out(0, u"ab", false);
  out(2, u"cd", true);   // touches the run after it: one run
  out(6, u"g", false);
  out(7, u"h", true);
  out(0, u"A", true);    // drawn over a plain character
  // An opaque grey background with black text is not a highlight.
  SetTextColor(target.dc(), 0x00000000);
  // This second row at y 20 has a background that is not white, but its text is black, so it must
  // yield no runs.
  SetBkColor(target.dc(), 0x00C0C0C0);
  ASSERT_TRUE(ExtTextOutW(target.dc(), 0, 20, ETO_OPAQUE, nullptr, u"xy", 2, nullptr));
  SelectObject(target.dc(), old);
  host::PaintRecord record = host::gdi::TakeRecord(host::gdi::ContextFromHandle(target.dc()));
  ASSERT_EQ(record.rows.size(), 2u);
  EXPECT_EQ(record.rows[0].text, "Abcdefgh");
  // Pairs are a start and an end one past the last character. Column 0 was redrawn light, b is
  // plain, c to f cover 2 to 5 from two separate calls and merge into {2, 6}, g is plain, and h
  // gives {7, 8}.
  const std::vector<std::pair<int, int>> runs{{0, 1}, {2, 6}, {7, 8}};
  EXPECT_EQ(record.rows[0].inverted, runs);
  EXPECT_TRUE(record.rows[1].inverted.empty());
  DeleteObject(font);
}

// The record's font is the one the text was drawn in, as asked for (a
// substituted face keeps the name it was asked by), with the widths the
// measuring call gives; a paint without text reports the font it selected.
TEST(PaintRecord, FontIsTheOneTextWasDrawnIn) {
  HFONT tahoma = MakeFont(u"Tahoma", 13, NONANTIALIASED_QUALITY);
  HFONT serif = MakeFont(u"DejaVu Serif", 20);
  SurfaceDc probe(4, 4);
  SelectObject(probe.dc(), tahoma);
  TEXTMETRICW tm{};
  ASSERT_TRUE(GetTextMetricsW(probe.dc(), &tm));
  // The array has the same type as the widths in the record, so the two compare whole, with one
  // measured entry for each value from 0 to 255.
  std::array<int, 256> widths{};
  for (int c = 0; c < 256; ++c) {
    char16_t ch = static_cast<char16_t>(c);
    SIZE s{};
    ASSERT_TRUE(GetTextExtentExPointW(probe.dc(), &ch, 1, 0, nullptr, nullptr, &s));
    widths[c] = s.cx;
  }
  SelectObject(probe.dc(), GetStockObject(SYSTEM_FONT));

  // Text decides which font is reported, even if another is selected after it. Without text, a
  // font that was selected counts although the system font has since been put back. A context in
  // which nothing was ever selected reports none, even though it starts out with the system font.
  struct Case {
    const char* name;
    bool drawTahoma, selectSerifAfter, drawNothingButSelect;
    const char* face;  // nullptr: no font reported
  } cases[] = {
      {"text drawn, font restored after", true, false, false, "Tahoma"},
      {"text drawn, another font selected after", true, true, false, "Tahoma"},
      {"no text, a font selected", false, false, true, "DejaVu Serif"},
      {"no text, no font", false, false, false, nullptr},
  };
  char16_t ch = u'q';
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SurfaceDc target(50, 50, 0x00FFFFFF, /*recording=*/true);
    HGDIOBJ old = nullptr;
    if (c.drawTahoma) {
      old = SelectObject(target.dc(), tahoma);
      ExtTextOutW(target.dc(), 0, 0, ETO_OPAQUE, nullptr, &ch, 1, nullptr);
      if (c.selectSerifAfter) SelectObject(target.dc(), serif);
      // The system font returns in both drawing cases, so neither shared font is still held when
      // this round's context goes away.
      SelectObject(target.dc(), old);
    }
    if (c.drawNothingButSelect) {
      old = SelectObject(target.dc(), serif);
      SelectObject(target.dc(), old);
    }
    host::PaintRecord record = host::gdi::TakeRecord(host::gdi::ContextFromHandle(target.dc()));
    if (c.face == nullptr) {
      EXPECT_FALSE(record.font.valid);
      continue;
    }
    ASSERT_TRUE(record.font.valid);
    EXPECT_EQ(record.font.face, c.face);
    if (c.drawTahoma) {
      // Height and widths are compared with those measured on the separate probe context, which
      // ties the record to the measuring calls and not to the context it came from.
      EXPECT_EQ(record.font.height, tm.tmHeight);
      EXPECT_EQ(record.font.widths, widths);
    }
  }
  // The report outlives the font's deletion by the program.
  SurfaceDc target(50, 50, 0x00FFFFFF, /*recording=*/true);
  SelectObject(target.dc(), tahoma);
  ExtTextOutW(target.dc(), 0, 0, ETO_OPAQUE, nullptr, &ch, 1, nullptr);
  SelectObject(target.dc(), GetStockObject(SYSTEM_FONT));
  // Nothing holds the font any more at this point, so the record taken next can rely only on what
  // the context kept when the text was drawn.
  EXPECT_TRUE(DeleteObject(tahoma));
  host::PaintRecord record = host::gdi::TakeRecord(host::gdi::ContextFromHandle(target.dc()));
  ASSERT_TRUE(record.font.valid);
  EXPECT_EQ(record.font.widths, widths);
  DeleteObject(serif);
}

}  // namespace
