// The entry point of MessageBoxW, which works before and without the window
// system.
//
// The fatal error box and the out-of-memory box can be raised before any
// window exists (a failed class registration) or in a program that never
// starts the window system (the tests). So MessageBoxW lives in the base
// library: once the controls start they install the real, modal box as the
// handler; until then, and in programs without a display, the box is written
// to standard error as "<caption>: <text>" (control characters spelled out,
// so a file name cannot drive the terminal) and answered with IDOK. The
// console form allocates nothing, because the out-of-memory box goes through
// it when the heap is exhausted.
#include "platform/msgbox.h"

#include <cstdio>

#include "platform/internal/msgbox_hook.h"
#include "platform/text.h"

namespace {

host::MessageBoxHandler messageBoxHandler = nullptr;

}  // namespace

namespace host {

void SetMessageBoxHandler(MessageBoxHandler handler) { messageBoxHandler = handler; }

}  // namespace host

int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
  if (messageBoxHandler) return messageBoxHandler(owner, text, caption, type);
  host::WriteForTerminal(stderr, caption ? caption : u"Error");
  std::fputs(": ", stderr);
  host::WriteForTerminal(stderr, text);
  std::fputc('\n', stderr);
  std::fflush(stderr);
  return IDOK;
}
