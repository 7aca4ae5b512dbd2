#include "tests/view/view_fixture.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "tests/file/test_index_budget.h"

namespace view_test {

ViewTest::ViewTest() {
  // Nothing of the user's settings or running copies is seen.
  const std::string runtime = dir_.Path() + "/runtime";
  std::filesystem::create_directory(runtime);
  // The XDG convention requires the runtime directory to be accessible to its owner alone.
  std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  setenv("NIMBREL_REGISTRY", (dir_.Path() + "/registry.sqlite3").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (dir_.Path() + "/config").c_str(), 1);
  setenv("HOME", dir_.Path().c_str(), 1);
  setenv("NIMBREL_DISPLAY", "headless", 1);
  // Created after the environment is set, so whatever its construction reads is already
  // redirected.
  w_ = std::make_unique<MainWindow>();
}

ViewTest::~ViewTest() {
  if (w_->documentLoaded) w_->file.Close();
}

void ViewTest::Open(const std::string& bytes, std::int32_t textWidth, std::int32_t pageLines, bool wordWrap) {
  document_ = bytes;
  const std::string path = dir_.Path() + "/document.txt";
  // The temporary stream closes at the end of this statement, so the bytes are flushed before
  // OpenPath reads them.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  OpenPath(path, textWidth, pageLines, wordWrap);
}

void ViewTest::OpenSparse(std::uint64_t size, const std::vector<Piece>& pieces, std::int32_t textWidth,
                          std::int32_t pageLines, bool wordWrap) {
  const std::string path = dir_.Path() + "/sparse.txt";
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  // Sets the full length first; ranges no piece covers read as zero bytes, so huge files need
  // little real writing.
  ASSERT_EQ(ftruncate(fd, static_cast<off_t>(size)), 0);
  for (const Piece& piece : pieces) {
    // A piece past the end would make pwrite grow the file beyond size.
    ASSERT_LE(piece.offset + piece.bytes.size(), size);
    ASSERT_EQ(pwrite(fd, piece.bytes.data(), piece.bytes.size(), static_cast<off_t>(piece.offset)),
              static_cast<ssize_t>(piece.bytes.size()));
  }
  close(fd);
  OpenPath(path, textWidth, pageLines, wordWrap);
}

void ViewTest::OpenPath(const std::string& path, std::int32_t textWidth, std::int32_t pageLines, bool wordWrap) {
  if (w_->documentLoaded) w_->file.Close();
  w_->file.indexBudget = TestIndexBudget();
  ASSERT_TRUE(w_->file.Open(path));
  w_->documentLoaded = true;
  w_->topOffset = 0;
  w_->bufferLeft = 0;
  w_->bufferRight = 0;
  w_->bufferTop = 0;
  w_->bufferBottom = 0;
  w_->clientWidth = textWidth;
  w_->pageLines = pageLines;
  w_->wordWrap = wordWrap ? 1 : 0;
  w_->scrollLines = 2;
  w_->autoSavePos = 0;
  // With width 1 per ordinary byte, textWidth counts characters; tabs advance by tabWidth instead.
  w_->font.charWidths.fill(1);
  w_->font.charWidths[0x09] = 0;
  w_->font.charWidths[0x0A] = 0;
  w_->font.charWidths[0x0D] = 0;
  w_->font.tabWidth = 4;
  const FileOffset size = w_->file.fileSize;
  // Above 2 GiB the scale is the size in whole GiB: 5.5 GiB gives 5, and size divided by scale
  // stays below 2^31.
  w_->scrollScale = size > (FileOffset{1} << 31) ? static_cast<std::int32_t>(size >> 30) : 1;
}

const CodeWidth kUtf8Widths[5] = {
    {0x00E9, 1},   // e acute, 2 bytes
    {0x65E5, 3},   // a CJK ideograph, 3 bytes, wide
    {0x1F600, 2},  // an emoji, 4 bytes
    {0x0301, 0},   // a combining acute accent: no room of its own
    {0xFFFD, 2},   // the replacement character itself, 3 bytes
};

void ViewTest::UseUtf8() {
  w_->font.encoding = TextEncoding::kUtf8;
  w_->font.codeWidths.Clear();
  for (const CodeWidth& c : kUtf8Widths) w_->font.codeWidths.Set(c.code, c.width);
}

LayoutModel ViewTest::Model() const {
  LayoutModel m;
  m.utf8 = w_->font.encoding == TextEncoding::kUtf8;
  if (m.utf8) {
    for (const CodeWidth& c : kUtf8Widths) m.codeWidths[c.code] = c.width;
  }
  m.data = document_;
  m.widths = w_->font.charWidths;
  m.tabWidth = w_->font.tabWidth;
  m.avail = w_->clientWidth - w_->bufferLeft - w_->bufferRight;
  m.pageLines = w_->pageLines;
  m.wordWrap = w_->wordWrap != 0;
  m.scrollLines = w_->scrollLines;
  m.topOffset = w_->topOffset;
  return m;
}

std::string ViewTest::Shown() const { return ShowLines(document_, w_->lines); }

// Ends are exclusive: "ab\ncd" with ranges 0-2 and 3-5 gives "ab|cd", and an empty line leaves two
// bars touching.
std::string ShowLines(const std::string& data, const std::vector<LineRange>& lines) {
  std::string shown;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) shown += '|';
    shown += data.substr(static_cast<std::size_t>(lines[i].start),
                         static_cast<std::size_t>(lines[i].end - lines[i].start));
  }
  return shown;
}

std::string GeneratedDocument(std::mt19937& random, Shape shape, std::size_t size) {
  // Repeating a character in the set raises its odds: "   \r" yields a space three times in four.
  auto pick = [&](const char* set) { return set[random() % std::char_traits<char>::length(set)]; };
  auto word = [&](std::size_t most) {
    std::string w(1 + random() % most, 'a');
    for (char& c : w) c = pick("abcW");
    return w;
  };
  std::string text;
  switch (shape) {
    // sizeof counts the final '\0' too, giving 11 choices.
    case Shape::kBytes: {
      // '\0' is a byte the tests give no width.
      static const char kBytes[] = {'a', 'b', 'c', 'W', ' ', ' ', '\n', '\n', '\r', '\t', '\0'};
      while (text.size() < size) text += kBytes[random() % sizeof(kBytes)];
      break;
    }
    case Shape::kWords:
      while (text.size() < size) text += word(9) + (random() % 12 == 0 ? '\n' : pick("    \t\r"));
      break;
    case Shape::kNoLineBreak:
      while (text.size() < size) text += word(9) + pick("   \t\r");
      break;
    case Shape::kLongFirstLine:
      while (text.size() < size / 2) text += word(7) + pick("   \r");
      while (text.size() < size) text += '\n' + (random() % 3 == 0 ? std::string() : word(6));
      break;
    case Shape::kCrSeparated:
      while (text.size() < size) text += word(4) + (random() % 6 == 0 ? '\n' : '\r');
      break;
    case Shape::kCount:
      break;
  }
  // Trims the overshoot, since the loops append whole words; this may cut the last word short.
  text.resize(size);
  return text;
}

std::string GeneratedUtf8Document(std::mt19937& random, std::size_t size) {
  static const char* const kPieces[] = {
      "a",  "b", "W", " ", " ", "\n", "\t", "\r", "\xC3\xA9", "\xE6\x97\xA5", "\xF0\x9F\x98\x80",
      "e\xCC\x81", "\xEF\xBF\xBD", "\xFF", "\xE6\x97" "z", "\x80", "\xE6\x97\xA5\xE6\x97\xA5"};
  std::string text;
  while (text.size() < size) text += kPieces[random() % (sizeof(kPieces) / sizeof(kPieces[0]))];
  return text;
}

}  // namespace view_test
