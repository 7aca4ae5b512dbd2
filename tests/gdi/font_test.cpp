// Fonts: face matching, the cell-height search, advances and measuring,
// monochrome rendering, the glyph cache and font enumeration.
#include <algorithm>
#include <cstdlib>
#include <numeric>
#include <set>
#include <string>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H
#include <gtest/gtest.h>

#include "tests/fonts/test_fonts.h"
#include "tests/gdi/gdi_test_support.h"

namespace {

using gdi_test::DrawChar;
using gdi_test::FaceOf;
using gdi_test::MakeFont;
using gdi_test::SurfaceDc;

// Cell height (rounded ascent + rounded descent) of a face file at each em
// size 1..maxPpem, straight from FreeType: the oracle of the size search.
std::vector<int> CellHeights(const std::string& file, int maxPpem) {
  FT_Library lib = nullptr;
  FT_Face face = nullptr;
  // The extra element lets an em size index its own height directly. Index 0 stays at -1, as does
  // a size FreeType refuses, and callers have to skip such entries.
  std::vector<int> heights(maxPpem + 1, -1);
  if (FT_Init_FreeType(&lib) != 0 || FT_New_Face(lib, file.c_str(), 0, &face) != 0) return heights;
  // FreeType metrics here are in 64ths of a pixel. Halves round away from zero on both sides: 672
  // (10.5) gives 704 >> 6 = 11, and -672 gives -11, where a plain shift of a negative value would
  // round differently.
  auto round = [](FT_Pos v) { return v >= 0 ? static_cast<int>((v + 32) >> 6) : -static_cast<int>((-v + 32) >> 6); };
  for (int ppem = 1; ppem <= maxPpem; ++ppem) {
    if (FT_Set_Pixel_Sizes(face, 0, ppem) != 0) continue;
    // The descender is negative below the baseline, so it is negated first. Each part is rounded
    // on its own: an ascent of 9.5 and a descent of 2.5 make 10 + 3 = 13, while rounding their sum
    // would give 12.
    heights[ppem] = round(face->size->metrics.ascender) + round(-face->size->metrics.descender);
  }
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
  return heights;
}

// The oracle and the font are compared by their distance from the asked height, not by the height
// itself. When one cell above and one below are equally near, either choice therefore passes.
TEST(FontCellHeight, PositiveHeightIsTheNearestCellTheFaceOffers) {
  const std::u16string faces[] = {u"DejaVu Sans", u"DejaVu Sans Mono", u"DejaVu Serif"};
  const LONG heights[] = {6, 8, 10, 11, 12, 13, 14, 16, 18, 20, 24, 32, 48};
  SurfaceDc target(8, 8);
  for (const auto& face : faces) {
    for (LONG asked : heights) {
      SCOPED_TRACE(testing::Message() << "face " << std::string(face.begin(), face.end()) << " height " << asked);
      HFONT font = MakeFont(face, asked);
      ASSERT_NE(font, nullptr);
      HGDIOBJ old = SelectObject(target.dc(), font);
      TEXTMETRICW tm{};
      ASSERT_TRUE(GetTextMetricsW(target.dc(), &tm));
      EXPECT_EQ(tm.tmHeight, tm.tmAscent + tm.tmDescent);

      // Em sizes up to 100 reach well past the largest asked height of 48, so the nearest cell is
      // among those computed. The file comes from the face itself, so the oracle measures what the
      // matching picked.
      std::vector<int> cells = CellHeights(FaceOf(font).Metrics().file, 100);
      int bestDiff = 1000;
      for (int h : cells) {
        // Entries of -1 are left out, since one would otherwise pass for a cell just 7 away from
        // an asked height of 6.
        if (h >= 0) bestDiff = std::min(bestDiff, std::abs(h - static_cast<int>(asked)));
      }
      EXPECT_EQ(std::abs(tm.tmHeight - asked), bestDiff) << "tmHeight " << tm.tmHeight;
      // The em size chosen really gives that cell.
      EXPECT_EQ(cells[FaceOf(font).Metrics().pixelSize], tm.tmHeight);
      // The old font goes back before the deletion, because the context outlives this round and
      // would otherwise keep hold of a deleted font.
      SelectObject(target.dc(), old);
      DeleteObject(font);
    }
  }
}

// A negative height asks for the em size directly, so -20 must give a pixel size of 20. Zero must
// pick the same em size as a cell height of 12, which is why a font of that height is made for
// comparison.
TEST(FontCellHeight, NegativeHeightIsTheEmAndZeroIsTheDefault) {
  struct Case {
    LONG height;
    int em;  // expected em size; 0: same as a cell of 12
  } cases[] = {{-8, 8}, {-12, 12}, {-20, 20}, {0, 0}};
  HFONT twelve = MakeFont(u"DejaVu Sans", 12);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.height);
    HFONT font = MakeFont(u"DejaVu Sans", c.height);
    ASSERT_NE(font, nullptr);
    const auto& m = FaceOf(font).Metrics();
    if (c.em != 0) {
      EXPECT_EQ(m.pixelSize, c.em);
      // This context lives in the inner block and is destroyed before the font is deleted below,
      // so the font need not be selected out by hand.
      SurfaceDc target(4, 4);
      SelectObject(target.dc(), font);
      TEXTMETRICW tm{};
      ASSERT_TRUE(GetTextMetricsW(target.dc(), &tm));
      // Internal leading is the part of the cell beyond the em. Taking it from the cell height
      // must leave exactly the size asked for, 12 for a height of -12.
      EXPECT_EQ(tm.tmHeight - tm.tmInternalLeading, c.em);
    } else {
      EXPECT_EQ(m.pixelSize, FaceOf(twelve).Metrics().pixelSize);
    }
    DeleteObject(font);
  }
  DeleteObject(twelve);
}

TEST(FontMatching, FaceWeightAndSlantPickTheFile) {
  struct Case {
    std::u16string face;
    LONG weight;
    BYTE italic;
    const char* family;   // family of the face used
    const char* file;     // file name of the face used
    LONG tmWeight;
  } cases[] = {
      {u"Tahoma", 500, 0, "DejaVu Sans", "DejaVuSans.ttf", 400},
      {u"", FW_NORMAL, 0, "DejaVu Sans", "DejaVuSans.ttf", 400},
      {u"DejaVu Sans Mono", FW_NORMAL, 0, "DejaVu Sans Mono", "DejaVuSansMono.ttf", 400},
      {u"DejaVu Serif", FW_BOLD, 0, "DejaVu Serif", "DejaVuSerif-Bold.ttf", 700},
      {u"DejaVu Sans", 800, 0, "DejaVu Sans", "DejaVuSans-Bold.ttf", 700},
      // No slanted face is installed: the family and weight asked for win.
      {u"DejaVu Sans", FW_DONTCARE, 1, "DejaVu Sans", "DejaVuSans.ttf", 400},
      {u"DejaVu Sans Mono", FW_BOLD, 1, "DejaVu Sans Mono", "DejaVuSansMono-Bold.ttf", 700},
      {u"Courier New", FW_BOLD, 0, "DejaVu Sans", "DejaVuSans-Bold.ttf", 700},
  };
  SurfaceDc target(4, 4);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    HFONT font = MakeFont(c.face, 12, DEFAULT_QUALITY, c.weight, c.italic);
    ASSERT_NE(font, nullptr);
    const auto& m = FaceOf(font).Metrics();
    EXPECT_EQ(m.family, c.family);
    std::string file = m.file.substr(m.file.rfind('/') + 1);
    EXPECT_EQ(file, c.file);
    SelectObject(target.dc(), font);
    TEXTMETRICW tm{};
    ASSERT_TRUE(GetTextMetricsW(target.dc(), &tm));
    EXPECT_EQ(tm.tmWeight, c.tmWeight);
    SelectObject(target.dc(), GetStockObject(SYSTEM_FONT));
    DeleteObject(font);
  }
}

TEST(FontMeasure, MonospacedFaceGivesOneAdvanceForPrintableAscii) {
  for (BYTE quality : {DEFAULT_QUALITY, NONANTIALIASED_QUALITY}) {
    for (LONG height : {10, 12, 16}) {
      SurfaceDc target(4, 4);
      HFONT font = MakeFont(u"DejaVu Sans Mono", height, quality);
      SelectObject(target.dc(), font);
      TEXTMETRICW tm{};
      ASSERT_TRUE(GetTextMetricsW(target.dc(), &tm));
      // A set keeps one entry per distinct width, so the 95 characters from space to tilde must
      // leave exactly one.
      std::set<LONG> widths;
      for (char16_t c = 0x20; c < 0x7F; ++c) {
        SIZE size{};
        ASSERT_TRUE(GetTextExtentExPointW(target.dc(), &c, 1, 0, nullptr, nullptr, &size));
        EXPECT_EQ(size.cy, tm.tmHeight);
        widths.insert(size.cx);
      }
      // This has to stop the test on failure, since the lines after it read the first element and
      // an empty set has none.
      ASSERT_EQ(widths.size(), 1u) << "height " << height;
      EXPECT_GT(*widths.begin(), 0);
      EXPECT_EQ(*widths.begin(), tm.tmAveCharWidth);
      SelectObject(target.dc(), GetStockObject(SYSTEM_FONT));
      DeleteObject(font);
    }
  }
}

// Single characters are measured first and their running sums serve as the expected result for the
// whole string. This holds as long as the layer adds plain advances: any kerning between pairs
// would break the equality.
TEST(FontMeasure, ExtentsAddUpAndFitStopsAtTheMaximum) {
  SurfaceDc target(4, 4);
  HFONT font = MakeFont(u"DejaVu Sans", 12);
  SelectObject(target.dc(), font);
  const std::u16string text = u"Wide iii text";
  std::vector<int> singles;
  for (char16_t c : text) {
    SIZE s{};
    ASSERT_TRUE(GetTextExtentExPointW(target.dc(), &c, 1, 0, nullptr, nullptr, &s));
    singles.push_back(s.cx);
  }
  std::vector<int> cumulative(singles.size());
  std::partial_sum(singles.begin(), singles.end(), cumulative.begin());

  // The limits sit on the edges of the fit rule. The first width exactly must fit one character,
  // one pixel less must fit none, the sixth sum ends after the first i of the second word, and the
  // last sum takes in all 13 characters.
  struct Case {
    int maxExtent;
  } cases[] = {{0}, {cumulative[0]}, {cumulative[0] - 1}, {cumulative[5]}, {cumulative.back()}, {100000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.maxExtent);
    int fit = -1;
    std::vector<int> partial(text.size(), -1);
    SIZE size{};
    ASSERT_TRUE(GetTextExtentExPointW(target.dc(), text.data(), static_cast<int>(text.size()), c.maxExtent, &fit,
                                      partial.data(), &size));
    // The limit affects the fit count alone. The extent and the partial widths cover the whole
    // text even when the limit is 0.
    EXPECT_EQ(size.cx, cumulative.back());
    EXPECT_EQ(partial, cumulative);
    // Widths add up without ever falling, so counting the sums within the limit gives the length
    // of the fitting prefix. Widths of 10, 3 and 7 sum to 10, 13 and 20, and a limit of 13 fits
    // two.
    int expectedFit = static_cast<int>(std::count_if(cumulative.begin(), cumulative.end(),
                                                     [&](int w) { return w <= c.maxExtent; }));
    EXPECT_EQ(fit, expectedFit);
  }

  // The size starts at 1 so that the 0 expected below must have been written by the call. An empty
  // text succeeds, while a null text with a count, a negative count and a null context are
  // refused.
  SIZE size{1, 1};
  EXPECT_TRUE(GetTextExtentExPointW(target.dc(), text.data(), 0, 0, nullptr, nullptr, &size));
  EXPECT_EQ(size.cx, 0);
  EXPECT_FALSE(GetTextExtentExPointW(target.dc(), nullptr, 3, 0, nullptr, nullptr, &size));
  EXPECT_FALSE(GetTextExtentExPointW(target.dc(), text.data(), -1, 0, nullptr, nullptr, &size));
  EXPECT_FALSE(GetTextExtentExPointW(nullptr, text.data(), 1, 0, nullptr, nullptr, &size));
  SelectObject(target.dc(), GetStockObject(SYSTEM_FONT));
  DeleteObject(font);
}

// Measuring and drawing agree for every byte value, those the face lacks
// included: the pen of each drawn character stands where the measured
// widths of the ones before put it.
TEST(FontMeasure, DrawingAdvancesByTheMeasuredWidthForAllByteValues) {
  for (BYTE quality : {DEFAULT_QUALITY, NONANTIALIASED_QUALITY}) {
    SurfaceDc target(8, 8, 0x00FFFFFF, /*recording=*/true);
    HFONT font = MakeFont(u"Tahoma", 12, quality);
    SelectObject(target.dc(), font);
    std::u16string all;
    int pen = 0;
    std::vector<int> expected;
    for (char16_t c = 0; c < 256; ++c) {
      SIZE s{};
      ASSERT_TRUE(GetTextExtentExPointW(target.dc(), &c, 1, 0, nullptr, nullptr, &s));
      EXPECT_GE(s.cx, 0);
      // The pen is noted before the character's own width is added, so widths of 7 and 4 put the
      // first two characters at 0 and 7.
      expected.push_back(pen);
      pen += s.cx;
      all.push_back(c);
    }
    // The count is given explicitly because the string starts with U+0000 and could not be
    // measured by looking for a terminator.
    ASSERT_TRUE(ExtTextOutW(target.dc(), 0, 0, ETO_OPAQUE, nullptr, all.data(), 256, nullptr));
    auto* context = host::gdi::ContextFromHandle(target.dc());
    // One entry per character is required, control characters included, before the loop below may
    // index up to 255.
    ASSERT_EQ(context->recorded.size(), 256u);
    for (int c = 0; c < 256; ++c) EXPECT_EQ(context->recorded[c].x, expected[c]) << "char " << c;

    // A character the face lacks measures as the missing-glyph shape.
    SIZE missing{}, control{};
    char16_t privateUse = 0xE000, one = 0x01;
    ASSERT_TRUE(GetTextExtentExPointW(target.dc(), &privateUse, 1, 0, nullptr, nullptr, &missing));
    ASSERT_TRUE(GetTextExtentExPointW(target.dc(), &one, 1, 0, nullptr, nullptr, &control));
    EXPECT_EQ(missing.cx, control.cx);
    SelectObject(target.dc(), GetStockObject(SYSTEM_FONT));
    DeleteObject(font);
  }
}

// A lone surrogate (a byte of a file name that is not UTF-8) is measured and
// drawn as the replacement character; a pair stays one character.
TEST(FontRender, LoneSurrogatesAreShownAsTheReplacementCharacter) {
  HFONT font = MakeFont(u"DejaVu Sans", 16);
  // Measures and draws with the shared font, then puts the system font back so that none of the
  // three contexts holds the font when it is deleted. The checks inside are non-fatal ones, as a
  // fatal check cannot be used in a function that returns a value.
  auto draw = [&](const std::u16string& text, SurfaceDc* target) {
    SelectObject(target->dc(), font);
    SIZE size{};
    EXPECT_TRUE(GetTextExtentExPointW(target->dc(), text.data(), static_cast<int>(text.size()), 0, nullptr, nullptr,
                                      &size));
    EXPECT_TRUE(ExtTextOutW(target->dc(), 2, 2, ETO_OPAQUE, nullptr, text.data(), text.size(), nullptr));
    SelectObject(target->dc(), GetStockObject(SYSTEM_FONT));
    return size.cx;
  };
  SurfaceDc shown(120, 30), replaced(120, 30), other(120, 30);
  // Two low surrogates in a row do not make a pair, so each counts as alone, and the high one at
  // the end has nothing after it. That makes three replacement characters, in the same places as
  // in the second string.
  const int shownWidth = draw(u"a\xDCFF\xDCFEz\xD800", &shown);
  const int replacedWidth = draw(u"a\xFFFD\xFFFDz\xFFFD", &replaced);
  EXPECT_EQ(shownWidth, replacedWidth);
  int differing = 0;
  for (int y = 0; y < 30; ++y) {
    // Each comparison adds 0 or 1, so a mismatch is reported once as a pixel count and not as
    // thousands of separate failures.
    for (int x = 0; x < 120; ++x) differing += shown.At(x, y) != replaced.At(x, y);
  }
  EXPECT_EQ(differing, 0);
  // Not trivially so: other text draws otherwise.
  draw(u"a??z?", &other);
  int otherDiffering = 0;
  for (int y = 0; y < 30; ++y) {
    for (int x = 0; x < 120; ++x) otherDiffering += other.At(x, y) != replaced.At(x, y);
  }
  EXPECT_GT(otherDiffering, 0);
  DeleteObject(font);
}

// The advances of characters 0..255 straight from FreeType: each glyph
// loaded with the flags drawing uses (the missing-glyph shape where the face
// lacks the character), in whole pixels.
std::vector<int> FreeTypeAdvances(const std::string& file, int ppem, bool monochrome) {
  FT_Library lib = nullptr;
  FT_Face face = nullptr;
  // A real advance is clamped to 0 or more below, so -1 can stand for a character or size that
  // could not be loaded.
  std::vector<int> advances(256, -1);
  if (FT_Init_FreeType(&lib) != 0 || FT_New_Face(lib, file.c_str(), 0, &face) != 0) return advances;
  if (FT_Set_Pixel_Sizes(face, 0, ppem) == 0) {
    // The load target selects the hinting, and hinting can change an advance. The oracle therefore
    // has to load in the same mode as the font under test.
    FT_Int32 flags = monochrome ? FT_LOAD_TARGET_MONO : FT_LOAD_TARGET_NORMAL;
    for (int c = 0; c < 256; ++c) {
      FT_UInt index = FT_Get_Char_Index(face, c);
      // Index 0 is the missing-glyph shape, which is also what the lookup gives for a character
      // the face lacks. It is tried again here when a glyph that does exist fails to load.
      if (FT_Load_Glyph(face, index, flags) != 0 && FT_Load_Glyph(face, 0, flags) != 0) continue;
      FT_Pos v = face->glyph->advance.x;
      // Rounds 64ths of a pixel to the nearest whole one: 416 (6.5) becomes 480 - 32 = 448, and
      // 448 >> 6 is 7. A negative advance becomes 0.
      advances[c] = std::max(0, static_cast<int>((v + 32) >> 6));
    }
  }
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
  return advances;
}

// The width table is what FreeType gives each glyph at the face's size and
// mode, it is measured without rasterizing a glyph, and the glyphs drawn
// afterwards advance the pen by exactly those widths.
TEST(FontMeasure, WidthTableIsFreeTypesAdvancesAndMeasuringRasterizesNothing) {
  for (const char16_t* name : {u"DejaVu Sans", u"DejaVu Serif", u"DejaVu Sans Mono"}) {
    for (LONG height : {9, 14, 23}) {
      for (BYTE quality : {DEFAULT_QUALITY, NONANTIALIASED_QUALITY}) {
        std::u16string wide(name);
        SCOPED_TRACE(testing::Message() << std::string(wide.begin(), wide.end()) << " " << height << " px, quality "
                                        << int(quality));
        HFONT font = MakeFont(name, height, quality);
        host::gdi::FontFace& face = FaceOf(font);
        SurfaceDc target(8, 8, 0x00FFFFFF, /*recording=*/true);
        SelectObject(target.dc(), font);
        // Equal fonts share one face, so earlier tests may already have rasterized glyphs in it.
        // The count is compared with this starting value, not with zero.
        const std::size_t rasterized = face.RasterizedCount();
        std::vector<int> widths;
        for (char16_t c = 0; c < 256; ++c) {
          SIZE s{};
          ASSERT_TRUE(GetTextExtentExPointW(target.dc(), &c, 1, 0, nullptr, nullptr, &s));
          widths.push_back(s.cx);
        }
        EXPECT_EQ(face.RasterizedCount(), rasterized) << "measuring rasterized glyphs";
        // The oracle needs the em size the face settled on. The height passed to MakeFont is a
        // cell height and would give other advances.
        EXPECT_EQ(widths, FreeTypeAdvances(face.Metrics().file, face.Metrics().pixelSize,
                                           quality == NONANTIALIASED_QUALITY));

        std::u16string all;
        for (char16_t c = 0; c < 256; ++c) all.push_back(c);
        ASSERT_TRUE(ExtTextOutW(target.dc(), 0, 0, ETO_OPAQUE, nullptr, all.data(), 256, nullptr));
        auto* context = host::gdi::ContextFromHandle(target.dc());
        ASSERT_EQ(context->recorded.size(), 256u);
        int pen = 0;
        for (int c = 0; c < 256; ++c) {
          EXPECT_EQ(context->recorded[c].x, pen) << "char " << c;
          // The glyph's own advance is checked beside the recorded pen, so the width table and the
          // glyph cache cannot drift apart without one of the two failing.
          EXPECT_EQ(face.GlyphFor(static_cast<char32_t>(c)).advance, widths[c]) << "char " << c;
          pen += widths[c];
        }
        SelectObject(target.dc(), GetStockObject(SYSTEM_FONT));
        DeleteObject(font);
      }
    }
  }
}

// Black text on a white ground leaves in-between values only where edges are smoothed. The
// non-antialiased quality must give none of these, while the default and the antialiased quality
// must both give some.
TEST(FontRender, MonochromeGivesOnlyTextAndBackgroundColours) {
  struct Case {
    BYTE quality;
    bool expectGrey;
  } cases[] = {{NONANTIALIASED_QUALITY, false}, {DEFAULT_QUALITY, true}, {ANTIALIASED_QUALITY, true}};
  const std::u16string text = u"Wave@&%sg";
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.quality));
    SurfaceDc target(200, 40);
    HFONT font = MakeFont(u"DejaVu Sans", 16, c.quality);
    SelectObject(target.dc(), font);
    ASSERT_TRUE(ExtTextOutW(target.dc(), 2, 2, ETO_OPAQUE, nullptr, text.data(), text.size(), nullptr));
    int dark = 0, white = 0, grey = 0;
    for (int y = 0; y < 40; ++y) {
      for (int x = 0; x < 200; ++x) {
        std::uint32_t p = target.At(x, y);
        // The dark count overlaps the others on purpose: a pixel of 0x00202020 is both dark and
        // grey, while pure black is dark but neither white nor grey.
        if ((p & 0xFF) < 64) ++dark;
        if (p == 0x00FFFFFF) {
          ++white;
        } else if (p != 0) {
          ++grey;
          // Greys of black over white: equal channels.
          EXPECT_EQ(p & 0xFF, (p >> 8) & 0xFF);
          EXPECT_EQ(p & 0xFF, (p >> 16) & 0xFF);
        }
      }
    }
    // Without these two checks a surface left blank would pass the monochrome case, since it holds
    // no grey either.
    EXPECT_GT(dark, 20);
    EXPECT_GT(white, 20);
    if (c.expectGrey) {
      EXPECT_GT(grey, 20);
    } else {
      EXPECT_EQ(grey, 0);
    }
    SelectObject(target.dc(), GetStockObject(SYSTEM_FONT));
    DeleteObject(font);
  }
}

TEST(FontCache, EachGlyphIsRasterizedOnceAndEqualFontsShareTheirFace) {
  HFONT a = MakeFont(u"DejaVu Serif", 15);
  HFONT b = MakeFont(u"DejaVu Serif", 15);
  HFONT mono = MakeFont(u"DejaVu Serif", 15, NONANTIALIASED_QUALITY);
  HFONT bigger = MakeFont(u"DejaVu Serif", 19);
  // Identity is compared by address: the same name, height and quality must lead to one face
  // object, and a different quality or height to another.
  EXPECT_EQ(&FaceOf(a), &FaceOf(b));
  EXPECT_NE(&FaceOf(a), &FaceOf(mono));
  EXPECT_NE(&FaceOf(a), &FaceOf(bigger));

  SurfaceDc target(100, 30);
  SelectObject(target.dc(), a);
  const char16_t chars[] = {u'Q', u'q', 0x20AC /* euro sign, outside 0..255 */};
  for (char16_t c : chars) {
    // The count is taken anew for each character, so the limit below covers the three rounds of
    // measuring and drawing as well as the measuring through the second, equal font.
    std::size_t before = FaceOf(a).RasterizedCount();
    for (int round = 0; round < 3; ++round) {
      SIZE s{};
      ASSERT_TRUE(GetTextExtentExPointW(target.dc(), &c, 1, 0, nullptr, nullptr, &s));
      ASSERT_TRUE(ExtTextOutW(target.dc(), 0, 0, ETO_OPAQUE, nullptr, &c, 1, nullptr));
    }
    SelectObject(target.dc(), b);
    SIZE s{};
    ASSERT_TRUE(GetTextExtentExPointW(target.dc(), &c, 1, 0, nullptr, nullptr, &s));
    SelectObject(target.dc(), a);
    // At most one more is allowed, not exactly one, because the shared face may already hold the
    // glyph from earlier use. From a count of 5, both 5 and 6 pass, but a second rasterization
    // would give 7.
    EXPECT_LE(FaceOf(a).RasterizedCount(), before + 1) << "char " << static_cast<int>(c);
  }
  SelectObject(target.dc(), GetStockObject(SYSTEM_FONT));
  for (HFONT f : {a, b, mono, bigger}) EXPECT_TRUE(DeleteObject(f));
}

// The pixels of one character drawn alone at 2, 2 on white.
std::vector<std::uint32_t> PixelsOf(HFONT font, const std::u16string& text) {
  SurfaceDc target(40, 40);
  SelectObject(target.dc(), font);
  ExtTextOutW(target.dc(), 2, 2, ETO_OPAQUE, nullptr, text.data(), static_cast<UINT>(text.size()), nullptr);
  SelectObject(target.dc(), GetStockObject(SYSTEM_FONT));
  std::vector<std::uint32_t> pixels;
  for (int y = 0; y < 40; ++y) {
    for (int x = 0; x < 40; ++x) pixels.push_back(target.At(x, y));
  }
  return pixels;
}

// Characters the face lacks are measured and drawn from a face fontconfig
// names for them (here the CJK face of the tests' fonts): each ideograph
// its own glyph, not the missing-glyph box, at that face's advance; what
// no installed face has keeps the face's own missing-glyph shape.
TEST(FontFallback, CharactersTheFaceLacksComeFromAFaceThatHasThem) {
  HFONT font = MakeFont(u"DejaVu Sans", 16);
  host::gdi::FontFace& face = FaceOf(font);
  EXPECT_EQ(face.FamilyFor(U'a'), "DejaVu Sans");
  EXPECT_EQ(face.FamilyFor(U'\u00E9'), "DejaVu Sans");
  const char16_t* const ideographs[] = {u"\u65E5", u"\u672C", u"\u8A9E", u"\u4E2D", u"\u6587"};
  std::set<std::vector<std::uint32_t>> drawn;
  const std::vector<std::uint32_t> box = PixelsOf(font, u"\U0010FFFD");  // private use: no face has it
  SurfaceDc target(40, 40);
  SelectObject(target.dc(), font);
  for (const char16_t* c : ideographs) {
    EXPECT_EQ(face.FamilyFor(c[0]), "WenQuanYi Micro Hei") << static_cast<unsigned>(c[0]);
    SIZE size{};
    ASSERT_TRUE(GetTextExtentExPointW(target.dc(), c, 1, 0, nullptr, nullptr, &size));
    // Wide: about a whole em, more than a Latin letter.
    SIZE latin{};
    ASSERT_TRUE(GetTextExtentExPointW(target.dc(), u"a", 1, 0, nullptr, nullptr, &latin));
    EXPECT_GT(size.cx, latin.cx) << static_cast<unsigned>(c[0]);
    EXPECT_EQ(DrawChar(target.dc(), 0, 0, c[0]), size.cx) << "drawn at the measured advance";
    const std::vector<std::uint32_t> pixels = PixelsOf(font, c);
    EXPECT_NE(pixels, box) << static_cast<unsigned>(c[0]);
    drawn.insert(pixels);
  }
  EXPECT_EQ(drawn.size(), std::size(ideographs)) << "two ideographs drew alike";
  EXPECT_EQ(face.FamilyFor(0x10FFFD), "DejaVu Sans");
  SelectObject(target.dc(), GetStockObject(SYSTEM_FONT));
  DeleteObject(font);
}

// Whatever a document holds, a face keeps a bounded number of glyphs and
// advances above U+00FF: measuring and drawing more distinct characters than
// the glyph bound gives the same advances as before.
TEST(FontFallback, GlyphsAndAdvancesAboveU00FFStayBounded) {
  HFONT font = MakeFont(u"DejaVu Sans", 12);
  SurfaceDc target(40, 40);
  SelectObject(target.dc(), font);
  auto advance = [&](char16_t c) {
    SIZE size{};
    EXPECT_TRUE(GetTextExtentExPointW(target.dc(), &c, 1, 0, nullptr, nullptr, &size));
    return size.cx;
  };
  const int first = advance(0x4E00);
  const int greek = advance(0x03B1);
  const std::size_t count = host::gdi::FontFace::kMaxHighGlyphs + 500;
  for (std::size_t i = 0; i < count; ++i) DrawChar(target.dc(), 0, 0, static_cast<char16_t>(0x4E00 + i));
  EXPECT_EQ(advance(0x4E00), first);
  EXPECT_EQ(advance(0x03B1), greek);
  EXPECT_EQ(DrawChar(target.dc(), 0, 0, 0x4E00), first);
  SelectObject(target.dc(), GetStockObject(SYSTEM_FONT));
  DeleteObject(font);
}

// Gathers what the enumeration callback is given. The four vectors grow together, so one index
// describes the same font in each. It travels through the LPARAM as a plain pointer and has to
// stay alive until the enumeration returns.
struct Enumerated {
  std::vector<std::u16string> names;
  std::vector<LONG> heights;
  std::vector<LONG> weights;
  std::vector<DWORD> types;
  int stopAfter = -1;  // return 0 once this many were seen
};

// Copies what it needs out of the two structures, as they belong to the caller. The entry is added
// before the limit is tested, so a limit of 2 stops after the second font. The default of -1 never
// equals a size and lets the enumeration run on.
int CollectFamily(const LOGFONTW* lf, const TEXTMETRICW* tm, DWORD type, LPARAM param) {
  auto* out = reinterpret_cast<Enumerated*>(param);
  out->names.emplace_back(lf->lfFaceName);
  out->heights.push_back(tm->tmHeight);
  out->weights.push_back(lf->lfWeight);
  out->types.push_back(type);
  return static_cast<int>(out->names.size()) == out->stopAfter ? 0 : 1;
}

TEST(FontEnumeration, EveryInstalledFamilyOnceThenOneFamilysStyles) {
  SurfaceDc target(4, 4);
  Enumerated all;
  EnumFontFamiliesW(target.dc(), nullptr, &CollectFamily, reinterpret_cast<LPARAM>(&all));
  std::set<std::u16string> unique(all.names.begin(), all.names.end());
  EXPECT_EQ(unique.size(), all.names.size()) << "a family reported twice";
  std::set<std::u16string> expected;
  for (std::string_view family : test_fonts::kFamilies) expected.emplace(family.begin(), family.end());
  EXPECT_EQ(unique, expected);
  for (std::size_t i = 0; i < all.names.size(); ++i) {
    EXPECT_EQ(all.types[i], TRUETYPE_FONTTYPE);
    EXPECT_NEAR(all.heights[i], 12, 1) << "metrics of the family at the default cell";
  }

  Enumerated stopped;
  stopped.stopAfter = 2;
  EXPECT_EQ(EnumFontFamiliesW(target.dc(), nullptr, &CollectFamily, reinterpret_cast<LPARAM>(&stopped)), 0);
  EXPECT_EQ(stopped.names.size(), 2u);

  Enumerated mono;
  EnumFontFamiliesW(target.dc(), u"DejaVu Sans Mono", &CollectFamily, reinterpret_cast<LPARAM>(&mono));
  ASSERT_EQ(mono.names.size(), 2u);  // book and bold
  for (const auto& name : mono.names) EXPECT_EQ(name, u"DejaVu Sans Mono");
  std::multiset<LONG> weights(mono.weights.begin(), mono.weights.end());
  EXPECT_EQ(weights, (std::multiset<LONG>{400, 700}));

  Enumerated none;
  EnumFontFamiliesW(target.dc(), u"Tahoma", &CollectFamily, reinterpret_cast<LPARAM>(&none));
  EXPECT_TRUE(none.names.empty()) << "a family that is not installed has no styles";
  EXPECT_EQ(EnumFontFamiliesW(nullptr, nullptr, &CollectFamily, reinterpret_cast<LPARAM>(&none)), 0);
  EXPECT_TRUE(none.names.empty());
}

}  // namespace
