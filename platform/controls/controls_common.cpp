// The shared look of the controls and their registration.
//
// Text is measured one character at a time with GetTextExtentExPointW, the
// same advances ExtTextOutW steps by, and the advances of the control font
// are kept once measured: popups and boxes are sized before they have a
// window, so measuring goes through a screen context. The marks (check,
// arrows, error icon) are drawn as runs of pixels, so they do not depend on
// which glyphs the control font happens to have.
//
// The list scroller keeps only the top row and the bar; the lists keep their
// rows, so each can draw and hit its rows in its own way while the bar, the
// wheel and the scrolling into view behave the same in all of them.
#include "platform/controls/controls_common.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "platform/errors.h"
#include "platform/gdi.h"
#include "platform/internal/controls_internal.h"
#include "platform/internal/gdi_internal.h"
#include "platform/internal/msgbox_hook.h"
#include "platform/internal/winsys.h"
#include "platform/scrollbar.h"
#include "platform/text.h"
#include "platform/window.h"

namespace host {
namespace {

// Measures and wraps text, paints boxes, marks and buttons, keeps a list's scroll position and
// ties windows to the objects that run them. Text widths and the row height are measured through a
// screen context on first need and then kept for the life of the process, so they belong to the
// one font ControlFont returns. Every drawing call ends in filled rectangles or in DrawUiText.
// ListScroller passes all movement through ScrollTo, which limits the row, updates the bar and
// asks for a repaint. RegisterControlClasses has to run before windows of the controls' classes
// are created.
std::unordered_map<char16_t, int>& AdvanceCache() {
  static std::unordered_map<char16_t, int> cache;
  return cache;
}

// Zero means not measured yet; UiTextHeight stores only a positive height here.
int g_textHeight = 0;

// Measures the characters of text that are not known yet.
void MeasureMissing(std::u16string_view text) {
  auto& cache = AdvanceCache();
  HDC dc = nullptr;
  HGDIOBJ previous = nullptr;
  for (char16_t c : text) {
    if (cache.count(c) != 0) continue;
    // The screen context is fetched at the first unknown character, so text whose characters are
    // all known costs no GetDC. Without a context nothing is stored, and the next call tries
    // again.
    if (dc == nullptr) {
      dc = GetDC(nullptr);
      if (dc == nullptr) return;
      previous = SelectObject(dc, ControlFont());
    }
    SIZE size{};
    int advance = 0;
    if (GetTextExtentExPointW(dc, &c, 1, 0, nullptr, nullptr, &size)) advance = size.cx;
    cache[c] = advance;
  }
  if (dc != nullptr) {
    // The old font goes back before the context is released, so the control font does not stay
    // selected in it.
    SelectObject(dc, previous);
    ReleaseDC(nullptr, dc);
  }
}

// Stock brushes belong to the system, so callers use them without deleting them.
HBRUSH InkBrush() { return static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)); }
HBRUSH PaperBrush() { return static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)); }

void FillSpan(HDC dc, int x, int y, int width, int height, bool ink) {
  // The right and bottom edges of a RECT are exclusive, so the span covers exactly width by height
  // pixels, and a width of 1 gives a one-pixel line.
  RECT r{x, y, x + width, y + height};
  FillRect(dc, &r, ink ? InkBrush() : PaperBrush());
}

// Draws a mark given as rows of '#' (set) and '.' (clear), centred in r.
void DrawPixelMark(HDC dc, const RECT& r, const char* const* rows, int rowCount, bool inverted) {
  // The widest row sets the width used for centring. A 7-pixel mark in a 20-pixel box starts (20 -
  // 7) / 2 = 6 pixels from its left edge.
  int width = 0;
  for (int i = 0; i < rowCount; ++i) width = std::max(width, static_cast<int>(std::char_traits<char>::length(rows[i])));
  int left = r.left + (r.right - r.left - width) / 2;
  int top = r.top + (r.bottom - r.top - rowCount) / 2;
  for (int y = 0; y < rowCount; ++y) {
    const char* row = rows[y];
    for (int x = 0; row[x] != '\0';) {
      if (row[x] != '#') {
        ++x;
        continue;
      }
      // A run of '#' becomes one fill: "#...##." gives a span of 1 at x = 0 and a span of 2 at x =
      // 4. Clear pixels are not painted, so the background filled earlier shows through.
      int start = x;
      while (row[x] == '#') ++x;
      FillSpan(dc, left + start, top + y, x - start, 1, !inverted);
    }
  }
}

// Holds the open lists in the order they were pushed, newest last. The pointers are not owned: a
// list has to be removed before its object goes, or FindOpenListItem would call a dead one.
std::vector<OpenList*>& OpenLists() {
  static std::vector<OpenList*> lists;
  return lists;
}

}  // namespace

// ---- Text -----------------------------------------------------------------

std::u16string StripMnemonics(std::u16string_view label) {
  std::u16string shown;
  shown.reserve(label.size());
  for (std::size_t i = 0; i < label.size(); ++i) {
    if (label[i] == u'&') {
      // The character after the marker is copied unexamined, which is how "&&" yields a single
      // '&'. "Save && E&xit" becomes "Save & Exit", and a lone '&' at the end is dropped.
      if (i + 1 < label.size()) shown.push_back(label[++i]);
      continue;
    }
    shown.push_back(label[i]);
  }
  return shown;
}

bool LabelMatches(std::string_view wanted, std::u16string_view label) {
  std::u16string w = ToUtf16(wanted);
  return w == label || w == StripMnemonics(label);
}

int UiTextWidth(std::u16string_view text) {
  MeasureMissing(text);
  const auto& cache = AdvanceCache();
  int width = 0;
  for (char16_t c : text) {
    auto it = cache.find(c);
    // A character that could not be measured for want of a screen context adds nothing to the
    // width.
    if (it != cache.end()) width += it->second;
  }
  return width;
}

int UiTextHeight() {
  if (g_textHeight > 0) return g_textHeight;
  HDC dc = GetDC(nullptr);
  // The fallback height is returned without being stored, so a later call can still measure the
  // real one.
  if (dc == nullptr) return 12;
  HGDIOBJ previous = SelectObject(dc, ControlFont());
  TEXTMETRICW metrics{};
  if (GetTextMetricsW(dc, &metrics) && metrics.tmHeight > 0) g_textHeight = metrics.tmHeight;
  SelectObject(dc, previous);
  ReleaseDC(nullptr, dc);
  return g_textHeight > 0 ? g_textHeight : 12;
}

std::vector<std::u16string> WrapText(std::u16string_view text, int width,
                                     const std::function<int(std::u16string_view)>& measure) {
  std::vector<std::u16string> rows;
  std::size_t start = 0;
  while (true) {
    std::size_t end = text.find(u'\n', start);
    std::u16string_view paragraph = text.substr(start, end == std::u16string_view::npos ? std::u16string_view::npos
                                                                                        : end - start);
    // Text with "\r\n" line ends is split at '\n', so the '\r' left at the end of the paragraph is
    // removed before it can be measured or shown.
    if (!paragraph.empty() && paragraph.back() == u'\r') paragraph.remove_suffix(1);
    std::u16string row;
    std::size_t i = 0;
    // Remembers whether this paragraph has produced a row, which decides at its end whether an
    // empty rest still needs one.
    bool any = false;
    while (i < paragraph.size()) {
      // Each pass takes a run of spaces and the word after it, so i always moves forward. With one
      // unit per character and width 5, "ab cde f" first holds "ab"; "ab cde" measures 6, so "ab"
      // is pushed and "cde" starts the next row; "cde f" measures 5 and stays whole.
      std::size_t spaceEnd = i;
      while (spaceEnd < paragraph.size() && paragraph[spaceEnd] == u' ') ++spaceEnd;
      std::size_t wordEnd = paragraph.find(u' ', spaceEnd);
      if (wordEnd == std::u16string_view::npos) wordEnd = paragraph.size();
      std::u16string_view spaces = paragraph.substr(i, spaceEnd - i);
      std::u16string_view word = paragraph.substr(spaceEnd, wordEnd - spaceEnd);
      std::u16string candidate = row;
      candidate.append(spaces);
      candidate.append(word);
      // An empty row takes its piece even when that is too wide, since pushing the row first would
      // add a blank one. The cutting loop below then shortens it.
      if (row.empty() || measure(candidate) <= width) {
        row = std::move(candidate);
      } else {
        rows.push_back(std::move(row));
        any = true;
        // The spaces at the break are dropped, so a continued row starts with its word.
        row.assign(word);
      }
      // A word wider than a whole row is cut where it must be.
      while (measure(row) > width && row.size() > 1) {
        // At least one character is taken each time, so the loop ends even when a single character
        // is wider than the row. At width 3, "abcdefgh" gives "abc" and "def" and leaves "gh" as
        // the current row for the next word to join.
        std::size_t fit = 1;
        while (fit < row.size() && measure(std::u16string_view(row).substr(0, fit + 1)) <= width) ++fit;
        rows.push_back(row.substr(0, fit));
        any = true;
        row.erase(0, fit);
      }
      i = wordEnd;
    }
    // An empty paragraph still gives one empty row, so "a\n\nb" has three rows and empty text has
    // one. Trailing spaces that wrapped leave an empty row after a pushed one, and that is not
    // added.
    if (!row.empty() || !any) rows.push_back(std::move(row));
    if (end == std::u16string_view::npos) break;
    start = end + 1;
  }
  return rows;
}

std::u16string FitTail(std::u16string_view text, int width,
                       const std::function<int(std::u16string_view)>& measure) {
  if (measure(text) <= width) return std::u16string(text);
  const std::u16string dots = u"...";
  // Characters are dropped from the front one at a time, so the first candidate that fits is the
  // longest. With one unit per character and width 6, "abcdefgh" becomes "...fgh". When no tail
  // fits, the dots are returned even if they are wider than width.
  for (std::size_t start = 1; start < text.size(); ++start) {
    std::u16string candidate = dots + std::u16string(text.substr(start));
    if (measure(candidate) <= width) return candidate;
  }
  return dots;
}

// ---- Drawing --------------------------------------------------------------

void FillBox(HDC dc, const RECT& r, bool ink) { FillRect(dc, &r, ink ? InkBrush() : PaperBrush()); }

void FrameBox(HDC dc, const RECT& r) {
  int w = r.right - r.left;
  int h = r.bottom - r.top;
  if (w <= 0 || h <= 0) return;
  FillSpan(dc, r.left, r.top, w, 1, true);
  FillSpan(dc, r.left, r.bottom - 1, w, 1, true);
  FillSpan(dc, r.left, r.top, 1, h, true);
  FillSpan(dc, r.right - 1, r.top, 1, h, true);
}

void DrawUiText(HDC dc, int x, int y, std::u16string_view text, const RECT& clip, bool inverted, bool grey) {
  if (text.empty()) return;
  HGDIOBJ previous = SelectObject(dc, ControlFont());
  // inverted takes precedence over grey. The font is put back at the end, but the text colours and
  // the background mode stay set in the caller's context.
  SetTextColor(dc, inverted ? kPaper : (grey ? kGreyInk : kInk));
  SetBkColor(dc, inverted ? kInk : kPaper);
  SetBkMode(dc, TRANSPARENT);
  ExtTextOutW(dc, x, y, ETO_CLIPPED, &clip, text.data(), static_cast<UINT>(text.size()), nullptr);
  SelectObject(dc, previous);
}

void DrawUiTextCentred(HDC dc, const RECT& r, std::u16string_view text, bool inverted) {
  int x = r.left + (r.right - r.left - UiTextWidth(text)) / 2;
  int y = r.top + (r.bottom - r.top - UiTextHeight()) / 2;
  // Text wider than r would get an x left of it; starting at r.left keeps the beginning readable
  // and lets the clip cut the end.
  DrawUiText(dc, std::max<int>(x, r.left), y, text, r, inverted);
}

void DrawCheckMark(HDC dc, const RECT& r, bool inverted) {
  static const char* const kRows[] = {
      "......#", ".....##", "#...##.", "##.##..", ".###...", "..#....",
  };
  // The row count has to match the number of strings in the table, because DrawPixelMark reads
  // that many pointers.
  DrawPixelMark(dc, r, kRows, 6, inverted);
}

void DrawArrow(HDC dc, const RECT& r, ArrowDirection direction, bool inverted) {
  static const char* const kUp[] = {"...#...", "..###..", ".#####.", "#######"};
  static const char* const kDown[] = {"#######", ".#####.", "..###..", "...#..."};
  static const char* const kLeft[] = {"...#", "..##", ".###", "####", ".###", "..##", "...#"};
  static const char* const kRight[] = {"#...", "##..", "###.", "####", "###.", "##..", "#..."};
  switch (direction) {
    case ArrowDirection::Up: DrawPixelMark(dc, r, kUp, 4, inverted); break;
    case ArrowDirection::Down: DrawPixelMark(dc, r, kDown, 4, inverted); break;
    case ArrowDirection::Left: DrawPixelMark(dc, r, kLeft, 7, inverted); break;
    case ArrowDirection::Right: DrawPixelMark(dc, r, kRight, 7, inverted); break;
  }
}

void DrawErrorMark(HDC dc, const RECT& r) {
  int size = std::min(r.right - r.left, r.bottom - r.top);
  if (size < 6) return;
  double radius = size / 2.0;
  double cx = r.left + (r.right - r.left) / 2.0;
  double cy = r.top + (r.bottom - r.top) / 2.0;
  int top = static_cast<int>(cy - radius);
  for (int y = 0; y < size; ++y) {
    // The disc is filled row by row, with its half width taken at the middle of each pixel row. At
    // size 16 the radius is 8; the top row has dy = -7.5 and a half width of about 2.8, which
    // rounds to a span of 6 pixels.
    double dy = y + 0.5 - radius;
    double half = std::sqrt(std::max(0.0, radius * radius - dy * dy));
    int left = static_cast<int>(std::lround(cx - half));
    int right = static_cast<int>(std::lround(cx + half));
    if (right > left) FillSpan(dc, left, top + y, right - left, 1, true);
  }
  // The cross: two strokes of two pixels inside the inner half of the disc.
  int arm = size / 4;
  int centreX = static_cast<int>(cx);
  int centreY = static_cast<int>(cy);
  // The range is half open, giving 2 * arm rows: at size 16 arm is 4 and the strokes cover 8 rows,
  // from centreY - 4 to centreY + 3.
  for (int d = -arm; d < arm; ++d) {
    FillSpan(dc, centreX + d - 1, centreY + d, 2, 1, false);
    FillSpan(dc, centreX - d - 1, centreY + d, 2, 1, false);
  }
}

void FrameFocus(HDC dc, const RECT& r) { FrameBox(dc, RECT{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1}); }

void DrawButton(HDC dc, const RECT& r, std::u16string_view label, bool pressed, bool focused) {
  // The fill covers all of r, so it has to come before the frame, the focus mark and the label.
  FillBox(dc, r, pressed);
  FrameBox(dc, r);
  if (focused) FrameFocus(dc, r);
  DrawUiTextCentred(dc, r, label, pressed);
}

// ---- Scrolling lists ------------------------------------------------------

void ListScroller::SetRowHeight(int rowHeight) { rowHeight_ = std::max(1, rowHeight); }

void ListScroller::Reset(int count) {
  count_ = std::max(0, count);
  // The top row is set directly because ScrollTo returns early when it is already 0, which would
  // leave the bar with the old count. No repaint is asked for here.
  top_ = 0;
  UpdateScrollBar();
}

int ListScroller::VisibleRows() const {
  RECT client{};
  if (window_ != nullptr) GetClientRect(window_, &client);
  // A client height of 102 with rows of 16 holds (102 - 2) / 16 = 6 whole rows. Without a window
  // the height is 0 and the result is 1. SetRowHeight keeps the divisor at 1 or more.
  return std::max(1, static_cast<int>(client.bottom - 2 * kListFrame) / rowHeight_);
}

// The top row at which the last row is just visible: 20 rows with 6 visible give 14. It is 0 when
// all rows fit.
int ListScroller::MaxTop() const { return scrolls_ ? std::max(0, count_ - VisibleRows()) : 0; }

void ListScroller::ScrollTo(int top) {
  // Callers may pass any row, such as top_ - 1 at the first one, and rely on this limit. An
  // unchanged position leaves before the bar and the window are touched.
  top = std::clamp(top, 0, MaxTop());
  if (top == top_) return;
  top_ = top;
  UpdateScrollBar();
  if (window_ != nullptr) InvalidateRect(window_, nullptr, FALSE);
}

void ListScroller::EnsureVisible(int i) {
  if (!scrolls_ || i < 0) return;
  if (i < top_) {
    ScrollTo(i);
  } else if (i >= top_ + VisibleRows()) {
    // Puts row i on the last visible line. With 6 rows visible from row 2, showing row 10 scrolls
    // to 10 - 6 + 1 = 5, so rows 5 to 10 are seen.
    ScrollTo(i - VisibleRows() + 1);
  }
}

void ListScroller::UpdateScrollBar() const {
  if (!scrolls_ || window_ == nullptr) return;
  SCROLLINFO info{};
  info.cbSize = sizeof(info);
  info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
  info.nMin = 0;
  // nMax is the last row's index, not the count. A bar with a page stops at nMax - nPage + 1, so
  // 20 rows with a page of 6 stop at 19 - 6 + 1 = 14, the same as MaxTop.
  info.nMax = std::max(0, count_ - 1);
  info.nPage = static_cast<UINT>(VisibleRows());
  info.nPos = top_;
  SetScrollInfo(window_, SB_VERT, &info, TRUE);
}

bool ListScroller::HandleScrollMessage(UINT message, WPARAM wParam) {
  if (message == WM_MOUSEWHEEL) {
    // Three rows a notch, at least one row for a part of a notch; a turn of
    // no distance moves nothing.
    int delta = static_cast<SHORT>(HIWORD(wParam));
    if (delta == 0) return true;
    // With 120 to a notch, a delta of -240 gives -6 and moves six rows down, while 40 divides to 0
    // and becomes one row up. A positive delta moves towards the first row, hence the subtraction.
    int rows = delta / WHEEL_DELTA * 3;
    if (rows == 0) rows = delta > 0 ? 1 : -1;
    ScrollTo(top_ - rows);
    return true;
  }
  if (message != WM_VSCROLL) return false;
  switch (LOWORD(wParam)) {
    case SB_LINEUP: ScrollTo(top_ - 1); break;
    case SB_LINEDOWN: ScrollTo(top_ + 1); break;
    case SB_PAGEUP: ScrollTo(top_ - VisibleRows()); break;
    case SB_PAGEDOWN: ScrollTo(top_ + VisibleRows()); break;
    case SB_TOP: ScrollTo(0); break;
    case SB_BOTTOM: ScrollTo(MaxTop()); break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION: {
      SCROLLINFO info{};
      info.cbSize = sizeof(info);
      // The drag position is asked for with GetScrollInfo because the message itself carries only
      // 16 bits of it, too few for very long lists.
      info.fMask = SIF_TRACKPOS;
      if (window_ != nullptr && GetScrollInfo(window_, SB_VERT, &info)) ScrollTo(info.nTrackPos);
      break;
    }
    default: break;
  }
  return true;
}

void ListScroller::PaintFrame(HDC dc) const {
  RECT client{};
  if (window_ != nullptr) GetClientRect(window_, &client);
  FillBox(dc, client, false);
  FillBox(dc, RECT{0, 0, client.right, kListFrame}, true);
  FillBox(dc, RECT{0, client.bottom - kListFrame, client.right, client.bottom}, true);
  FillBox(dc, RECT{0, 0, kListFrame, client.bottom}, true);
  if (!scrolls_) FillBox(dc, RECT{client.right - kListFrame, 0, client.right, client.bottom}, true);
}

// ---- Lists a script can choose from --------------------------------------

void PushOpenList(OpenList* list) { OpenLists().push_back(list); }

void RemoveOpenList(OpenList* list) {
  auto& lists = OpenLists();
  // Removes every entry for this list, and does nothing when it is not registered.
  lists.erase(std::remove(lists.begin(), lists.end(), list), lists.end());
}

bool FindOpenListItem(std::string_view text, RECT* where) {
  auto& lists = OpenLists();
  // The newest list is asked first, and an older one only when the newer ones have no such item.
  // where is written only on success and may be null.
  for (auto it = lists.rbegin(); it != lists.rend(); ++it) {
    RECT found{};
    if ((*it)->FindItem(text, &found)) {
      if (where != nullptr) *where = found;
      return true;
    }
  }
  return false;
}

// ---- Windows of the layer ------------------------------------------------

bool RegisterLayerClass(const char16_t* name, WNDPROC procedure) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = procedure;
  wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  wc.lpszClassName = name;
  if (RegisterClassW(&wc) != 0) return true;
  // A class that already exists counts as success, so registering again does no harm.
  return GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

void* AttachedObject(HWND hwnd, UINT message, LPARAM lParam) {
  // The object is stored while WM_CREATE is being handled and returned from the same call, so the
  // owner's handler sees WM_CREATE itself. LayerWindowProc gives default handling to messages that
  // find no object.
  if (message == WM_CREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
    SetWindowLongW(hwnd, GWL_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    MarkLayerWindow(hwnd);
  }
  return reinterpret_cast<void*>(GetWindowLongW(hwnd, GWL_USERDATA));
}

void DetachLayerWindow(HWND hwnd) { SetWindowLongW(hwnd, GWL_USERDATA, 0); }

void DestroyLayerWindow(HWND hwnd) {
  if (!IsWindow(hwnd)) return;
  // The order matters: DestroyWindow sends its messages before it returns, and with the object
  // still attached they would reach its handler.
  DetachLayerWindow(hwnd);
  DestroyWindow(hwnd);
}

bool ParentOrOwnerChainReaches(HWND hwnd, HWND ancestor) {
  // hwnd itself is compared first, so a window reaches itself. A null hwnd or a null ancestor
  // gives false.
  for (HWND w = hwnd; w != nullptr; w = GetParent(w)) {
    if (w == ancestor) return true;
  }
  return false;
}

RECT ClientRectToScreen(HWND hwnd, const RECT& r) {
  POINT topLeft{r.left, r.top};
  POINT bottomRight{r.right, r.bottom};
  ClientToScreen(hwnd, &topLeft);
  ClientToScreen(hwnd, &bottomRight);
  return RECT{topLeft.x, topLeft.y, bottomRight.x, bottomRight.y};
}

// The previous focus is read in the initializer, before SetFocus changes it. It may be null, and
// then nothing is given back.
FocusKeeper::FocusKeeper(HWND modal) : previous_(GetFocus()) { SetFocus(modal); }

FocusKeeper::~FocusKeeper() {
  // The earlier window may have been destroyed during the modal loop, so it is checked before it
  // gets the focus.
  if (previous_ != nullptr && IsWindow(previous_)) SetFocus(previous_);
}

void RegisterControlClasses() {
  RegisterPopupListClass();
  RegisterMenuBarClass();
  RegisterMessageBoxClass();
  RegisterOpenDialogClasses();
  RegisterScrollBarClass();
  // The handler is installed after the message box class is registered, so a box opened through it
  // finds its class.
  SetMessageBoxHandler(&ShowMessageBoxWindow);
}

}  // namespace host
