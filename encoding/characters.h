// The characters of a document's bytes, as layout, painting, selection and
// copying step through them.
//
// Western text is one character a byte, read as Windows-1252: ISO 8859-1
// (byte b the character U+00b) but for 0x80-0x9F, which are the printable
// characters of Windows-1252 (0x80 the euro sign, 0x93 and 0x94 the curly
// quotes, ...) rather than C1 controls. Its five undefined bytes (0x81,
// 0x8D, 0x8F, 0x90, 0x9D) stay the C1 controls of their number, which take
// no room. UTF-8 text is decoded
// with the platform's codec (platform/utf.h): a byte that is not part of a
// well-formed character is one character of its own, shown as a replacement
// cell, and never joins its neighbours. Both steps are inline: layout takes
// one for every byte that is not ASCII.
#pragma once

#include <cstddef>
#include <cstdint>

#include "encoding/encoding.h"
#include "platform/utf.h"

// The characters of Western bytes 0x80-0x9F.
inline constexpr char16_t kWesternHigh[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// The character of Western byte b (one UTF-16 unit: every one lies in the
// Basic Multilingual Plane).
constexpr char16_t WesternCharacter(std::uint8_t b) {
  return b >= 0x80 && b <= 0x9F ? kWesternHigh[b - 0x80] : static_cast<char16_t>(b);
}

// The Western byte that shows character c, or -1 when no byte does.
constexpr int WesternByte(char32_t c) {
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<int>(c);
  for (int i = 0; i < 32; ++i) {
    if (kWesternHigh[i] == c) return 0x80 + i;
  }
  return -1;
}

// One character of the document: its code (the byte's value for a byte that
// is not UTF-8), its bytes, and whether it is a well-formed character.
struct TextChar {
  char32_t code;
  std::uint8_t length;
  bool valid;
};

// The character at p, with available bytes readable from p (at least 1).
inline TextChar CharAt(TextEncoding encoding, const std::uint8_t* p, std::size_t available) {
  if (*p < 0x80) return {*p, 1, true};
  if (encoding == TextEncoding::kWestern) return {WesternCharacter(*p), 1, true};
  host::utf::Utf8Char c = host::utf::DecodeUtf8(p, available);
  return {c.code, c.length, c.valid};
}

// What a byte that is not UTF-8 is drawn as.
constexpr char32_t kReplacementCell = host::utf::kReplacement;

// A character that is drawn on the one before it and takes no room of its
// own: combining marks (general categories Mn and Me), the variation
// selectors and the zero-width joiners. The table lists the ranges of the
// scripts a viewer meets (not every Mn of every script).
bool IsZeroWidth(char32_t code);

