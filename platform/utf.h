// The layer's one UTF-8 / UTF-16 codec: decoding and encoding one character,
// surrogate pairs, and the unit that stands for a byte that is not UTF-8.
//
// Every place that turns bytes into characters or back uses these functions:
// the text service's mbstowcs/wcstombs stand-ins, the registry's text format,
// the dump's JSON, font names and measuring, the text boxes' caret steps, and
// the program's document encoding (a document's UTF-8 bytes are decoded here
// while they are laid out and painted). They are inline and allocate nothing,
// because layout decodes every byte it shows.
//
// Decoding is strict (RFC 3629): no overlong forms, no encoded surrogates,
// nothing above U+10FFFF. A byte that cannot start a character, or the lead
// of a sequence that is malformed or cut short, is one invalid byte; the
// bytes after it are decoded afresh, so an invalid byte never swallows a
// valid character that follows it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace host::utf {

inline constexpr char32_t kReplacement = 0xFFFD;  // shown for what has no character
inline constexpr char32_t kMaxCode = 0x10FFFF;

// ---- Surrogates ------------------------------------------------------------

constexpr bool IsHighSurrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
constexpr bool IsLowSurrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }
constexpr bool IsSurrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDFFF; }
constexpr char32_t JoinSurrogates(char32_t high, char32_t low) {
  return 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00);
}

// A byte that is not part of well-formed UTF-8 (always 0x80 or above) is
// carried through UTF-16 as the lone low surrogate U+DC00 + byte, which
// converts back to that byte: Linux file names are bytes, and a name must
// open the same file after the round trip.
inline constexpr char32_t kByteEscapeBase = 0xDC00;
constexpr bool IsByteEscape(char32_t unit) { return unit >= 0xDC80 && unit <= 0xDCFF; }
constexpr char32_t ByteEscape(unsigned char byte) { return kByteEscapeBase + byte; }
constexpr unsigned char EscapedByte(char32_t unit) { return static_cast<unsigned char>(unit - kByteEscapeBase); }

// ---- UTF-8 -----------------------------------------------------------------

// One character decoded from UTF-8: its code and the bytes it took. An
// invalid byte has length 1, valid false and the byte's value as its code.
struct Utf8Char {
  char32_t code;
  std::uint8_t length;
  bool valid;
};

constexpr bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Bytes of the sequence that a lead byte starts (1 to 4); 0 for a byte that
// can start no character (a continuation byte, C0, C1, F5..FF).
constexpr std::size_t SequenceLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead < 0xC2) return 0;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  if (lead < 0xF5) return 4;
  return 0;
}

// The range of the byte after a lead: it excludes overlong forms (E0, F0),
// encoded surrogates (ED) and codes above U+10FFFF (F4).
constexpr bool FitsAfterLead(unsigned char lead, unsigned char byte) {
  unsigned char low = lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
  unsigned char high = lead == 0xED ? 0x9F : lead == 0xF4 ? 0x8F : 0xBF;
  return byte >= low && byte <= high;
}

// The character at the start of bytes[0, size), size > 0.
constexpr Utf8Char DecodeUtf8(const unsigned char* bytes, std::size_t size) {
  unsigned char lead = bytes[0];
  if (lead < 0x80) return {lead, 1, true};
  const Utf8Char invalid{lead, 1, false};
  std::size_t length = SequenceLength(lead);
  if (length == 0 || length > size || !FitsAfterLead(lead, bytes[1])) return invalid;
  char32_t code = lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    if (i > 1 && !IsContinuation(bytes[i])) return invalid;
    code = (code << 6) | (bytes[i] & 0x3F);
  }
  return {code, static_cast<std::uint8_t>(length), true};
}

// True when bytes[0, size) is the start of a well-formed character that
// needs more bytes than size: a sequence cut by the end of a range.
constexpr bool IsCutShort(const unsigned char* bytes, std::size_t size) {
  std::size_t length = SequenceLength(bytes[0]);
  if (length < 2 || size >= length) return false;
  for (std::size_t i = 1; i < size; ++i) {
    if (i == 1 ? !FitsAfterLead(bytes[0], bytes[1]) : !IsContinuation(bytes[i])) return false;
  }
  return true;
}

inline Utf8Char DecodeUtf8(std::string_view text, std::size_t at) {
  return DecodeUtf8(reinterpret_cast<const unsigned char*>(text.data()) + at, text.size() - at);
}

// Bytes of code's UTF-8 form (a surrogate's three-byte form is counted, but
// callers write U+FFFD for one).
constexpr std::size_t Utf8Length(char32_t code) {
  return code < 0x80 ? 1 : code < 0x800 ? 2 : code < 0x10000 ? 3 : 4;
}

// Writes code's UTF-8 form to out (room for 4) and returns its length. A
// surrogate or a code above U+10FFFF has no UTF-8 form: U+FFFD is written.
constexpr std::size_t EncodeUtf8(char32_t code, char* out) {
  if (IsSurrogate(code) || code > kMaxCode) code = kReplacement;
  switch (Utf8Length(code)) {
    case 1:
      out[0] = static_cast<char>(code);
      return 1;
    case 2:
      out[0] = static_cast<char>(0xC0 | (code >> 6));
      out[1] = static_cast<char>(0x80 | (code & 0x3F));
      return 2;
    case 3:
      out[0] = static_cast<char>(0xE0 | (code >> 12));
      out[1] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out[2] = static_cast<char>(0x80 | (code & 0x3F));
      return 3;
    default:
      out[0] = static_cast<char>(0xF0 | (code >> 18));
      out[1] = static_cast<char>(0x80 | ((code >> 12) & 0x3F));
      out[2] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out[3] = static_cast<char>(0x80 | (code & 0x3F));
      return 4;
  }
}

inline void AppendUtf8(std::string* out, char32_t code) {
  char bytes[4];
  out->append(bytes, EncodeUtf8(code, bytes));
}

// Where the character holding bytes[at] starts, looking back at most 3
// bytes within bytes[0, size): at itself unless bytes[at] is a continuation
// byte of a well-formed character that starts before it. Moves that land
// inside a line resynchronise with it.
constexpr std::size_t CharacterStart(const unsigned char* bytes, std::size_t size, std::size_t at) {
  if (at >= size || !IsContinuation(bytes[at])) return at;
  for (std::size_t back = 1; back <= 3 && back <= at; ++back) {
    std::size_t start = at - back;
    if (IsContinuation(bytes[start])) continue;
    Utf8Char c = DecodeUtf8(bytes + start, size - start);
    return c.valid && start + c.length > at ? start : at;
  }
  return at;
}

// True when all of bytes[0, size) is well-formed UTF-8, except that with
// cutAtEnd a sequence cut short by the end of the range counts as valid (a
// sample taken out of a larger file). ASCII is checked eight bytes at a time.
inline bool IsValidUtf8(const unsigned char* bytes, std::size_t size, bool cutAtEnd = false) {
  std::size_t i = 0;
  while (i < size) {
    if (i + 8 <= size) {
      std::uint64_t word = 0;
      for (int k = 0; k < 8; ++k) word |= static_cast<std::uint64_t>(bytes[i + k]) << (8 * k);
      if ((word & 0x8080808080808080ull) == 0) {
        i += 8;
        continue;
      }
    }
    Utf8Char c = DecodeUtf8(bytes + i, size - i);
    if (!c.valid) return cutAtEnd && IsCutShort(bytes + i, size - i);
    i += c.length;
  }
  return true;
}

// ---- UTF-16 ----------------------------------------------------------------

// One character decoded from UTF-16: a surrogate pair joined; an unpaired
// surrogate comes back as itself (length 1).
struct Utf16Char {
  char32_t code;
  std::uint8_t length;
};

constexpr Utf16Char DecodeUtf16(const char16_t* units, std::size_t size) {
  char32_t unit = units[0];
  if (IsHighSurrogate(unit) && size > 1 && IsLowSurrogate(units[1])) return {JoinSurrogates(unit, units[1]), 2};
  return {unit, 1};
}

constexpr std::size_t Utf16Length(char32_t code) { return code >= 0x10000 ? 2 : 1; }

// Writes code's UTF-16 form to out (room for 2) and returns its length.
constexpr std::size_t EncodeUtf16(char32_t code, char16_t* out) {
  if (code >= 0x10000) {
    code -= 0x10000;
    out[0] = static_cast<char16_t>(0xD800 + (code >> 10));
    out[1] = static_cast<char16_t>(0xDC00 + (code & 0x3FF));
    return 2;
  }
  out[0] = static_cast<char16_t>(code);
  return 1;
}

inline void AppendUtf16(std::u16string* out, char32_t code) {
  char16_t units[2];
  out->append(units, EncodeUtf16(code, units));
}

// Caret steps in UTF-16 text: the character boundary after i and before i,
// never between the two halves of a pair.
constexpr std::size_t NextBoundary(std::u16string_view text, std::size_t i) {
  if (i >= text.size()) return text.size();
  return i + DecodeUtf16(text.data() + i, text.size() - i).length;
}
constexpr std::size_t PreviousBoundary(std::u16string_view text, std::size_t i) {
  if (i == 0) return 0;
  if (i > text.size()) return text.size();
  bool pair = i >= 2 && IsLowSurrogate(text[i - 1]) && IsHighSurrogate(text[i - 2]);
  return i - (pair ? 2 : 1);
}
// The longest head of text no longer than length units that does not end
// inside a pair.
constexpr std::size_t HeadLength(std::u16string_view text, std::size_t length) {
  if (length >= text.size()) return text.size();
  return length > 0 && IsHighSurrogate(text[length - 1]) && IsLowSurrogate(text[length]) ? length - 1 : length;
}

}  // namespace host::utf
