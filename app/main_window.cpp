// The main window: its class, its creation with the menu bar, and the
// routing of its messages to the operations of MainWindow.
//
// The procedure reads like the message table it implements: one case per
// message, each doing its small part and then falling through to default
// processing, which is what the platform expects of a top-level window (it
// validates paints and destroys the window on WM_CLOSE). Only the wheel is
// answered without default processing. Nothing here throws: the platform
// calls this procedure and a C++ exception must never unwind through it.
//
// The stylus tap-and-hold is a small state machine kept in holdTimer: a tap
// starts a 500 ms timer and captures the stylus; lifting early cancels it;
// the timer firing ends it and opens the bookmark menu at the tap point.
// A move of the stylus beyond a few pixels cancels it and selects text
// instead (view/selection.h).
//
// The options panel and the find panel take the same place at the top of
// the text: ShowPanel, below, is the one place that opens and closes them.
#include "app/main_window.h"

#include "app/handover.h"
#include "bookmarks/bookmark_menu.h"
#include "bookmarks/bookmarks.h"
#include "core/fatal.h"
#include "core/text_conversion.h"
#include "platform/files.h"
#include "platform/gdi.h"
#include "platform/menu.h"
#include "resources/resource_ids.h"

namespace {

constexpr char kMainWindowTitle[] = "Nimbrel";
constexpr UINT_PTR kHoldTimerId = 1000;
constexpr UINT kHoldTimeMs = 500;
// The shell's records carry their size as the handheld's 32-bit ABI lays them
// out (SHMENUBARINFO 36 bytes, SHACTIVATEINFO 12); the layer's records are
// larger on this 64-bit host and accept the device's sizes.
constexpr DWORD kMenuBarInfoSize = 36;
constexpr DWORD kActivateInfoSize = 12;
// The most of a selection Ctrl+F puts in the find box.
constexpr std::size_t kMostSelectedQueryBytes = 1024;

}  // namespace

// Every member starts with the value its declaration gives; then the
// options are bound to their members and the stored settings replace the
// defaults wherever a setting is stored.
MainWindow::MainWindow() {
  options.BuildOptions(this);
  options.LoadAll();
  AddHighlightSource(&find);
  find.closePanel = [this] { ShowPanel(Panel::kNone); };
  SetLineSource(&filter);
  find.filterLines = [this](const FindQuery& query, bool show, std::string* error) {
    return filter.Add(FilterRule{query, show}, error);
  };
  // A UTF-8 document is searched as UTF-8 (the query typed, Unicode case
  // folding, expressions over characters).
  find.documentIsUtf8 = [this] { return encoding.IsUtf8(); };
  position.closePanel = [this] { ShowPanel(Panel::kNone); };
  // After the position: the document's encoding, following, and the
  // filter's count.
  position.stateText = [this] {
    if (!documentLoaded) return std::string();
    std::string state = EncodingName(encoding.Current());
    if (live.FollowState() == LiveFile::Follow::kOn) state += "  Follow";
    if (live.FollowState() == LiveFile::Follow::kPaused) state += "  Follow paused";
    const std::string filtered = filter.StatusText();  // "N matching lines" while filtered
    if (!filtered.empty()) state += "  " + filtered;
    return state;
  };
  filter.statusChanged = [this] { position.AfterPaint(); };
  live.checkFollow = [this](bool on) {
    auto menu = reinterpret_cast<HMENU>(SendMessageW(menuBar, SHCMBM_GETMENU, 0, 0));
    if (menu != nullptr) CheckMenuItem(menu, IDM_FILE_FOLLOW, MF_BYCOMMAND | (on ? MF_CHECKED : MF_UNCHECKED));
  };
}

MainWindow::~MainWindow() = default;

void MainWindow::RegisterWindowClass() {
  const ATOM atom = RegisterProgramClass(kMainWindowClass);
  options.RegisterWindowClass();  // whatever the result above
  find.panel.RegisterWindowClass();
  live.RegisterWindowClass();
  position.RegisterWindowClass();
  if (atom == 0) ReportFatalError("Unable to register window class");
}

void MainWindow::Create() {
  Window::Create(kMainWindowClass, kMainWindowTitle, WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                 CW_USEDEFAULT, nullptr, nullptr);
  if (hwnd == nullptr) ReportFatalError("Unable to create main window");
  // Files dropped on the window are opened (OnDropFiles).
  DragAcceptFiles(hwnd, TRUE);

  font.Create();

  // The check mark of "Edit Options" follows the options panel, which never
  // exists at this point.
  auto menu = reinterpret_cast<HMENU>(SendMessageW(menuBar, SHCMBM_GETMENU, 0, 0));
  CheckMenuItem(menu, IDM_OPTIONS_EDIT, MF_BYCOMMAND | (options.hwnd != nullptr ? MF_CHECKED : MF_UNCHECKED));
  live.Publish();  // and the check mark of "Follow"
  filter.Publish();
  // The document may have been opened before the menu bar existed.
  ShowEncodingChecks();
  position.Create(menuBar);

  SHINITDLGINFO init{};
  init.dwMask = SHIDIM_FLAGS;
  init.hDlg = hwnd;
  init.dwFlags = SHIDIF_SIZEDLG;
  SHInitDialog(&init);

  Measure();
  ShowWindow(hwnd, SW_SHOW);
}

HWND MainWindow::CreateMenuBar(HWND parent) {
  SHMENUBARINFO info{};
  info.cbSize = kMenuBarInfoSize;
  info.hwndParent = parent;
  info.dwFlags = 0;
  info.nToolBarId = IDR_MAIN_MENU;
  info.hInstRes = GetModuleHandleW(nullptr);
  info.nBmpId = 0;
  info.cBmpImages = 0;
  if (!SHCreateMenuBar(&info)) ReportFatalError("SHCreateMenuBar failed");
  return info.hwndMB;
}

LRESULT MainWindow::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE:
      menuBar = CreateMenuBar(hwnd);
      activateInfo = SHACTIVATEINFO{};
      activateInfo.cbSize = kActivateInfoSize;
      break;

    case WM_SIZE:
      Measure();
      Layout(true);
      UpdateScrollBar();
      options.FitToParent();  // nothing while the panel is closed
      find.FitToParent();     // likewise
      live.FitToParent();     // the notice line, while one is shown
      position.FitToParent();  // the position line, and the Go To box while open
      break;

    case WM_ACTIVATE:
      SHHandleWMActivate(hwnd, wParam, lParam, &activateInfo, 0);
      break;

    case WM_PAINT: {
      // A change of the file not yet applied is applied first: no row of
      // bytes that are gone is painted.
      live.BeforePaint();
      PAINTSTRUCT paint{};
      paintDC = BeginPaint(hwnd, &paint);
      Paint();
      EndPaint(hwnd, &paint);
      paintDC = nullptr;
      position.AfterPaint();  // every move ends in a paint
      break;
    }

    case WM_CLOSE:
      // The remembered position, whatever "AutoSavePos" says.
      if (documentLoaded) SaveBookmark(kDefaultBookmark);
      filter.Flush();  // and the filter's last change, when not yet written
      PostQuitMessage(0);
      break;

    case WM_DESTROY:
      PostQuitMessage(0);
      break;

    case WM_SETTINGCHANGE:
      SHHandleWMSettingChange(hwnd, wParam, lParam, &activateInfo);
      break;

    case WM_KEYDOWN:
      // Escape stops a long scan of the filter, when one runs.
      if (!FindPanelKey(wParam) && !position.Key(wParam) && !(wParam == VK_ESCAPE && filter.Escape())) {
        OnKeyDown(wParam);
      }
      break;

    case WM_COMMAND:
      OnCommand(LOWORD(wParam));
      break;

    case WM_TIMER:
      // The timer of a drag past an edge, the live file's, the filter's
      // count, otherwise the tap-and-hold's.
      if (!selection.EdgeScrollTick(wParam) && !live.Tick(wParam) && !filter.Tick(wParam)) EndHold();
      break;

    case WM_VSCROLL:
      Scroll(LOWORD(wParam));
      break;

    case WM_LBUTTONDOWN:
      StartHold(lParam);
      selection.Press(wParam, lParam);
      break;

    case WM_MOUSEMOVE:
      selection.Drag(lParam);
      break;

    case WM_LBUTTONUP:
      selection.Release(lParam);  // while the hold is still pending: a tap
      CancelHold();
      break;

    case WM_RBUTTONDOWN:
      tapX = LOWORD(static_cast<DWORD_PTR>(lParam));
      tapY = HIWORD(static_cast<DWORD_PTR>(lParam));
      ShowBookmarkMenu();
      break;

    case LineFilter::kScanMessage:
      filter.OnScanMessage();
      break;

    case WM_FILE_CHANGED:
      live.OnFileChanged(wParam);
      break;

    case WM_DROPFILES:
      OnDropFiles(reinterpret_cast<HDROP>(wParam));
      break;

    case WM_COPYDATA:
      return OpenHandedDocument(*this, wParam, reinterpret_cast<const COPYDATASTRUCT*>(lParam));

    case WM_MOUSEWHEEL:
      OnMouseWheel(static_cast<std::int16_t>(HIWORD(wParam)));
      return 0;

    default:
      break;
  }
  return Window::WindowProc(message, wParam, lParam);
}

void MainWindow::OnCommand(WORD id) {
  switch (id) {
    case IDM_FILE_EXIT:
      // Through WM_CLOSE, so that the close request does all it always does.
      PostMessageW(hwnd, WM_CLOSE, 0, 0);
      break;
    case IDM_FILE_OPEN:
      // Documents other copies handed over while the dialog was up (held
      // until now) do not replace the one the user opened in it.
      if (OpenFromDialog()) KeepChoiceOverHeldDocuments(host::HeldCopyDataCount());
      break;
    case IDM_OPTIONS_SAVE_DEFAULT:
      options.SaveAll();
      break;
    case IDM_OPTIONS_EDIT:
      ToggleOptions();
      break;
    case IDM_FILE_FIND:
      ToggleFind();
      break;
    case IDM_FILE_GOTO:
      ShowPanel(ShownPanel() == Panel::kGoTo ? Panel::kNone : Panel::kGoTo);
      break;
    case IDM_FIND_NEXT:
      FindAgain(FindDirection::kForward);
      break;
    case IDM_FIND_PREVIOUS:
      FindAgain(FindDirection::kBackward);
      break;
    case IDM_FILE_FOLLOW:
      live.ToggleFollow();
      break;
    case IDM_FILE_RELOAD:
      live.Reload();
      break;
    case IDM_FILE_FILTER:
      filter.ShowMenu();
      break;
    case IDM_EDIT_COPY:
      selection.Copy();
      break;
    case IDM_ENCODING_AUTO:
      ChooseEncoding(EncodingChoice::kAuto);
      break;
    case IDM_ENCODING_UTF8:
      ChooseEncoding(EncodingChoice::kUtf8);
      break;
    case IDM_ENCODING_WESTERN:
      ChooseEncoding(EncodingChoice::kWestern);
      break;
    default:
      // The menu-bar buttons (40004, 40011) only open their menus; nothing
      // acts on them.
      break;
  }
}

void MainWindow::StartHold(LPARAM lParam) {
  SetFocus(hwnd);
  SetCapture(hwnd);
  if (holdTimer != 0) KillTimer(hwnd, holdTimer);
  tapX = LOWORD(static_cast<DWORD_PTR>(lParam));
  tapY = HIWORD(static_cast<DWORD_PTR>(lParam));
  holdTimer = static_cast<std::uint32_t>(SetTimer(hwnd, kHoldTimerId, kHoldTimeMs, nullptr));
}

void MainWindow::CancelHold() {
  if (holdTimer == 0) return;  // no hold pending, or the menu was already shown
  KillTimer(hwnd, holdTimer);
  ReleaseCapture();
  holdTimer = 0;
}

void MainWindow::EndHold() {
  if (holdTimer == 0) return;
  ReleaseCapture();
  KillTimer(hwnd, holdTimer);
  holdTimer = 0;
  // Returns when the user has chosen or dismissed.
  ShowBookmarkMenu();
}

// ---- The panels at the top of the text ----------------------------------------

MainWindow::Panel MainWindow::ShownPanel() const {
  if (options.hwnd != nullptr) return Panel::kOptions;
  if (find.IsOpen()) return Panel::kFind;
  if (position.IsOpen()) return Panel::kGoTo;
  return Panel::kNone;
}

void MainWindow::ShowPanel(Panel panel) {
  const Panel shown = ShownPanel();
  if (shown == panel) return;
  if (shown != Panel::kNone) {
    if (shown == Panel::kOptions) options.Destroy();
    if (shown == Panel::kFind) find.Close();
    if (shown == Panel::kGoTo) position.Close();
    panelHeight = 0;
    SetFocus(hwnd);
  }
  if (panel == Panel::kOptions) {
    options.Create();
    // A panel that could not be made takes no room.
    panelHeight = options.hwnd != nullptr ? options.height : 0;
  } else if (panel == Panel::kFind) {
    panelHeight = find.Open();
  } else if (panel == Panel::kGoTo) {
    panelHeight = position.Open();
  }
  Refresh();
  auto menu = reinterpret_cast<HMENU>(SendMessageW(menuBar, SHCMBM_GETMENU, 0, 0));
  CheckMenuItem(menu, IDM_OPTIONS_EDIT, MF_BYCOMMAND | (options.hwnd != nullptr ? MF_CHECKED : MF_UNCHECKED));
  CheckMenuItem(menu, IDM_FILE_FIND, MF_BYCOMMAND | (find.IsOpen() ? MF_CHECKED : MF_UNCHECKED));
  CheckMenuItem(menu, IDM_FILE_GOTO, MF_BYCOMMAND | (position.IsOpen() ? MF_CHECKED : MF_UNCHECKED));
  find.Publish();
}

void MainWindow::ToggleOptions() { ShowPanel(ShownPanel() == Panel::kOptions ? Panel::kNone : Panel::kOptions); }

void MainWindow::ToggleFind() {
  // With text selected in the view, the find box takes its first line (at
  // most 1 KB) and the panel stays or comes up.
  const std::u16string selected = selection.FirstLine(kMostSelectedQueryBytes);
  if (!selected.empty()) {
    if (ShownPanel() != Panel::kFind) ShowPanel(Panel::kFind);
    find.SetQuery(selected);
    return;
  }
  ShowPanel(ShownPanel() == Panel::kFind ? Panel::kNone : Panel::kFind);
}

void MainWindow::FindAgain(FindDirection direction) {
  if (!find.IsOpen()) ShowPanel(Panel::kFind);
  find.SearchAgain(direction);
}

bool MainWindow::FindPanelKey(WPARAM key) { return find.Key(key); }

// ---- Bookmarks ------------------------------------------------------------------

void MainWindow::ShowBookmarkMenu() { ::ShowBookmarkMenu(*this); }

void MainWindow::LoadBookmark(const std::string& name, bool quiet) { ::LoadBookmark(*this, name, quiet); }

void MainWindow::ChooseEncoding(EncodingChoice choice) {
  if (!documentLoaded) return;
  // A selection and a match stay: they are byte ranges of the same file.
  if (encoding.Choose(choice)) Refresh();
  ShowEncodingChecks();
}

void MainWindow::ShowEncodingChecks() {
  auto menu = reinterpret_cast<HMENU>(SendMessageW(menuBar, SHCMBM_GETMENU, 0, 0));
  if (menu == nullptr) return;
  const EncodingChoice choice = encoding.Choice();
  auto check = [&](WORD id, EncodingChoice item) {
    CheckMenuItem(menu, id, MF_BYCOMMAND | (documentLoaded && choice == item ? MF_CHECKED : MF_UNCHECKED));
  };
  check(IDM_ENCODING_AUTO, EncodingChoice::kAuto);
  check(IDM_ENCODING_UTF8, EncodingChoice::kUtf8);
  check(IDM_ENCODING_WESTERN, EncodingChoice::kWestern);
}
