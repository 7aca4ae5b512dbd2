// What the main window paints, read back from the headless display: the
// rows the paint drew (dump) and the pixels of the screen (screenshot).
//
// Positions are computed from the widths the dump reports for the font, so
// the tests hold for whatever sizes the test font gives; pixel checks look
// for exact white, which the view's fills always are.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/app/app_fixture.h"
#include "tests/support/viewer_harness.h"

namespace viewer_test {
namespace {

constexpr std::uint32_t kWhite = 0xFFFFFF;

// Rows of a dump by their y.
std::map<int, Json> RowsByY(const Json& dump) {
  std::map<int, Json> rows;
  for (const auto& row : dump["rows"]) rows[row["y"].get<int>()] = row;
  return rows;
}

struct Shot {
  Image image;
  Origin origin;  // the client area's top-left corner on the screen
  int width = 0;  // client width
  int height = 0; // client height

  std::uint32_t At(int x, int y) const { return image.At(origin.x + x, origin.y + y); }

  // The first pixel of the client rectangle [x0, x1) x [y0, y1) that is not
  // white, as "x,y", or "" when all are white.
  std::string FirstNonWhite(int x0, int y0, int x1, int y1) const {
    for (int y = y0; y < y1 && y < height; ++y) {
      for (int x = x0; x < x1 && x < width; ++x) {
        if (At(x, y) != kWhite) return std::to_string(x) + "," + std::to_string(y);
      }
    }
    return "";
  }

  std::vector<std::uint32_t> Block(int x, int y, int w, int h) const {
    std::vector<std::uint32_t> px;
    for (int j = 0; j < h; ++j) {
      for (int i = 0; i < w; ++i) px.push_back(At(x + i, y + j));
    }
    return px;
  }
};

// The screenshot taken by the run with the client geometry of the dump
// that followed it.
Shot ReadShot(const std::string& png, const Json& dump) {
  Shot shot;
  EXPECT_TRUE(ReadPng(png, &shot.image)) << png;
  shot.origin = ClientOrigin(dump);
  const Json& w = MainWindowOf(dump);
  shot.width = w["client"][0].get<int>();
  shot.height = w["client"][1].get<int>();
  return shot;
}

// Row r of the text stands at y = top margin + r x line height, its text at
// the left margin; a partly visible last row counts.
TEST(Paint, RowsFillTheTextAreaAtTheirRowPositions) {
  Sandbox sandbox;
  std::string doc = sandbox.WriteFile("doc.txt", NumberedLines(400));
  for (const char* screen : {"", "480x640", "240x100", "100x41"}) {
    SCOPED_TRACE(std::string("screen ") + screen);
    RunResult r = RunViewer(sandbox, Options({"dump"}, {doc}).WithScreen(screen));
    ASSERT_EQ(r.exitStatus, 0) << r.errorText;
    ASSERT_EQ(r.dumps.size(), 1u);
    const Json& d = r.dumps[0];
    EXPECT_EQ(d["font"]["face"], "Tahoma");
    const int h = FontHeight(d);
    ASSERT_GT(h, 0);
    const int clientHeight = MainWindowOf(d)["client"][1].get<int>();
    const int textHeight = clientHeight - 2;  // margins of 1 above and below
    const int expectedRows = (textHeight + h - 1) / h;
    const Json& rows = d["rows"];
    ASSERT_EQ(static_cast<int>(rows.size()), expectedRows);
    for (int i = 0; i < expectedRows; ++i) {
      EXPECT_EQ(rows[i]["y"], 1 + i * h) << "row " << i;
      EXPECT_EQ(rows[i]["x"], 1) << "row " << i;
      EXPECT_EQ(rows[i]["text"], NumberedLine(i)) << "row " << i;
    }
  }
}

// Every byte is one character: a byte the font gives a width is drawn as
// the character of that code (0x80-0x9F: Windows-1252's); a tab moves the pen to the next tab stop; any
// other byte of no width (a CR inside a line, whatever the font has no
// advance for) takes no room and draws nothing, as the word wrap measures
// it. One CR at the end of a line is never drawn.
TEST(Paint, OnlyATabMovesThePenAmongBytesOfNoWidth) {
  Sandbox sandbox;
  std::vector<std::uint8_t> bytes;
  for (int b = 0x00; b <= 0x1F; ++b) {
    if (b != 0x0A) bytes.push_back(static_cast<std::uint8_t>(b));
  }
  for (int b : {0x20, 0x7F, 0x80, 0x81, 0x8D, 0x9F, 0xA0, 0xAD, 0xE9, 0xFF}) bytes.push_back(static_cast<std::uint8_t>(b));
  std::string text;
  for (std::uint8_t b : bytes) text += std::string(1, static_cast<char>(b)) + "X\n";
  text += "ab\r\n";    // CR LF line end
  text += "ab\r\r\n";  // only the last CR is the line end's
  std::string doc = sandbox.WriteFile("bytes.txt", text);

  RunResult r = RunViewer(sandbox, Options({"dump"}, {doc}).WithScreen("320x1000"));
  ASSERT_EQ(r.exitStatus, 0) << r.errorText;
  ASSERT_EQ(r.dumps.size(), 1u);
  const Json& d = r.dumps[0];
  const int h = FontHeight(d);
  const int t = TabWidth(d);
  ASSERT_GT(t, 0);
  auto rows = RowsByY(d);

  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const std::uint8_t b = bytes[i];
    SCOPED_TRACE("byte " + std::to_string(b) + " font width " + std::to_string(Width(d, b)));
    const int y = 1 + static_cast<int>(i) * h;
    ASSERT_TRUE(rows.count(y)) << "no row at y " << y;
    if (b == 0x09) {
      EXPECT_EQ(rows[y]["x"], 1 + t);
      EXPECT_EQ(rows[y]["text"], "X");
    } else if (b == 0x80 || b == 0x9F) {
      // Windows-1252's characters, not the C1 controls of their number.
      EXPECT_EQ(rows[y]["x"], 1);
      EXPECT_EQ(rows[y]["text"], std::string(b == 0x80 ? "\xE2\x82\xAC" : "\xC5\xB8") + "X");
    } else if (ViewWidth(d, b) == 0) {
      EXPECT_EQ(rows[y]["x"], 1);
      EXPECT_EQ(rows[y]["text"], "X");
    } else {
      EXPECT_EQ(rows[y]["x"], 1);
      EXPECT_EQ(rows[y]["text"], CharacterOf(b) + "X");
    }
  }
  const int crLf = 1 + static_cast<int>(bytes.size()) * h;
  EXPECT_EQ(rows[crLf]["text"], "ab");
  EXPECT_EQ(rows[crLf + h]["text"], "ab");
}

// A tab goes to the next multiple of four spaces from the left text edge:
// one just before a stop moves to that stop, one on a stop a whole stop on.
// The character after it is drawn exactly as the same character after a
// tab at the start of a row, and the tab's room is white.
TEST(Paint, CharacterAfterATabStandsOnTheTabStop) {
  Sandbox sandbox;
  const std::vector<std::string> prefixes = {"\t", "ab\t", "    \t", "\t\t", "a\r\t", "    a\t", "iii\t", "WWWW\t"};
  std::string text;
  for (const auto& p : prefixes) text += p + "X\n";
  std::string doc = sandbox.WriteFile("tabs.txt", text);
  std::string png = sandbox.PathOf("tabs.png");

  RunResult r = RunViewer(sandbox, Options({"screenshot " + png, "dump"}, {doc}));
  ASSERT_EQ(r.exitStatus, 0) << r.errorText;
  ASSERT_EQ(r.dumps.size(), 1u);
  const Json& d = r.dumps[0];
  Shot shot = ReadShot(png, d);
  const int h = FontHeight(d);
  const int t = TabWidth(d);
  const int wx = Width(d, 'X');
  ASSERT_GT(t, 0);

  // The reference: X right after a tab at the start of row 0.
  const auto reference = shot.Block(1 + t, 1, wx, h);
  EXPECT_NE(reference, std::vector<std::uint32_t>(reference.size(), kWhite)) << "X is not drawn";
  EXPECT_EQ(shot.FirstNonWhite(0, 1, 1 + t, 1 + h), "") << "a tab's room is not white";

  for (std::size_t i = 0; i < prefixes.size(); ++i) {
    SCOPED_TRACE("row " + std::to_string(i));
    const int x = PenAfter(d, prefixes[i]);
    EXPECT_EQ(x % t, 0) << "the pen is not on a tab stop";
    EXPECT_EQ(shot.Block(1 + x, 1 + static_cast<int>(i) * h, wx, h), reference);
  }
  // Room of a tab that follows text: from the pen to the stop, white.
  const int afterAb = PenAfter(d, "ab");
  EXPECT_EQ(shot.FirstNonWhite(1 + afterAb + 1, 1 + h, 1 + PenAfter(d, "ab\t"), 1 + 2 * h), "");
}

// A wrapped row of items separated by CRs: the word wrap gives a CR no room
// and cuts after it, and the paint draws each row just as wide, so every
// item of every row is drawn, and nothing beyond the right text edge.
TEST(Paint, WrappedRowsOfCrSeparatedItemsEndAtTheRightEdge) {
  Sandbox sandbox;
  std::string line;
  std::vector<std::string> items;
  for (int i = 0; i < 60; ++i) {
    items.push_back("item" + std::to_string(10 + i));
    line += items.back() + "\r";
  }
  std::string doc = sandbox.WriteFile("items.txt", line + "\n");
  std::string png = sandbox.PathOf("items.png");
  RunResult r = RunViewer(sandbox, Options({"screenshot " + png, "dump"}, {doc}));
  ASSERT_EQ(r.exitStatus, 0) << r.errorText;
  ASSERT_EQ(r.dumps.size(), 1u);
  const Json& d = r.dumps[0];
  const std::vector<std::string> rows = RowTexts(d);
  ASSERT_GT(rows.size(), 2u) << "the line must wrap";
  std::string all;
  for (const std::string& item : items) all += item;
  std::string drawn;
  for (const std::string& row : rows) drawn += row;
  EXPECT_EQ(drawn, all) << "an item is not drawn";
  Shot shot = ReadShot(png, d);
  // The right margin (1 pixel) stays white.
  EXPECT_EQ(shot.FirstNonWhite(shot.width - 1, 0, shot.width, shot.height), "");
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_LE(PenAfter(d, rows[i]), shot.width - 2) << "row " << i << " runs past the right text edge";
  }
}

// Painting never erases first, so every pixel that is not text must be
// filled: the margins, the rest of each row and the rows below the end of
// the text. A short document replaces one whose rows covered those places;
// neither needs a scroll bar, so the client area keeps its size and nothing
// but the paint can clear them.
TEST(Paint, EverythingButTheTextIsWhite) {
  Sandbox sandbox;
  std::string fullDoc = sandbox.WriteFile("full.txt", NumberedLines(20, "WWWWWWWWWWWWWWWWWWWW "));
  // An empty row, a row that starts with a tab, one that ends with one.
  const std::vector<std::string> lines = {"one", "", "\tthree", "four\t"};
  std::string shortDoc = sandbox.WriteFile("short.txt", "one\n\n\tthree\nfour\t\n");
  std::string before = sandbox.PathOf("before.png");
  std::string after = sandbox.PathOf("after.png");
  RunResult r = RunViewer(sandbox, Options({"screenshot " + before, "dump", "menu File / Open...",
                                            "type " + shortDoc, "ok", "screenshot " + after, "dump"},
                                           {fullDoc}));
  ASSERT_EQ(r.exitStatus, 0) << r.errorText;
  ASSERT_EQ(r.dumps.size(), 2u);
  ASSERT_FALSE(MainWindowOf(r.dumps[0])["vscroll"]["shown"].get<bool>()) << "the first document must fit";
  Shot first = ReadShot(before, r.dumps[0]);
  const int h = FontHeight(r.dumps[0]);
  // Where the short document leaves white, the first one had text.
  EXPECT_NE(first.FirstNonWhite(40, 1, first.width, 1 + h), "");
  EXPECT_NE(first.FirstNonWhite(1, 1 + h, 10, 1 + 3 * h), "");
  EXPECT_NE(first.FirstNonWhite(0, 1 + 4 * h, first.width, 1 + 5 * h), "");
  EXPECT_NE(first.FirstNonWhite(0, 1 + 19 * h, first.width, 1 + 20 * h), "");

  const Json& d = r.dumps[1];
  EXPECT_EQ(d["title"], "Nimbrel - " + shortDoc);
  Shot shot = ReadShot(after, d);
  ASSERT_EQ(shot.width, first.width);
  ASSERT_EQ(shot.height, first.height);
  ASSERT_EQ(RowTexts(d), (std::vector<std::string>{"one", "three", "four"}));

  EXPECT_EQ(shot.FirstNonWhite(0, 0, shot.width, 1), "") << "top margin";
  EXPECT_EQ(shot.FirstNonWhite(0, 0, 1, shot.height), "") << "left margin";
  EXPECT_EQ(shot.FirstNonWhite(0, 1 + 4 * h, shot.width, shot.height), "") << "rows below the text";
  for (std::size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE("row " + std::to_string(i));
    const int y = 1 + static_cast<int>(i) * h;
    const std::string& text = lines[i];
    const int end = 1 + PenAfter(d, text);
    // The room of a tab (or of an empty row) is white, the text is drawn,
    // and after it (one pixel of slack for a glyph reaching past its
    // advance) the row is white.
    const int textStart = 1 + PenAfter(d, text.substr(0, text.find_first_not_of('\t')));
    EXPECT_EQ(shot.FirstNonWhite(1, y, textStart, y + h), "") << "room before the text";
    if (!text.empty() && text.back() != '\t') {
      EXPECT_NE(shot.FirstNonWhite(textStart, y, end, y + h), "") << "the text is not drawn";
    }
    EXPECT_EQ(shot.FirstNonWhite(end + 1, y, shot.width, y + h), "") << "rest of the row";
  }
}

TEST(Paint, NoDocumentShowsOnlyTheNoFileTextAtTheCorner) {
  Sandbox sandbox;
  std::string program = sandbox.InstallProgram(std::nullopt);
  std::string png = sandbox.PathOf("empty.png");
  RunResult r = RunViewer(sandbox, Options({"ok", "screenshot " + png, "dump"}).WithProgram(program));
  ASSERT_EQ(r.exitStatus, 0) << r.errorText;
  ASSERT_EQ(r.dumps.size(), 1u);
  const Json& d = r.dumps[0];
  Shot shot = ReadShot(png, d);
  const int h = FontHeight(d);
  const int w = PenAfter(d, "(No file loaded)");
  EXPECT_NE(shot.FirstNonWhite(0, 0, w, h), "") << "the text is not drawn";
  EXPECT_EQ(shot.FirstNonWhite(w + 1, 0, shot.width, shot.height), "") << "right of the text";
  EXPECT_EQ(shot.FirstNonWhite(0, h, shot.width, shot.height), "") << "below the text";
}

}  // namespace
}  // namespace viewer_test
