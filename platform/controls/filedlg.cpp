// The Open dialog behind GetOpenFileNameW.
//
// One modal layer window fills the screen above the menu bar. It draws its
// own parts (title, folder line, labels, buttons) and keeps the keyboard
// focus itself, moving a focus mark among the parts with Tab; three parts
// are child windows: the list of entries, because it scrolls with a
// WS_VSCROLL bar of this layer (through the list scroller popup lists use
// too, so both scroll alike), the Type chooser, which is the layer's
// drop-down list combo box, and the name box; the last two take the
// keyboard focus while the focus mark is on them (their Tab, Enter and
// Escape come back to the dialog). The
// folder is listed afresh whenever it or the filter changes, so the list
// always shows the disk as it is.
//
// A script's `choose` finds the list's entries by the text they show, and
// the OK and Cancel buttons by their labels.
//
// Names typed in the box may be relative to the folder shown or absolute.
// The result is the full path, with "." and ".." steps resolved by their
// text (links are left as they are, as the user named them); a name that is
// a folder goes to that folder instead. The name box is emptied whenever the
// folder changes, so a name never carries over to another folder.
//
// In the list a tap on a folder enters it and a tap on a file selects it; a
// second tap on the same file soon after (a double click) opens it. The
// second tap of a double click on a folder lands in the folder just entered
// and is passed over, so it selects nothing there. Backspace in the list goes
// up one folder, Page Down and Page Up move the highlight a page, and a name
// too long for its row ends in "...".
//
// The name box is an "Edit" window (platform/edit.h), so it edits as every
// text box does. It has the keyboard focus while the focus mark is on it;
// a character typed, Backspace or Ctrl+A while the mark is elsewhere (but
// in the list Backspace goes up) brings the mark to the box and acts there,
// and the keys the box hands back (Enter, Escape, Tab, Up, Down, Page Up,
// Page Down) are the dialog's. The folder work (listing, filters, paths) is
// in folder_listing.cpp.
#include "platform/filedlg.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <utility>

#include "platform/combobox.h"
#include "platform/controls/control_drawing.h"
#include "platform/controls/control_geometry.h"
#include "platform/controls/control_text.h"
#include "platform/controls/focus_keeper.h"
#include "platform/controls/folder_listing.h"
#include "platform/controls/layer_window.h"
#include "platform/controls/list_scroller.h"
#include "platform/controls/open_lists.h"
#include "platform/controls/registration.h"
#include "platform/edit.h"
#include "platform/errors.h"
#include "platform/internal/controls_internal.h"
#include "platform/internal/display.h"
#include "platform/internal/winsys.h"
#include "platform/msgbox.h"
#include "platform/shell.h"
#include "platform/text.h"
#include "platform/window.h"

namespace host {

// ---- The dialog -----------------------------------------------------------

namespace {

constexpr char16_t kDialogClass[] = u"open_dialog";
constexpr char16_t kListClass[] = u"open_list";
constexpr WORD kChooserId = 1;
constexpr WORD kNameId = 2;
constexpr int kGap = 3;
// Two presses this close in time and place are a double click.
constexpr DWORD kDoubleClickMs = 500;
constexpr int kDoubleClickDistance = 4;

enum class Part { None, List, Filter, Name, Ok, Cancel };

class OpenDialog : public OpenList {
 public:
  explicit OpenDialog(const OPENFILENAMEW& ofn);
  // True when a name was accepted; path() is then its full path.
  bool Run();
  const std::string& path() const { return path_; }
  DWORD filterIndex() const { return static_cast<DWORD>(filter_ + 1); }

  LRESULT Handle(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT HandleList(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  bool FindItem(std::string_view text, RECT* where) override;
  HWND window() const { return hwnd_; }
  // The name box as the dump reports it.
  bool Report(EditBoxReport* report) const { return nameEdit_ != nullptr && EditControlState(nameEdit_, report); }

 private:
  const FileFilter* Filter() const { return filters_.empty() ? nullptr : &filters_[static_cast<std::size_t>(filter_)]; }
  void Layout();
  void Reload();
  void Enter(const FolderEntry& entry);
  void GoToFolder(const std::string& folder);
  void Accept();
  void Finish(bool accepted);
  void MakeChooser();
  void MakeNameBox();
  void ChooseFilter(int index);
  void SetFocusPart(Part part);
  void Invalidate() { InvalidateRect(hwnd_, nullptr, FALSE); }
  Part PartAt(POINT p) const;
  void OnKey(WORD key);
  void OnChar(WCHAR c);
  void Paint();

  // The name box.
  void SetName(std::u16string name);
  std::u16string Name() const;

  // List.
  int Count() const { return static_cast<int>(entries_.size()); }
  int VisibleRows() const { return scroller_.VisibleRows(); }
  void SetHighlight(int i);
  void MoveHighlight(int step);
  int RowAt(POINT p) const;
  RECT RowRect(int i) const;
  void PaintList();
  void TapEntry(int i);
  void PressList(POINT p);
  void ReleaseList(POINT p);

  const OPENFILENAMEW& ofn_;
  std::u16string title_;
  std::vector<FileFilter> filters_;
  int filter_ = 0;
  std::string folder_;
  std::vector<FolderEntry> entries_;
  std::u16string initialName_;  // for the name box, until it is made
  std::string nameEntry_;       // the entry name the box was filled from (kept byte-exact)
  HWND hwnd_ = nullptr;
  HWND list_ = nullptr;
  HWND chooser_ = nullptr;   // the Type chooser
  HWND nameEdit_ = nullptr;  // the name box, an "Edit" window
  ListScroller scroller_;  // of list_
  Part focus_ = Part::List;
  Part pressed_ = Part::None;
  int highlight_ = -1;
  int pressedRow_ = -1;
  // The last press in the list, for telling a double click.
  DWORD lastPressTime_ = 0;
  POINT lastPress_{};
  bool pressArmed_ = false;        // the next press may make a double click with the last one
  bool secondPress_ = false;       // the press under way is the second of a double click
  bool lastTapEntered_ = false;    // the last single tap entered a folder
  bool done_ = false;
  bool accepted_ = false;
  std::string path_;
  // Parts, client coordinates.
  RECT titleBar_{}, folderLine_{}, listArea_{}, filterLabel_{}, filterBox_{}, nameLabel_{}, nameBox_{}, ok_{},
      cancel_{};
};

OpenDialog::OpenDialog(const OPENFILENAMEW& ofn) : ofn_(ofn) {
  title_ = ofn.lpstrTitle != nullptr ? std::u16string(ofn.lpstrTitle) : std::u16string(u"Open");
  filters_ = ParseFilters(ofn.lpstrFilter);
  if (ofn.nFilterIndex >= 1 && ofn.nFilterIndex <= filters_.size()) filter_ = static_cast<int>(ofn.nFilterIndex) - 1;
  std::string initial = ofn.lpstrInitialDir != nullptr ? ToUtf8(ofn.lpstrInitialDir) : std::string();
  folder_ = CurrentFolder();
  if (!initial.empty()) {
    std::string resolved = ResolvePath(folder_, initial);
    if (IsFolder(resolved)) folder_ = resolved;
  }
  if (ofn.lpstrFile != nullptr && ofn.nMaxFile > 0) {
    std::size_t n = 0;
    while (n < ofn.nMaxFile && ofn.lpstrFile[n] != 0) ++n;
    SetName(std::u16string(ofn.lpstrFile, n));
  }
}

// The dialogs open now, innermost last, for the dump.
std::vector<OpenDialog*>& OpenDialogs() {
  static std::vector<OpenDialog*> dialogs;
  return dialogs;
}

bool OpenDialog::Run() {
  scroller_.SetRowHeight(UiTextHeight() + 4);
  scroller_.SetScrolls(true);
  Reload();
  int width = ScreenWidth();
  int height = ScreenHeight() - kMenuBarHeight;
  // Owned by the caller's window, so that whatever brings that window to
  // the top (another copy asking this one to come forward) brings the
  // dialog along above it.
  HWND owner = ofn_.hwndOwner != nullptr && IsWindow(ofn_.hwndOwner) ? ofn_.hwndOwner : nullptr;
  hwnd_ = CreateWindowExW(0, kDialogClass, title_.c_str(), WS_POPUP | WS_VISIBLE, 0, 0, width, height, owner, nullptr,
                          nullptr, this);
  if (hwnd_ == nullptr) return false;
  SetScreenRole(hwnd_, ScreenRole::AboveMenuBar);
  Layout();
  list_ = CreateWindowExW(0, kListClass, u"", WS_CHILD | WS_VISIBLE | WS_VSCROLL, listArea_.left, listArea_.top,
                          listArea_.right - listArea_.left, listArea_.bottom - listArea_.top, hwnd_, nullptr, nullptr,
                          this);
  scroller_.SetWindow(list_);
  scroller_.UpdateScrollBar();
  MakeChooser();
  MakeNameBox();
  PushOpenList(this);
  OpenDialogs().push_back(this);
  {
    FocusKeeper focus(hwnd_);
    RunModalLoop(hwnd_, [this] { return done_ || !IsWindow(hwnd_); });
    RemoveOpenList(this);
    std::erase(OpenDialogs(), this);
    if (GetCapture() == hwnd_ || (list_ != nullptr && GetCapture() == list_)) ReleaseCapture();
    if (IsWindow(hwnd_) && list_ != nullptr && IsWindow(list_)) DetachLayerWindow(list_);
    DestroyLayerWindow(hwnd_);
    chooser_ = nullptr;
    nameEdit_ = nullptr;
  }
  return done_ && accepted_;
}

void OpenDialog::Layout() {
  RECT client{};
  GetClientRect(hwnd_, &client);
  int w = client.right;
  int h = client.bottom;
  int textHeight = UiTextHeight();
  int rowHeight = textHeight + 6;
  titleBar_ = RECT{0, 0, w, textHeight + 6};
  folderLine_ = RECT{kGap, titleBar_.bottom + kGap, w - kGap, titleBar_.bottom + kGap + textHeight + 2};
  int buttonHeight = textHeight + 8;
  int buttonWidth = std::max(60, UiTextWidth(u"Cancel") + 20);
  int buttonsTop = h - kGap - buttonHeight;
  cancel_ = RECT{w - kGap - buttonWidth, buttonsTop, w - kGap, buttonsTop + buttonHeight};
  ok_ = RECT{cancel_.left - kGap * 2 - buttonWidth, buttonsTop, cancel_.left - kGap * 2, buttonsTop + buttonHeight};
  int labelWidth = std::max(UiTextWidth(u"Type:"), UiTextWidth(u"Name:")) + 2 * kGap;
  int nameTop = buttonsTop - kGap - rowHeight;
  nameLabel_ = RECT{kGap, nameTop, kGap + labelWidth, nameTop + rowHeight};
  nameBox_ = RECT{nameLabel_.right, nameTop, w - kGap, nameTop + rowHeight};
  int filterHeight = rowHeight;
  if (chooser_ != nullptr) {
    RECT box{};
    GetWindowRect(chooser_, &box);
    filterHeight = box.bottom - box.top;
  }
  int filterTop = nameTop - kGap - filterHeight;
  filterLabel_ = RECT{kGap, filterTop, kGap + labelWidth, filterTop + filterHeight};
  filterBox_ = RECT{filterLabel_.right, filterTop, w - kGap, filterTop + filterHeight};
  listArea_ = RECT{kGap, folderLine_.bottom + kGap, w - kGap,
                   std::max<int>(folderLine_.bottom + kGap + scroller_.rowHeight(), filterTop - kGap)};
  if (list_ != nullptr) {
    MoveWindow(list_, listArea_.left, listArea_.top, listArea_.right - listArea_.left, listArea_.bottom - listArea_.top,
               TRUE);
    scroller_.ScrollTo(scroller_.top());  // kept in range for the new height
    scroller_.UpdateScrollBar();
  }
  if (nameEdit_ != nullptr) {
    MoveWindow(nameEdit_, nameBox_.left, nameBox_.top, nameBox_.right - nameBox_.left, nameBox_.bottom - nameBox_.top,
               TRUE);
  }
  if (chooser_ != nullptr) {
    // The height given is the box with its list, which may cover the
    // entries from the list's top down.
    MoveWindow(chooser_, filterBox_.left, filterBox_.top, filterBox_.right - filterBox_.left,
               filterBox_.bottom - listArea_.top, TRUE);
  }
}

void OpenDialog::MakeChooser() {
  chooser_ = CreateWindowExW(0, u"ComboBox", u"", WS_CHILD | WS_VISIBLE | WS_VSCROLL | CBS_DROPDOWNLIST | CBS_HASSTRINGS,
                             filterBox_.left, filterBox_.top, filterBox_.right - filterBox_.left,
                             filterBox_.bottom - listArea_.top, hwnd_,
                             reinterpret_cast<HMENU>(static_cast<UINT_PTR>(kChooserId)), nullptr, nullptr);
  if (chooser_ == nullptr) return;
  std::vector<std::u16string> labels;
  for (const FileFilter& f : filters_) labels.push_back(StripMnemonics(f.label));
  if (labels.empty()) labels.push_back(u"All Files");
  for (const std::u16string& label : labels) {
    SendMessageW(chooser_, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(label.c_str()));
  }
  SendMessageW(chooser_, CB_SETCURSEL, static_cast<WPARAM>(filter_), 0);
  Layout();  // the filter row takes the chooser's height
  Invalidate();
}

void OpenDialog::MakeNameBox() {
  nameEdit_ = CreateWindowExW(0, u"Edit", initialName_.c_str(), WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL, nameBox_.left,
                              nameBox_.top, nameBox_.right - nameBox_.left, nameBox_.bottom - nameBox_.top, hwnd_,
                              reinterpret_cast<HMENU>(static_cast<UINT_PTR>(kNameId)), nullptr, nullptr);
  if (nameEdit_ == nullptr) return;
  // The box keeps the row's height, whatever the edit box's own is.
  MoveWindow(nameEdit_, nameBox_.left, nameBox_.top, nameBox_.right - nameBox_.left, nameBox_.bottom - nameBox_.top,
             FALSE);
}

void OpenDialog::Reload() {
  entries_ = ListFolder(folder_, Filter());
  highlight_ = -1;
  pressedRow_ = -1;
  scroller_.Reset(Count());
  if (list_ != nullptr) InvalidateRect(list_, nullptr, FALSE);
  if (hwnd_ != nullptr) Invalidate();
}

void OpenDialog::Enter(const FolderEntry& entry) {
  GoToFolder(entry.name == ".." ? ParentFolder(folder_) : JoinPath(folder_, entry.name));
}

void OpenDialog::GoToFolder(const std::string& folder) {
  folder_ = ResolvePath("/", folder);
  SetName(std::u16string());
  Reload();
}

void OpenDialog::Finish(bool accepted) {
  done_ = true;
  accepted_ = accepted;
}

void OpenDialog::Accept() {
  std::string name;
  const std::u16string typed = Name();
  if (typed.empty()) {
    if (highlight_ < 0) return;
    const FolderEntry& entry = entries_[static_cast<std::size_t>(highlight_)];
    if (entry.folder) {
      Enter(entry);
      return;
    }
    name = entry.name;
  } else {
    // A name the list put in the box is taken byte for byte; a typed one may
    // start with the home folder's "~".
    name = !nameEntry_.empty() && ToUtf16(nameEntry_) == typed ? nameEntry_ : ExpandHome(ToUtf8(typed), HomeFolder());
  }
  std::string full = ResolvePath(folder_, name);
  struct stat st {};
  bool exists = stat(full.c_str(), &st) == 0;
  if (exists && S_ISDIR(st.st_mode)) {
    GoToFolder(full);
    return;
  }
  // A folder is entered whatever its length. A file's path goes to the
  // caller whole or not at all (a cut path would name another file), so one
  // that its buffer cannot hold is refused here, while the user can still
  // choose another.
  const std::size_t room = std::min<std::size_t>(ofn_.nMaxFile, std::size_t{0xFFFF} + 1);
  if (ToUtf16(full).size() + 1 > room) {
    std::u16string text = u"The path is too long.\nA path may have at most " +
                          ToUtf16(std::to_string(room - 1)) + u" characters.";
    MessageBoxW(hwnd_, text.c_str(), title_.c_str(), MB_OK | MB_ICONEXCLAMATION);
    SetFocusPart(Part::Name);
    return;
  }
  if ((ofn_.Flags & OFN_FILEMUSTEXIST) != 0 && (!exists || S_ISDIR(st.st_mode))) {
    std::u16string text = ToUtf16(name) + u"\nFile not found.";
    MessageBoxW(hwnd_, text.c_str(), title_.c_str(), MB_OK | MB_ICONEXCLAMATION);
    SetFocusPart(Part::Name);
    return;
  }
  path_ = full;
  Finish(true);
}

void OpenDialog::ChooseFilter(int index) {
  if (index < 0 || static_cast<std::size_t>(index) >= filters_.size()) return;
  filter_ = index;
  Reload();
}

// The focus mark moves to part; the chooser and the name box have the
// keyboard focus while the mark is on them, the dialog itself otherwise.
void OpenDialog::SetFocusPart(Part part) {
  HWND wanted = part == Part::Filter ? chooser_ : part == Part::Name ? nameEdit_ : nullptr;
  if (wanted == nullptr) wanted = hwnd_;
  // The focus is set after the mark: the box tells of it (EN_SETFOCUS),
  // which comes back here with the mark in place.
  const bool moved = focus_ != part;
  focus_ = part;
  if (GetFocus() != wanted) SetFocus(wanted);
  if (!moved) return;
  Invalidate();
  if (list_ != nullptr) InvalidateRect(list_, nullptr, FALSE);
}

Part OpenDialog::PartAt(POINT p) const {
  if (Contains(ok_, p)) return Part::Ok;
  if (Contains(cancel_, p)) return Part::Cancel;
  return Part::None;
}

void OpenDialog::OnKey(WORD key) {
  if (key == 'A' && (KeyModifiers() & kModControl) != 0) {
    // Ctrl+A anywhere in the dialog selects the whole name.
    SetFocusPart(Part::Name);
    if (nameEdit_ != nullptr) SendMessageW(nameEdit_, EM_SETSEL, 0, static_cast<LPARAM>(-1));
    return;
  }
  switch (key) {
    case VK_ESCAPE:
      Finish(false);
      return;
    case VK_TAB: {
      static const Part kOrder[] = {Part::List, Part::Filter, Part::Name, Part::Ok, Part::Cancel};
      int i = 0;
      while (i < 5 && kOrder[i] != focus_) ++i;
      SetFocusPart(kOrder[(i + 1) % 5]);
      return;
    }
    case VK_RETURN:
      if (focus_ == Part::Cancel) {
        Finish(false);
      } else if (focus_ == Part::List && highlight_ >= 0 && entries_[static_cast<std::size_t>(highlight_)].folder) {
        Enter(entries_[static_cast<std::size_t>(highlight_)]);
      } else {
        Accept();
      }
      return;
    case VK_BACK:
      if (focus_ == Part::List) {
        if (folder_ != "/") GoToFolder(ParentFolder(folder_));
        return;
      }
      // Elsewhere Backspace edits the name.
      SetFocusPart(Part::Name);
      if (nameEdit_ != nullptr) SendMessageW(nameEdit_, WM_KEYDOWN, VK_BACK, 0);
      return;
    case VK_UP:
    case VK_DOWN:
      if (focus_ != Part::Name) SetFocusPart(Part::List);
      MoveHighlight(key == VK_DOWN ? 1 : -1);
      return;
    case VK_LEFT:
    case VK_RIGHT:
      if (focus_ == Part::Ok || focus_ == Part::Cancel) {
        SetFocusPart(focus_ == Part::Ok ? Part::Cancel : Part::Ok);
      }
      return;
    case VK_PRIOR:
    case VK_NEXT:
      SetFocusPart(Part::List);
      MoveHighlight(key == VK_NEXT ? VisibleRows() : -VisibleRows());
      return;
    case VK_HOME:
    case VK_END:
      if (focus_ == Part::List && Count() > 0) SetHighlight(key == VK_HOME ? 0 : Count() - 1);
      return;
    default:
      return;
  }
}

// A character typed while the focus is elsewhere in the dialog goes to the name.
void OpenDialog::OnChar(WCHAR c) {
  if (c < 0x20 || c == 0x7F) return;
  SetFocusPart(Part::Name);
  if (nameEdit_ != nullptr) SendMessageW(nameEdit_, WM_CHAR, c, 1);
}

// ---- The name box ----------------------------------------------------------

void OpenDialog::SetName(std::u16string name) {
  nameEntry_.clear();
  if (nameEdit_ == nullptr) {
    initialName_ = std::move(name);
  } else {
    SetWindowTextW(nameEdit_, name.c_str());
  }
}

std::u16string OpenDialog::Name() const {
  if (nameEdit_ == nullptr) return initialName_;
  const int length = GetWindowTextLengthW(nameEdit_);
  std::u16string text(static_cast<std::size_t>(std::max(0, length)) + 1, u'\0');
  const int got = GetWindowTextW(nameEdit_, reinterpret_cast<LPWSTR>(text.data()), length + 1);
  text.resize(static_cast<std::size_t>(std::max(0, got)));
  return text;
}

void OpenDialog::Paint() {
  PAINTSTRUCT ps{};
  HDC dc = BeginPaint(hwnd_, &ps);
  if (dc == nullptr) return;
  RECT client{};
  GetClientRect(hwnd_, &client);
  int textHeight = UiTextHeight();
  auto measure = [](std::u16string_view t) { return UiTextWidth(t); };
  auto middle = [textHeight](const RECT& r) { return static_cast<int>(r.top + (r.bottom - r.top - textHeight) / 2); };
  FillBox(dc, client, false);
  FillBox(dc, titleBar_, true);
  RECT titleText{kGap, 0, client.right - kGap, titleBar_.bottom};
  DrawUiText(dc, kGap, middle(titleBar_), title_, titleText, true);
  std::u16string folder = FitTail(ToUtf16(folder_), folderLine_.right - folderLine_.left, measure);
  DrawUiText(dc, folderLine_.left, middle(folderLine_), folder, folderLine_, false);

  DrawUiText(dc, filterLabel_.left, middle(filterLabel_), u"Type:", filterLabel_, false);  // the chooser draws itself

  DrawUiText(dc, nameLabel_.left, middle(nameLabel_), u"Name:", nameLabel_, false);
  struct Button {
    RECT r;
    const char16_t* label;
    Part part;
  };
  for (const Button& b : {Button{ok_, u"OK", Part::Ok}, Button{cancel_, u"Cancel", Part::Cancel}}) {
    DrawButton(dc, b.r, b.label, pressed_ == b.part, focus_ == b.part);
  }
  EndPaint(hwnd_, &ps);
}

LRESULT OpenDialog::Handle(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE:
      hwnd_ = hwnd;
      return 0;
    case WM_SIZE:
      Layout();
      Invalidate();
      return 0;
    case WM_PAINT:
      Paint();
      return 0;
    case WM_KEYDOWN:
      OnKey(static_cast<WORD>(wParam));
      return 0;
    case WM_CHAR:
      OnChar(static_cast<WCHAR>(wParam));
      return 0;
    case WM_COMMAND:
      if (chooser_ != nullptr && reinterpret_cast<HWND>(lParam) == chooser_) {
        if (HIWORD(wParam) == CBN_SELCHANGE) {
          ChooseFilter(static_cast<int>(SendMessageW(chooser_, CB_GETCURSEL, 0, 0)));
        } else if (HIWORD(wParam) == CBN_SETFOCUS) {
          SetFocusPart(Part::Filter);  // a tap on the chooser
        }
      } else if (nameEdit_ != nullptr && reinterpret_cast<HWND>(lParam) == nameEdit_ &&
                 HIWORD(wParam) == EN_SETFOCUS) {
        SetFocusPart(Part::Name);  // a press in the name box
      }
      return 0;
    case WM_LBUTTONDOWN: {
      POINT p = PointFromLParam(lParam);
      pressed_ = PartAt(p);
      if (pressed_ != Part::None) {
        SetCapture(hwnd_);
        Invalidate();
      }
      return 0;
    }
    case WM_LBUTTONUP: {
      Part pressed = pressed_;
      pressed_ = Part::None;
      if (GetCapture() == hwnd_) ReleaseCapture();
      if (pressed == Part::None) return 0;
      Invalidate();
      if (PartAt(PointFromLParam(lParam)) != pressed) return 0;
      switch (pressed) {
        case Part::Ok: Accept(); break;
        case Part::Cancel: Finish(false); break;
        default: break;
      }
      return 0;
    }
    default:
      return DefWindowProcW(hwnd, message, wParam, lParam);
  }
}

// ---- The list -------------------------------------------------------------

void OpenDialog::SetHighlight(int i) {
  if (i < 0 || i >= Count()) return;
  highlight_ = i;
  scroller_.EnsureVisible(i);
  const FolderEntry& entry = entries_[static_cast<std::size_t>(i)];
  if (!entry.folder) {
    SetName(ToUtf16(entry.name));
    nameEntry_ = entry.name;
  }
  if (list_ != nullptr) InvalidateRect(list_, nullptr, FALSE);
}

void OpenDialog::MoveHighlight(int step) {
  if (Count() == 0) return;
  // With nothing highlighted the move starts just outside the list, so Down
  // takes the first entry and Page Down the last of the first page.
  int from = highlight_ >= 0 ? highlight_ : (step > 0 ? -1 : Count());
  SetHighlight(std::clamp(from + step, 0, Count() - 1));
}

RECT OpenDialog::RowRect(int i) const {
  RECT client{};
  GetClientRect(list_, &client);
  int top = scroller_.top();
  int rowHeight = scroller_.rowHeight();
  if (i < top) return RECT{};
  int y = kListFrame + (i - top) * rowHeight;
  if (y + rowHeight > client.bottom - kListFrame) return RECT{};
  return RECT{kListFrame, y, client.right, y + rowHeight};
}

int OpenDialog::RowAt(POINT p) const {
  RECT client{};
  GetClientRect(list_, &client);
  if (!Contains(client, p) || p.y < kListFrame) return -1;
  int i = scroller_.top() + (p.y - kListFrame) / scroller_.rowHeight();
  return i < Count() ? i : -1;
}

void OpenDialog::TapEntry(int i) {
  SetFocusPart(Part::List);
  const FolderEntry entry = entries_[static_cast<std::size_t>(i)];
  if (entry.folder) {
    Enter(entry);
  } else {
    SetHighlight(i);
  }
}

void OpenDialog::PressList(POINT p) {
  DWORD now = NowMs();
  secondPress_ = pressArmed_ && now - lastPressTime_ <= kDoubleClickMs &&
                 std::abs(p.x - lastPress_.x) <= kDoubleClickDistance &&
                 std::abs(p.y - lastPress_.y) <= kDoubleClickDistance;
  // A third press starts a new pair.
  pressArmed_ = !secondPress_;
  lastPressTime_ = now;
  lastPress_ = p;
  if (!secondPress_) lastTapEntered_ = false;
  pressedRow_ = RowAt(p);
}

void OpenDialog::ReleaseList(POINT p) {
  int pressed = pressedRow_;
  pressedRow_ = -1;
  if (pressed < 0 || RowAt(p) != pressed) return;
  const FolderEntry& entry = entries_[static_cast<std::size_t>(pressed)];
  if (secondPress_) {
    if (lastTapEntered_) return;  // the first tap entered a folder: this one is not for the new list
    if (!entry.folder && pressed == highlight_) {
      Accept();
      return;
    }
  }
  lastTapEntered_ = entry.folder;
  TapEntry(pressed);
}

void OpenDialog::PaintList() {
  PAINTSTRUCT ps{};
  HDC dc = BeginPaint(list_, &ps);
  if (dc == nullptr) return;
  scroller_.PaintFrame(dc);
  int textHeight = UiTextHeight();
  for (int i = scroller_.top(); i < Count(); ++i) {
    RECT row = RowRect(i);
    if (row.bottom <= row.top) break;
    bool highlighted = i == highlight_;
    bool inverted = highlighted && focus_ == Part::List;
    if (inverted) {
      FillBox(dc, row, true);
    } else if (highlighted) {
      FrameBox(dc, RECT{row.left + 1, row.top, row.right - 1, row.bottom});
    }
    // A folder has its mark before the name; files keep the mark's room,
    // so that every name starts at the same place. A name too long for the
    // row ends in "..." rather than at the edge.
    const FolderEntry& entry = entries_[static_cast<std::size_t>(i)];
    const int markLeft = row.left + 4;
    const int textLeft = markLeft + kFolderMarkWidth + 4;
    if (entry.folder) DrawFolderMark(dc, RECT{markLeft, row.top, markLeft + kFolderMarkWidth, row.bottom}, inverted);
    std::u16string text = FitHead(ToUtf16(entry.name), row.right - textLeft - 4,
                                  [](std::u16string_view t) { return UiTextWidth(t); });
    DrawUiText(dc, textLeft, row.top + (row.bottom - row.top - textHeight) / 2, text, row, inverted);
  }
  EndPaint(list_, &ps);
}

LRESULT OpenDialog::HandleList(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE:
      list_ = hwnd;
      scroller_.SetWindow(hwnd);
      return 0;
    case WM_PAINT:
      PaintList();
      return 0;
    case WM_SIZE:
      InvalidateRect(hwnd, nullptr, FALSE);
      return 0;
    case WM_KEYDOWN:
      OnKey(static_cast<WORD>(wParam));
      return 0;
    case WM_CHAR:
      OnChar(static_cast<WCHAR>(wParam));
      return 0;
    case WM_LBUTTONDOWN:
      PressList(PointFromLParam(lParam));
      SetCapture(hwnd);
      return 0;
    case WM_LBUTTONUP:
      if (GetCapture() == hwnd) ReleaseCapture();
      ReleaseList(PointFromLParam(lParam));
      return 0;
    case WM_MOUSEWHEEL:
    case WM_VSCROLL:
      scroller_.HandleScrollMessage(message, wParam);
      return 0;
    default:
      return DefWindowProcW(hwnd, message, wParam, lParam);
  }
}

bool OpenDialog::FindItem(std::string_view text, RECT* where) {
  if (done_ || list_ == nullptr) return false;
  for (int i = 0; i < Count(); ++i) {
    if (entries_[static_cast<std::size_t>(i)].name != text) continue;
    scroller_.EnsureVisible(i);
    RECT r = RowRect(i);
    if (r.bottom <= r.top) return false;
    *where = ClientRectToScreen(list_, r);
    return true;
  }
  // Then the buttons, by their labels.
  for (const auto& [label, r] : {std::pair{u"OK", ok_}, std::pair{u"Cancel", cancel_}}) {
    if (!LabelMatches(text, label)) continue;
    *where = ClientRectToScreen(hwnd_, r);
    return true;
  }
  return false;
}

}  // namespace

bool EditBoxState(HWND hwnd, EditBoxReport* report) {
  if (hwnd == nullptr) return false;
  if (EditControlState(hwnd, report)) return true;
  // The Open dialog reports its name box too, as it always has.
  for (const OpenDialog* dialog : OpenDialogs()) {
    if (dialog->window() == hwnd) return dialog->Report(report);
  }
  return false;
}

void RegisterOpenDialogClasses() {
  RegisterLayerClass(kDialogClass, &LayerWindowProc<OpenDialog, &OpenDialog::Handle>);
  RegisterLayerClass(kListClass, &LayerWindowProc<OpenDialog, &OpenDialog::HandleList>);
}

}  // namespace host

BOOL GetOpenFileNameW(OPENFILENAMEW* ofn) {
  if (ofn == nullptr || (ofn->lStructSize != 76 && ofn->lStructSize != sizeof(OPENFILENAMEW)) ||
      ofn->lpstrFile == nullptr || ofn->nMaxFile == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  host::OpenDialog dialog(*ofn);
  if (!dialog.Run()) return FALSE;
  std::u16string full = host::ToUtf16(dialog.path());
  if (full.size() + 1 > ofn->nMaxFile || full.size() > 0xFFFF) {
    // The whole path or nothing: a cut path would name another file.
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::copy(full.begin(), full.end(), ofn->lpstrFile);
  ofn->lpstrFile[full.size()] = 0;
  std::size_t slash = full.rfind(u'/');
  std::size_t nameStart = slash == std::u16string::npos ? 0 : slash + 1;
  ofn->nFileOffset = static_cast<WORD>(nameStart);
  std::size_t dot = full.rfind(u'.');
  if (dot == std::u16string::npos || dot < nameStart) {
    ofn->nFileExtension = static_cast<WORD>(full.size());
  } else if (dot + 1 == full.size()) {
    ofn->nFileExtension = 0;
  } else {
    ofn->nFileExtension = static_cast<WORD>(dot + 1);
  }
  if (ofn->lpstrFileTitle != nullptr && ofn->nMaxFileTitle > 0) {
    std::u16string title = full.substr(nameStart);
    if (title.size() + 1 <= ofn->nMaxFileTitle) {
      std::copy(title.begin(), title.end(), ofn->lpstrFileTitle);
      ofn->lpstrFileTitle[title.size()] = 0;
    } else {
      ofn->lpstrFileTitle[0] = 0;
    }
  }
  ofn->nFilterIndex = dialog.filterIndex();
  return TRUE;
}
