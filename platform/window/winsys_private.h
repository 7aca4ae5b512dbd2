// How the files of the window system reach one another. Not for the rest of
// the layer (that is platform/internal/winsys.h).
//
// message.cpp asks, in this order, the posted queue, input.cpp, timer.cpp
// and paint.cpp for the next message and sleeps in the display when none has
// one; window.cpp tells input.cpp, timer.cpp, paint.cpp and instances.cpp
// when windows come and go.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dragdrop.h"
#include "platform/internal/window_hooks.h"
#include "platform/resource.h"
#include "platform/window.h"
#include "platform/window/window_tree.h"

namespace host {

// Which messages GetMessageW / PeekMessageW want.
struct MessageFilter {
  HWND hwnd = nullptr;  // null: any window (and thread messages)
  UINT min = 0;         // both 0: any message
  UINT max = 0;
  bool Matches(HWND target, UINT message) const;
};

// ---- message.cpp
// Sends a message to a window procedure; 0 for no window.
LRESULT CallProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// Drops the posted messages of a destroyed window.
void DropPostedMessages(HWND hwnd);
// Posts the message, or, when one for the same window with the same message
// and lParam is still queued, ORs wParam into that one's (flags that
// accumulate until the window takes them).
void PostOrMergeFlags(HWND hwnd, UINT message, WPARAM flags, LPARAM lParam);

// ---- input.cpp
// The next input message (input events are routed when taken). False when
// there is none, or the next one does not match the filter.
bool TakeInputMessage(const MessageFilter& filter, bool remove, MSG* msg);
bool InputPending();
// The last key message routed is Alt released with nothing else pressed
// since it went down.
bool AltTapped();
// The character TranslateMessage posts for a key-down message, 0 for none.
WCHAR CharacterForKeyDown(const MSG& msg);
// A window is being destroyed or hidden: focus and capture leave it.
void WindowLeaving(HWND hwnd, bool destroyed);
// Activates a top-level window of the program (WM_ACTIVATE).
void ActivateWindow(HWND hwnd);
void PushModal(HWND hwnd);
void PopModal(HWND hwnd);
// Input is for hwnd while a modal loop runs.
bool AllowedByModal(HWND hwnd);

// ---- dragdrop.cpp
// A new drop record naming files (the display's bytes), for WM_DROPFILES.
HDROP MakeDrop(const std::vector<std::string>& files);
// hwnd has WS_EX_ACCEPTFILES.
bool AcceptsFiles(HWND hwnd);

// ---- timer.cpp
bool TakeDueTimer(const MessageFilter& filter, bool remove, MSG* msg);
std::optional<std::uint64_t> NextTimerDue();
void KillWindowTimers(HWND hwnd);
void KillAllTimers();
// A live timer of hwnd with this identifier was set with proc.
bool TimerHasProcedure(HWND hwnd, UINT_PTR id, TIMERPROC proc);

// ---- paint.cpp
// WM_PAINT for the first shown window (parents first) that needs painting;
// non-client parts are painted (WM_NCPAINT) on the way.
bool TakePaintMessage(const MessageFilter& filter, MSG* msg);
// Adds rect (client coordinates; null: all of it) to the update region.
void InvalidateClient(WindowRecord* w, const RECT* rect, bool erase);
// The window's part of the screen needs composing again (before a change
// of its geometry or visibility, and after it).
void MarkWindowAreaDirty(const WindowRecord& w);
void MarkScreenDirty(const RECT& screenRect);
// Gives the window's surface its rectangle's size, keeping the pixels that stay.
void ResizeSurface(WindowRecord* w);
// Composes the dirty parts of the screen and presents them.
void PresentDirty();
void ResizeScreenSurface(int width, int height);

// ---- window.cpp
// The window is shown or hidden (WS_VISIBLE, WM_SHOWWINDOW, painting).
void SetShown(HWND hwnd, bool show, bool activate);
void SetTitleFromMainWindow();

// ---- hooks.cpp
// The controls' table (all null when none is installed).
const ControlHooks& Controls();
// The script interpreter (all null when none is installed).
const ScriptInterpreter& Interpreter();
// Runs the controls' start with their classes marked as the layer's.
void StartInstalledControls();
// Tells every window-gone handler that hwnd is gone.
void NotifyWindowGone(HWND hwnd);

// ---- window_dc.cpp
// The window is gone: forget its paint record.
void ForgetWindowPaint(HWND hwnd);

// ---- accelerator.cpp
// The icon resource behind a handle from LoadIconW; null for anything else.
const IconResource* IconFromHandle(HICON icon);

// ---- instances.cpp
void StartInstances();
void StopInstances();
// Readies PostMessageW for other threads (message.cpp): notes this thread
// as the window system's and watches the descriptor that wakes it.
void StartCrossThreadPosts();
void PublishClass(const std::u16string& className);
void UnpublishClass(const std::u16string& className);
// A top-level window of this class in another copy, as a handle standing for it.
HWND FindOtherCopy(const std::u16string& className);
bool IsOtherCopyHandle(HWND hwnd);
bool RaiseOtherCopy(HWND hwnd);
// WM_COPYDATA to the copy behind hwnd; true once all of it was sent.
bool SendCopyDataToOtherCopy(HWND hwnd, const COPYDATASTRUCT& data);

}  // namespace host
