// The one-line edit box ("Edit") and the push button / check box
// ("Button"); what the program sees of them is in platform/edit.h.
//
// The edit box keeps its text as its window text, so the window system
// (and the headless `dump`) sees it as any window's text; only the caret
// and the first character shown live in a record kept by window handle,
// dropped when the window system reports the window gone. The text scrolls
// so that the caret is always inside the box. A button's record holds its
// check and whether a press on it is going on.
#include "platform/edit.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "platform/controls/control_drawing.h"
#include "platform/controls/control_text.h"
#include "platform/controls/layer_window.h"
#include "platform/controls/registration.h"
#include "platform/gdi.h"
#include "platform/internal/winsys.h"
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

  std::size_t SelStart() const { return std::min(caret, anchor); }
  std::size_t SelEnd() const { return std::max(caret, anchor); }
  // Removes the selection from text; true when there was one.
  bool EraseSelection(std::u16string* text) {
    if (caret == anchor) return false;
    const std::size_t from = std::min(SelStart(), text->size());
    text->erase(from, std::min(SelEnd(), text->size()) - from);
    caret = anchor = from;
    return true;
  }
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

// Moves the first unit shown so that the caret lies inside the box.
void KeepCaretShown(HWND hwnd, EditBox* box, const std::u16string& text) {
  box->caret = std::min(box->caret, text.size());
  box->anchor = std::min(box->anchor, text.size());
  box->first = std::min(box->first, box->caret);
  const int width = InnerWidth(hwnd);
  while (box->first < box->caret &&
         UiTextWidth(std::u16string_view(text).substr(box->first, box->caret - box->first)) > width) {
    ++box->first;
  }
}

void SetText(HWND hwnd, EditBox* box, const std::u16string& text) {
  DefWindowProcW(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
  KeepCaretShown(hwnd, box, text);
  InvalidateRect(hwnd, nullptr, FALSE);
  Notify(hwnd, EN_CHANGE);
}

void PaintEdit(HWND hwnd, const EditBox& box) {
  PAINTSTRUCT paint{};
  HDC dc = BeginPaint(hwnd, &paint);
  RECT client{};
  GetClientRect(hwnd, &client);
  FillBox(dc, client, false);
  FrameBox(dc, client);
  const std::u16string text = TextOf(hwnd);
  const int left = kFrame + kPadding;
  const int top = kFrame + kPadding;
  RECT inner{left, top, client.right - left, client.bottom - top};
  const std::size_t first = std::min(box.first, text.size());
  DrawUiText(dc, left, top, std::u16string_view(text).substr(first), inner, false);
  if (box.caret != box.anchor) {
    // The selection, as far as it is shown, inverted.
    const std::size_t from = std::clamp(box.SelStart(), first, text.size());
    const std::size_t to = std::clamp(box.SelEnd(), first, text.size());
    const int x = left + UiTextWidth(std::u16string_view(text).substr(first, from - first));
    const int w = UiTextWidth(std::u16string_view(text).substr(from, to - from));
    RECT mark{x, top, std::min<int>(x + w, inner.right), top + UiTextHeight()};
    if (mark.left < mark.right) {
      FillBox(dc, mark, true);
      DrawUiText(dc, x, top, std::u16string_view(text).substr(from, to - from), mark, true);
    }
  }
  if (GetFocus() == hwnd) {
    const std::size_t caret = std::clamp(box.caret, first, text.size());
    const int x = left + UiTextWidth(std::u16string_view(text).substr(first, caret - first));
    RECT bar{x, top, x + 1, top + UiTextHeight()};
    if (bar.right <= inner.right + 1) FillBox(dc, bar, true);
  }
  EndPaint(hwnd, &paint);
}

// The caret position nearest to x (client coordinates).
std::size_t CaretAt(HWND hwnd, const EditBox& box, int x) {
  const std::u16string text = TextOf(hwnd);
  const int target = x - (kFrame + kPadding);
  std::size_t best = std::min(box.first, text.size());
  int before = 0;
  for (std::size_t i = best; i < text.size(); ++i) {
    const int after = UiTextWidth(std::u16string_view(text).substr(box.first, i + 1 - box.first));
    if (target < (before + after + 1) / 2) return i;
    before = after;
    best = i + 1;
  }
  return best;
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
      KeepCaretShown(hwnd, box, text);
      InvalidateRect(hwnd, nullptr, FALSE);
      return result;
    }
    case EM_GETSEL:
      return static_cast<LRESULT>(MAKELONG(static_cast<WORD>(box->SelStart()), static_cast<WORD>(box->SelEnd())));
    case EM_SETSEL: {
      const std::u16string text = TextOf(hwnd);
      auto at = [&](std::intptr_t v) { return v < 0 ? text.size() : std::min<std::size_t>(static_cast<std::size_t>(v), text.size()); };
      box->anchor = at(static_cast<std::intptr_t>(wParam));
      box->caret = at(static_cast<std::intptr_t>(lParam));
      KeepCaretShown(hwnd, box, text);
      InvalidateRect(hwnd, nullptr, FALSE);
      return 0;
    }
    case WM_PAINT:
      PaintEdit(hwnd, *box);
      return 0;
    case WM_SIZE:
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      InvalidateRect(hwnd, nullptr, FALSE);
      return 0;
    case WM_LBUTTONDOWN:
      SetFocus(hwnd);
      box->caret = box->anchor =
          CaretAt(hwnd, *box, static_cast<std::int16_t>(LOWORD(static_cast<DWORD_PTR>(lParam))));
      InvalidateRect(hwnd, nullptr, FALSE);
      return 0;
    case WM_CHAR: {
      const auto c = static_cast<char16_t>(wParam);
      std::u16string text = TextOf(hwnd);
      box->caret = std::min(box->caret, text.size());
      if (c >= 0x20 && c != 0x7F) {
        box->EraseSelection(&text);
        text.insert(box->caret++, 1, c);
      } else {
        return 0;  // Backspace (its key-down acts), Enter, Escape, Tab and other control characters
      }
      box->anchor = box->caret;
      SetText(hwnd, box, text);
      return 0;
    }
    case WM_KEYDOWN: {
      std::u16string text = TextOf(hwnd);
      box->caret = std::min(box->caret, text.size());
      const bool selected = box->caret != box->anchor;
      switch (static_cast<WORD>(wParam)) {
        case VK_LEFT:
          // A selection collapses to its start; otherwise one unit left.
          if (selected) {
            box->caret = box->SelStart();
          } else if (box->caret > 0) {
            --box->caret;
          }
          break;
        case VK_RIGHT:
          if (selected) {
            box->caret = box->SelEnd();
          } else if (box->caret < text.size()) {
            ++box->caret;
          }
          break;
        case VK_HOME:
          box->caret = 0;
          break;
        case VK_END:
          box->caret = text.size();
          break;
        case VK_DELETE:
          if (box->EraseSelection(&text) || box->caret < text.size()) {
            if (!selected) text.erase(box->caret, 1);
            box->anchor = box->caret;
            SetText(hwnd, box, text);
          }
          return 0;
        case VK_BACK:
          if (box->EraseSelection(&text) || box->caret > 0) {
            if (!selected) text.erase(--box->caret, 1);
            box->anchor = box->caret;
            SetText(hwnd, box, text);
          }
          return 0;
        default:
          // A key that types a character has done its part (its WM_CHAR);
          // the others are the parent's.
          if (!TypesCharacter(static_cast<WORD>(wParam))) {
            if (HWND parent = GetParent(hwnd)) return SendMessageW(parent, message, wParam, lParam);
          }
          return 0;
      }
      box->anchor = box->caret;
      KeepCaretShown(hwnd, box, text);
      InvalidateRect(hwnd, nullptr, FALSE);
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

void ForgetEditControl(HWND hwnd) {
  Records<EditBox>().erase(hwnd);
  Records<ButtonState>().erase(hwnd);
}

}  // namespace host
