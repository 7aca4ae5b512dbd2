// Pixel output: character cells, glyphs, clipping, colours, FillRect and the
// changed rectangles reported to the surface's owner.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/gdi/gdi_test_support.h"

namespace {

using gdi_test::MakeFont;
using gdi_test::SurfaceDc;

// Surfaces that need a change check are filled with this value first, so a pixel that still holds
// it counts as untouched.
constexpr std::uint32_t kMarker = 0x00123456;  // a colour nothing here draws
constexpr std::uint32_t kWhite = 0x00FFFFFF;

// Right and bottom are exclusive, as in all the RECTs here: in {0, 0, 60, 40} the last pixel
// inside is (59, 39).
bool Inside(const RECT& r, int x, int y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }

// Disjoint inputs give an inverted rectangle, not an empty one at zero. Inside() then rejects each
// point, but code that looks at the edges must test left < right and top < bottom itself.
RECT Intersect(const RECT& a, const RECT& b) {
  return RECT{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
              std::min(a.bottom, b.bottom)};
}

// Bounding box of the pixels that differ from kMarker; empty when none.
RECT ChangedBox(SurfaceDc& target) {
  // The start values lie beyond any coordinate a test surface has, so the first changed pixel
  // replaces all four. A right edge still at -1 means nothing changed.
  RECT box{1 << 20, 1 << 20, -1, -1};
  for (int y = 0; y < target.surface().height; ++y) {
    for (int x = 0; x < target.surface().width; ++x) {
      if (target.At(x, y) == kMarker) continue;
      // The + 1 makes right and bottom exclusive: a single changed pixel at (3, 4) gives {3, 4, 4,
      // 5}.
      box = RECT{std::min<LONG>(box.left, x), std::min<LONG>(box.top, y), std::max<LONG>(box.right, x + 1),
                 std::max<LONG>(box.bottom, y + 1)};
    }
  }
  // A box with any pixel has right >= 1, which is why callers can test right == 0 for "nothing was
  // drawn".
  return box.right < 0 ? RECT{0, 0, 0, 0} : box;
}

struct TextMetricsOf {
  TEXTMETRICW tm{};
  // Width of the one character given to Measure, not an average for the font.
  int advance = 0;
};

// Measures with whatever font the context holds at the moment, so the font under test has to be
// selected first.
TextMetricsOf Measure(HDC dc, char16_t c) {
  TextMetricsOf m;
  GetTextMetricsW(dc, &m.tm);
  SIZE s{};
  // With no fit count asked for, the maximum extent of 0 is ignored and the size is that of the
  // full character.
  GetTextExtentExPointW(dc, &c, 1, 0, nullptr, nullptr, &s);
  m.advance = s.cx;
  return m;
}

// One opaque character drawn at (x, y) of a context with the given origin
// and clip: the part of its cell inside the clip holds only background and
// glyph colours, every pixel outside the clip keeps its old colour, and the
// reported change covers everything that changed.
TEST(ExtTextOut, OpaqueCellIsFilledWithinTheClipOnly) {
  struct Case {
    const char* name;
    RECT clip;     // surface coordinates
    POINT origin;  // surface position of the context's (0, 0)
    int x, y;      // context coordinates
  } cases[] = {
      {"whole surface", {0, 0, 60, 40}, {0, 0}, 10, 10},
      {"clip cuts the cell's left half", {14, 0, 60, 40}, {0, 0}, 10, 10},
      {"clip cuts the cell's bottom", {0, 0, 60, 15}, {0, 0}, 10, 10},
      {"origin moves the cell", {20, 5, 60, 40}, {20, 5}, 3, 4},
      {"cell outside the clip", {40, 30, 60, 40}, {0, 0}, 2, 2},
      {"cell partly off the surface", {0, 0, 60, 40}, {0, 0}, 55, 35},
      {"cell starting left of the surface", {0, 0, 60, 40}, {0, 0}, -4, -3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SurfaceDc target(60, 40, kMarker, c.clip, c.origin);
    HFONT font = MakeFont(u"DejaVu Sans", 14);
    SelectObject(target.dc(), font);
    // RGB() keeps red in the lowest byte, while surface pixels hold it in bits 16 to 23. This
    // colour is therefore looked for as 0x00FF0000 below.
    SetBkColor(target.dc(), RGB(255, 0, 0));
    TextMetricsOf m = Measure(target.dc(), u'M');
    ASSERT_GT(m.advance, 0);
    char16_t ch = u'M';
    ASSERT_TRUE(ExtTextOutW(target.dc(), c.x, c.y, ETO_OPAQUE, nullptr, &ch, 1, nullptr));

    // The cell in surface coordinates: origin plus context position, one advance wide and tmHeight
    // tall. In "origin moves the cell" its corner is (20 + 3, 5 + 4) = (23, 9).
    const RECT cell{c.origin.x + c.x, c.origin.y + c.y, c.origin.x + c.x + m.advance,
                    c.origin.y + c.y + m.tm.tmHeight};
    // Cutting to the surface matters for cells that start or end off it: a cell at x = -4 is
    // visible from column 0 on.
    const RECT visible = Intersect(Intersect(cell, c.clip), RECT{0, 0, 60, 40});
    int red = 0, black = 0;
    for (int y = 0; y < 40; ++y) {
      for (int x = 0; x < 60; ++x) {
        std::uint32_t p = target.At(x, y);
        // Pixels inside the clip but outside the cell are deliberately not checked one by one,
        // because a glyph may reach a little out of its cell.
        if (!Inside(c.clip, x, y)) {
          ASSERT_EQ(p, kMarker) << "outside the clip at " << x << "," << y;
        } else if (Inside(visible, x, y)) {
          ASSERT_NE(p, kMarker) << "cell not filled at " << x << "," << y;
          // Only pure background and pure text colour are counted. Blended edge pixels of the
          // antialiased glyph fall in neither count.
          red += p == 0x00FF0000;
          black += p == 0;
        }
      }
    }
    bool seen = visible.left < visible.right && visible.top < visible.bottom;
    if (seen) {
      EXPECT_GT(red, 0);
      // Ink is demanded only when the whole cell is visible. A clip may leave a part of the cell
      // that the strokes of the letter never touch at full coverage.
      if (visible.right - visible.left == m.advance && visible.bottom - visible.top == m.tm.tmHeight) {
        EXPECT_GT(black, 0);
      }
    }
    // What changed was reported, and nothing beyond the clip.
    std::vector<RECT> changed = target.TakeChanged();
    // Found by scanning the pixels, so it is independent of the reported rectangle it is compared
    // with.
    RECT box = ChangedBox(target);
    if (!seen) {
      EXPECT_TRUE(changed.empty());
      EXPECT_EQ(box.right, 0);
    } else {
      // One text call reports one rectangle. It may be larger than the pixels that changed, but
      // never smaller.
      ASSERT_EQ(changed.size(), 1u);
      EXPECT_LE(changed[0].left, box.left);
      EXPECT_LE(changed[0].top, box.top);
      EXPECT_GE(changed[0].right, box.right);
      EXPECT_GE(changed[0].bottom, box.bottom);
      // If cutting to the clip leaves an edge where it was, that edge did not reach past the clip.
      // Left and bottom are the sides that the cutting cases move.
      EXPECT_EQ(Intersect(changed[0], c.clip).left, changed[0].left);
      EXPECT_EQ(Intersect(changed[0], c.clip).bottom, changed[0].bottom);
    }
    // GDI does not let a font be deleted while a context has it selected, so a stock font takes
    // its place first.
    SelectObject(target.dc(), GetStockObject(SYSTEM_FONT));
    DeleteObject(font);
  }
}

// Glyph ink sits on the baseline at y + ascent: the ink of 'H' spans from
// the cap height down to just above the baseline, inside the cell.
TEST(ExtTextOut, GlyphSitsOnTheBaselineInsideItsCell) {
  for (LONG height : {10, 12, 20}) {
    SCOPED_TRACE(height);
    SurfaceDc target(80, 60);
    // Without antialiasing a pixel is either full ink or none. Faint edge rows would not equal the
    // text colour and would shift the measured box.
    HFONT font = MakeFont(u"DejaVu Sans", height, NONANTIALIASED_QUALITY);
    SelectObject(target.dc(), font);
    TextMetricsOf m = Measure(target.dc(), u'H');
    char16_t ch = u'H';
    const int x0 = 7, y0 = 9;
    ASSERT_TRUE(ExtTextOutW(target.dc(), x0, y0, ETO_OPAQUE, nullptr, &ch, 1, nullptr));
    // Both ends are inclusive here, unlike in a RECT. If no ink is found, bottom stays -1 and the
    // check after the loop stops the test.
    int top = 1000, bottom = -1, left = 1000, right = -1;
    for (int y = 0; y < 60; ++y) {
      for (int x = 0; x < 80; ++x) {
        // No text colour is set, so ink has the default black, and neither the fill nor the
        // background may be black.
        if (target.At(x, y) != 0) continue;
        top = std::min(top, y), bottom = std::max(bottom, y);
        left = std::min(left, x), right = std::max(right, x);
      }
    }
    ASSERT_GE(bottom, 0) << "no ink";
    // With an ascent of 11 the rows above the baseline are 9 to 19, so the last ink row is 9 + 11
    // - 1 = 19.
    EXPECT_EQ(bottom, y0 + m.tm.tmAscent - 1) << "the ink ends on the row above the baseline";
    EXPECT_GE(top, y0);
    EXPECT_GE(left, x0);
    // Strictly less, because right is the last ink column and x0 + advance is the first column
    // after the cell.
    EXPECT_LT(right, x0 + m.advance);
    SelectObject(target.dc(), GetStockObject(SYSTEM_FONT));
    DeleteObject(font);
  }
}

// A glyph is drawn whole, also where it reaches out of its cell (past the
// advance on the right, a negative left bearing): full coverage in the text
// colour wherever it falls, the rest of the cell in the background,
// everything else untouched.
TEST(ExtTextOut, GlyphIsDrawnWholeInsideOrOutsideItsCell) {
  struct Case {
    std::u16string face;
    char16_t c;
    bool overhangs;  // the glyph's box leaves the cell
  } cases[] = {{u"DejaVu Serif", u'f', true}, {u"DejaVu Sans", u'J', true}, {u"DejaVu Serif", u'j', true},
               {u"DejaVu Sans", u'H', false}, {u"DejaVu Sans Mono", u'm', false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<char>(c.c));
    SurfaceDc target(60, 50, kMarker);
    HFONT font = MakeFont(c.face, 24, NONANTIALIASED_QUALITY);
    SelectObject(target.dc(), font);
    SetBkColor(target.dc(), RGB(255, 0, 0));
    TextMetricsOf m = Measure(target.dc(), c.c);
    const host::gdi::Glyph& g = gdi_test::FaceOf(font).GlyphFor(c.c);
    const int x0 = 20, y0 = 10;
    const RECT cell{x0, y0, x0 + m.advance, y0 + m.tm.tmHeight};
    const int gx = x0 + g.left, gy = y0 + m.tm.tmAscent - g.top;
    const RECT box{gx, gy, gx + g.width, gy + g.rows};
    bool overhangs = box.left < cell.left || box.right > cell.right || box.top < cell.top || box.bottom > cell.bottom;
    ASSERT_EQ(overhangs, c.overhangs);
    ASSERT_TRUE(ExtTextOutW(target.dc(), x0, y0, ETO_OPAQUE, nullptr, &c.c, 1, nullptr));
    int inkOutside = 0;
    for (int y = 0; y < 50; ++y) {
      for (int x = 0; x < 60; ++x) {
        bool inBox = Inside(box, x, y);
        std::uint8_t a = inBox ? g.coverage[(y - gy) * g.width + (x - gx)] : 0;
        std::uint32_t expected = a == 255 ? 0u : Inside(cell, x, y) ? 0x00FF0000u : kMarker;
        ASSERT_EQ(target.At(x, y), expected) << x << "," << y;
        inkOutside += a == 255 && !Inside(cell, x, y);
      }
    }
    EXPECT_EQ(inkOutside > 0, c.overhangs);
    std::vector<RECT> changed = target.TakeChanged();
    ASSERT_EQ(changed.size(), 1u);
    RECT drawn = ChangedBox(target);
    EXPECT_LE(changed[0].left, drawn.left);
    EXPECT_GE(changed[0].right, drawn.right);
    EXPECT_LE(changed[0].top, drawn.top);
    EXPECT_GE(changed[0].bottom, drawn.bottom);
    SelectObject(target.dc(), GetStockObject(SYSTEM_FONT));
    DeleteObject(font);
  }
}

// The background comes from two sources. ETO_OPAQUE fills the rectangle, or the cell if there is
// none; OPAQUE mode fills the cell. With ETO_OPAQUE and a rectangle, the cell's part beyond the
// rectangle stays unfilled even in OPAQUE mode, hence cellCovered is false in the first row.
TEST(ExtTextOut, RectangleOptionsAndBackgroundModes) {
  struct Case {
    const char* name;
    UINT options;
    bool withRect;
    int mode;
    bool rectFilled;      // the rectangle outside the cell holds the background
    bool cellBackground;  // some of the cell holds the background
    bool cellCovered;     // all of the cell was drawn
    bool inkOutsideRect;  // glyph ink falls outside the rectangle
  } cases[] = {
      {"opaque rect", ETO_OPAQUE, true, OPAQUE, true, true, false, true},
      {"opaque clipped rect", ETO_OPAQUE | ETO_CLIPPED, true, OPAQUE, true, true, false, false},
      {"clipped, transparent", ETO_CLIPPED, true, TRANSPARENT, false, false, false, false},
      {"clipped, opaque mode", ETO_CLIPPED, true, OPAQUE, false, true, false, false},
      {"no options, opaque mode", 0, false, OPAQUE, false, true, true, true},
      {"no options, transparent", 0, false, TRANSPARENT, false, false, false, true},
      {"opaque cells, transparent mode", ETO_OPAQUE, false, TRANSPARENT, false, true, true, true},
  };
  // The same blue as RGB(0, 0, 255) below, but in the surface's order, where blue is the lowest
  // byte.
  constexpr std::uint32_t kBlue = 0x000000FF;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SurfaceDc target(100, 40, kMarker);
    HFONT font = MakeFont(u"DejaVu Sans", 20);
    SelectObject(target.dc(), font);
    SetBkMode(target.dc(), c.mode);
    SetBkColor(target.dc(), RGB(0, 0, 255));
    SetTextColor(target.dc(), RGB(0, 255, 0));
    TextMetricsOf m = Measure(target.dc(), u'W');
    // The rectangle covers the left half of the cell and the space below it.
    const RECT rect{5, 5, 5 + m.advance / 2, 38};
    char16_t ch = u'W';
    ASSERT_TRUE(ExtTextOutW(target.dc(), 5, 5, c.options, c.withRect ? &rect : nullptr, &ch, 1, nullptr));
    const RECT cell{5, 5, 5 + m.advance, 5 + m.tm.tmHeight};
    bool rectAllBlue = true, cellHasBlue = false, inkOutside = false, cellCovered = true;
    for (int y = 0; y < 40; ++y) {
      for (int x = 0; x < 100; ++x) {
        std::uint32_t p = target.At(x, y);
        // Any colour that is neither the fill nor the background counts as ink, so green blended
        // at an edge counts too.
        bool ink = p != kMarker && p != kBlue;
        // Looks only at the strip of the rectangle below the cell, where no glyph can hide whether
        // the rectangle was filled.
        if (Inside(rect, x, y) && !Inside(cell, x, y) && p != kBlue) rectAllBlue = false;
        if (Inside(cell, x, y) && p == kBlue) cellHasBlue = true;
        if (Inside(cell, x, y) && p == kMarker) cellCovered = false;
        if (ink && !Inside(rect, x, y)) inkOutside = true;
        // Blue is allowed in the cell and in a filled rectangle, nowhere else. Ink is let through,
        // since a glyph may overhang.
        if (!Inside(cell, x, y) && !(Inside(rect, x, y) && c.rectFilled)) {
          EXPECT_TRUE(p == kMarker || ink) << "background outside the cell at " << x << "," << y;
        }
      }
    }
    EXPECT_EQ(rectAllBlue, c.rectFilled);
    EXPECT_EQ(cellHasBlue, c.cellBackground);
    EXPECT_EQ(cellCovered, c.cellCovered);
    EXPECT_EQ(inkOutside, c.inkOutsideRect);
    SelectObject(target.dc(), GetStockObject(SYSTEM_FONT));
    DeleteObject(font);
  }
}

// Antialiased edges blend the text colour over the background channel by
// channel; on a red background with blue text no green appears.
TEST(ExtTextOut, AntialiasedEdgesBlendTextOverBackground) {
  SurfaceDc target(60, 30, kMarker);
  HFONT font = MakeFont(u"DejaVu Serif", 18);
  SelectObject(target.dc(), font);
  SetTextColor(target.dc(), RGB(0, 0, 255));
  SetBkColor(target.dc(), RGB(255, 0, 0));
  const std::u16string text = u"&so";
  ASSERT_TRUE(ExtTextOutW(target.dc(), 1, 1, ETO_OPAQUE, nullptr, text.data(), text.size(), nullptr));
  int mixed = 0;
  for (int y = 0; y < 30; ++y) {
    for (int x = 0; x < 60; ++x) {
      std::uint32_t p = target.At(x, y);
      if (p == kMarker) continue;
      int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
      // Also catches ink blended over the old pixels instead of the new background, since kMarker
      // has 0x34 in its green byte.
      EXPECT_EQ(g, 0);
      // Blue rises as red falls: a coverage of 100 gives about b = 100 and r = 155. The tolerance
      // of 1 allows for rounding in each channel.
      EXPECT_NEAR(r + b, 255, 1) << x << "," << y;
      mixed += r != 0 && b != 0;
    }
  }
  // Without this the test would also pass for text drawn with hard edges only.
  EXPECT_GT(mixed, 5);
  SelectObject(target.dc(), GetStockObject(SYSTEM_FONT));
  DeleteObject(font);
}

TEST(ExtTextOut, BadArgumentsFail) {
  SurfaceDc target(10, 10, kMarker);
  char16_t ch = u'a';
  EXPECT_FALSE(ExtTextOutW(nullptr, 0, 0, ETO_OPAQUE, nullptr, &ch, 1, nullptr));
  EXPECT_FALSE(ExtTextOutW(target.dc(), 0, 0, ETO_OPAQUE, nullptr, nullptr, 1, nullptr));
  // Made on the same surface and destroyed at once, so the handle had a valid value but no longer
  // names a context.
  HDC stale = host::gdi::CreateContext(&target.surface(), {0, 0}, {0, 0, 10, 10}, nullptr, nullptr, false);
  host::gdi::DestroyContext(stale);
  EXPECT_FALSE(ExtTextOutW(stale, 0, 0, ETO_OPAQUE, nullptr, &ch, 1, nullptr));
  EXPECT_TRUE(ExtTextOutW(target.dc(), 0, 0, ETO_OPAQUE, nullptr, &ch, 0, nullptr));
  // Covers the failed calls above as well, since they would have drawn on this surface too.
  EXPECT_EQ(ChangedBox(target).right, 0) << "nothing drawn for zero characters";
}

TEST(FillRect, BrushesFillExactlyTheClippedRectangle) {
  // Three different bytes, so a swap of red and blue would show. The stock greys have equal
  // channels and cannot reveal it.
  HBRUSH custom = CreateSolidBrush(RGB(0x12, 0x9A, 0xF0));
  struct Case {
    HBRUSH brush;
    std::uint32_t pixel;  // kMarker: nothing drawn
  } cases[] = {
      {GetStockObject(WHITE_BRUSH), 0x00FFFFFF}, {GetStockObject(LTGRAY_BRUSH), 0x00C0C0C0},
      {GetStockObject(GRAY_BRUSH), 0x00808080},  {GetStockObject(DKGRAY_BRUSH), 0x00404040},
      {GetStockObject(BLACK_BRUSH), 0x00000000}, {GetStockObject(NULL_BRUSH), kMarker},
      {custom, 0x00129AF0},
  };
  const RECT clip{4, 4, 30, 30};
  const POINT origin{2, 1};
  const RECT rect{-5, 10, 20, 50};  // context coordinates, reaching past the clip
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pixel);
    SurfaceDc target(40, 40, kMarker, clip, origin);
    // NULL_BRUSH counts as success as well, although it draws nothing and reports no change.
    EXPECT_EQ(FillRect(target.dc(), &rect, c.brush), 1);
    // The origin moves the rectangle to {-3, 11, 22, 51}, and the clip cuts that to {4, 11, 22,
    // 30}.
    const RECT filled = Intersect(RECT{rect.left + origin.x, rect.top + origin.y, rect.right + origin.x,
                                       rect.bottom + origin.y},
                                  clip);
    for (int y = 0; y < 40; ++y) {
      for (int x = 0; x < 40; ++x) {
        ASSERT_EQ(target.At(x, y), Inside(filled, x, y) ? c.pixel : kMarker) << x << "," << y;
      }
    }
    std::vector<RECT> changed = target.TakeChanged();
    if (c.pixel == kMarker) {
      EXPECT_TRUE(changed.empty());
    } else {
      ASSERT_EQ(changed.size(), 1u);
      // Compared for equality, unlike for text: a fill reports exactly the pixels it wrote.
      EXPECT_EQ(changed[0].left, filled.left);
      EXPECT_EQ(changed[0].top, filled.top);
      EXPECT_EQ(changed[0].right, filled.right);
      EXPECT_EQ(changed[0].bottom, filled.bottom);
    }
  }
  SurfaceDc target(8, 8, kMarker);
  // Left is greater than right and top greater than bottom. Such a rectangle is not turned round:
  // the call succeeds and draws nothing.
  const RECT inverted{6, 6, 2, 2};
  EXPECT_EQ(FillRect(target.dc(), &inverted, custom), 1);
  EXPECT_EQ(ChangedBox(target).right, 0);
  EXPECT_EQ(FillRect(target.dc(), &rect, nullptr), 0);
  EXPECT_EQ(FillRect(target.dc(), nullptr, custom), 0);
  EXPECT_TRUE(DeleteObject(custom));
  EXPECT_EQ(FillRect(target.dc(), &rect, custom), 0) << "a deleted brush";
}

TEST(SurfaceResize, KeepsTheOverlapAndFillsTheRest) {
  host::Surface s;
  s.Resize(3, 2, 7);
  s.Row(1)[2] = 9;
  // The rows get longer, so old pixels must move: the 9 at row 1, column 2 goes from index 5 to
  // index 1 * 4 + 2 = 6. New cells take the fill value 1.
  s.Resize(4, 3, 1);
  ASSERT_EQ(s.pixels.size(), 12u);
  EXPECT_EQ(std::vector<std::uint32_t>(s.pixels.begin(), s.pixels.end()),
            (std::vector<std::uint32_t>{7, 7, 7, 1, 7, 7, 9, 1, 1, 1, 1, 1}));
  // Shrinking adds no pixels, so the fill value plays no part here.
  s.Resize(2, 1);
  EXPECT_EQ(std::vector<std::uint32_t>(s.pixels.begin(), s.pixels.end()), (std::vector<std::uint32_t>{7, 7}));
  // A negative width is taken as 0 and leaves no pixels, whatever the height.
  s.Resize(-3, 5);
  EXPECT_EQ(s.width, 0);
  EXPECT_TRUE(s.pixels.empty());
}

// Screen-sized surfaces, more of them than share a huge page, resized and
// dropped in any order: each keeps its own pixels, and none overlaps another.
TEST(SurfaceResize, LargeSurfacesKeepTheirOwnPixels) {
  constexpr int kWidth = 480;
  // Held by pointer so that a surface keeps its address while the vector grows or loses elements.
  std::vector<std::unique_ptr<host::Surface>> surfaces;
  // The rule checked after each step: surface i holds i + 1 in its pixels. An overlap or a lost
  // copy shows up as a neighbour's number.
  auto check = [&surfaces] {
    for (std::size_t i = 0; i < surfaces.size(); ++i) {
      const host::Surface& s = *surfaces[i];
      ASSERT_EQ(s.pixels.size(), static_cast<std::size_t>(s.width) * s.height);
      // A sample in steps of 97 keeps this quick. The last pixel is checked separately, as the
      // step may miss it.
      for (std::size_t k = 0; k < s.pixels.size(); k += 97) {
        ASSERT_EQ(s.pixels[k], static_cast<std::uint32_t>(i + 1)) << "surface " << i << " pixel " << k;
      }
      ASSERT_EQ(s.pixels.back(), static_cast<std::uint32_t>(i + 1));
    }
  };
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < 4; ++i) {
      auto s = std::make_unique<host::Surface>();
      // The size is read before push_back, so the fill equals the new index + 1. At four bytes a
      // pixel the four heights 300 to 420 take 2,764,800 bytes, more than 2 MiB.
      s->Resize(kWidth, 300 + 40 * i, static_cast<std::uint32_t>(surfaces.size() + 1));
      surfaces.push_back(std::move(s));
      check();
    }
    // Taller with the same width (the buffer grows), then narrower (a new one).
    host::Surface& first = *surfaces[0];
    // The fill of 1 matches index 0, so added pixels keep the rule. In round 1 the surface carried
    // over is 479 by 700, so this step widens it instead.
    first.Resize(kWidth, 700, 1);
    check();
    first.Resize(kWidth - 1, 700, 1);
    check();
    surfaces.erase(surfaces.begin() + 1);  // renumbers: refill the ones after it
    for (std::size_t i = 0; i < surfaces.size(); ++i) {
      std::fill(surfaces[i]->pixels.begin(), surfaces[i]->pixels.end(), static_cast<std::uint32_t>(i + 1));
    }
    check();
    // Round 0 leaves three surfaces for round 1 to add to. Clearing here makes round 2 allocate
    // again after everything was released.
    if (round == 1) surfaces.clear();
  }
}

}  // namespace
