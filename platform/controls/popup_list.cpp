// The popup list: one top-level, topmost layer window per open list.
//
// The list is sized from its items before its window exists and placed by
// PlacePopup, a pure function, so placement can be checked without a
// screen. While it is open it runs the window system's modal loop and holds
// the capture: every tap reaches it, and one that goes down outside the
// window dismisses the list at once. A choice needs the stylus to be lifted
// on an entry after it went down inside the list, so the release of the tap
// that opened the list (the bookmark menu opens while the stylus is still
// down) chooses nothing. Entries keep one height each (separators are
// thinner); a list the screen cannot hold scrolls by entries with a
// WS_VSCROLL bar of this layer, through the list scroller the Open dialog's
// list uses too.
#include "platform/controls/popup_list.h"

#include <algorithm>

#include "platform/controls/control_drawing.h"
#include "platform/controls/control_geometry.h"
#include "platform/controls/control_text.h"
#include "platform/controls/focus_keeper.h"
#include "platform/controls/layer_window.h"
#include "platform/controls/list_scroller.h"
#include "platform/controls/open_lists.h"
#include "platform/controls/registration.h"
#include "platform/gdi.h"
#include "platform/internal/winsys.h"
#include "platform/menu.h"
#include "platform/scrollbar.h"
#include "platform/text.h"
#include "platform/window.h"

namespace host {
namespace {

constexpr char16_t kPopupListClass[] = u"popup_list";
constexpr int kBorder = kListFrame;
constexpr int kCheckColumn = 14;   // left of the text when checks are shown
constexpr int kTextLeftPlain = 5;  // left of the text otherwise
constexpr int kTextRightPad = 10;
constexpr int kMinimumWidth = 40;

class PopupList : public OpenList {
 public:
  PopupList(const std::vector<PopupListItem>& items, const PopupPlacement& placement, int highlight)
      : items_(items), placement_(placement), highlight_(highlight) {
    for (const PopupListItem& item : items_) {
      shown_.push_back(placement_.mnemonics ? StripMnemonics(item.text) : item.text);
    }
    if (!Selectable(highlight_)) highlight_ = -1;
  }

  int Run();
  LRESULT Handle(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  bool FindItem(std::string_view text, RECT* where) override;

 private:
  bool Selectable(int i) const {
    return i >= 0 && static_cast<std::size_t>(i) < items_.size() && !items_[i].separator && items_[i].enabled;
  }
  int Count() const { return static_cast<int>(items_.size()); }
  int ItemHeight(int i) const { return items_[i].separator ? kPopupSeparatorHeight : scroller_.rowHeight(); }
  int TextLeft() const { return placement_.checkColumn ? kCheckColumn : kTextLeftPlain; }
  RECT Client() const {
    RECT r{};
    GetClientRect(hwnd_, &r);
    return r;
  }
  // Client rectangle of item i, empty when it is scrolled out of view.
  RECT ItemRect(int i) const;
  int ItemAt(POINT clientPoint) const;
  void MoveHighlight(int step);
  // A page of entries down (+1) or up (-1), stopping at the ends.
  void PageHighlight(int direction);
  void SetHighlight(int i);
  void Finish(int result);
  void Paint();
  bool OutsideWindow(POINT clientPoint) const;
  bool OwnerGone() const { return placement_.owner != nullptr && !IsWindow(placement_.owner); }
  bool Matches(std::string_view text, int i) const {
    return placement_.mnemonics ? LabelMatches(text, items_[i].text) : ToUtf16(text) == items_[i].text;
  }

  std::vector<PopupListItem> items_;
  std::vector<std::u16string> shown_;
  PopupPlacement placement_;
  HWND hwnd_ = nullptr;
  ListScroller scroller_;  // its top is the first entry shown
  int highlight_ = -1;
  bool tracking_ = false;  // the stylus went down inside the list
  bool done_ = false;
  int result_ = -1;
};

int PopupList::Run() {
  if (items_.empty()) return -1;
  int rowHeight = PopupRowHeight();
  scroller_.SetRowHeight(rowHeight);
  int textWidth = 0;
  int contentHeight = 2 * kBorder;
  for (int i = 0; i < Count(); ++i) {
    textWidth = std::max(textWidth, UiTextWidth(shown_[i]));
    contentHeight += ItemHeight(i);
  }
  int width = std::max(kMinimumWidth, 2 * kBorder + TextLeft() + textWidth + kTextRightPad);
  SIZE screen{ScreenWidth(), ScreenHeight()};
  int limit = screen.cy;
  if (placement_.maxRows > 0 && Count() > placement_.maxRows) {
    limit = std::min(limit, 2 * kBorder + placement_.maxRows * rowHeight);
  }
  bool scrolls = contentHeight > limit;
  if (scrolls) {
    int rows = std::max(1, (limit - 2 * kBorder) / rowHeight);
    contentHeight = 2 * kBorder + rows * rowHeight;
    width += kScrollBarWidth;
  }
  scroller_.SetScrolls(scrolls);
  scroller_.Reset(Count());
  RECT where = PlacePopup(SIZE{width, contentHeight}, placement_, screen);
  DWORD style = WS_POPUP | WS_VISIBLE | (scrolls ? WS_VSCROLL : 0);
  hwnd_ = CreateWindowExW(WS_EX_TOPMOST, kPopupListClass, u"", style, where.left, where.top,
                          where.right - where.left, where.bottom - where.top, nullptr, nullptr, nullptr, this);
  if (hwnd_ == nullptr) return -1;
  scroller_.SetWindow(hwnd_);
  if (highlight_ >= 0) scroller_.EnsureVisible(highlight_);
  scroller_.UpdateScrollBar();
  PushOpenList(this);
  {
    FocusKeeper focus(hwnd_);
    SetCapture(hwnd_);
    RunModalLoop(hwnd_, [this] { return done_ || !IsWindow(hwnd_) || OwnerGone(); });
    if (GetCapture() == hwnd_) ReleaseCapture();
    RemoveOpenList(this);
    DestroyLayerWindow(hwnd_);
  }
  return result_;
}

RECT PopupList::ItemRect(int i) const {
  RECT client = Client();
  if (i < scroller_.top() || i >= Count()) return RECT{};
  int y = kBorder;
  for (int k = scroller_.top(); k < i; ++k) y += ItemHeight(k);
  int bottom = y + ItemHeight(i);
  if (bottom > client.bottom - kBorder) return RECT{};
  int right = client.right - (scroller_.scrolls() ? 0 : kBorder);
  return RECT{kBorder, y, right, bottom};
}

int PopupList::ItemAt(POINT p) const {
  RECT client = Client();
  if (!Contains(client, p)) return -1;
  int y = kBorder;
  for (int i = scroller_.top(); i < Count(); ++i) {
    int h = ItemHeight(i);
    if (y >= client.bottom - kBorder) break;
    if (p.y >= y && p.y < y + h) return i;
    y += h;
  }
  return -1;
}

void PopupList::SetHighlight(int i) {
  if (i == highlight_) return;
  highlight_ = i;
  scroller_.EnsureVisible(i);
  InvalidateRect(hwnd_, nullptr, FALSE);
}

void PopupList::MoveHighlight(int step) {
  int n = Count();
  int i = highlight_;
  for (int tries = 0; tries < n; ++tries) {
    if (i < 0) {
      i = step > 0 ? 0 : n - 1;
    } else {
      i = (i + step + n) % n;
    }
    if (Selectable(i)) {
      SetHighlight(i);
      return;
    }
  }
}

void PopupList::PageHighlight(int direction) {
  const int n = Count();
  if (n == 0) return;
  const int from = highlight_ >= 0 ? highlight_ : (direction > 0 ? -1 : n);
  const int target = std::clamp(from + direction * std::max(1, scroller_.VisibleRows() - 1), 0, n - 1);
  // The selectable entry nearest the target on the way back towards where
  // the highlight was.
  for (int i = target; i >= 0 && i < n && i != from; i -= direction) {
    if (Selectable(i)) {
      SetHighlight(i);
      return;
    }
  }
}

void PopupList::Finish(int result) {
  if (done_) return;
  done_ = true;
  result_ = Selectable(result) ? result : -1;
}

bool PopupList::OutsideWindow(POINT clientPoint) const {
  POINT screen = clientPoint;
  ClientToScreen(hwnd_, &screen);
  RECT window{};
  GetWindowRect(hwnd_, &window);
  return !Contains(window, screen);
}

void PopupList::Paint() {
  PAINTSTRUCT ps{};
  HDC dc = BeginPaint(hwnd_, &ps);
  if (dc == nullptr) return;
  scroller_.PaintFrame(dc);
  int textHeight = UiTextHeight();
  for (int i = scroller_.top(); i < Count(); ++i) {
    RECT row = ItemRect(i);
    if (row.bottom <= row.top) break;
    if (items_[i].separator) {
      int mid = row.top + (row.bottom - row.top) / 2;
      FillBox(dc, RECT{row.left + 2, mid, row.right - 2, mid + 1}, true);
      continue;
    }
    bool inverted = i == highlight_;
    if (inverted) FillBox(dc, row, true);
    if (items_[i].checked) DrawCheckMark(dc, RECT{row.left, row.top, row.left + kCheckColumn, row.bottom}, inverted);
    DrawUiText(dc, row.left + TextLeft(), row.top + (row.bottom - row.top - textHeight) / 2, shown_[i], row,
               inverted, !items_[i].enabled);
  }
  EndPaint(hwnd_, &ps);
}

LRESULT PopupList::Handle(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE:
      hwnd_ = hwnd;
      scroller_.SetWindow(hwnd);
      return 0;
    case WM_PAINT:
      Paint();
      return 0;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN: {
      POINT p = PointFromLParam(lParam);
      if (Contains(Client(), p)) {
        if (message == WM_LBUTTONDOWN) {
          tracking_ = true;
          int hit = ItemAt(p);
          if (Selectable(hit)) SetHighlight(hit);
        }
      } else if (OutsideWindow(p)) {
        Finish(-1);
      }
      return 0;
    }
    case WM_MOUSEMOVE: {
      int hit = ItemAt(PointFromLParam(lParam));
      if (Selectable(hit)) SetHighlight(hit);
      return 0;
    }
    case WM_LBUTTONUP: {
      if (!tracking_) return 0;
      tracking_ = false;
      int hit = ItemAt(PointFromLParam(lParam));
      if (Selectable(hit)) Finish(hit);
      return 0;
    }
    case WM_KEYDOWN:
      switch (static_cast<WORD>(wParam)) {
        case VK_UP: MoveHighlight(-1); break;
        case VK_DOWN: MoveHighlight(1); break;
        case VK_HOME: highlight_ = -1; MoveHighlight(1); break;
        case VK_END: highlight_ = -1; MoveHighlight(-1); break;
        case VK_NEXT: PageHighlight(1); break;
        case VK_PRIOR: PageHighlight(-1); break;
        case VK_RETURN: Finish(highlight_); break;
        case VK_ESCAPE: Finish(-1); break;
        case VK_LEFT:
        case VK_RIGHT:
          if (placement_.sideStep != nullptr && !done_) {
            *placement_.sideStep = wParam == VK_LEFT ? -1 : 1;
            Finish(-1);
          }
          break;
        default: break;
      }
      return 0;
    case WM_MOUSEWHEEL:
    case WM_VSCROLL:
      scroller_.HandleScrollMessage(message, wParam);
      return 0;
    default:
      return DefWindowProcW(hwnd, message, wParam, lParam);
  }
}

bool PopupList::FindItem(std::string_view text, RECT* where) {
  if (hwnd_ == nullptr || done_) return false;
  for (int i = 0; i < Count(); ++i) {
    if (items_[i].separator || !Matches(text, i)) continue;
    scroller_.EnsureVisible(i);
    RECT r = ItemRect(i);
    if (r.bottom <= r.top) return false;
    *where = ClientRectToScreen(hwnd_, r);
    return true;
  }
  return false;
}

}  // namespace

int PopupRowHeight() { return UiTextHeight() + 4; }

RECT PlacePopup(SIZE content, const PopupPlacement& placement, SIZE screen) {
  int w = std::min<int>(std::max<int>(content.cx, placement.minWidth), screen.cx);
  int h = std::min<int>(content.cy, screen.cy);
  int x = placement.anchor.x;
  int y = placement.anchor.y;
  if ((placement.align & TPM_CENTERALIGN) != 0) {
    x -= w / 2;
  } else if ((placement.align & TPM_RIGHTALIGN) != 0) {
    x -= w;
  }
  if ((placement.align & TPM_VCENTERALIGN) != 0) {
    y -= h / 2;
  } else if ((placement.align & TPM_BOTTOMALIGN) != 0) {
    y -= h;
  }
  x = std::clamp<int>(x, 0, std::max<int>(0, screen.cx - w));
  y = std::clamp<int>(y, 0, std::max<int>(0, screen.cy - h));
  return RECT{x, y, x + w, y + h};
}

int RunPopupList(const std::vector<PopupListItem>& items, const PopupPlacement& placement, int highlight) {
  if (placement.sideStep != nullptr) *placement.sideStep = 0;
  PopupList list(items, placement, highlight);
  return list.Run();
}

void RegisterPopupListClass() {
  RegisterLayerClass(kPopupListClass, &LayerWindowProc<PopupList, &PopupList::Handle>);
}

}  // namespace host
