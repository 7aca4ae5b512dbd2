// Placement of popups on the screen, and the text helpers of the controls:
// labels with '&' markers, wrapping a message box's text, shortening a path.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/controls/control_text.h"
#include "platform/controls/popup_list.h"
#include "platform/menu.h"

namespace host {
namespace {

// The expected rectangles below depend on this size: a popup's right edge may reach 240 and its
// bottom 320, but no further.
constexpr SIZE kScreen{240, 320};

// The flags first decide which point of the popup lies on the anchor, then the rectangle is
// shifted onto the screen. With the anchor at x 230 and a width of 100 the right edge would be
// 330, so the popup moves left by 90 and spans 140 to 240.
TEST(PlacePopup, AlignsAroundTheAnchorAndStaysOnScreen) {
  struct Case {
    const char* what;
    POINT anchor;
    // Left and top alignment are both zero bits, so an align of 0 means the anchor is the top left
    // corner. TPM_RETURNCMD has no influence on the placement.
    UINT align;
    SIZE content;
    // Widens narrower content: 50 pixels with a minimum of 120 placed at x 10 end at 130. Zero
    // leaves the width as it is.
    int minWidth;
    RECT expected;
  } cases[] = {
      {"left top", {20, 30}, TPM_LEFTALIGN | TPM_TOPALIGN, {100, 50}, 0, {20, 30, 120, 80}},
      {"centred on the point (0x114)", {120, 160}, TPM_RETURNCMD | TPM_VCENTERALIGN | TPM_CENTERALIGN, {100, 50}, 0,
       {70, 135, 170, 185}},
      {"right bottom", {200, 300}, TPM_RIGHTALIGN | TPM_BOTTOMALIGN, {100, 50}, 0, {100, 250, 200, 300}},
      {"above the menu bar", {40, 294}, TPM_LEFTALIGN | TPM_BOTTOMALIGN, {90, 40}, 0, {40, 254, 130, 294}},
      {"pushed in from the right edge", {230, 100}, TPM_LEFTALIGN, {100, 50}, 0, {140, 100, 240, 150}},
      {"pushed in from the top", {120, 10}, TPM_CENTERALIGN | TPM_VCENTERALIGN, {100, 50}, 0, {70, 0, 170, 50}},
      {"pushed in from the left and bottom", {-30, 400}, 0, {100, 50}, 0, {0, 270, 100, 320}},
      {"minimum width", {10, 10}, 0, {50, 20}, 120, {10, 10, 130, 30}},
      {"cut to the screen", {0, 0}, 0, {300, 400}, 0, {0, 0, 240, 320}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PopupPlacement placement;
    placement.anchor = c.anchor;
    placement.align = c.align;
    placement.minWidth = c.minWidth;
    RECT r = PlacePopup(c.content, placement, kScreen);
    EXPECT_EQ(r.left, c.expected.left);
    EXPECT_EQ(r.top, c.expected.top);
    EXPECT_EQ(r.right, c.expected.right);
    EXPECT_EQ(r.bottom, c.expected.bottom);
  }
}

// A single '&' vanishes, even at the end of the label, and a doubled one leaves one '&'.
TEST(Labels, MnemonicMarkersAreRemovedAndBothFormsMatch) {
  struct Case {
    std::u16string label;
    std::u16string shown;
  } cases[] = {
      {u"&Save As Default", u"Save As Default"},
      {u"Edit Options", u"Edit Options"},
      {u"Fish && Chips", u"Fish & Chips"},
      {u"E&xit", u"Exit"},
      {u"trailing&", u"trailing"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StripMnemonics(c.label), c.shown);
  }
  // The wanted text may be given with or without its marker, but it must match the whole label,
  // and case counts.
  EXPECT_TRUE(LabelMatches("Save As Default", u"&Save As Default"));
  EXPECT_TRUE(LabelMatches("&Save As Default", u"&Save As Default"));
  EXPECT_FALSE(LabelMatches("Save as default", u"&Save As Default"));
  EXPECT_FALSE(LabelMatches("Save", u"&Save As Default"));
}

// Every character 6 pixels wide.
int Measure(std::u16string_view text) { return static_cast<int>(text.size()) * 6; }

// At 6 pixels a character, 60 pixels hold ten, so "Can't open" just fits and the space at the
// break is dropped. "file /tmp/x." would need twelve and is split. A blank line keeps its row, and
// an empty text still gives one.
TEST(WrapText, BreaksAtLineFeedsAndSpacesAndCutsLongWords) {
  struct Case {
    std::u16string text;
    int width;
    std::vector<std::u16string> rows;
  } cases[] = {
      {u"short", 60, {u"short"}},
      {u"Can't open file /tmp/x.", 60, {u"Can't open", u"file", u"/tmp/x."}},
      {u"Error:\nboom\n\nend", 60, {u"Error:", u"boom", u"", u"end"}},
      {u"abcdefghijklmnop", 30, {u"abcde", u"fghij", u"klmno", u"p"}},
      {u"a\r\nb", 60, {u"a", u"b"}},
      {u"", 60, {u""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
    std::vector<std::u16string> rows = WrapText(c.text, c.width, Measure);
    EXPECT_EQ(rows, c.rows);
    for (const std::u16string& row : rows) EXPECT_LE(Measure(row), c.width);
  }
}

// The dots take 18 pixels of the width. "abcdefghijk" needs 66 of 60, so 42 remain for seven
// characters. At a width of 36 three units remain, but the third is the first half of a surrogate
// pair, so only "ab" is kept. At 12 the dots are returned although they are wider than that.
TEST(FitHead, KeepsTheStartOfALongTextAndEndsItInDots) {
  struct Case {
    std::u16string text;
    int width;
    std::u16string expected;
  } cases[] = {
      {u"notes.txt", 60, u"notes.txt"},
      {u"abcdefghij", 60, u"abcdefghij"},       // exactly the width
      {u"abcdefghijk", 60, u"abcdefg..."},
      {u"a very long name.log", 42, u"a ve..."},
      {u"abcdef", 12, u"..."},
      {u"ab\U0001F600cdefghij", 36, u"ab..."},  // the pair is dropped whole, not cut
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FitHead(c.text, c.width, Measure), c.expected) << c.width;
  }
}

// Here the dots stand in front: of 60 pixels 42 remain, which hold the last seven characters,
// "s/notes". A text of exactly the width is returned unchanged.
TEST(FitTail, KeepsTheEndOfALongText) {
  EXPECT_EQ(FitTail(u"/home/user", 60, Measure), u"/home/user");
  EXPECT_EQ(FitTail(u"/home/user/documents/notes", 60, Measure), u"...s/notes");
  EXPECT_EQ(FitTail(u"abcdef", 12, Measure), u"...");
}

}  // namespace
}  // namespace host
