// The entry point of MessageBoxW, which works before and without the window
// system.
//
// The fatal error box and the out-of-memory box can be raised before any
// window exists (a failed class registration) or in a program that never
// starts the window system (the tests). So MessageBoxW lives in the base
// library: once the controls start they install the real, modal box as the
// handler; until then, and in programs without a display, the box is written
// to standard error as "<caption>: <text>" and answered with IDOK. The
// console form allocates nothing, because the out-of-memory box goes through
// it when the heap is exhausted.
#include "platform/msgbox.h"

#include <cstdio>

#include "platform/internal/msgbox_hook.h"
#include "platform/text.h"

namespace {

host::MessageBoxHandler messageBoxHandler = nullptr;

// Writes a UTF-16 text to stderr as UTF-8 through a small buffer on the
// stack, a few characters at a time.
void WriteWide(const WCHAR* text) {
  char chunk[256];
  WCHAR piece[64];
  std::size_t length = host::WideLength(text);
  std::size_t i = 0;
  while (i < length) {
    std::size_t n = length - i < 63 ? length - i : 63;
    // Keep a surrogate pair together.
    if (n == 63 && text[i + n - 1] >= 0xD800 && text[i + n - 1] <= 0xDBFF) --n;
    for (std::size_t k = 0; k < n; ++k) piece[k] = text[i + k];
    piece[n] = 0;
    std::size_t bytes = wcstombs(chunk, piece, sizeof chunk);
    std::fwrite(chunk, 1, bytes, stderr);
    i += n;
  }
}

}  // namespace

namespace host {

void SetMessageBoxHandler(MessageBoxHandler handler) { messageBoxHandler = handler; }

}  // namespace host

int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
  if (messageBoxHandler) return messageBoxHandler(owner, text, caption, type);
  WriteWide(caption ? caption : u"Error");
  std::fputs(": ", stderr);
  WriteWide(text ? text : u"");
  std::fputc('\n', stderr);
  std::fflush(stderr);
  return IDOK;
}
