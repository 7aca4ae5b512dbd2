// Conversion between the program's 8-bit texts and the UTF-16 texts of the
// system calls.
#pragma once

#include <memory>
#include <string>

#include "platform/win_types.h"

// UTF-16 -> 8-bit text: the length is asked of wcstombs first, then the text
// is converted into a string of that length. A null text gives "".
std::string WideToNarrow(const WCHAR* text);

// 8-bit text -> a newly allocated UTF-16 buffer of one unit per byte plus a
// terminating zero. The caller frees it right after the system call that
// needed it, which the unique_ptr does at the end of the full expression.
std::unique_ptr<WCHAR[]> NarrowToWide(const std::string& text);
