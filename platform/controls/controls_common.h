// What the layer's own controls share: the flat look (black on white,
// 1-pixel borders, an inverted selection), text measured in the control
// font, labels with '&' markers, small drawn marks and push buttons, the
// scrolling of a list window, the register of the lists a script can choose
// from, and the tie between a layer window and the object that runs it.
//
// Everything is drawn with the platform's own gdi calls (FillRect,
// ExtTextOutW) into the device contexts the window system hands out, so the
// controls look the same on every display and their text is measured with
// the same advances it is drawn with. What two controls do alike lives here
// once, so a popup list and the Open dialog's list scroll the same way and a
// message box's buttons look like the dialog's.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/internal/rect.h"
#include "platform/win_types.h"
#include "platform/window.h"

namespace host {

// ---- Text -----------------------------------------------------------------

// The label as shown: "&x" shows "x", "&&" shows "&".
std::u16string StripMnemonics(std::u16string_view label);
// True when wanted (UTF-8) equals the label as written or as shown.
bool LabelMatches(std::string_view wanted, std::u16string_view label);

// Width in pixels of text drawn in the control font.
int UiTextWidth(std::u16string_view text);
// Height of one row of text in the control font (its tmHeight).
int UiTextHeight();

// Splits text into rows no wider than width: at '\n', and at spaces where a
// row would grow too wide; a word wider than a row is cut where it must be.
// measure gives the width of a piece of text.
std::vector<std::u16string> WrapText(std::u16string_view text, int width,
                                     const std::function<int(std::u16string_view)>& measure);

// The longest tail of text that fits width, "..." in front when shortened.
std::u16string FitTail(std::u16string_view text, int width,
                       const std::function<int(std::u16string_view)>& measure);

// ---- Geometry -------------------------------------------------------------

// Rectangles: platform/internal/rect.h.
// The client point of a mouse message (signed 16-bit coordinates, so that a
// point left of or above a window that holds the capture stays negative).
inline POINT PointFromLParam(LPARAM lParam) {
  return POINT{static_cast<SHORT>(LOWORD(static_cast<DWORD_PTR>(lParam))),
               static_cast<SHORT>(HIWORD(static_cast<DWORD_PTR>(lParam)))};
}

// ---- Drawing --------------------------------------------------------------

// Colours of the flat look.
constexpr COLORREF kInk = 0x00000000;    // black
constexpr COLORREF kPaper = 0x00FFFFFF;  // white
constexpr COLORREF kGreyInk = 0x00808080;

// Fills r with black (ink) or white (paper).
void FillBox(HDC dc, const RECT& r, bool ink);
// A 1-pixel black frame just inside r.
void FrameBox(HDC dc, const RECT& r);
// Selects the control font and draws text with its top-left cell corner at
// (x, y), clipped to clip; inverted draws white on black. The background of
// the text is left to the caller (fill it first).
void DrawUiText(HDC dc, int x, int y, std::u16string_view text, const RECT& clip, bool inverted,
                bool grey = false);
// Text centred in r, one row.
void DrawUiTextCentred(HDC dc, const RECT& r, std::u16string_view text, bool inverted);

// Small marks drawn from pixel rows, centred in r.
void DrawCheckMark(HDC dc, const RECT& r, bool inverted);
enum class ArrowDirection { Up, Down, Left, Right };
void DrawArrow(HDC dc, const RECT& r, ArrowDirection direction, bool inverted);
// The error icon: a black disc with a white cross.
void DrawErrorMark(HDC dc, const RECT& r);

// The focus mark: a second frame just inside the 1-pixel frame of r.
void FrameFocus(HDC dc, const RECT& r);
// A push button: framed, inverted while it is held down, with the focus
// mark when it has the focus, its label centred.
void DrawButton(HDC dc, const RECT& r, std::u16string_view label, bool pressed, bool focused);

// ---- Scrolling lists ------------------------------------------------------

// The frame around a list window's rows, in pixels.
constexpr int kListFrame = 1;

// The scrolling of a list window whose rows (kept at one height for this
// purpose) stand inside a kListFrame frame: which row is at the top, the
// window's WS_VSCROLL bar of this layer, and the bar's and the wheel's
// messages. A list that does not scroll holds all its rows and stays at its
// first one. The rows themselves (what they are, how they are drawn and
// hit) belong to the list.
class ListScroller {
 public:
  // The list's window; null until it exists (nothing is set or drawn then).
  void SetWindow(HWND window) { window_ = window; }
  HWND window() const { return window_; }
  // Rows rowHeight pixels high.
  void SetRowHeight(int rowHeight);
  // The window has the bar (otherwise all rows fit in it).
  void SetScrolls(bool scrolls) { scrolls_ = scrolls; }
  // A new set of count rows, shown from the first; the bar follows.
  void Reset(int count);

  int top() const { return top_; }
  int rowHeight() const { return rowHeight_; }
  bool scrolls() const { return scrolls_; }
  // Whole rows the frame holds, at least one.
  int VisibleRows() const;
  int MaxTop() const;

  // Puts row top (kept in range) at the top; the bar follows and the window
  // is repainted.
  void ScrollTo(int top);
  // Scrolls as little as needed to show row i (a list that does not scroll
  // shows every row).
  void EnsureVisible(int i);
  void UpdateScrollBar() const;
  // WM_VSCROLL and WM_MOUSEWHEEL of the window; false for other messages.
  bool HandleScrollMessage(UINT message, WPARAM wParam);

  // White background and the frame; no right edge where the bar stands.
  void PaintFrame(HDC dc) const;

 private:
  HWND window_ = nullptr;
  int count_ = 0;
  int top_ = 0;
  int rowHeight_ = 16;
  bool scrolls_ = false;
};

// ---- Lists a script can choose from --------------------------------------

// An open list (popup menu, dropped list, a dialog's file list) registers
// itself while it is shown; FindOpenListItem asks the most recent one.
class OpenList {
 public:
  virtual ~OpenList() = default;
  // The screen rectangle of the item shown with this text; may scroll the
  // item into view first. False when there is no such item.
  virtual bool FindItem(std::string_view text, RECT* where) = 0;
};
void PushOpenList(OpenList* list);
void RemoveOpenList(OpenList* list);

// ---- Windows of the layer ------------------------------------------------

// Registers a class of the layer once; false when registration failed for
// another reason than an existing class.
bool RegisterLayerClass(const char16_t* name, WNDPROC procedure);

// A layer window is run by an object of the layer, given as the last
// argument of CreateWindowExW and kept with the window from WM_CREATE on
// (which also marks it as a layer window). AttachedObject does that for
// every message and returns the object, null once it is detached: the
// window then gets default handling, so the messages of its destruction
// never reach an object that is going.
void* AttachedObject(HWND hwnd, UINT message, LPARAM lParam);
void DetachLayerWindow(HWND hwnd);
// Detaches the window's object and destroys it, when it still exists.
void DestroyLayerWindow(HWND hwnd);

// The procedure of a class whose windows are run by Owner::*handle.
template <class Owner, LRESULT (Owner::*handle)(HWND, UINT, WPARAM, LPARAM)>
LRESULT LayerWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* owner = static_cast<Owner*>(AttachedObject(hwnd, message, lParam));
  if (owner == nullptr) return DefWindowProcW(hwnd, message, wParam, lParam);
  return (owner->*handle)(hwnd, message, wParam, lParam);
}

// True when hwnd is ancestor or GetParent leads from hwnd to it: through
// parents and, for popup windows, their owners (so a popup list that a
// modal box opened counts as inside the box).
bool ParentOrOwnerChainReaches(HWND hwnd, HWND ancestor);

// r, given in hwnd's client coordinates, on the screen.
RECT ClientRectToScreen(HWND hwnd, const RECT& r);

// Keeps the focus on a modal window for the time of its loop and gives it
// back to the window that had it before.
class FocusKeeper {
 public:
  explicit FocusKeeper(HWND modal);
  ~FocusKeeper();
  FocusKeeper(const FocusKeeper&) = delete;
  FocusKeeper& operator=(const FocusKeeper&) = delete;

 private:
  HWND previous_ = nullptr;
};

// Registration hooks of the controls (each file registers its own classes).
void RegisterPopupListClass();
void RegisterMenuBarClass();
void RegisterMessageBoxClass();
void RegisterOpenDialogClasses();
void RegisterScrollBarClass();
// A window is gone (called for every destroyed window): a menu bar whose
// parent it was goes with it.
void MenuBarOwnerGone(HWND hwnd);
// The modal message box (installed as the MessageBoxW handler).
int ShowMessageBoxWindow(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);

}  // namespace host
