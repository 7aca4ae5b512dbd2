// The characters of a document's bytes, as layout, painting, selection and
// copying step through them.
//
// Western text is one character a byte, byte b the character U+00b (ISO
// 8859-1, as the viewer has always shown and searched it). UTF-8 text is decoded
// with the platform's codec (platform/utf.h): a byte that is not part of a
// well-formed character is one character of its own, shown as a replacement
// cell, and never joins its neighbours. Both steps are inline: layout takes
// one for every byte that is not ASCII.
#pragma once

#include <cstddef>
#include <cstdint>

#include "encoding/encoding.h"
#include "platform/utf.h"

// One character of the document: its code (the byte's value for a byte that
// is not UTF-8), its bytes, and whether it is a well-formed character.
struct TextChar {
  char32_t code;
  std::uint8_t length;
  bool valid;
};

// The character at p, with available bytes readable from p (at least 1).
inline TextChar CharAt(TextEncoding encoding, const std::uint8_t* p, std::size_t available) {
  if (encoding == TextEncoding::kWestern || *p < 0x80) return {*p, 1, true};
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

