// The find panel and the commands that use it.
//
// Layout, top to bottom, each row as high as the text box: the text box the
// whole width; the two check boxes and the two buttons side by side; the
// status line. The panel gives itself its place while it is being created
// (the controls take their own height, known from the box's rectangle), so
// the panel's height, and with it the main window's panelHeight, is known
// once the creation call returns. The options panel and this one take the
// same place: opening one closes the other.
//
// The text typed is UTF-16. In a UTF-8 document it is searched as UTF-8;
// in a Western one the document's bytes are each one character (its
// Windows-1252 one, as the view draws it: WesternByte), so each unit of the
// text is one byte of the query ("\u20AC" the byte 0x80), and a character no
// byte shows is refused with a message instead of being searched for as
// something else.
//
// A search begins at the current match (just after it forward, at it
// backward) or, when there is none, at the first byte shown, and wraps
// around the file's end. Its first megabyte is searched at once on the
// window's thread (a match a few lines away costs no thread); the rest goes
// to the search's worker threads, which post kSearchNotify to the panel when
// they are done, so the window's thread never waits and the search runs at
// the threads' speed whatever the window does. The panel's timer shows the
// progress meanwhile. On the headless display's virtual clock a tick instead
// waits up to kSliceTime for the threads, so a scripted run sees the same
// search advance in the same `wait` on any machine. A match found goes to
// the top of the view and becomes the current match; "Not found", a cancel
// and a bad expression leave the view alone.
//
// Once a match is found, a count of every match of the query runs in the
// background (on worker threads as well) and the status line gives the
// match's number: "Found: match 3 of 17", "... of 120+ so far" while the
// count goes on. A new query or another document drops the count.
// As everywhere in the program's window procedures, nothing throws.
#include "find_panel/find_panel.h"

#include <chrono>
#include <cstdio>
#include <vector>

#include "core/fatal.h"
#include "core/text_conversion.h"
#include "encoding/characters.h"
#include "platform/dump_field.h"
#include "platform/edit.h"
#include "platform/files.h"
#include "platform/gdi.h"
#include "platform/registry.h"
#include "platform/utf.h"
#include "platform/window.h"
#include "settings/options.h"
#include "view/view.h"

namespace {

constexpr char kPanelClass[] = "NIMBREL_FIND";
constexpr char kPanelTitle[] = "Find";
constexpr char16_t kEditClass[] = u"Edit";
constexpr char16_t kButtonClass[] = u"Button";
constexpr WORD kEditId = 1;
constexpr WORD kMatchCaseId = 2;
constexpr WORD kRegexId = 3;
constexpr WORD kPreviousId = 4;
constexpr WORD kNextId = 5;
constexpr WORD kOnlyId = 6;
constexpr WORD kHideId = 7;
constexpr UINT_PTR kSliceTimerId = 1;
constexpr UINT kSliceTimerMs = 10;
// What the search's and the count's worker threads post: they moved on.
constexpr UINT kSearchNotify = WM_USER + 1;
// Searched at once on the window's thread, before any worker thread.
constexpr FileOffset kFirstStepBytes = FileOffset{1} << 20;
// One slice of a search without worker threads (or, on the virtual clock,
// the most a tick waits for them): steps of kStepBytes until the search
// ends or this much time has passed.
constexpr auto kSliceTime = std::chrono::milliseconds(30);
constexpr FileOffset kStepBytes = FileOffset{4} << 20;
// Matches highlighted in one row at most: a row is at most a mebibyte, and
// beyond this many the rest of it stays plain.
constexpr std::size_t kMostMarksInRow = 4096;

constexpr char kTextValue[] = "FindText";
constexpr char kMatchCaseValue[] = "FindMatchCase";
constexpr char kRegexValue[] = "FindRegex";
// The text remembered: at most this many units are read back.
constexpr DWORD kMostTextUnits = 4096;

HWND CreateControl(const char16_t* className, const char16_t* title, DWORD style, WORD id, HWND parent) {
  return CreateWindowExW(0, className, title, WS_CHILD | WS_VISIBLE | style, 0, 0, 10, 10, parent,
                         reinterpret_cast<HMENU>(static_cast<ULONG_PTR>(id)), GetModuleHandleW(nullptr), nullptr);
}

std::u16string WindowText(HWND window) {
  const int length = GetWindowTextLengthW(window);
  std::u16string text(static_cast<std::size_t>(length > 0 ? length : 0) + 1, u'\0');
  const int got = GetWindowTextW(window, text.data(), length + 1);
  text.resize(static_cast<std::size_t>(got > 0 ? got : 0));
  return text;
}

// The status line's font: plain, a little smaller than the row.
HFONT CreateStatusFont(std::int32_t rowHeight) {
  LOGFONTW logFont{};
  logFont.lfHeight = rowHeight > 8 ? rowHeight - 6 : rowHeight;
  logFont.lfWeight = 400;
  const char16_t face[] = u"Tahoma";
  for (std::size_t i = 0; i < sizeof face / sizeof face[0]; ++i) logFont.lfFaceName[i] = face[i];
  return CreateFontIndirectW(&logFont);
}

}  // namespace

FindPanel::~FindPanel() = default;

void FindPanel::RegisterWindowClass() {
  if (RegisterProgramClass(kPanelClass) == 0) ReportFatalError("Unable to register window class");
}

void FindPanel::Create() {
  LoadQuery();
  CreateEx(0, kPanelClass, kPanelTitle, WS_CHILD | WS_VISIBLE, 0, 0, 100, 100, controller->View().hwnd);
  if (hwnd == nullptr) return;
  // The remembered text, selected: typing replaces it, a moving key keeps it.
  SendMessageW(editBox, EM_SETSEL, 0, static_cast<LPARAM>(-1));
  SetFocus(editBox);
}

void FindPanel::OnCreate() {
  RECT client{};
  GetClientRect(controller->View().hwnd, &client);
  width = client.right;
  editBox = CreateControl(kEditClass, text.c_str(), ES_AUTOHSCROLL, kEditId, hwnd);
  matchCaseBox = CreateControl(kButtonClass, u"Case", BS_AUTOCHECKBOX, kMatchCaseId, hwnd);
  regexBox = CreateControl(kButtonClass, u"Regex", BS_AUTOCHECKBOX, kRegexId, hwnd);
  previousButton = CreateControl(kButtonClass, u"Previous", BS_PUSHBUTTON, kPreviousId, hwnd);
  nextButton = CreateControl(kButtonClass, u"Next", BS_PUSHBUTTON, kNextId, hwnd);
  onlyButton = CreateControl(kButtonClass, u"Only", BS_PUSHBUTTON, kOnlyId, hwnd);
  hideButton = CreateControl(kButtonClass, u"Hide", BS_PUSHBUTTON, kHideId, hwnd);
  SendMessageW(matchCaseBox, BM_SETCHECK, matchCase ? BST_CHECKED : BST_UNCHECKED, 0);
  SendMessageW(regexBox, BM_SETCHECK, regex ? BST_CHECKED : BST_UNCHECKED, 0);
  RECT box{};
  GetWindowRect(editBox, &box);
  rowHeight = box.bottom - box.top;
  height = 4 * gap + 3 * rowHeight;
  if (statusFont != nullptr) DeleteObject(statusFont);
  statusFont = CreateStatusFont(rowHeight);
  Layout();
}

void FindPanel::Layout() {
  MoveWindow(hwnd, 0, 0, width, height, TRUE);
  MoveWindow(editBox, 0, gap, width, rowHeight, TRUE);
  // Shares of the width, in hundredths: match case, regex, previous, next,
  // only, hide.
  const std::int32_t shares[] = {15, 17, 20, 16, 16, 16};
  const HWND row[] = {matchCaseBox, regexBox, previousButton, nextButton, onlyButton, hideButton};
  std::int32_t x = 0;
  std::int32_t shareSum = 0;
  for (int i = 0; i < 6; ++i) {
    shareSum += shares[i];
    const std::int32_t right = width * shareSum / 100;
    MoveWindow(row[i], x, 2 * gap + rowHeight, right - x, rowHeight, TRUE);
    x = right;
  }
  InvalidateRect(hwnd, nullptr, FALSE);
}

void FindPanel::FitToParent() {
  if (hwnd == nullptr) return;
  RECT client{};
  GetClientRect(controller->View().hwnd, &client);
  width = client.right;
  Layout();
}

LRESULT FindPanel::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE:
      OnCreate();
      break;
    case WM_PAINT:
      Paint();
      return 0;
    case WM_TIMER:
      Continue(host::ClockIsVirtual());
      break;
    case kSearchNotify:
      Continue(false);
      break;
    case WM_COMMAND: {
      const WORD id = LOWORD(wParam);
      const WORD code = HIWORD(wParam);
      if (id == kEditId && code == EN_CHANGE) {
        ReadControls();
      } else if (code == BN_CLICKED) {
        if (id == kMatchCaseId || id == kRegexId) ReadControls();
        // The buttons leave the focus in the text box, where typing goes on.
        SetFocus(editBox);
        if (id == kNextId) Search(FindDirection::kForward);
        if (id == kPreviousId) Search(FindDirection::kBackward);
        if (id == kOnlyId) Filter(true);
        if (id == kHideId) Filter(false);
      }
      break;
    }
    case WM_KEYDOWN:
      // Keys the controls pass on: Enter searches on, Escape cancels or
      // closes, the moving keys scroll the text.
      if (wParam == VK_RETURN) {
        Search(FindDirection::kForward);
      } else if (wParam == VK_ESCAPE) {
        Escape();
      } else if (wParam == VK_UP || wParam == VK_DOWN || wParam == VK_PRIOR || wParam == VK_NEXT) {
        controller->View().OnKeyDown(wParam);
      }
      return 0;
    case WM_DESTROY:
      KillTimer(hwnd, kSliceTimerId);
      if (statusFont != nullptr) DeleteObject(statusFont);
      statusFont = nullptr;
      break;
    default:
      break;
  }
  return Window::WindowProc(message, wParam, lParam);
}

void FindPanel::Paint() {
  PAINTSTRUCT paint{};
  HDC dc = BeginPaint(hwnd, &paint);
  RECT client{};
  GetClientRect(hwnd, &client);
  const std::int32_t top = 3 * gap + 2 * rowHeight;
  RECT above{0, 0, client.right, top};
  FillRect(dc, &above, GetStockObject(WHITE_BRUSH));
  RECT line{0, top, client.right, client.bottom};
  HGDIOBJ previous = SelectObject(dc, statusFont != nullptr ? statusFont : GetStockObject(SYSTEM_FONT));
  SetTextColor(dc, 0x00000000);
  SetBkColor(dc, 0x00FFFFFF);
  auto wide = NarrowToWide(status);
  UINT length = 0;
  while (wide[length] != 0) ++length;
  ExtTextOutW(dc, 2, top + 1, ETO_OPAQUE | ETO_CLIPPED, &line, wide.get(), length, nullptr);
  SelectObject(dc, previous);
  EndPaint(hwnd, &paint);
}

void FindPanel::ReadControls() {
  if (hwnd == nullptr) return;
  text = WindowText(editBox);
  matchCase = SendMessageW(matchCaseBox, BM_GETCHECK, 0, 0) == static_cast<LRESULT>(BST_CHECKED);
  regex = SendMessageW(regexBox, BM_GETCHECK, 0, 0) == static_cast<LRESULT>(BST_CHECKED);
  Publish();
}

void FindPanel::SetStatus(std::string newStatus) {
  status = std::move(newStatus);
  if (hwnd != nullptr) InvalidateRect(hwnd, nullptr, FALSE);
  Publish();
}

bool FindPanel::BuildQuery(FindQuery* out) {
  FindController& find = *controller;
  FindQuery query;
  query.matchCase = matchCase;
  query.regex = regex;
  query.utf8 = find.documentIsUtf8 && find.documentIsUtf8();
  if (query.utf8) {
    for (std::size_t i = 0; i < text.size();) {
      const host::utf::Utf16Char c = host::utf::DecodeUtf16(text.data() + i, text.size() - i);
      i += c.length;
      if (host::utf::IsByteEscape(c.code)) {
        query.text.push_back(static_cast<char>(host::utf::EscapedByte(c.code)));  // a byte as the name held it
      } else if (host::utf::IsSurrogate(c.code)) {
        SetStatus("The text holds half a character");
        return false;
      } else {
        host::utf::AppendUtf8(&query.text, c.code);
      }
    }
  } else {
    for (char16_t unit : text) {
      const int byte = WesternByte(unit);
      if (byte < 0) {
        SetStatus("Only characters of the Western encoding can be found");
        return false;
      }
      query.text.push_back(static_cast<char>(static_cast<unsigned char>(byte)));
    }
  }
  *out = std::move(query);
  return true;
}

void FindPanel::Filter(bool show) {
  if (searching) Cancel();
  ReadControls();
  FindController& find = *controller;
  TextView& view = find.View();
  if (!view.documentLoaded || view.file.fileSize <= 0) {
    SetStatus("No text to filter");
    return;
  }
  FindQuery query;
  if (!BuildQuery(&query) || !find.filterLines) return;
  std::string error;
  if (!find.filterLines(query, show, &error)) {
    SetStatus(error);
    return;
  }
  SaveQuery();
  SetStatus(show ? "Showing only the lines with it" : "Hiding the lines with it");
}

void FindPanel::Search(FindDirection searchDirection) {
  if (searching) Cancel();
  ReadControls();
  FindController& find = *controller;
  TextView& view = find.View();
  if (!view.documentLoaded || view.file.fileSize <= 0) {
    SetStatus("No text to search");
    return;
  }
  FindQuery query;
  if (!BuildQuery(&query)) return;
  if (!find.textSearch.HasQuery() || !(find.textSearch.Query() == query)) {
    // A new query: the match of the old one is no longer current.
    find.haveMatch = false;
    std::string error;
    if (!find.textSearch.SetQuery(query, &error)) {
      find.highlightMatches = false;
      InvalidateRect(view.hwnd, nullptr, FALSE);
      SetStatus(error);
      return;
    }
  }
  SaveQuery();
  find.highlightMatches = true;
  direction = searchDirection;
  FileOffset from = view.firstLineStart;
  if (find.haveMatch) {
    from = direction == FindDirection::kForward ? find.currentMatch.start + 1 : find.currentMatch.start;
  }
  if (from > view.file.fileSize) from = view.file.fileSize;
  // The number of the match found next follows from the current one's.
  numberBefore = find.haveMatch ? matchNumber : 0;
  TextSearch& search = find.textSearch;
  search.Start(view.file, direction, from, true);
  searching = true;
  const FindStatus first = search.Step(kFirstStepBytes);
  if (first != FindStatus::kRunning) {
    Finish(first);
    return;
  }
  search.RunInBackground(0, Notifier());
  Continue(host::ClockIsVirtual());
}

std::function<void()> FindPanel::Notifier() const {
  return [panel = hwnd] {
    if (panel != nullptr) PostMessageW(panel, kSearchNotify, 0, 0);
  };
}

void FindPanel::Continue(bool wait) {
  TextSearch& search = controller->textSearch;
  if (!searching) {
    UpdateCount(wait);
    return;
  }
  FindStatus result = FindStatus::kRunning;
  if (search.InBackground()) {
    result = wait ? search.WaitFor(kSliceTime) : search.Step(0);
  } else {
    // No worker threads (the file could not be mapped for them): slices of
    // steps on this thread, each stopped after kSliceTime.
    const auto end = std::chrono::steady_clock::now() + kSliceTime;
    do {
      result = search.Step(kStepBytes);
    } while (result == FindStatus::kRunning && std::chrono::steady_clock::now() < end);
  }
  if (result != FindStatus::kRunning) {
    Finish(result);
    return;
  }
  char text[48];
  std::snprintf(text, sizeof text, "Searching... %d%%", static_cast<int>(search.Progress() * 100));
  SetStatus(text);
  if (hwnd != nullptr) SetTimer(hwnd, kSliceTimerId, kSliceTimerMs, nullptr);
}

void FindPanel::UpdateCount(bool wait) {
  FindController& find = *controller;
  TextSearch& search = find.textSearch;
  if (!find.haveMatch || foundStatus.empty()) {
    if (hwnd != nullptr) KillTimer(hwnd, kSliceTimerId);
    return;
  }
  TextView& view = find.View();
  TextSearch::MatchCount count = wait ? search.WaitForCount(view.file, kSliceTime) : search.Count(view.file);
  if (matchNumber == 0) matchNumber = search.NumberOf(view.file, find.currentMatch);
  std::string line = foundStatus;
  if (count.complete && matchNumber > 0) {
    line += ": match " + std::to_string(matchNumber) + " of " + std::to_string(count.counted);
  } else if (count.running && matchNumber > 0) {
    line += ": match " + std::to_string(matchNumber) + " of " + std::to_string(std::max(count.counted, matchNumber)) +
            "+ so far";
  } else if (count.running) {
    line += ": " + std::to_string(count.counted) + "+ matches so far";
  }
  SetStatus(line);
  if (hwnd == nullptr) return;
  if (count.running) {
    SetTimer(hwnd, kSliceTimerId, kSliceTimerMs, nullptr);
  } else {
    KillTimer(hwnd, kSliceTimerId);
  }
}

void FindPanel::Cancel() {
  if (!searching) return;
  controller->textSearch.Cancel();
  Finish(FindStatus::kCancelled);
}

void FindPanel::Escape() {
  if (searching) {
    Cancel();
  } else {
    controller->closePanel();
  }
}

void FindPanel::Finish(FindStatus result) {
  searching = false;
  foundStatus.clear();
  if (hwnd != nullptr) KillTimer(hwnd, kSliceTimerId);
  FindController& find = *controller;
  TextView& view = find.View();
  TextSearch& search = find.textSearch;
  switch (result) {
    case FindStatus::kFound: {
      find.currentMatch = search.Match();
      find.haveMatch = true;
      view.ShowAtTop(find.currentMatch.start);
      if (!search.Wrapped()) {
        foundStatus = "Found";
      } else {
        foundStatus = direction == FindDirection::kForward ? "Found (wrapped past the end)"
                                                           : "Found (wrapped past the start)";
      }
      // Forward from a match the next one is the next in the file, backward
      // the one before; round the end, the first. Else the count tells.
      matchNumber = 0;
      if (search.Wrapped() && direction == FindDirection::kForward) {
        matchNumber = 1;
      } else if (!search.Wrapped() && numberBefore > 0) {
        matchNumber = direction == FindDirection::kForward ? numberBefore + 1 : numberBefore - 1;
      }
      // The count of this query in this document, unless one runs or ran.
      const TextSearch::MatchCount count = search.Count(view.file);
      if (!count.running && !count.complete && !count.failed) search.StartCount(view.file, 0, Notifier());
      UpdateCount(host::ClockIsVirtual());
      break;
    }
    case FindStatus::kNotFound:
      find.haveMatch = false;
      SetStatus("Not found");
      break;
    case FindStatus::kFailed:
      find.haveMatch = false;
      SetStatus(search.FailureText());
      break;
    default:
      SetStatus("Cancelled");
      break;
  }
  InvalidateRect(view.hwnd, nullptr, FALSE);
}

void FindPanel::LoadQuery() {
  if (loaded) return;
  loaded = true;
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, NarrowToWide(kSettingsKey).get(), 0, 0, &key) != ERROR_SUCCESS) return;
  std::vector<WCHAR> buffer(kMostTextUnits + 1, 0);
  DWORD type = 0;
  DWORD size = static_cast<DWORD>(kMostTextUnits * sizeof(WCHAR));
  if (RegQueryValueExW(key, NarrowToWide(kTextValue).get(), nullptr, &type, reinterpret_cast<LPBYTE>(buffer.data()),
                       &size) == ERROR_SUCCESS &&
      type == REG_SZ) {
    // Up to the terminator, never beyond the data read.
    const std::size_t units = size / sizeof(WCHAR);
    std::size_t n = 0;
    while (n < units && buffer[n] != 0) ++n;
    text.assign(buffer.data(), n);
  }
  auto readFlag = [&](const char* name, bool* flag) {
    DWORD value = 0;
    DWORD valueType = 0;
    DWORD valueSize = sizeof value;
    if (RegQueryValueExW(key, NarrowToWide(name).get(), nullptr, &valueType, reinterpret_cast<LPBYTE>(&value),
                         &valueSize) == ERROR_SUCCESS &&
        valueType == REG_DWORD && valueSize == sizeof value) {
      *flag = value != 0;
    }
  };
  readFlag(kMatchCaseValue, &matchCase);
  readFlag(kRegexValue, &regex);
  RegCloseKey(key);
  storedText = text;
  storedMatchCase = matchCase;
  storedRegex = regex;
  stored = true;
}

void FindPanel::SaveQuery() {
  // F3 after F3 writes nothing: the registry's transactions stay out of the
  // way of a match a few lines on.
  if (stored && storedText == text && storedMatchCase == matchCase && storedRegex == regex) return;
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, NarrowToWide(kSettingsKey).get(), 0, nullptr, REG_OPTION_NON_VOLATILE, 0,
                      nullptr, &key, nullptr) != ERROR_SUCCESS) {
    return;
  }
  std::u16string stored = text.substr(0, kMostTextUnits);
  RegSetValueExW(key, NarrowToWide(kTextValue).get(), 0, REG_SZ, reinterpret_cast<const BYTE*>(stored.c_str()),
                 static_cast<DWORD>((stored.size() + 1) * sizeof(WCHAR)));
  const DWORD caseValue = matchCase ? 1 : 0;
  const DWORD regexValue = regex ? 1 : 0;
  RegSetValueExW(key, NarrowToWide(kMatchCaseValue).get(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&caseValue),
                 sizeof caseValue);
  RegSetValueExW(key, NarrowToWide(kRegexValue).get(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&regexValue),
                 sizeof regexValue);
  RegCloseKey(key);
  storedText = text;
  storedMatchCase = matchCase;
  storedRegex = regex;
  stored = true;
}

void FindPanel::Publish() {
  std::string json = "{\"open\":";
  json += hwnd != nullptr ? "true" : "false";
  json += ",\"text\":";
  host::AppendJsonText(&json, WideToNarrow(text.c_str()));
  json += ",\"case\":";
  json += matchCase ? "true" : "false";
  json += ",\"regex\":";
  json += regex ? "true" : "false";
  json += ",\"status\":";
  host::AppendJsonText(&json, status);
  json += ",\"match\":";
  if (controller != nullptr && controller->haveMatch) {
    const FindMatch& match = controller->currentMatch;
    json += "[" + std::to_string(match.start) + "," + std::to_string(match.end) + "]";
  } else {
    json += "null";
  }
  json += "}";
  host::SetDumpField("find", std::move(json));
}

// ---- The controller -----------------------------------------------------------

FindController::FindController(TextView& view) : view_(view) { panel.controller = this; }

std::int32_t FindController::Open() {
  panel.status.clear();
  panel.Create();
  // A panel that could not be made takes no room.
  return panel.hwnd != nullptr ? panel.height : 0;
}

void FindController::Close() {
  panel.Cancel();
  textSearch.CancelCount();
  panel.foundStatus.clear();
  panel.ReadControls();
  panel.Destroy();
  highlightMatches = false;
  haveMatch = false;
}

void FindController::FitToParent() { panel.FitToParent(); }

void FindController::SearchAgain(FindDirection direction) {
  if (IsOpen() && !panel.text.empty()) panel.Search(direction);
}

void FindController::SetQuery(const std::u16string& text) {
  if (!IsOpen()) return;
  SetWindowTextW(panel.editBox, text.c_str());
  SendMessageW(panel.editBox, EM_SETSEL, 0, static_cast<LPARAM>(-1));
  SetFocus(panel.editBox);
  panel.ReadControls();
}

bool FindController::Key(WPARAM key) {
  if (!IsOpen() || key != VK_ESCAPE) return false;
  panel.Escape();
  return true;
}

void FindController::AddMarks(FileOffset start, FileOffset end, std::vector<TextMark>* marks) {
  if (!highlightMatches) return;
  if (textSearch.HasQuery()) {
    // A failure to match leaves what was found: nothing more to show.
    rowMatches_.clear();
    textSearch.MatchesIn(view_.file, start, end, kMostMarksInRow, &rowMatches_);
    for (const FindMatch& match : rowMatches_) marks->push_back(TextMark{match.start, match.end});
  }
  // The current match is drawn even where the screen's matching would not
  // find it (a regular expression matched from another start).
  if (haveMatch && currentMatch.start < end && currentMatch.end > start) {
    marks->push_back(TextMark{currentMatch.start, currentMatch.end});
  }
}

void FindController::ForgetDocument() {
  haveMatch = false;
  Publish();
}
