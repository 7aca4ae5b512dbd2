// Detecting a document's encoding from a bounded sample, and the character
// classes of characters.h.
//
// Detection must cost the same for a 4 KB and a 100 GB file, so it never
// reads more than three blocks: the first, the one in the middle and the
// last (fewer when the file has fewer). Each is mapped as a view of its own
// on the file's mapping and unmapped again, so the file's window, and the
// line-break index that mapping a block there would fill, stay as they were.
// A block that starts inside the file may start inside a character and its
// end may cut one: up to three continuation bytes at the start of a sample
// are passed over, and a character cut by the end of a sample counts as
// well-formed. A sample of ASCII alone is well-formed UTF-8, so an ASCII
// file is read as UTF-8, which shows it exactly as Western does.
#include "encoding/characters.h"
#include "encoding/encoding.h"

#include <algorithm>
#include <array>
#include <iterator>

#include "core/fatal.h"
#include "platform/files.h"
#include "platform/utf.h"

namespace {

// A read-only view of [begin, begin + size) of the file; begin is a block start.
class SampleView {
 public:
  SampleView(const MappedFile& file, FileOffset begin, FileOffset size) {
    const auto offset = static_cast<std::uint64_t>(begin);
    address_ = MapViewOfFile(file.mappingHandle, FILE_MAP_READ, static_cast<DWORD>(offset >> 32),
                             static_cast<DWORD>(offset), static_cast<SIZE_T>(size));
    if (address_ == nullptr) ReportFatalError("MapViewOfFile failed");
  }
  ~SampleView() {
    if (!UnmapViewOfFile(address_)) ReportFatalError("UnmapViewOfFile failed");
  }
  SampleView(const SampleView&) = delete;
  SampleView& operator=(const SampleView&) = delete;

  const std::uint8_t* Bytes() const { return static_cast<const std::uint8_t*>(address_); }

 private:
  LPVOID address_ = nullptr;
};

// The sample [begin, begin + size) is well-formed UTF-8, a character cut at
// either end of it included (atStart: the sample starts the file).
bool SampleIsUtf8(const MappedFile& file, FileOffset begin, FileOffset size) {
  SampleView view(file, begin, size);
  const std::uint8_t* bytes = view.Bytes();
  auto length = static_cast<std::size_t>(size);
  std::size_t skip = 0;
  if (begin > 0) {
    while (skip < 3 && skip < length && host::utf::IsContinuation(bytes[skip])) ++skip;
  }
  bool cutAtEnd = begin + size < file.fileSize;
  return host::utf::IsValidUtf8(bytes + skip, length - skip, cutAtEnd);
}

struct Range {
  char32_t first;
  char32_t last;
};

// Combining marks (Mn, Me) of the common scripts, the zero-width space,
// joiners and direction marks, variation selectors; sorted, not overlapping.
constexpr Range kZeroWidth[] = {
    {0x0300, 0x036F}, {0x0483, 0x0489}, {0x0591, 0x05BD}, {0x05BF, 0x05BF}, {0x05C1, 0x05C2},
    {0x05C4, 0x05C5}, {0x05C7, 0x05C7}, {0x0610, 0x061A}, {0x064B, 0x065F}, {0x0670, 0x0670},
    {0x06D6, 0x06DC}, {0x06DF, 0x06E4}, {0x06E7, 0x06E8}, {0x06EA, 0x06ED}, {0x0711, 0x0711},
    {0x0730, 0x074A}, {0x07A6, 0x07B0}, {0x07EB, 0x07F3}, {0x0816, 0x0819}, {0x081B, 0x0823},
    {0x0825, 0x0827}, {0x0829, 0x082D}, {0x0859, 0x085B}, {0x08D3, 0x08E1}, {0x08E3, 0x0902},
    {0x093A, 0x093A}, {0x093C, 0x093C}, {0x0941, 0x0948}, {0x094D, 0x094D}, {0x0951, 0x0957},
    {0x0962, 0x0963}, {0x0981, 0x0981}, {0x09BC, 0x09BC}, {0x09C1, 0x09C4}, {0x09CD, 0x09CD},
    {0x09E2, 0x09E3}, {0x0A01, 0x0A02}, {0x0A3C, 0x0A3C}, {0x0A41, 0x0A51}, {0x0A70, 0x0A71},
    {0x0A75, 0x0A75}, {0x0A81, 0x0A82}, {0x0ABC, 0x0ABC}, {0x0AC1, 0x0AC8}, {0x0ACD, 0x0ACD},
    {0x0B01, 0x0B01}, {0x0B3C, 0x0B3C}, {0x0B3F, 0x0B3F}, {0x0B41, 0x0B44}, {0x0B4D, 0x0B4D},
    {0x0BC0, 0x0BC0}, {0x0BCD, 0x0BCD}, {0x0C3E, 0x0C40}, {0x0C46, 0x0C56}, {0x0CBC, 0x0CBC},
    {0x0CCC, 0x0CCD}, {0x0D41, 0x0D44}, {0x0D4D, 0x0D4D}, {0x0DCA, 0x0DCA}, {0x0DD2, 0x0DD6},
    {0x0E31, 0x0E31}, {0x0E34, 0x0E3A}, {0x0E47, 0x0E4E}, {0x0EB1, 0x0EB1}, {0x0EB4, 0x0EBC},
    {0x0EC8, 0x0ECD}, {0x0F18, 0x0F19}, {0x0F35, 0x0F35}, {0x0F37, 0x0F37}, {0x0F39, 0x0F39},
    {0x0F71, 0x0F7E}, {0x0F80, 0x0F84}, {0x0F86, 0x0F87}, {0x0F8D, 0x0FBC}, {0x102D, 0x1030},
    {0x1032, 0x1037}, {0x1039, 0x103A}, {0x1160, 0x11FF}, {0x135D, 0x135F}, {0x1712, 0x1714},
    {0x17B4, 0x17B5}, {0x17B7, 0x17BD}, {0x17C6, 0x17C6}, {0x17C9, 0x17D3}, {0x180B, 0x180E},
    {0x18A9, 0x18A9}, {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF}, {0x200B, 0x200F}, {0x202A, 0x202E},
    {0x2060, 0x2064}, {0x20D0, 0x20F0}, {0x2CEF, 0x2CF1}, {0x2DE0, 0x2DFF}, {0x302A, 0x302D},
    {0x3099, 0x309A}, {0xA66F, 0xA672}, {0xA674, 0xA67D}, {0xA69E, 0xA69F}, {0xA6F0, 0xA6F1},
    {0xA8E0, 0xA8F1}, {0xFE00, 0xFE0F}, {0xFE20, 0xFE2F}, {0xFEFF, 0xFEFF}, {0x1D167, 0x1D169},
    {0x1D17B, 0x1D182}, {0x1D185, 0x1D18B}, {0x1D1AA, 0x1D1AD}, {0x1F3FB, 0x1F3FF}, {0xE0001, 0xE0001},
    {0xE0020, 0xE007F}, {0xE0100, 0xE01EF},
};

}  // namespace

bool IsZeroWidth(char32_t code) {
  if (code < kZeroWidth[0].first) return false;
  const Range* it = std::upper_bound(std::begin(kZeroWidth), std::end(kZeroWidth), code,
                                     [](char32_t c, const Range& r) { return c < r.first; });
  return code <= std::prev(it)->last;
}

ByteOrderMark MarkOf(const std::uint8_t* bytes, std::size_t size) {
  auto starts = [&](std::initializer_list<std::uint8_t> mark) {
    return size >= mark.size() && std::equal(mark.begin(), mark.end(), bytes);
  };
  // UTF-32LE's mark begins with UTF-16LE's: the longer one first.
  if (starts({0xFF, 0xFE, 0x00, 0x00})) return ByteOrderMark::kUtf32LittleEndian;
  if (starts({0x00, 0x00, 0xFE, 0xFF})) return ByteOrderMark::kUtf32BigEndian;
  if (starts({0xEF, 0xBB, 0xBF})) return ByteOrderMark::kUtf8;
  if (starts({0xFF, 0xFE})) return ByteOrderMark::kUtf16LittleEndian;
  if (starts({0xFE, 0xFF})) return ByteOrderMark::kUtf16BigEndian;
  return ByteOrderMark::kNone;
}

Detection DetectEncoding(const MappedFile& file) {
  Detection found;
  // An empty file (a log not yet written, opened to be followed) holds no
  // byte that is not UTF-8: it is read as UTF-8, as ASCII is.
  if (file.fileSize <= 0) {
    found.encoding = TextEncoding::kUtf8;
    return found;
  }
  if (file.mappingHandle == nullptr) return found;
  const FileOffset size = file.fileSize;
  const FileOffset firstSize = std::min(size, kEncodingSampleBytes);
  {
    SampleView first(file, 0, std::min<FileOffset>(firstSize, 4));
    found.mark = MarkOf(first.Bytes(), static_cast<std::size_t>(std::min<FileOffset>(firstSize, 4)));
  }
  if (found.mark == ByteOrderMark::kUtf8) {
    found.encoding = TextEncoding::kUtf8;
    return found;
  }
  if (found.mark != ByteOrderMark::kNone) return found;  // UTF-16 or UTF-32: byte by byte

  // The first block, the block in the middle and the last one, each once.
  const FileOffset lastBlock = (size - 1) / kEncodingSampleBytes;
  const std::array<FileOffset, kEncodingSamples> blocks{0, lastBlock / 2, lastBlock};
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    if (i > 0 && blocks[i] == blocks[i - 1]) continue;
    const FileOffset begin = blocks[i] * kEncodingSampleBytes;
    if (!SampleIsUtf8(file, begin, std::min(kEncodingSampleBytes, size - begin))) return found;
  }
  found.encoding = TextEncoding::kUtf8;
  return found;
}

const char* EncodingName(TextEncoding encoding) { return encoding == TextEncoding::kUtf8 ? "UTF-8" : "Western"; }

const char* MarkName(ByteOrderMark mark) {
  switch (mark) {
    case ByteOrderMark::kUtf8: return "UTF-8";
    case ByteOrderMark::kUtf16LittleEndian: return "UTF-16LE";
    case ByteOrderMark::kUtf16BigEndian: return "UTF-16BE";
    case ByteOrderMark::kUtf32LittleEndian: return "UTF-32LE";
    case ByteOrderMark::kUtf32BigEndian: return "UTF-32BE";
    case ByteOrderMark::kNone: break;
  }
  return "";
}
