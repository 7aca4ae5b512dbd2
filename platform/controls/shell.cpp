// The handheld shell's menu bar and its full-screen window helpers.
//
// The menu bar is a top-level layer window along the bottom of the screen,
// not a child of the window it serves: a child would be clipped to its
// parent's client area, which SHInitDialog ends just above the bar. So the
// bar keeps its parent itself, sends the parent its commands, and goes when
// the parent goes (the window system reports every destroyed window).
//
// The bar's buttons come from the menu-bar data, their labels from the
// string resources, and the menu from the menu resource the data names; the
// bar owns that menu, and SHCMBM_GETMENU gives it out, so check marks set on
// it show in the drop-down menus. A tap on a drop-down button opens its
// sub-menu above the bar once the tap's own messages are handled (the bar
// posts itself a message), so the popup's modal loop never runs inside the
// handling of the stylus release. A chosen command is posted to the parent.
//
// The keyboard reaches the bar through the default processing of system
// keys in the parent (or any window inside it): F10, or Alt alone, opens
// the first button's menu, Alt+letter the button whose label starts with
// the letter, with the first entry highlighted; Left and Right in an open
// menu move to the neighbouring button's menu, wrapping round.
#include "platform/shell.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "platform/controls/control_drawing.h"
#include "platform/controls/control_geometry.h"
#include "platform/controls/control_text.h"
#include "platform/controls/layer_window.h"
#include "platform/controls/menu_internal.h"
#include "platform/controls/registration.h"
#include "platform/errors.h"
#include "platform/internal/controls_internal.h"
#include "platform/internal/winsys.h"
#include "platform/menu.h"
#include "platform/resource.h"
#include "platform/text.h"

namespace host {
namespace {

constexpr char16_t kMenuBarClass[] = u"menu_worker";
constexpr DWORD kErrorResourceNameNotFound = 1814;
constexpr DWORD kErrorInvalidData = 13;
constexpr UINT kActivateButton = WM_USER + 1;  // wParam: button index, lParam: 1 from the keyboard
constexpr UINT kDestroySelf = WM_USER + 2;
constexpr int kButtonPad = 8;
constexpr int kMinButtonWidth = 24;
constexpr WORD kNoSubMenu = 0xFFFF;

struct MenuBarButton {
  WORD command = 0;
  BYTE state = 0;
  BYTE style = 0;
  std::u16string label;  // as written
  WORD subMenu = kNoSubMenu;  // index of the popup in the bar's menu
  RECT rect{};           // client coordinates
};

struct MenuBar {
  HWND hwnd = nullptr;
  HWND parent = nullptr;
  HMENU menu = nullptr;
  std::vector<MenuBarButton> buttons;
  int pressed = -1;  // button the stylus went down on
  int open = -1;     // button whose menu is open
  bool orphan = false;
};

std::vector<std::unique_ptr<MenuBar>>& Bars() {
  static std::vector<std::unique_ptr<MenuBar>> bars;
  return bars;
}

MenuBar* FindBar(HWND hwnd) {
  for (auto& bar : Bars()) {
    if (bar->hwnd == hwnd) return bar.get();
  }
  return nullptr;
}

bool Live(const MenuBar& bar) { return !bar.orphan && IsWindow(bar.hwnd) && IsWindow(bar.parent); }

void LayOutButtons(MenuBar& bar) {
  int x = 0;
  for (MenuBarButton& button : bar.buttons) {
    int width = std::max(kMinButtonWidth, UiTextWidth(StripMnemonics(button.label)) + 2 * kButtonPad);
    button.rect = RECT{x, 0, x + width, kMenuBarHeight};
    x += width;
  }
}

int ButtonAt(const MenuBar& bar, POINT p) {
  for (std::size_t i = 0; i < bar.buttons.size(); ++i) {
    if (Contains(bar.buttons[i].rect, p)) return static_cast<int>(i);
  }
  return -1;
}

void Paint(MenuBar& bar) {
  PAINTSTRUCT ps{};
  HDC dc = BeginPaint(bar.hwnd, &ps);
  if (dc == nullptr) return;
  RECT client{};
  GetClientRect(bar.hwnd, &client);
  FillBox(dc, client, false);
  FillBox(dc, RECT{0, 0, client.right, 1}, true);
  for (std::size_t i = 0; i < bar.buttons.size(); ++i) {
    const MenuBarButton& button = bar.buttons[i];
    RECT face{button.rect.left, 1, button.rect.right, button.rect.bottom};
    bool inverted = static_cast<int>(i) == bar.pressed || static_cast<int>(i) == bar.open;
    if (inverted) FillBox(dc, face, true);
    DrawUiTextCentred(dc, face, StripMnemonics(button.label), inverted);
  }
  EndPaint(bar.hwnd, &ps);
}

bool HasMenu(const MenuBarButton& button) {
  return (button.style & TBSTYLE_DROPDOWN) != 0 && button.subMenu != kNoSubMenu &&
         (button.state & TBSTATE_ENABLED) != 0;
}

// The next button with a menu from index in direction step, wrapping; index
// itself when there is no other.
int NeighbourWithMenu(const MenuBar& bar, int index, int step) {
  int n = static_cast<int>(bar.buttons.size());
  for (int i = 1; i < n; ++i) {
    int k = ((index + step * i) % n + n) % n;
    if (HasMenu(bar.buttons[static_cast<std::size_t>(k)])) return k;
  }
  return index;
}

// Opens the drop-down menu of a button, or sends the command of a plain one.
void Activate(HWND hwnd, int index, bool fromKeyboard) {
  MenuBar* bar = FindBar(hwnd);
  if (bar == nullptr || index < 0 || static_cast<std::size_t>(index) >= bar->buttons.size() || !Live(*bar)) return;
  const MenuBarButton& button = bar->buttons[static_cast<std::size_t>(index)];
  HWND parent = bar->parent;
  HMENU sub = (button.style & TBSTYLE_DROPDOWN) != 0 && button.subMenu != kNoSubMenu
                  ? GetSubMenu(bar->menu, button.subMenu)
                  : nullptr;
  if (sub == nullptr) {
    PostMessageW(parent, WM_COMMAND, MAKEWPARAM(button.command, 0), 0);
    return;
  }
  RECT window{};
  GetWindowRect(hwnd, &window);
  PopupPlacement placement;
  placement.anchor = POINT{window.left + button.rect.left, window.top};
  placement.align = TPM_LEFTALIGN | TPM_BOTTOMALIGN;
  int sideStep = 0;
  placement.sideStep = &sideStep;
  bar->open = index;
  InvalidateRect(hwnd, nullptr, FALSE);
  UINT command = TrackMenu(sub, placement, fromKeyboard);
  // The bar may have gone while its menu was open.
  bar = FindBar(hwnd);
  if (bar != nullptr) {
    bar->open = -1;
    if (command == 0 && sideStep != 0 && Live(*bar)) {
      // The neighbour's menu opens once this one's loop has returned.
      bar->open = NeighbourWithMenu(*bar, index, sideStep);
      PostMessageW(hwnd, kActivateButton, static_cast<WPARAM>(bar->open), 1);
    }
    InvalidateRect(hwnd, nullptr, FALSE);
  }
  if (command != 0 && IsWindow(parent)) PostMessageW(parent, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(command), 0), 0);
}

LRESULT MenuBarProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_CREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
    auto* bar = static_cast<MenuBar*>(create->lpCreateParams);
    if (bar != nullptr) bar->hwnd = hwnd;
    MarkLayerWindow(hwnd);
    return 0;
  }
  MenuBar* bar = FindBar(hwnd);
  if (bar == nullptr) return DefWindowProcW(hwnd, message, wParam, lParam);
  switch (message) {
    case WM_PAINT:
      Paint(*bar);
      return 0;
    case WM_SIZE:
      LayOutButtons(*bar);
      InvalidateRect(hwnd, nullptr, FALSE);
      return 0;
    case WM_LBUTTONDOWN: {
      int hit = ButtonAt(*bar, PointFromLParam(lParam));
      if (hit >= 0 && (bar->buttons[static_cast<std::size_t>(hit)].state & TBSTATE_ENABLED) != 0) {
        bar->pressed = hit;
        SetCapture(hwnd);
        InvalidateRect(hwnd, nullptr, FALSE);
      }
      return 0;
    }
    case WM_LBUTTONUP: {
      if (bar->pressed < 0) return 0;
      int pressed = bar->pressed;
      bar->pressed = -1;
      if (GetCapture() == hwnd) ReleaseCapture();
      if (ButtonAt(*bar, PointFromLParam(lParam)) == pressed) {
        bar->open = pressed;
        PostMessageW(hwnd, kActivateButton, static_cast<WPARAM>(pressed), 0);
      }
      InvalidateRect(hwnd, nullptr, FALSE);
      return 0;
    }
    case kActivateButton:
      Activate(hwnd, static_cast<int>(wParam), lParam == 1);
      return 0;
    case kDestroySelf:
      DestroyWindow(hwnd);
      return 0;
    case SHCMBM_GETMENU:
      return reinterpret_cast<LRESULT>(bar->menu);
    case WM_DESTROY: {
      HMENU menu = bar->menu;
      auto& bars = Bars();
      bars.erase(std::remove_if(bars.begin(), bars.end(), [hwnd](const auto& b) { return b->hwnd == hwnd; }),
                 bars.end());
      if (menu != nullptr) DestroyMenu(menu);
      return 0;
    }
    default:
      return DefWindowProcW(hwnd, message, wParam, lParam);
  }
}

// Bars whose parent went without telling us are destroyed before a new one is made.
void DestroyOrphans() {
  std::vector<HWND> gone;
  for (auto& bar : Bars()) {
    if (bar->orphan || !IsWindow(bar->parent)) gone.push_back(bar->hwnd);
  }
  for (HWND hwnd : gone) {
    if (IsWindow(hwnd)) DestroyWindow(hwnd);
    auto& bars = Bars();
    bars.erase(std::remove_if(bars.begin(), bars.end(), [hwnd](const auto& b) { return b->hwnd == hwnd; }),
               bars.end());
  }
}

}  // namespace

void RegisterMenuBarClass() { RegisterLayerClass(kMenuBarClass, &MenuBarProc); }

void MenuBarOwnerGone(HWND hwnd) {
  for (auto& bar : Bars()) {
    if (bar->parent != hwnd || bar->orphan) continue;
    bar->orphan = true;
    PostMessageW(bar->hwnd, kDestroySelf, 0, 0);
  }
}

bool MenuBarSysKey(HWND hwnd, WORD key) {
  HWND top = hwnd;
  while (GetParent(top) != nullptr) top = GetParent(top);
  auto& bars = Bars();
  for (auto it = bars.rbegin(); it != bars.rend(); ++it) {
    MenuBar& bar = **it;
    if ((bar.parent != hwnd && bar.parent != top) || !Live(bar) || !IsWindowVisible(bar.hwnd)) continue;
    // A menu already open, or on its way, takes its keys itself.
    if (bar.open >= 0 || bar.pressed >= 0) return false;
    int found = -1;
    for (std::size_t i = 0; i < bar.buttons.size() && found < 0; ++i) {
      const MenuBarButton& button = bar.buttons[i];
      if ((button.state & TBSTATE_ENABLED) == 0) continue;
      if (key == VK_F10) {
        found = static_cast<int>(i);
        break;
      }
      std::u16string shown = StripMnemonics(button.label);
      if (shown.empty()) continue;
      char16_t first = shown[0];
      if (first >= u'a' && first <= u'z') first = static_cast<char16_t>(first - u'a' + u'A');
      bool letterKey = (key >= 'A' && key <= 'Z') || (key >= '0' && key <= '9');
      if (letterKey && first == key) found = static_cast<int>(i);
    }
    if (found < 0) return false;
    bar.open = found;
    InvalidateRect(bar.hwnd, nullptr, FALSE);
    PostMessageW(bar.hwnd, kActivateButton, static_cast<WPARAM>(found), 1);
    return true;
  }
  return false;
}

bool FindMenuBarButton(std::string_view label, RECT* where) {
  auto& bars = Bars();
  for (auto it = bars.rbegin(); it != bars.rend(); ++it) {
    const MenuBar& bar = **it;
    if (!Live(bar) || !IsWindowVisible(bar.hwnd)) continue;
    for (const MenuBarButton& button : bar.buttons) {
      if (!LabelMatches(label, button.label)) continue;
      RECT window{};
      GetWindowRect(bar.hwnd, &window);
      if (where != nullptr) {
        *where = RECT{window.left + button.rect.left, window.top + button.rect.top, window.left + button.rect.right,
                      window.top + button.rect.bottom};
      }
      return true;
    }
  }
  return false;
}

std::map<UINT, bool> MenuCheckStates() {
  std::map<UINT, bool> states;
  for (auto& bar : Bars()) {
    if (Live(*bar)) CollectCheckStates(bar->menu, &states);
  }
  return states;
}

}  // namespace host

BOOL SHCreateMenuBar(SHMENUBARINFO* info) {
  if (info == nullptr || (info->cbSize != 36 && info->cbSize != sizeof(SHMENUBARINFO))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!IsWindow(info->hwndParent)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  const host::MenuBarResource* resource = host::FindMenuBarResource(static_cast<WORD>(info->nToolBarId));
  if (resource == nullptr) {
    SetLastError(host::kErrorResourceNameNotFound);
    return FALSE;
  }
  std::span<const WORD> data = resource->data;
  if (data.size() < 2 || data.size() < 2 + 6 * static_cast<std::size_t>(data[1])) {
    SetLastError(host::kErrorInvalidData);
    return FALSE;
  }
  host::DestroyOrphans();
  auto bar = std::make_unique<host::MenuBar>();
  bar->parent = info->hwndParent;
  bar->menu = LoadMenuW(info->hInstRes, MAKEINTRESOURCEW(data[0]));
  if (bar->menu == nullptr) return FALSE;
  for (std::size_t i = 0; i < data[1]; ++i) {
    const WORD* entry = &data[2 + 6 * i];
    host::MenuBarButton button;
    button.command = entry[1];
    button.state = static_cast<BYTE>(entry[2]);
    button.style = static_cast<BYTE>(entry[3]);
    const char* label = host::FindStringResource(entry[4]);
    button.label = host::ToUtf16(label != nullptr ? label : "");
    button.subMenu = entry[5];
    bar->buttons.push_back(std::move(button));
  }
  host::LayOutButtons(*bar);
  host::MenuBar* raw = bar.get();
  host::Bars().push_back(std::move(bar));
  int width = host::ScreenWidth();
  int top = host::ScreenHeight() - host::kMenuBarHeight;
  HWND hwnd = CreateWindowExW(WS_EX_TOPMOST, host::kMenuBarClass, u"", WS_POPUP | WS_VISIBLE, 0, top, width,
                              host::kMenuBarHeight, nullptr, nullptr, nullptr, raw);
  if (hwnd == nullptr) {
    DWORD error = GetLastError();
    HMENU menu = raw->menu;
    auto& bars = host::Bars();
    bars.erase(std::remove_if(bars.begin(), bars.end(), [raw](const auto& b) { return b.get() == raw; }), bars.end());
    DestroyMenu(menu);
    SetLastError(error);
    return FALSE;
  }
  host::SetScreenRole(hwnd, host::ScreenRole::MenuBar);
  info->hwndMB = hwnd;
  return TRUE;
}

BOOL SHInitDialog(SHINITDLGINFO* info) {
  if (info == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!IsWindow(info->hDlg)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  if ((info->dwMask & SHIDIM_FLAGS) != 0 && (info->dwFlags & SHIDIF_SIZEDLG) != 0) {
    SetWindowPos(info->hDlg, nullptr, 0, 0, host::ScreenWidth(), host::ScreenHeight() - host::kMenuBarHeight,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    host::SetScreenRole(info->hDlg, host::ScreenRole::AboveMenuBar);
  }
  return TRUE;
}

namespace {

bool ValidActivateInfo(const SHACTIVATEINFO* info) {
  return info != nullptr && (info->cbSize == 12 || info->cbSize == sizeof(SHACTIVATEINFO));
}

}  // namespace

BOOL SHHandleWMActivate(HWND hwnd, WPARAM wParam, LPARAM /*lParam*/, SHACTIVATEINFO* info, DWORD /*flags*/) {
  if (!ValidActivateInfo(info)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  bool active = LOWORD(wParam) != WA_INACTIVE;
  if (!active) {
    HWND focus = GetFocus();
    if (focus != nullptr && host::ParentOrOwnerChainReaches(focus, hwnd)) info->hwndLastFocus = focus;
  }
  info->fActive = active ? 1 : 0;
  // There is no input panel on this host: it is never up.
  info->fSipUp = 0;
  info->fSipOnDeactivation = 0;
  return TRUE;
}

BOOL SHHandleWMSettingChange(HWND /*hwnd*/, WPARAM /*wParam*/, LPARAM /*lParam*/, SHACTIVATEINFO* info) {
  if (!ValidActivateInfo(info)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  info->fSipUp = 0;
  return TRUE;
}
