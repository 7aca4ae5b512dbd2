// The drop-down list combo box: the closed box, its items, and the list it
// drops.
//
// The box is a child window of the layer's "ComboBox" class. Its items and
// selection live in a record kept by window handle in this file (the
// program's window longs stay the program's), made at WM_CREATE and
// dropped when the window system reports the window gone. The dropped list
// is the layer's popup list (popup_list.cpp), so it looks, scrolls, answers
// keys and the wheel, and is found by the script's `choose`, exactly like a
// popup menu; it runs its own modal loop, after which the record is looked
// up again, since the box may have gone while its list was open (the list
// is then dismissed with it).
//
// Geometry. The height the program gives (250 in the options panel) is the
// box together with its list: the box keeps it as the drop height and sets
// its own window to the closed height, which follows from the control
// font, so GetWindowRect measures the closed box. Any later size request
// with another height becomes the new drop height in the same way. The
// list takes as many rows as the drop height leaves below the box (at least
// one), drops below the box when it fits there, else above it, else on the
// side with more room; it is at least as wide as the box. WS_VSCROLL is the
// list's: it is taken off the box's own frame at creation.
//
// Input. A tap on the box drops the list once the tap's message is handled
// (posted, so the list's modal loop never runs inside the window system's
// routing of the press), and the release of that tap chooses nothing. In
// the list a tap on an item, or Enter, picks it; a tap outside or Escape
// closes it. In the closed box Up and Down select the neighbouring item,
// Home and End the first and last; F4 and Alt+Down (or Alt+Up) drop the
// list. Every pick notifies the parent with CBN_SELCHANGE, also a pick of
// the item already selected, so that choosing a value applies it even when
// the selection shows it already.
#include "platform/combobox.h"

#include <algorithm>
#include <memory>
#include <unordered_map>
#include <vector>

#include "platform/controls/control_drawing.h"
#include "platform/controls/control_text.h"
#include "platform/controls/layer_window.h"
#include "platform/controls/list_scroller.h"
#include "platform/controls/popup_list.h"
#include "platform/controls/registration.h"
#include "platform/gdi.h"
#include "platform/internal/controls_internal.h"
#include "platform/internal/winsys.h"
#include "platform/menu.h"
#include "platform/scrollbar.h"
#include "platform/text.h"
#include "platform/window.h"

namespace host {
namespace {

constexpr char16_t kComboBoxClass[] = u"ComboBox";
constexpr UINT kDropList = WM_USER + 1;  // posted by a tap: drop the list
constexpr int kFrame = 1;
constexpr int kTextPadding = 3;                // above and below the text, inside the frame
constexpr int kTextLeft = 3;                   // left of the text, inside the frame
constexpr int kButtonWidth = kScrollBarWidth;  // the drop button, as wide as a scroll bar

struct ComboItem {
  std::u16string text;  // as added
  LPARAM data = 0;      // the item value (CB_SETITEMDATA)
};

struct ComboBox {
  std::vector<ComboItem> items;
  int selected = -1;       // position, -1 for none
  int dropHeight = 0;      // the box with its dropped list, pixels
  bool dropped = false;    // the list is open
  bool dropPending = false;  // a tap posted kDropList
};

std::unordered_map<HWND, std::unique_ptr<ComboBox>>& Boxes() {
  static std::unordered_map<HWND, std::unique_ptr<ComboBox>> boxes;
  return boxes;
}

ComboBox* FindBox(HWND hwnd) {
  auto& boxes = Boxes();
  auto it = boxes.find(hwnd);
  return it == boxes.end() ? nullptr : it->second.get();
}

int ClosedHeight() { return UiTextHeight() + 2 * (kTextPadding + kFrame); }

bool Valid(const ComboBox& box, WPARAM position) {
  return position < box.items.size();
}

// CBN_SELCHANGE to the parent, sent as the platform does.
void NotifySelectionChange(HWND hwnd) {
  HWND parent = GetParent(hwnd);
  if (parent == nullptr) return;
  auto id = static_cast<WORD>(GetWindowLongW(hwnd, GWL_ID));
  SendMessageW(parent, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), reinterpret_cast<LPARAM>(hwnd));
}

// The user selected position: shown, and the parent told.
void Pick(HWND hwnd, ComboBox* box, int position) {
  box->selected = position;
  InvalidateRect(hwnd, nullptr, FALSE);
  NotifySelectionChange(hwnd);
}

// Rows of the dropped list and where it goes, for a box at `where` on the
// screen: as many rows as the drop height leaves below the box, fewer
// where the screen has no room for them.
PopupPlacement PlaceList(const ComboBox& box, const RECT& where) {
  const int rowHeight = PopupRowHeight();
  const int boxHeight = where.bottom - where.top;
  const int count = static_cast<int>(box.items.size());
  auto rowsIn = [&](int pixels) { return std::max(1, (pixels - 2 * kListFrame) / rowHeight); };
  int rows = std::min(count, rowsIn(box.dropHeight - boxHeight));
  auto heightOf = [&](int n) { return n * rowHeight + 2 * kListFrame; };
  const int below = ScreenHeight() - where.bottom;
  const int above = where.top;
  bool dropsDown = true;
  if (heightOf(rows) > below) {
    if (heightOf(rows) <= above) {
      dropsDown = false;
    } else {
      dropsDown = below >= above;
      rows = std::min(rows, rowsIn(dropsDown ? below : above));
    }
  }
  PopupPlacement placement;
  placement.anchor = POINT{where.left, dropsDown ? where.bottom : where.top};
  placement.align = TPM_LEFTALIGN | (dropsDown ? TPM_TOPALIGN : TPM_BOTTOMALIGN);
  placement.minWidth = where.right - where.left;
  placement.maxRows = rows;
  placement.checkColumn = false;
  placement.mnemonics = false;
  placement.owner = nullptr;
  return placement;
}

void DropList(HWND hwnd) {
  ComboBox* box = FindBox(hwnd);
  if (box == nullptr || box->dropped || box->items.empty()) return;
  std::vector<PopupListItem> entries;
  entries.reserve(box->items.size());
  for (const ComboItem& item : box->items) {
    PopupListItem entry;
    entry.text = item.text;
    entries.push_back(std::move(entry));
  }
  RECT where{};
  GetWindowRect(hwnd, &where);
  PopupPlacement placement = PlaceList(*box, where);
  placement.owner = hwnd;
  box->dropped = true;
  InvalidateRect(hwnd, nullptr, FALSE);
  const int chosen = RunPopupList(entries, placement, box->selected);
  // The box may have gone, or been refilled, while its list was open.
  box = FindBox(hwnd);
  if (box == nullptr) return;
  box->dropped = false;
  InvalidateRect(hwnd, nullptr, FALSE);
  if (chosen >= 0 && static_cast<std::size_t>(chosen) < box->items.size()) Pick(hwnd, box, chosen);
}

// Up, Down, Home and End in the closed box.
void StepSelection(HWND hwnd, ComboBox* box, WORD key) {
  const int count = static_cast<int>(box->items.size());
  if (count == 0) return;
  int next = box->selected;
  switch (key) {
    case VK_UP: next = box->selected < 0 ? 0 : std::max(0, box->selected - 1); break;
    case VK_DOWN: next = box->selected < 0 ? 0 : std::min(count - 1, box->selected + 1); break;
    case VK_HOME: next = 0; break;
    case VK_END: next = count - 1; break;
    default: return;
  }
  if (next != box->selected) Pick(hwnd, box, next);
}

void Paint(HWND hwnd, const ComboBox& box) {
  PAINTSTRUCT ps{};
  HDC dc = BeginPaint(hwnd, &ps);
  if (dc == nullptr) return;
  RECT client{};
  GetClientRect(hwnd, &client);
  FillBox(dc, client, false);
  FrameBox(dc, client);
  const RECT inside{client.left + kFrame, client.top + kFrame, client.right - kFrame, client.bottom - kFrame};
  const int buttonLeft = std::max<int>(inside.left, inside.right - kButtonWidth);
  const RECT button{buttonLeft, inside.top, inside.right, inside.bottom};
  FillBox(dc, button, box.dropped);
  FillBox(dc, RECT{buttonLeft - 1, inside.top, buttonLeft, inside.bottom}, true);
  DrawArrow(dc, button, ArrowDirection::Down, box.dropped);

  // The selected text, highlighted while the box has the focus.
  const RECT field{inside.left, inside.top, buttonLeft - 1, inside.bottom};
  const bool focused = GetFocus() == hwnd;
  if (focused && field.right - field.left > 2) {
    FillBox(dc, RECT{field.left + 1, field.top + 1, field.right - 1, field.bottom - 1}, true);
  }
  if (box.selected >= 0 && static_cast<std::size_t>(box.selected) < box.items.size()) {
    const int y = field.top + (field.bottom - field.top - UiTextHeight()) / 2;
    DrawUiText(dc, field.left + kTextLeft, y, box.items[static_cast<std::size_t>(box.selected)].text,
               RECT{field.left + 1, field.top + 1, field.right - 1, field.bottom - 1}, focused,
               !IsWindowEnabled(hwnd));
  }
  EndPaint(hwnd, &ps);
}

// The CB_ messages; false for any other message.
bool HandleBoxMessage(HWND hwnd, ComboBox* box, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  switch (message) {
    case CB_ADDSTRING: {
      auto text = reinterpret_cast<LPCWSTR>(lParam);
      if (text == nullptr) {
        *result = CB_ERR;
        return true;
      }
      box->items.push_back(ComboItem{std::u16string(text, WideLength(text)), 0});
      *result = static_cast<LRESULT>(box->items.size() - 1);
      return true;
    }
    case CB_RESETCONTENT:
      box->items.clear();
      box->selected = -1;
      InvalidateRect(hwnd, nullptr, FALSE);
      *result = CB_OKAY;
      return true;
    case CB_SETCURSEL:
      box->selected = Valid(*box, wParam) ? static_cast<int>(wParam) : -1;
      InvalidateRect(hwnd, nullptr, FALSE);
      *result = box->selected >= 0 ? box->selected : CB_ERR;
      return true;
    case CB_GETCURSEL:
      *result = box->selected >= 0 ? box->selected : CB_ERR;
      return true;
    case CB_SETITEMDATA:
      if (!Valid(*box, wParam)) {
        *result = CB_ERR;
        return true;
      }
      box->items[wParam].data = lParam;
      *result = CB_OKAY;
      return true;
    case CB_GETITEMDATA:
      *result = Valid(*box, wParam) ? box->items[wParam].data : CB_ERR;
      return true;
    case CB_GETLBTEXTLEN:
      *result = Valid(*box, wParam) ? static_cast<LRESULT>(box->items[wParam].text.size()) : CB_ERR;
      return true;
    case CB_GETLBTEXT: {
      auto buffer = reinterpret_cast<LPWSTR>(lParam);
      if (!Valid(*box, wParam) || buffer == nullptr) {
        *result = CB_ERR;
        return true;
      }
      const std::u16string& text = box->items[wParam].text;
      std::copy(text.begin(), text.end(), buffer);
      buffer[text.size()] = 0;
      *result = static_cast<LRESULT>(text.size());
      return true;
    }
    default:
      return false;
  }
}

LRESULT ComboBoxProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_CREATE) {
    MarkLayerWindow(hwnd);
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
    auto box = std::make_unique<ComboBox>();
    box->dropHeight = create->cy;
    Boxes()[hwnd] = std::move(box);
    // The scroll bar is the list's: the closed box has no frame of its own.
    SetWindowLongW(hwnd, GWL_STYLE, GetWindowLongW(hwnd, GWL_STYLE) & ~static_cast<LONG_PTR>(WS_VSCROLL));
    SetWindowPos(hwnd, nullptr, 0, 0, create->cx, ClosedHeight(),
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    return 0;
  }
  ComboBox* box = FindBox(hwnd);
  if (box == nullptr) return DefWindowProcW(hwnd, message, wParam, lParam);
  LRESULT result = 0;
  if (HandleBoxMessage(hwnd, box, message, wParam, lParam, &result)) return result;
  switch (message) {
    case WM_SIZE: {
      // Any other height given to the box is the height of the box with
      // its list.
      const int height = HIWORD(static_cast<DWORD_PTR>(lParam));
      if (height != ClosedHeight()) {
        box->dropHeight = height;
        RECT r{};
        GetWindowRect(hwnd, &r);
        SetWindowPos(hwnd, nullptr, 0, 0, r.right - r.left, ClosedHeight(), SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
      }
      return 0;
    }
    case WM_PAINT:
      Paint(hwnd, *box);
      return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
    case WM_ENABLE:
      InvalidateRect(hwnd, nullptr, FALSE);
      return 0;
    case WM_LBUTTONDOWN:
      SetFocus(hwnd);
      if (!box->dropPending && !box->dropped) {
        box->dropPending = true;
        PostMessageW(hwnd, kDropList, 0, 0);
      }
      return 0;
    case kDropList:
      box->dropPending = false;
      DropList(hwnd);
      return 0;
    case WM_KEYDOWN:
      if (static_cast<WORD>(wParam) == VK_F4) {
        DropList(hwnd);
      } else {
        StepSelection(hwnd, box, static_cast<WORD>(wParam));
      }
      return 0;
    case WM_SYSKEYDOWN:
      if (static_cast<WORD>(wParam) == VK_DOWN || static_cast<WORD>(wParam) == VK_UP) {
        DropList(hwnd);
        return 0;
      }
      return DefWindowProcW(hwnd, message, wParam, lParam);
    default:
      return DefWindowProcW(hwnd, message, wParam, lParam);
  }
}

}  // namespace

void RegisterComboBoxClass() { RegisterLayerClass(kComboBoxClass, &ComboBoxProc); }

void ForgetComboBox(HWND hwnd) { Boxes().erase(hwnd); }

bool ComboBoxState(HWND hwnd, ComboBoxReport* report) {
  const ComboBox* box = FindBox(hwnd);
  if (box == nullptr) return false;
  report->items.clear();
  for (const ComboItem& item : box->items) report->items.push_back(ToUtf8(item.text));
  report->selected = box->selected;
  report->dropped = box->dropped;
  return true;
}

}  // namespace host
