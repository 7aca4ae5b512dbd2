// Detecting a document's encoding: byte-order marks, the three sampled
// blocks (a character cut at a sample's edge, a fault in a block that is
// not sampled), files of one block and of 100 GB; and the character
// classes the view uses.
#include "encoding/characters.h"
#include "encoding/encoding.h"

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace {

constexpr std::int64_t kBlock = FileReadBlockSize;

struct DetectCase {
  const char* name;
  std::int64_t size;                     // the file's size (zeros where nothing is written)
  std::map<std::int64_t, std::string> bytes;  // what is written where
  TextEncoding encoding;
  ByteOrderMark mark;
};

const DetectCase kDetectCases[] = {
    {"empty", 0, {}, TextEncoding::kUtf8, ByteOrderMark::kNone},
    {"ascii", 6, {{0, "hello\n"}}, TextEncoding::kUtf8, ByteOrderMark::kNone},
    {"utf8_text", 14, {{0, "caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC\n"}}, TextEncoding::kUtf8, ByteOrderMark::kNone},
    {"latin1_text", 5, {{0, "caf\xE9\n"}}, TextEncoding::kWestern, ByteOrderMark::kNone},
    {"windows_quotes", 7, {{0, "\x93hi\x94\n"}}, TextEncoding::kWestern, ByteOrderMark::kNone},
    {"overlong_is_not_utf8", 3, {{0, "\xC0\xAF\n"}}, TextEncoding::kWestern, ByteOrderMark::kNone},
    {"cut_at_the_end_of_the_file", 4, {{0, "ab\xE6\x97"}}, TextEncoding::kWestern, ByteOrderMark::kNone},
    {"utf8_mark_decides", 8, {{0, "\xEF\xBB\xBF" "caf\xE9"}}, TextEncoding::kUtf8, ByteOrderMark::kUtf8},
    {"utf16le_mark", 6, {{0, std::string("\xFF\xFEh\0i\0", 6)}}, TextEncoding::kWestern,
     ByteOrderMark::kUtf16LittleEndian},
    {"utf16be_mark", 6, {{0, std::string("\xFE\xFF\0h\0i", 6)}}, TextEncoding::kWestern,
     ByteOrderMark::kUtf16BigEndian},
    {"utf32le_mark", 8, {{0, std::string("\xFF\xFE\0\0h\0\0\0", 8)}}, TextEncoding::kWestern,
     ByteOrderMark::kUtf32LittleEndian},
    {"utf32be_mark", 8, {{0, std::string("\0\0\xFE\xFF\0\0\0h", 8)}}, TextEncoding::kWestern,
     ByteOrderMark::kUtf32BigEndian},
    {"two_bytes_only", 2, {{0, "\xFF\xFE"}}, TextEncoding::kWestern, ByteOrderMark::kUtf16LittleEndian},
    // A character across the end of the first block: cut in the first
    // sample, its tail at the start of the last one.
    {"character_across_a_block_edge", kBlock + 2, {{kBlock - 1, "\xE6\x97\xA5"}}, TextEncoding::kUtf8,
     ByteOrderMark::kNone},
    {"fault_in_the_middle_block", 5 * kBlock, {{2 * kBlock + 100, "\xE9"}}, TextEncoding::kWestern,
     ByteOrderMark::kNone},
    {"fault_in_the_last_block", 5 * kBlock, {{5 * kBlock - 1, "\xE9"}}, TextEncoding::kWestern,
     ByteOrderMark::kNone},
    // Only three blocks are read: a fault elsewhere is not seen.
    {"fault_in_a_block_not_sampled", 5 * kBlock, {{kBlock + 7, "\xE9"}}, TextEncoding::kUtf8, ByteOrderMark::kNone},
    {"hundred_gigabytes_utf8_at_the_end", std::int64_t{100} << 30, {{(std::int64_t{100} << 30) - 2, "\xC3\xA9"}},
     TextEncoding::kUtf8, ByteOrderMark::kNone},
    {"hundred_gigabytes_latin1_in_the_middle", std::int64_t{100} << 30, {{(std::int64_t{50} << 30) - 100, "\xE9"}},
     TextEncoding::kWestern, ByteOrderMark::kNone},
};

void PrintTo(const DetectCase& c, std::ostream* out) { *out << c.name; }

class DetectTest : public testing::TestWithParam<DetectCase> {};

TEST_P(DetectTest, EncodingAndMark) {
  const DetectCase& c = GetParam();
  TempDir dir;
  std::map<std::int64_t, char> bytes;
  for (const auto& [offset, text] : c.bytes) {
    for (std::size_t i = 0; i < text.size(); ++i) bytes[offset + static_cast<std::int64_t>(i)] = text[i];
  }
  const std::string path = dir.WriteSparseFile("doc", c.size, bytes);
  MappedFile file;
  ASSERT_TRUE(file.Open(path, true));
  const FileOffset loadedStart = file.loadedStart;
  const FileOffset loadedEnd = file.loadedEnd;
  const std::vector<std::uint32_t> scanned = file.scannedBlocks;
  const Detection found = DetectEncoding(file);
  EXPECT_EQ(found.encoding, c.encoding);
  EXPECT_EQ(found.mark, c.mark);
  // Detection reads through views of its own: the file's window and index
  // are as Open left them.
  EXPECT_EQ(file.loadedStart, loadedStart);
  EXPECT_EQ(file.loadedEnd, loadedEnd);
  EXPECT_EQ(file.scannedBlocks, scanned);
}

INSTANTIATE_TEST_SUITE_P(Table, DetectTest, testing::ValuesIn(kDetectCases),
                         [](const testing::TestParamInfo<DetectCase>& info) { return std::string(info.param.name); });

TEST(CharacterTest, MarksAndJoinersTakeNoRoomLettersAndIdeographsDo) {
  for (char32_t c : {U'\u0300', U'\u0301', U'\u036F', U'\u0483', U'\u05B0', U'\u064B', U'\u0E31', U'\u200B',
                     U'\u200D', U'\u20D0', U'\u3099', U'\uFE0F', U'\uFEFF', U'\U000E0100'}) {
    EXPECT_TRUE(IsZeroWidth(c)) << std::hex << static_cast<unsigned>(c);
  }
  for (char32_t c : {U'a', U'\u00E9', U'\u02FF', U'\u0370', U'\u05D0', U'\u0627', U'\u4E2D', U'\u65E5', U'\u3042',
                     U'\uAC00', U'\uFF21', U'\U0001F600', U'\uFFFD'}) {
    EXPECT_FALSE(IsZeroWidth(c)) << std::hex << static_cast<unsigned>(c);
  }
}

TEST(CharacterTest, WesternIsOneCharacterAByteUtf8DecodesSequences) {
  const std::uint8_t text[] = {0xE9, 'x', 0xC3, 0xA9};
  const TextChar western = CharAt(TextEncoding::kWestern, text, 4);
  EXPECT_TRUE(western.valid && western.code == 0xE9 && western.length == 1);
  const TextChar high = CharAt(TextEncoding::kWestern, text + 2, 2);
  EXPECT_TRUE(high.valid && high.code == 0xC3 && high.length == 1);
  const TextChar bad = CharAt(TextEncoding::kUtf8, text, 4);
  EXPECT_TRUE(!bad.valid && bad.length == 1);
  const TextChar good = CharAt(TextEncoding::kUtf8, text + 2, 2);
  EXPECT_TRUE(good.valid && good.code == 0xE9 && good.length == 2);
}

}  // namespace
