// Text conversion and formatting of the host platform.
//
// The program keeps its texts as 8-bit strings and converts them to UTF-16 at
// every system call. On this host the 8-bit text is UTF-8; the stand-ins for
// the run-time library's multibyte conversions translate UTF-8 <-> UTF-16.
// Any bytes survive the round trip (file names need not be UTF-8): a byte
// that is not part of well-formed UTF-8 becomes the lone surrogate
// U+DC00 + byte, which converts back to that byte. Other unpaired
// surrogates become U+FFFD. One UTF-16 unit per input byte is always enough
// room for mbstowcs.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

#include "platform/win_types.h"

// UTF-8 -> UTF-16. With dst null, returns the number of UTF-16 units the whole
// of src needs (without a terminator). Otherwise writes at most count units,
// adds a terminator when there is room, and returns the units written
// (without the terminator). Returns (size_t)-1 only for a null src.
std::size_t mbstowcs(WCHAR* dst, const char* src, std::size_t count);

// UTF-16 -> UTF-8. With dst null, returns the number of bytes the whole of src
// needs (without a terminator). Otherwise writes at most count bytes, never
// splitting a character, adds a terminator when there is room, and returns the
// bytes written (without the terminator).
std::size_t wcstombs(char* dst, const WCHAR* src, std::size_t count);

// The forms the program uses: %s (a UTF-16 text), %d, %u, %x and %%.
// Writes at most 1024 units including the terminator, like the platform's.
int wsprintfW(WCHAR* buffer, const WCHAR* format, ...);

namespace host {

// Helpers for the layer's own use (not calls of the platform).
std::size_t WideLength(const WCHAR* text);  // units before the terminator; 0 for null
// The same lossless conversions as mbstowcs and wcstombs.
std::string ToUtf8(const WCHAR* text);  // up to the terminator; "" for null
std::string ToUtf8(std::u16string_view text);
std::u16string ToUtf16(std::string_view text);
// UTF-16 -> UTF-8 for showing: well-formed UTF-8 whatever the text holds,
// each unpaired surrogate (a byte of a name that is not UTF-8) as U+FFFD.
std::string ToDisplayUtf8(std::u16string_view text);

// Texts written to a terminal: line breaks stay; a backslash is doubled;
// tab and carriage return are written \t and \r, every other control
// character (C0, DEL) and every byte that is not UTF-8 as \xNN, a C1
// control as \uNNNN; a zero byte of the UTF-8 forms is written \x00 and
// does not end the text. The UTF-16 form writes unpaired surrogates as
// U+FFFD. The writers allocate nothing.
std::string EscapeForTerminal(std::string_view utf8);
void WriteForTerminal(std::FILE* out, std::string_view utf8);
void WriteForTerminal(std::FILE* out, const WCHAR* text);  // up to the terminator

}  // namespace host
