// A MainWindow set up by hand for the layout and scrolling tests: a document
// opened from a temporary file, and the measured values (widths, tab width,
// client width, page lines, margins) set directly instead of measured from a
// font, so that every expected display line can be worked out on paper.
//
// Everything the object might touch lives in a temporary folder: the
// document, the registry file and the runtime folder.
#pragma once

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/main_window.h"
#include "tests/support/temp_dir.h"
#include "tests/view/layout_model.h"

namespace view_test {

using ::TempDir;

class ViewTest : public ::testing::Test {
 protected:
  ViewTest();
  ~ViewTest() override;

  // Opens bytes as the document: every byte 1 pixel wide (tab, CR and LF 0),
  // tab stops every 4 pixels, no margins, the given text width and page.
  void Open(const std::string& bytes, std::int32_t textWidth = 10, std::int32_t pageLines = 4,
            bool wordWrap = true);
  // The same for a sparse file of size bytes that holds each piece's bytes
  // at its offset and zero bytes (1 pixel wide too) everywhere else.
  struct Piece {
    std::uint64_t offset;
    std::string bytes;
  };
  void OpenSparse(std::uint64_t size, const std::vector<Piece>& pieces, std::int32_t textWidth,
                  std::int32_t pageLines, bool wordWrap);
  // Reads the document as UTF-8 with the widths of kUtf8Widths (below), a
  // byte that is not UTF-8 as wide as U+FFFD; call after Open.
  void UseUtf8();
  // A model with the same document and settings as the window.
  LayoutModel Model() const;
  // The laid-out lines as the text they show ("|" between lines).
  std::string Shown() const;

  TempDir dir_;
  std::string document_;  // the bytes opened, when not sparse
  std::unique_ptr<MainWindow> w_;

 private:
  void OpenPath(const std::string& path, std::int32_t textWidth, std::int32_t pageLines, bool wordWrap);
};

// "a|b" for the lines [0,1) and [2,3) of "a\nb".
std::string ShowLines(const std::string& data, const std::vector<LineRange>& lines);

// Generated documents of a few shapes, so that breaks, tabs, empty lines,
// CRs and wide glyphs ('W') meet in every combination, and text lines wrap
// to one row or to many.
enum class Shape {
  kBytes,           // bytes of a small set, line breaks among them
  kWords,           // words between spaces, tabs and CRs; few line breaks
  kNoLineBreak,     // words, not a single line break
  kLongFirstLine,   // one long text line of words, then short and empty lines
  kCrSeparated,     // lines of short items separated by CRs
  kCount,
};
std::string GeneratedDocument(std::mt19937& random, Shape shape, std::size_t size);

// A UTF-8 document of the same kinds of text, with characters of two, three
// and four bytes of several widths, a combining mark (no width), bytes that
// are not UTF-8 and sequences cut short among the words; size bytes or a
// few more.
std::string GeneratedUtf8Document(std::mt19937& random, std::size_t size);
// The widths UseUtf8 gives the characters of GeneratedUtf8Document.
struct CodeWidth {
  char32_t code;
  std::int32_t width;
};
extern const CodeWidth kUtf8Widths[5];

}  // namespace view_test
