// Files dropped on a window: the shell's drag-and-drop calls of the host
// platform.
//
// A window that accepts files (DragAcceptFiles) is sent WM_DROPFILES when
// the user drops files on it, with wParam an HDROP that names them; the
// window procedure reads the names with DragQueryFileW and gives the handle
// back with DragFinish. A drop lands on the window under the pointer that
// accepts files (or the nearest parent that does), else on the program's
// main window when it accepts them; while a modal window (a message box,
// the Open dialog, a menu) is up, the windows behind it take no drop and the
// drop is refused.
#pragma once

#include "platform/win_types.h"

struct HDROP__;
using HDROP = HDROP__*;

constexpr UINT WM_DROPFILES = 0x0233;
constexpr DWORD WS_EX_ACCEPTFILES = 0x00000010;

// Sets (accept non-zero) or clears WS_EX_ACCEPTFILES of hwnd.
void DragAcceptFiles(HWND hwnd, BOOL accept);

// With index 0xFFFFFFFF: the number of files of the drop. Otherwise the
// name of file index: with a null buffer its length in UTF-16 units
// without the terminator; else at most capacity - 1 units and a
// terminator are copied into file, and the units copied are returned. 0 for
// a handle the layer did not issue (or has taken back), an index past the
// last file or a buffer with no room.
UINT DragQueryFileW(HDROP drop, UINT index, LPWSTR file, UINT capacity);

// Releases the drop; the handle is no longer valid.
void DragFinish(HDROP drop);
