// The registry editor's text format, as nimbrel-reg reads and writes it.
//
//   Windows Registry Editor Version 5.00
//
//   [HKEY_CURRENT_USER\Software\Harvoln\Nimbrel\Settings]
//   "FontSize"=dword:0000000c
//   "FontFace"="Tahoma"
//   "Offset"=hex:2c,01,00,00,00,00,00,00
//   @=hex(7):61,00,00,00,00,00
//
// The text is UTF-8. Names and strings are UTF-16 in the store; a UTF-16
// unit U+DC80..U+DCFF standing alone is the platform's code for a file-name
// byte 0x80..0xFF that is not UTF-8, and is written as that byte, so names
// made from such paths come out as the path's own bytes and read back to
// the same units. A REG_SZ value is written as a quoted string only when
// that string reads back to exactly its bytes (UTF-16LE, one terminator at
// the end, no other zero, no lone surrogate, no line break); otherwise it is
// written as hex(1):. A REG_DWORD of 4 bytes is written as dword:, REG_BINARY
// as hex:, every other type and size as hex(N): with N in hexadecimal.
// Private to platform/registry (nimbrel-reg and its tests).
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry/store.h"
#include "platform/win_types.h"

namespace host::registry {

// The header line of the format (accepted, not required, on reading).
inline constexpr std::string_view kTextHeader = "Windows Registry Editor Version 5.00";

// UTF-16 <-> the format's UTF-8, with the lone units U+DC80..U+DCFF as the
// single bytes 0x80..0xFF and back. Utf8FromUnits returns false when the
// units cannot be written so that they read back the same (another lone
// surrogate, or byte codes that would read back as a character).
bool Utf8FromUnits(std::u16string_view units, std::string* text);
std::u16string UnitsFromUtf8(std::string_view text);

// Where the text goes, a piece at a time; false when it could not be
// written (the export then stops with ERROR_CANTWRITE).
using TextSink = std::function<bool(std::string_view)>;

// Writes the key at path (names below HKEY_CURRENT_USER; none for the root)
// and everything below it, in the order RegEnumKeyExW lists keys and with
// each key's values in name order, to write as it goes (its memory does not
// grow with the text). A name that cannot be written as text (a line break
// in it, or units that do not read back the same) is left out, with its
// subkeys, and described in *problems. ERROR_FILE_NOT_FOUND when there is no
// such key.
DWORD ExportText(Store& store, const std::vector<std::u16string>& path, const TextSink& write,
                 std::vector<std::string>* problems);

// The limits of a text that is read: a line of at most kMaxLineBytes bytes,
// a key path of at most kMaxKeyDepth names below HKEY_CURRENT_USER and
// kMaxKeyPathUnits UTF-16 units (the registry editor's own limits: 512
// levels, and a path of 32,767 characters at most), a whole text of at most
// kMaxTextBytes.
inline constexpr std::size_t kMaxLineBytes = 1 << 20;
inline constexpr std::size_t kMaxKeyDepth = 512;
inline constexpr std::size_t kMaxKeyPathUnits = 32767;
inline constexpr std::size_t kMaxTextBytes = std::size_t{64} << 20;

// The text as a terminal may show it: each control character but the line
// break (C1 included) and each byte that is not UTF-8 spelled out as \xNN
// (\uNNNN for C1), so that no escape sequence from a stored name or value
// reaches the terminal. Everything else stays, backslashes included (the
// format already doubles those inside quotes, and key names never hold one).
std::string TerminalText(std::string_view text);

// One key of a text and the values given for it, in the order written.
struct TextValue {
  std::u16string name;
  DWORD type;
  std::string data;
  int line;
};
struct TextKey {
  std::vector<std::u16string> path;  // names below HKEY_CURRENT_USER
  std::vector<TextValue> values;
  int line;
};

// Reads a whole text. Every error is described as "line N: what", and when
// there is any the keys are of no use.
bool ParseText(std::string_view text, std::vector<TextKey>* keys, std::vector<std::string>* errors);

// Writes the keys and values into the store as one transaction: all of
// them, or, when anything fails, none.
DWORD ImportKeys(Store& store, const std::vector<TextKey>& keys);

// A key path as typed on the command line ("HKEY_CURRENT_USER\Software\x",
// "HKCU\Software\x" or "Software\x") as names below HKEY_CURRENT_USER;
// false for an empty name in it.
bool ParseKeyArgument(std::string_view argument, std::vector<std::u16string>* path);

}  // namespace host::registry
