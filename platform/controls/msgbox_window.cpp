// The modal message box that MessageBoxW shows once the window system runs.
//
// The box is laid out completely before its window is made (caption,
// wrapped text, icon, buttons), so its size fits its text and it can be
// centred on the screen; it is a topmost layer window with no owner on the
// screen, so it works the same with a null owner (the fatal error box) and
// with the main window as owner. Its modal loop keeps dispatching to every
// other window (paints go on), while input outside the box goes nowhere.
// Every box is recorded for the headless display's dump. Should there be no
// memory left for a window, the box is written to standard error instead.
//
// Keys: Return (or Space) presses the focused button, which is the first one
// at the start; Escape answers IDCANCEL when there is a Cancel button, IDNO
// in a Yes/No box, otherwise IDOK; Left, Right and Tab move the focus among
// the buttons. A tap presses a button when the stylus goes down and comes up
// on it; a script's `choose` finds the buttons by their labels.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/controls/control_drawing.h"
#include "platform/controls/control_geometry.h"
#include "platform/controls/control_text.h"
#include "platform/controls/focus_keeper.h"
#include "platform/controls/layer_window.h"
#include "platform/controls/open_lists.h"
#include "platform/controls/registration.h"
#include "platform/internal/display.h"
#include "platform/internal/winsys.h"
#include "platform/msgbox.h"
#include "platform/text.h"
#include "platform/window.h"

namespace host {
namespace {

constexpr char16_t kMessageBoxClass[] = u"message_box";
constexpr int kPad = 8;
constexpr int kIconSize = 24;
constexpr int kMinButtonWidth = 50;
constexpr int kButtonGap = 8;
constexpr int kMaxWidth = 224;

struct BoxButton {
  std::u16string label;
  int result = IDOK;
  RECT rect{};
};

class MessageBoxWindow : public OpenList {
 public:
  MessageBoxWindow(std::u16string caption, std::u16string text, UINT type);
  int Run();
  LRESULT Handle(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  // The buttons, by label, for a script's `choose`.
  bool FindItem(std::string_view text, RECT* where) override;

 private:
  void Layout();
  void Paint();
  void Finish(int result);
  int EscapeResult() const;
  int ButtonAt(POINT p) const;

  std::u16string caption_;
  std::u16string text_;
  bool errorIcon_ = false;
  std::vector<BoxButton> buttons_;
  std::vector<std::u16string> rows_;
  int width_ = 0;
  int height_ = 0;
  int captionHeight_ = 0;
  RECT textArea_{};
  RECT icon_{};
  HWND hwnd_ = nullptr;
  int focus_ = 0;
  int pressed_ = -1;
  bool done_ = false;
  int result_ = 0;
};

MessageBoxWindow::MessageBoxWindow(std::u16string caption, std::u16string text, UINT type)
    : caption_(std::move(caption)), text_(std::move(text)) {
  errorIcon_ = (type & 0xF0) == MB_ICONERROR;
  switch (type & 0x0F) {
    case MB_OKCANCEL:
      buttons_ = {{u"OK", IDOK, {}}, {u"Cancel", IDCANCEL, {}}};
      break;
    case MB_YESNO:
      buttons_ = {{u"Yes", IDYES, {}}, {u"No", IDNO, {}}};
      break;
    default:
      buttons_ = {{u"OK", IDOK, {}}};
      break;
  }
}

int MessageBoxWindow::EscapeResult() const {
  for (const BoxButton& b : buttons_) {
    if (b.result == IDCANCEL) return IDCANCEL;
  }
  for (const BoxButton& b : buttons_) {
    if (b.result == IDNO) return IDNO;
  }
  return IDOK;
}

void MessageBoxWindow::Layout() {
  int screenWidth = ScreenWidth();
  int screenHeight = ScreenHeight();
  int textHeight = UiTextHeight();
  width_ = std::max(80, std::min(kMaxWidth, screenWidth - 2 * kPad));
  captionHeight_ = textHeight + 6;
  int iconSpace = errorIcon_ ? kIconSize + kPad : 0;
  int textWidth = std::max(20, width_ - 2 * kPad - iconSpace);
  rows_ = WrapText(text_, textWidth, [](std::u16string_view t) { return UiTextWidth(t); });
  int buttonHeight = textHeight + 8;
  int fixed = captionHeight_ + 3 * kPad + buttonHeight + 2;
  int maxRows = std::max(1, (screenHeight - fixed) / textHeight);
  if (static_cast<int>(rows_.size()) > maxRows) rows_.resize(static_cast<std::size_t>(maxRows));
  int contentHeight = std::max(static_cast<int>(rows_.size()) * textHeight, errorIcon_ ? kIconSize : 0);
  height_ = fixed + contentHeight;

  int top = captionHeight_ + kPad;
  if (errorIcon_) icon_ = RECT{kPad, top, kPad + kIconSize, top + kIconSize};
  int textTop = top + (contentHeight - static_cast<int>(rows_.size()) * textHeight) / 2;
  textArea_ = RECT{kPad + iconSpace, textTop, width_ - kPad, textTop + static_cast<int>(rows_.size()) * textHeight};

  int total = 0;
  for (BoxButton& b : buttons_) {
    int w = std::max(kMinButtonWidth, UiTextWidth(b.label) + 16);
    b.rect = RECT{0, 0, w, buttonHeight};
    total += w;
  }
  total += kButtonGap * (static_cast<int>(buttons_.size()) - 1);
  int x = (width_ - total) / 2;
  int buttonTop = height_ - kPad - buttonHeight - 1;
  for (BoxButton& b : buttons_) {
    int w = b.rect.right;
    b.rect = RECT{x, buttonTop, x + w, buttonTop + buttonHeight};
    x += w + kButtonGap;
  }
}

int MessageBoxWindow::Run() {
  Layout();
  int x = (ScreenWidth() - width_) / 2;
  int y = std::max(0, (ScreenHeight() - height_) / 2);
  hwnd_ = CreateWindowExW(WS_EX_TOPMOST, kMessageBoxClass, caption_.c_str(), WS_POPUP | WS_VISIBLE, x, y, width_,
                          height_, nullptr, nullptr, nullptr, this);
  if (hwnd_ == nullptr) return 0;
  PushOpenList(this);
  {
    FocusKeeper focus(hwnd_);
    RunModalLoop(hwnd_, [this] { return done_ || !IsWindow(hwnd_); });
    RemoveOpenList(this);
    if (!done_) result_ = EscapeResult();  // the loop ended for the program's end
    if (GetCapture() == hwnd_) ReleaseCapture();
    DestroyLayerWindow(hwnd_);
  }
  return result_;
}

void MessageBoxWindow::Finish(int result) {
  if (done_) return;
  done_ = true;
  result_ = result;
}

bool MessageBoxWindow::FindItem(std::string_view text, RECT* where) {
  if (done_ || hwnd_ == nullptr) return false;
  for (const BoxButton& b : buttons_) {
    if (!LabelMatches(text, b.label)) continue;
    *where = ClientRectToScreen(hwnd_, b.rect);
    return true;
  }
  return false;
}

int MessageBoxWindow::ButtonAt(POINT p) const {
  for (std::size_t i = 0; i < buttons_.size(); ++i) {
    if (Contains(buttons_[i].rect, p)) return static_cast<int>(i);
  }
  return -1;
}

void MessageBoxWindow::Paint() {
  PAINTSTRUCT ps{};
  HDC dc = BeginPaint(hwnd_, &ps);
  if (dc == nullptr) return;
  RECT client{};
  GetClientRect(hwnd_, &client);
  int textHeight = UiTextHeight();
  FillBox(dc, client, false);
  FrameBox(dc, client);
  RECT captionBar{0, 0, client.right, captionHeight_};
  FillBox(dc, captionBar, true);
  RECT captionText{4, 0, client.right - 4, captionHeight_};
  DrawUiText(dc, 4, (captionHeight_ - textHeight) / 2, caption_, captionText, true);
  if (errorIcon_) DrawErrorMark(dc, icon_);
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    int y = textArea_.top + static_cast<int>(i) * textHeight;
    DrawUiText(dc, textArea_.left, y, rows_[i], textArea_, false);
  }
  for (std::size_t i = 0; i < buttons_.size(); ++i) {
    const BoxButton& b = buttons_[i];
    DrawButton(dc, b.rect, b.label, static_cast<int>(i) == pressed_, static_cast<int>(i) == focus_);
  }
  EndPaint(hwnd_, &ps);
}

LRESULT MessageBoxWindow::Handle(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE:
      hwnd_ = hwnd;
      return 0;
    case WM_PAINT:
      Paint();
      return 0;
    case WM_KEYDOWN: {
      int count = static_cast<int>(buttons_.size());
      switch (static_cast<WORD>(wParam)) {
        case VK_RETURN:
        case VK_SPACE:
          Finish(buttons_[static_cast<std::size_t>(focus_)].result);
          break;
        case VK_ESCAPE:
          Finish(EscapeResult());
          break;
        case VK_LEFT:
          focus_ = (focus_ + count - 1) % count;
          InvalidateRect(hwnd_, nullptr, FALSE);
          break;
        case VK_RIGHT:
        case VK_TAB:
          focus_ = (focus_ + 1) % count;
          InvalidateRect(hwnd_, nullptr, FALSE);
          break;
        default:
          break;
      }
      return 0;
    }
    case WM_LBUTTONDOWN: {
      pressed_ = ButtonAt(PointFromLParam(lParam));
      if (pressed_ >= 0) {
        SetCapture(hwnd_);
        InvalidateRect(hwnd_, nullptr, FALSE);
      }
      return 0;
    }
    case WM_LBUTTONUP: {
      int pressed = pressed_;
      pressed_ = -1;
      if (GetCapture() == hwnd_) ReleaseCapture();
      if (pressed < 0) return 0;
      InvalidateRect(hwnd_, nullptr, FALSE);
      if (ButtonAt(PointFromLParam(lParam)) == pressed) Finish(buttons_[static_cast<std::size_t>(pressed)].result);
      return 0;
    }
    default:
      return DefWindowProcW(hwnd, message, wParam, lParam);
  }
}

}  // namespace

int ShowMessageBoxWindow(HWND /*owner*/, LPCWSTR text, LPCWSTR caption, UINT type) {
  try {
    std::u16string captionText = caption != nullptr ? std::u16string(caption) : std::u16string(u"Error");
    std::u16string body = text != nullptr ? std::u16string(text) : std::u16string();
    RecordMessageBox(ToDisplayUtf8(captionText), ToDisplayUtf8(body));
    MessageBoxWindow box(std::move(captionText), std::move(body), type);
    return box.Run();
  } catch (...) {
    // No memory for a window (the out-of-memory box comes here when the heap
    // is exhausted): the box is written to the console instead, as before
    // the window system runs.
    WriteForTerminal(stderr, caption != nullptr ? caption : u"Error");
    std::fputs(": ", stderr);
    WriteForTerminal(stderr, text);
    std::fputc('\n', stderr);
    std::fflush(stderr);
    return IDOK;
  }
}

void RegisterMessageBoxClass() {
  RegisterLayerClass(kMessageBoxClass, &LayerWindowProc<MessageBoxWindow, &MessageBoxWindow::Handle>);
}

}  // namespace host
