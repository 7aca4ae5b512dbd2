// The one-line edit box ("Edit") and the push button / check box
// ("Button"); what the program sees of them is in platform/edit.h.
//
// The edit box keeps its text as its window text, so the window system
// (and the headless `dump`) sees it as any window's text; only the caret,
// the selection's anchor, the first character shown and a drag under way
// live in a record kept by window handle, dropped when the window system
// reports the window gone. The text scrolls so that the caret is always
// inside the box. Every text box of the program is this one control (the
// find box, the Open dialog's name box), so they all edit alike. A button's record holds its
// check and whether a press on it is going on.
#include "platform/edit.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/clipboard.h"
#include "platform/controls/control_drawing.h"
#include "platform/controls/control_geometry.h"
#include "platform/controls/control_text.h"
#include "platform/controls/layer_window.h"
#include "platform/controls/registration.h"
#include "platform/gdi.h"
#include "platform/internal/controls_internal.h"
#include "platform/internal/display.h"
#include "platform/internal/winsys.h"
#include "platform/text.h"
#include "platform/utf.h"
#include "platform/window.h"

namespace host {
namespace {

constexpr char16_t kEditClass[] = u"Edit";
constexpr char16_t kButtonClass[] = u"Button";
constexpr int kFrame = 1;
constexpr int kPadding = 2;  // above, below, left and right of the text, inside the frame

struct EditBox {
  std::size_t caret = 0;   // units of text before the caret
  std::size_t anchor = 0;  // the other end of the selection; caret when none
  std::size_t first = 0;   // first unit shown
  bool dragging = false;   // a press in the box is held: moves extend the selection

  std::size_t SelStart() const { return std::min(caret, anchor); }
  std::size_t SelEnd() const { return std::max(caret, anchor); }
};

struct ButtonState {
  bool checked = false;
  bool pressed = false;  // a press that began on the button is held
};

template <class T>
std::unordered_map<HWND, std::unique_ptr<T>>& Records() {
  static std::unordered_map<HWND, std::unique_ptr<T>> records;
  return records;
}

template <class T>
T* Find(HWND hwnd) {
  auto& records = Records<T>();
  auto it = records.find(hwnd);
  return it == records.end() ? nullptr : it->second.get();
}

int LineHeight() { return UiTextHeight() + 2 * (kPadding + kFrame); }

std::u16string TextOf(HWND hwnd) {
  const int length = GetWindowTextLengthW(hwnd);
  std::u16string text(static_cast<std::size_t>(std::max(0, length)) + 1, u'\0');
  const int got = GetWindowTextW(hwnd, reinterpret_cast<LPWSTR>(text.data()), length + 1);
  text.resize(static_cast<std::size_t>(std::max(0, got)));
  return text;
}

void Notify(HWND hwnd, WORD code) {
  HWND parent = GetParent(hwnd);
  if (parent == nullptr) return;
  auto id = static_cast<WORD>(GetWindowLongW(hwnd, GWL_ID));
  SendMessageW(parent, WM_COMMAND, MAKEWPARAM(id, code), reinterpret_cast<LPARAM>(hwnd));
}

void TakeNaturalHeight(HWND hwnd, int width) {
  SetWindowPos(hwnd, nullptr, 0, 0, width, LineHeight(), SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// ---- Edit -------------------------------------------------------------------

// Keys that type a character: space, digits, letters, the number pad's
// digits and operators, and the punctuation keys.
bool TypesCharacter(WORD key) {
  return key == VK_SPACE || (key >= 0x30 && key <= 0x39) || (key >= 0x41 && key <= 0x5A) ||
         (key >= 0x60 && key <= 0x6F) || (key >= 0xBA && key <= 0xE2);
}

int InnerWidth(HWND hwnd) {
  RECT client{};
  GetClientRect(hwnd, &client);
  return std::max(0, static_cast<int>(client.right) - 2 * (kFrame + kPadding));
}

// The x of each stop from the start of the text (the control font's
// advances add up); inside a pair the x of the pair's start.
std::vector<int> StopsOf(std::u16string_view text) {
  std::vector<int> x(text.size() + 1, 0);
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t next = utf::NextBoundary(text, i);
    for (std::size_t k = i + 1; k < next; ++k) x[k] = x[i];
    x[next] = x[i] + UiTextWidth(text.substr(i, next - i));
    i = next;
  }
  return x;
}

// Keeps the caret, the anchor and the first unit shown on stops, and
// scrolls so that the caret lies inside the box and no room is left empty
// at the right while the text's start is hidden.
void KeepCaretShown(HWND hwnd, EditBox* box, std::u16string_view text) {
  box->caret = utf::HeadLength(text, box->caret);
  box->anchor = utf::HeadLength(text, box->anchor);
  box->first = utf::HeadLength(text, std::min(box->first, box->caret));
  const std::vector<int> x = StopsOf(text);
  const int room = std::max(1, InnerWidth(hwnd) - 1);
  while (box->first < box->caret && x[box->caret] - x[box->first] > room) {
    box->first = utf::NextBoundary(text, box->first);
  }
  while (box->first > 0 && x[text.size()] - x[utf::PreviousBoundary(text, box->first)] <= room) {
    box->first = utf::PreviousBoundary(text, box->first);
  }
}

void Show(HWND hwnd, EditBox* box, std::u16string_view text) {
  KeepCaretShown(hwnd, box, text);
  InvalidateRect(hwnd, nullptr, FALSE);
}

// The text becomes text with the caret (and an empty selection) at caret;
// the parent hears of the change.
void SetText(HWND hwnd, EditBox* box, const std::u16string& text, std::size_t caret) {
  DefWindowProcW(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
  box->caret = box->anchor = caret;
  Show(hwnd, box, text);
  Notify(hwnd, EN_CHANGE);
}

// Puts insert in place of the selection (the caret when none is) and the
// caret after it. Nothing happens, and nobody is told, when nothing changes.
void ReplaceSelection(HWND hwnd, EditBox* box, std::u16string_view insert) {
  std::u16string text = TextOf(hwnd);
  const std::size_t from = std::min(box->SelStart(), text.size());
  const std::size_t to = std::min(box->SelEnd(), text.size());
  if (from == to && insert.empty()) return;
  text.replace(from, to - from, insert);
  SetText(hwnd, box, text, from + insert.size());
}

// The clipboard's text up to its first line break: the box holds one line.
std::u16string FirstLineOfClipboard() {
  std::string text = GetClipboardText();
  text.resize(std::min(text.size(), text.find_first_of("\r\n")));
  return ToUtf16(text);
}

// Moves the caret to to; extend keeps the anchor where it is (Shift).
void MoveCaret(HWND hwnd, EditBox* box, std::size_t to, bool extend) {
  box->caret = to;
  if (!extend) box->anchor = to;
  Show(hwnd, box, TextOf(hwnd));
}

void PaintEdit(HWND hwnd, EditBox* box) {
  PAINTSTRUCT paint{};
  HDC dc = BeginPaint(hwnd, &paint);
  RECT client{};
  GetClientRect(hwnd, &client);
  FillBox(dc, client, false);
  FrameBox(dc, client);
  const std::u16string text = TextOf(hwnd);
  KeepCaretShown(hwnd, box, text);
  const std::vector<int> x = StopsOf(text);
  const int left = kFrame + kPadding - x[box->first];  // where the text's start would be
  const int top = kFrame + kPadding;
  RECT inner{kFrame + kPadding, top, client.right - kFrame - kPadding, client.bottom - top};
  const std::u16string_view all(text);
  const std::size_t from = std::max(box->SelStart(), box->first);
  const std::size_t to = std::max(box->SelEnd(), box->first);
  DrawUiText(dc, left + x[box->first], top, all.substr(box->first, from - box->first), inner, false);
  if (to > from) {
    // The selection, as far as it is shown, inverted.
    RECT mark{left + x[from], top, std::min<int>(left + x[to], inner.right), top + UiTextHeight()};
    if (mark.left < mark.right) {
      FillBox(dc, mark, true);
      DrawUiText(dc, left + x[from], top, all.substr(from, to - from), mark, true);
    }
  }
  DrawUiText(dc, left + x[to], top, all.substr(to), inner, false);
  if (GetFocus() == hwnd) {
    const int caret = left + x[box->caret];
    RECT bar{caret, top, caret + 1, top + UiTextHeight()};
    if (bar.right <= inner.right + 1) FillBox(dc, bar, true);
  }
  EndPaint(hwnd, &paint);
}

// The stop nearest to x (client coordinates) in the text as shown.
std::size_t CaretAt(HWND hwnd, const EditBox& box, int x) {
  const std::u16string text = TextOf(hwnd);
  const std::vector<int> stops = StopsOf(text);
  const std::size_t first = std::min(box.first, text.size());
  const int at = x - (kFrame + kPadding) + stops[first];
  std::size_t best = first;
  for (std::size_t i = first; i <= text.size(); i = utf::NextBoundary(text, i)) {
    if (std::abs(stops[i] - at) < std::abs(stops[best] - at)) best = i;
    if (i == text.size() || stops[i] > at) break;
  }
  return best;
}

// The keys of the box; false for a key it does not use.
bool EditKey(HWND hwnd, EditBox* box, WORD key) {
  const unsigned modifiers = KeyModifiers();
  const bool shift = (modifiers & kModShift) != 0;
  const bool control = (modifiers & kModControl) != 0;
  const std::u16string text = TextOf(hwnd);
  const bool selected = box->caret != box->anchor;
  switch (key) {
    case VK_LEFT:
      // Without Shift a selection collapses to its start; otherwise one
      // character left.
      MoveCaret(hwnd, box, selected && !shift ? box->SelStart() : utf::PreviousBoundary(text, box->caret), shift);
      return true;
    case VK_RIGHT:
      MoveCaret(hwnd, box, selected && !shift ? box->SelEnd() : utf::NextBoundary(text, box->caret), shift);
      return true;
    case VK_HOME:
      MoveCaret(hwnd, box, 0, shift);
      return true;
    case VK_END:
      MoveCaret(hwnd, box, text.size(), shift);
      return true;
    case VK_DELETE:
      if (!selected) box->caret = utf::NextBoundary(text, box->caret);
      ReplaceSelection(hwnd, box, u"");
      return true;
    case VK_BACK:
      if (!selected) box->caret = utf::PreviousBoundary(text, box->caret);
      ReplaceSelection(hwnd, box, u"");
      return true;
    case VK_INSERT:
      if (!shift || control) return false;
      ReplaceSelection(hwnd, box, FirstLineOfClipboard());
      return true;
    case 'A':
      if (!control) return false;
      box->anchor = 0;
      box->caret = text.size();
      Show(hwnd, box, text);
      return true;
    case 'V':
      if (!control) return false;
      ReplaceSelection(hwnd, box, FirstLineOfClipboard());
      return true;
    default:
      return false;
  }
}

LRESULT EditProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_CREATE) {
    MarkLayerWindow(hwnd);
    auto box = std::make_unique<EditBox>();
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
    // The caret after the text the box was made with.
    if (create->lpszName != nullptr) box->caret = box->anchor = std::u16string_view(create->lpszName).size();
    Records<EditBox>()[hwnd] = std::move(box);
    TakeNaturalHeight(hwnd, create->cx);
    return 0;
  }
  EditBox* box = Find<EditBox>(hwnd);
  if (box == nullptr) return DefWindowProcW(hwnd, message, wParam, lParam);
  switch (message) {
    case WM_SETTEXT: {
      // Text the program sets: the caret goes to its end.
      const LRESULT result = DefWindowProcW(hwnd, message, wParam, lParam);
      const std::u16string text = TextOf(hwnd);
      box->caret = box->anchor = text.size();
      box->first = 0;
      Show(hwnd, box, text);
      return result;
    }
    case EM_GETSEL:
      return static_cast<LRESULT>(MAKELONG(static_cast<WORD>(box->SelStart()), static_cast<WORD>(box->SelEnd())));
    case EM_SETSEL: {
      const std::u16string text = TextOf(hwnd);
      auto at = [&](std::intptr_t v) {
        return v < 0 ? text.size() : std::min<std::size_t>(static_cast<std::size_t>(v), text.size());
      };
      box->anchor = at(static_cast<std::intptr_t>(wParam));
      box->caret = at(static_cast<std::intptr_t>(lParam));
      Show(hwnd, box, text);
      return 0;
    }
    case EM_REPLACESEL: {
      const auto* insert = reinterpret_cast<LPCWSTR>(lParam);
      ReplaceSelection(hwnd, box, insert != nullptr ? std::u16string_view(insert) : std::u16string_view());
      return 0;
    }
    case WM_PAINT:
      PaintEdit(hwnd, box);
      return 0;
    case WM_SIZE:
      InvalidateRect(hwnd, nullptr, FALSE);
      return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      InvalidateRect(hwnd, nullptr, FALSE);
      Notify(hwnd, message == WM_SETFOCUS ? EN_SETFOCUS : EN_KILLFOCUS);
      return 0;
    case WM_LBUTTONDOWN: {
      // The caret goes where the press is; a drag, or Shift, selects.
      if (GetFocus() != hwnd) SetFocus(hwnd);
      box = Find<EditBox>(hwnd);  // the parent may have answered the focus by closing the box
      if (box == nullptr) return 0;
      MoveCaret(hwnd, box, CaretAt(hwnd, *box, PointFromLParam(lParam).x), (wParam & MK_SHIFT) != 0);
      box->dragging = true;
      SetCapture(hwnd);
      return 0;
    }
    case WM_MOUSEMOVE:
      if (box->dragging) MoveCaret(hwnd, box, CaretAt(hwnd, *box, PointFromLParam(lParam).x), true);
      return 0;
    case WM_LBUTTONUP:
      if (box->dragging) {
        box->dragging = false;
        MoveCaret(hwnd, box, CaretAt(hwnd, *box, PointFromLParam(lParam).x), true);
      }
      if (GetCapture() == hwnd) ReleaseCapture();
      return 0;
    case WM_CAPTURECHANGED:
      box->dragging = false;
      return 0;
    case WM_CHAR: {
      const auto c = static_cast<char16_t>(wParam);
      // Backspace (its key-down acts), Enter, Escape, Tab and the other
      // control characters type nothing.
      if (c < 0x20 || c == 0x7F) return 0;
      ReplaceSelection(hwnd, box, std::u16string_view(&c, 1));
      return 0;
    }
    case WM_KEYDOWN: {
      const auto key = static_cast<WORD>(wParam);
      if (EditKey(hwnd, box, key)) return 0;
      // A key that types a character has done its part (its WM_CHAR); the
      // others are the parent's.
      if (!TypesCharacter(key)) {
        if (HWND parent = GetParent(hwnd)) return SendMessageW(parent, message, wParam, lParam);
      }
      return 0;
    }
    default:
      return DefWindowProcW(hwnd, message, wParam, lParam);
  }
}

// ---- Button -----------------------------------------------------------------

bool IsCheckBox(HWND hwnd) { return (GetWindowLongW(hwnd, GWL_STYLE) & 0x0F) == BS_AUTOCHECKBOX; }

void Click(HWND hwnd, ButtonState* button) {
  if (IsCheckBox(hwnd)) button->checked = !button->checked;
  InvalidateRect(hwnd, nullptr, FALSE);
  Notify(hwnd, BN_CLICKED);
}

void PaintButton(HWND hwnd, const ButtonState& button) {
  PAINTSTRUCT paint{};
  HDC dc = BeginPaint(hwnd, &paint);
  RECT client{};
  GetClientRect(hwnd, &client);
  const std::u16string label = StripMnemonics(TextOf(hwnd));
  const bool focused = GetFocus() == hwnd;
  if (!IsCheckBox(hwnd)) {
    DrawButton(dc, client, label, button.pressed, focused);
  } else {
    FillBox(dc, client, false);
    const int side = std::min<int>(client.bottom - 2 * kPadding, UiTextHeight());
    const int top = (client.bottom - side) / 2;
    RECT mark{kPadding, top, kPadding + side, top + side};
    FillBox(dc, mark, button.pressed);
    FrameBox(dc, mark);
    if (button.checked) DrawCheckMark(dc, mark, button.pressed);
    const int x = mark.right + 2 * kPadding;
    DrawUiText(dc, x, (client.bottom - UiTextHeight()) / 2, label, client, false);
    if (focused) FrameFocus(dc, client);
  }
  EndPaint(hwnd, &paint);
}

bool Inside(HWND hwnd, LPARAM lParam) {
  RECT client{};
  GetClientRect(hwnd, &client);
  const int x = static_cast<std::int16_t>(LOWORD(static_cast<DWORD_PTR>(lParam)));
  const int y = static_cast<std::int16_t>(HIWORD(static_cast<DWORD_PTR>(lParam)));
  return x >= 0 && y >= 0 && x < client.right && y < client.bottom;
}

LRESULT ButtonProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_CREATE) {
    MarkLayerWindow(hwnd);
    Records<ButtonState>()[hwnd] = std::make_unique<ButtonState>();
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
    TakeNaturalHeight(hwnd, create->cx);
    return 0;
  }
  ButtonState* button = Find<ButtonState>(hwnd);
  if (button == nullptr) return DefWindowProcW(hwnd, message, wParam, lParam);
  switch (message) {
    case BM_GETCHECK:
      return button->checked ? static_cast<LRESULT>(BST_CHECKED) : static_cast<LRESULT>(BST_UNCHECKED);
    case BM_SETCHECK:
      button->checked = wParam == BST_CHECKED;
      InvalidateRect(hwnd, nullptr, FALSE);
      return 0;
    case WM_SETTEXT: {
      const LRESULT result = DefWindowProcW(hwnd, message, wParam, lParam);
      InvalidateRect(hwnd, nullptr, FALSE);
      return result;
    }
    case WM_PAINT:
      PaintButton(hwnd, *button);
      return 0;
    case WM_SIZE:
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      InvalidateRect(hwnd, nullptr, FALSE);
      return 0;
    case WM_LBUTTONDOWN:
      button->pressed = true;
      SetCapture(hwnd);
      InvalidateRect(hwnd, nullptr, FALSE);
      return 0;
    case WM_LBUTTONUP: {
      const bool wasPressed = button->pressed;
      button->pressed = false;
      if (GetCapture() == hwnd) ReleaseCapture();
      InvalidateRect(hwnd, nullptr, FALSE);
      // The click may close the window the button is in: the record is not
      // used after it.
      if (wasPressed && Inside(hwnd, lParam)) Click(hwnd, button);
      return 0;
    }
    case WM_KEYDOWN:
      if (static_cast<WORD>(wParam) == VK_SPACE) {
        Click(hwnd, button);
        return 0;
      }
      if (HWND parent = GetParent(hwnd)) return SendMessageW(parent, message, wParam, lParam);
      return 0;
    default:
      return DefWindowProcW(hwnd, message, wParam, lParam);
  }
}

}  // namespace

void RegisterEditClasses() {
  RegisterLayerClass(kEditClass, &EditProc);
  RegisterLayerClass(kButtonClass, &ButtonProc);
}

bool EditControlState(HWND hwnd, EditBoxReport* report) {
  EditBox* box = Find<EditBox>(hwnd);
  if (box == nullptr) return false;
  report->text = ToUtf8(TextOf(hwnd));
  report->selectionStart = box->SelStart();
  report->selectionEnd = box->SelEnd();
  report->caret = box->caret;
  RECT r{};
  GetWindowRect(hwnd, &r);
  report->rect = r;
  return true;
}

void ForgetEditControl(HWND hwnd) {
  Records<EditBox>().erase(hwnd);
  Records<ButtonState>().erase(hwnd);
}

}  // namespace host
