// The options panel: a child window along the top of the main window with
// two drop-down lists. The "Edit Options" command that opens and closes it
// is the main window's (app/main_window.cpp), which decides which panel is
// open.
//
// The panel is built afresh each time it opens and destroyed when it
// closes; the options and their values do not depend on it. It gives itself
// its place while it is being created: it learns the closed height of a
// combo box only from the first box's window rectangle (a box is created
// with the height of its dropped list and keeps only its closed height), so
// the panel's height, and with it the main window's panelHeight, is known
// once the creation call returns. The panel's upper box carries each
// option's index as its item value; a selection there refills the lower box
// with that option's choices, the current value's best match selected, and
// a pick in the lower box sets the value and redoes the view at once.
// Nothing here writes the registry. As everywhere in the program's window
// procedures, nothing throws.
#include "settings/options.h"

#include <vector>

#include "core/fatal.h"
#include "core/text_conversion.h"
#include "platform/combobox.h"
#include "platform/files.h"
#include "platform/gdi.h"
#include "view/view.h"

namespace {

constexpr char kPanelClass[] = "NIMBREL_CONFIG";
constexpr char kPanelTitle[] = "Config";
constexpr char kComboClass[] = "ComboBox";
constexpr char kComboTitle[] = "Combo";
constexpr DWORD kComboStyle = WS_CHILD | WS_VISIBLE | WS_VSCROLL | CBS_DROPDOWNLIST | CBS_HASSTRINGS;
static_assert(kComboStyle == 0x50200203, "the combo boxes' style");
constexpr std::int32_t kDropHeight = 250;
constexpr std::int32_t kGap = 1;

HWND CreateCombo(HWND parent, std::int32_t y, std::int32_t width, std::int32_t height) {
  return CreateWindowExW(0, NarrowToWide(kComboClass).get(), NarrowToWide(kComboTitle).get(), kComboStyle, 0, y,
                         width, height, parent, nullptr, GetModuleHandleW(nullptr), nullptr);
}

}  // namespace

void OptionsWindow::RegisterWindowClass() {
  if (RegisterProgramClass(kPanelClass) == 0) ReportFatalError("Unable to register window class");
}

void OptionsWindow::Create() {
  CreateEx(0, kPanelClass, kPanelTitle, WS_CHILD | WS_VISIBLE, 10, 10, 100, 100, mainWindow->hwnd);
}

LRESULT OptionsWindow::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE:
      OnCreate();
      break;
    case WM_COMMAND:
      if (HIWORD(wParam) == CBN_SELCHANGE) {
        const auto from = reinterpret_cast<HWND>(lParam);
        if (from == optionCombo) {
          FillValueCombo();
        } else if (from == valueCombo) {
          ApplyValue();
        }
      }
      break;
    default:
      break;
  }
  return Window::WindowProc(message, wParam, lParam);
}

void OptionsWindow::OnCreate() {
  RECT client{};
  GetClientRect(mainWindow->hwnd, &client);
  width = client.right;
  dropHeight = kDropHeight;
  gap = kGap;
  MoveWindow(hwnd, 0, 0, width, 0, TRUE);

  optionCombo = CreateCombo(hwnd, gap, width, dropHeight);
  RECT box{};
  GetWindowRect(optionCombo, &box);
  comboHeight = box.bottom - box.top;
  valueCombo = CreateCombo(hwnd, comboHeight + 2 * gap, width, dropHeight);

  for (std::size_t i = 0; i < optionList.size(); ++i) {
    const LRESULT position =
        SendMessageW(optionCombo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(NarrowToWide(optionList[i]->label).get()));
    SendMessageW(optionCombo, CB_SETITEMDATA, static_cast<WPARAM>(position), static_cast<LPARAM>(i));
    if (i == 0) SendMessageW(optionCombo, CB_SETCURSEL, static_cast<WPARAM>(position), 0);
  }

  height = 3 * gap + 2 * comboHeight;
  MoveWindow(hwnd, 0, 0, width, height, TRUE);
  FillValueCombo();
}

Option& OptionsWindow::SelectedOption() {
  const LRESULT position = SendMessageW(optionCombo, CB_GETCURSEL, 0, 0);
  const LRESULT index = SendMessageW(optionCombo, CB_GETITEMDATA, static_cast<WPARAM>(position), 0);
  if (index < 0 || static_cast<std::size_t>(index) >= optionList.size()) {
    ReportFatalError("Invalid user data in combo box!");
  }
  return *optionList[static_cast<std::size_t>(index)];
}

void OptionsWindow::FillValueCombo() {
  Option& option = SelectedOption();
  SendMessageW(valueCombo, CB_RESETCONTENT, 0, 0);
  const std::string value = option.GetText();
  const std::vector<std::string> choices = option.GetChoices();
  // The first choice of the highest score; ties go to the earlier one.
  LRESULT best = 0;
  std::int32_t bestScore = 0;
  for (std::size_t i = 0; i < choices.size(); ++i) {
    const LRESULT position =
        SendMessageW(valueCombo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(NarrowToWide(choices[i]).get()));
    const std::int32_t score = ChoiceMatchScore(choices[i], value);
    if (i == 0 || score > bestScore) {
      best = position;
      bestScore = score;
    }
  }
  SendMessageW(valueCombo, CB_SETCURSEL, static_cast<WPARAM>(best), 0);
}

void OptionsWindow::ApplyValue() {
  Option& option = SelectedOption();
  const LRESULT position = SendMessageW(valueCombo, CB_GETCURSEL, 0, 0);
  const LRESULT length = SendMessageW(valueCombo, CB_GETLBTEXTLEN, static_cast<WPARAM>(position), 0);
  std::string text;
  if (length > 0) {
    std::vector<WCHAR> buffer(static_cast<std::size_t>(length) + 1, 0);
    SendMessageW(valueCombo, CB_GETLBTEXT, static_cast<WPARAM>(position), reinterpret_cast<LPARAM>(buffer.data()));
    text = WideToNarrow(buffer.data());
  }
  option.SetFromText(text);
  mainWindow->Refresh();
}

void OptionsWindow::FitToParent() {
  if (hwnd == nullptr) return;
  RECT client{};
  GetClientRect(mainWindow->hwnd, &client);
  width = client.right;
  ResizeChild(hwnd, 0, width);
  ResizeChild(optionCombo, 0, width);
  ResizeChild(valueCombo, 0, width);
}

void OptionsWindow::ResizeChild(HWND window, std::int32_t newHeight, std::int32_t newWidth) {
  RECT r{};
  GetWindowRect(window, &r);
  // The panel lies without a border at the main window's client origin, so
  // the main window's client coordinates are the boxes' coordinates inside
  // the panel as well.
  POINT topLeft{r.left, r.top};
  ScreenToClient(GetParent(hwnd), &topLeft);
  const std::int32_t h = newHeight > 0 ? newHeight : r.bottom - r.top;
  const std::int32_t w = newWidth > 0 ? newWidth : r.right - r.left;
  MoveWindow(window, topLeft.x, topLeft.y, w, h, TRUE);
}
