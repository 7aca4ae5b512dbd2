// Growth, shrinking, replacement and following of the open document, and
// the notice line (see live_file.h).
//
// Every change goes one road, Update: the mapped file reads its size again,
// what that means for the marks and the notice is applied, and the view is
// laid out (pinned to the end while following) and repainted. Update runs
// at once after a quiet spell and otherwise when the repaint limit's timer
// fires, so a writer appending a thousand lines a second costs ten layouts
// and paints a second, and the messages between them only note that an
// update is due. A paint that comes first (input, a resize) runs Update
// before it draws, so what is painted always has the file's size of that
// moment, never bytes that are gone.
//
// Whether following is paused is told from the view's top: while
// following, only a pin moves it, so a top that differs from the one the
// last pin left was moved by the user (a key, the scroll bar, a search
// that found a match, the selection's edge scrolling). If the view then
// shows the end of the file, following goes on; otherwise it pauses, until
// a move brings the view back to the end.
#include "live/live_file.h"

#include <algorithm>

#include "app/document.h"
#include "core/text_conversion.h"
#include "find_panel/find_panel.h"
#include "platform/dump_field.h"
#include "platform/filewatch.h"
#include "platform/files.h"
#include "platform/gdi.h"
#include "platform/window.h"

namespace {

constexpr UINT_PTR kUpdateTimerId = 1100;
constexpr UINT_PTR kNoticeTimerId = 1101;
// The repaint limit: at most ten layouts and paints of changes a second.
constexpr DWORD kUpdateIntervalMs = 100;
// How long a notice of an event (not of a lasting state) is shown.
constexpr UINT kNoticeTimeMs = 4000;

constexpr char kNoticeClass[] = "NIMBREL_NOTICE";
constexpr char kTruncatedText[] = "File truncated";
constexpr char kReplacedText[] = "File replaced: Reload (F5) opens it";
constexpr char kRemovedText[] = "File removed";
constexpr char kSwitchedText[] = "File replaced: following the new one";
constexpr char kWaitingText[] = "File removed: waiting for a new one";
constexpr char kPausedText[] = "Following paused (End resumes)";
constexpr char kCannotReloadText[] = "Reload: no file there";

constexpr COLORREF kNoticeBackground = 0x00E8E8E8;
constexpr COLORREF kNoticeRule = 0x00A0A0A0;

bool IsOpenHandle(HANDLE handle) { return handle != nullptr && handle != INVALID_HANDLE_VALUE; }

}  // namespace

// ---- The notice line ------------------------------------------------------------

void NoticeLine::RegisterWindowClass() {
  auto className = NarrowToWide(kNoticeClass);
  WNDCLASSW windowClass{};
  windowClass.style = CS_HREDRAW | CS_VREDRAW;
  windowClass.lpfnWndProc = Window::StaticWindowProc;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.hbrBackground = GetStockObject(WHITE_BRUSH);
  windowClass.lpszClassName = className.get();
  RegisterClassW(&windowClass);  // a second registration (another window) fails harmlessly
}

std::int32_t NoticeLine::Height() {
  HDC dc = GetDC(hwnd);
  HGDIOBJ previous = SelectObject(dc, GetStockObject(SYSTEM_FONT));
  TEXTMETRICW metrics{};
  GetTextMetricsW(dc, &metrics);
  SelectObject(dc, previous);
  ReleaseDC(hwnd, dc);
  return metrics.tmHeight + 3;  // a rule above the text, and a pixel around it
}

std::int32_t NoticeLine::Show(HWND parent, const std::string& shown) {
  text = shown;
  if (hwnd == nullptr) CreateEx(0, kNoticeClass, "", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, parent);
  if (hwnd == nullptr) return 0;
  FitToParent(parent);
  InvalidateRect(hwnd, nullptr, FALSE);
  RECT rect{};
  GetClientRect(hwnd, &rect);
  return rect.bottom;
}

void NoticeLine::Hide() {
  text.clear();
  if (hwnd != nullptr) Destroy();
}

void NoticeLine::FitToParent(HWND parent) {
  if (hwnd == nullptr) return;
  RECT client{};
  GetClientRect(parent, &client);
  const std::int32_t height = Height();
  MoveWindow(hwnd, 0, client.bottom - height, client.right, height, TRUE);
}

LRESULT NoticeLine::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_PAINT) {
    PAINTSTRUCT paint{};
    HDC dc = BeginPaint(hwnd, &paint);
    RECT client{};
    GetClientRect(hwnd, &client);
    HBRUSH rule = CreateSolidBrush(kNoticeRule);
    RECT top{0, 0, client.right, 1};
    FillRect(dc, &top, rule);
    DeleteObject(rule);
    RECT line{0, 1, client.right, client.bottom};
    HGDIOBJ previous = SelectObject(dc, GetStockObject(SYSTEM_FONT));
    SetTextColor(dc, 0x00000000);
    SetBkColor(dc, kNoticeBackground);
    auto wide = NarrowToWide(text);
    UINT length = 0;
    while (wide[length] != 0) ++length;
    ExtTextOutW(dc, 2, 2, ETO_OPAQUE | ETO_CLIPPED, &line, wide.get(), length, nullptr);
    SelectObject(dc, previous);
    EndPaint(hwnd, &paint);
    return 0;
  }
  return Window::WindowProc(message, wParam, lParam);
}

// ---- The live file --------------------------------------------------------------

LiveFile::LiveFile(DocumentWindow& window, FindController& find) : window_(window), find_(find) { Publish(); }

LiveFile::~LiveFile() { StopWatching(); }

void LiveFile::RegisterWindowClass() { notice_.RegisterWindowClass(); }

LiveFile::Follow LiveFile::FollowState() const {
  if (!following_) return Follow::kOff;
  return paused_ ? Follow::kPaused : Follow::kOn;
}

void LiveFile::WatchDocument() {
  const MappedFile& file = window_.file;
  const bool open = window_.documentLoaded && IsOpenHandle(file.fileHandle);
  if (open && watch_ != 0 && watchedGeneration_ == file.generation) return;
  if (!open && watch_ == 0) return;
  StopWatching();
  if (!open) return;
  watch_ = WatchFileW(window_.hwnd, WM_FILE_CHANGED, file.fileHandle, NarrowToWide(file.path).get());
  watchedGeneration_ = file.generation;
  // Another document: what was said about the last one no longer holds.
  told_.clear();
  standing_.clear();
  paused_ = false;
  // Following goes on in the document opened.
  if (following_) Pin();
  ShowNotice();
}

void LiveFile::StopWatching() {
  if (watch_ != 0) UnwatchFile(watch_);
  watch_ = 0;
}

void LiveFile::BeforePaint() {
  WatchDocument();
  if (!window_.documentLoaded) return;
  // Laid out here, the paint that follows draws it: no second paint.
  UpdateView();
}

void LiveFile::OnFileChanged(WPARAM flags) {
  WatchDocument();
  if (!window_.documentLoaded || watch_ == 0) return;
  if ((flags & FILE_WATCH_REPLACED) != 0 &&
      !PathNamesFile(NarrowToWide(window_.file.path).get(), window_.file.fileHandle)) {
    OnReplaced();
    if (watchedGeneration_ != window_.file.generation || !window_.documentLoaded) return;
  }
  ScheduleUpdate();
}

void LiveFile::ScheduleUpdate() {
  const DWORD now = GetTickCount();
  if (!haveUpdated_ || now - lastUpdate_ >= kUpdateIntervalMs) {
    UpdateView();
    InvalidateRect(window_.hwnd, nullptr, FALSE);
    return;
  }
  updatePending_ = true;
  if (!updateTimer_) {
    updateTimer_ = SetTimer(window_.hwnd, kUpdateTimerId, kUpdateIntervalMs - (now - lastUpdate_), nullptr) != 0;
  }
}

void LiveFile::UpdateView() {
  updatePending_ = false;
  lastUpdate_ = GetTickCount();
  haveUpdated_ = true;
  NoteMove();
  const MappedFile::SizeChange change = window_.file.Refresh();
  if (change == MappedFile::SizeChange::kSame) return;
  Apply(change);
  if (following_ && !paused_) {
    Pin();
  } else {
    window_.Layout(true);
    window_.UpdateScrollBar();
  }
  Publish();
}

bool LiveFile::Apply(MappedFile::SizeChange change) {
  window_.ScaleScrollBar();
  if (change != MappedFile::SizeChange::kShrunk) return false;
  // What was found or selected may lie past the new end, and the bytes
  // before it may have been written again: the search ends, the match
  // goes, the selection keeps what is still inside the file.
  find_.haveMatch = false;
  if (find_.panel.searching) {
    find_.panel.Cancel();
  } else {
    find_.Publish();
  }
  Selection& selection = window_.selection;
  if (selection.haveSelection) {
    const FileOffset size = window_.file.fileSize;
    const FileOffset anchor = std::min(selection.selectionAnchor, size);
    const FileOffset caret = std::min(selection.selectionCaret, size);
    if (anchor == caret) {
      selection.Clear();
    } else {
      selection.Set(anchor, caret);
    }
  }
  if (selection.haveAnchor) selection.selectionAnchor = std::min(selection.selectionAnchor, window_.file.fileSize);
  Tell(kTruncatedText);
  return true;
}

void LiveFile::Pin() {
  window_.topOffset = window_.file.fileSize;  // the layout shows the last page for a top past the text
  window_.Layout(true);
  window_.UpdateScrollBar();
  pinnedTop_ = window_.topOffset;
}

bool LiveFile::ShowsEnd() const {
  const FileOffset size = window_.file.fileSize;
  return size == 0 || window_.lines.empty() || window_.lastLineEnd >= size - 1;
}

void LiveFile::NoteMove() {
  if (!following_) return;
  if (window_.topOffset == pinnedTop_) {
    // Nobody moved the view, but it was laid out anew (a resize, another
    // font, word wrap): following keeps the end in view.
    if (!paused_ && window_.documentLoaded && !ShowsEnd()) Pin();
    return;
  }
  pinnedTop_ = window_.topOffset;
  const bool pause = !ShowsEnd();
  if (pause == paused_) return;
  paused_ = pause;
  ShowNotice();
}

void LiveFile::OnReplaced() {
  auto wide = NarrowToWide(window_.file.path);
  const bool exists = GetFileAttributesW(wide.get()) == FILE_ATTRIBUTE_NORMAL;
  if (following_) {
    if (exists && OpenAgain(0)) {
      Tell(kSwitchedText);
      return;
    }
    standing_ = kWaitingText;
  } else {
    standing_ = exists ? kReplacedText : kRemovedText;
  }
  ShowNotice();
}

bool LiveFile::OpenAgain(FileOffset top) {
  const std::string path = window_.file.path;
  if (GetFileAttributesW(NarrowToWide(path).get()) != FILE_ATTRIBUTE_NORMAL) return false;
  if (find_.panel.searching) find_.panel.Cancel();
  window_.file.Close();
  window_.documentLoaded = false;
  window_.OpenDocument(path, true);  // a box says why when it cannot be read
  window_.topOffset = top;           // clamped by the layout
  WatchDocument();
  window_.Refresh();
  if (following_) {
    paused_ = false;
    Pin();
  }
  Publish();
  return true;
}

void LiveFile::ToggleFollow() {
  if (following_) {
    following_ = false;
    paused_ = false;
    ShowNotice();
    Publish();
  } else {
    StartFollowing();
  }
}

void LiveFile::StartFollowing() {
  following_ = true;
  paused_ = false;
  if (window_.documentLoaded) {
    Pin();
    UpdateView();  // a change not yet applied
    InvalidateRect(window_.hwnd, nullptr, FALSE);
  }
  ShowNotice();
  Publish();
}

void LiveFile::Reload() {
  if (window_.file.path.empty()) return;
  if (!OpenAgain(window_.documentLoaded ? window_.topOffset : 0)) Tell(kCannotReloadText);
}

bool LiveFile::Tick(UINT_PTR timer) {
  if (timer == kUpdateTimerId) {
    KillTimer(window_.hwnd, kUpdateTimerId);
    updateTimer_ = false;
    if (updatePending_ && window_.documentLoaded) {
      UpdateView();
      InvalidateRect(window_.hwnd, nullptr, FALSE);
    }
    return true;
  }
  if (timer == kNoticeTimerId) {
    KillTimer(window_.hwnd, kNoticeTimerId);
    told_.clear();
    ShowNotice();
    return true;
  }
  return false;
}

void LiveFile::Tell(const std::string& text) {
  told_ = text;
  SetTimer(window_.hwnd, kNoticeTimerId, kNoticeTimeMs, nullptr);
  ShowNotice();
}

void LiveFile::ShowNotice() {
  std::string text;
  if (!told_.empty()) {
    text = told_;
  } else if (!standing_.empty()) {
    text = standing_;
  } else if (following_ && paused_) {
    text = kPausedText;
  }
  const std::int32_t before = window_.noticeHeight;
  if (text.empty()) {
    notice_.Hide();
    window_.noticeHeight = 0;
  } else if (window_.hwnd != nullptr) {
    window_.noticeHeight = notice_.Show(window_.hwnd, text);
  }
  if (window_.noticeHeight != before && window_.hwnd != nullptr) {
    // The text area is the client area above the notice line.
    window_.Measure();
    if (window_.documentLoaded && following_ && !paused_) {
      Pin();
    } else {
      window_.Layout(true);
      window_.UpdateScrollBar();
    }
    InvalidateRect(window_.hwnd, nullptr, FALSE);
  }
  Publish();
}

void LiveFile::FitToParent() { notice_.FitToParent(window_.hwnd); }

void LiveFile::Publish() {
  std::string json = "{\"size\":" + std::to_string(window_.documentLoaded ? window_.file.fileSize : 0);
  const Follow follow = FollowState();
  json += ",\"follow\":\"";
  json += follow == Follow::kOff ? "off" : (follow == Follow::kOn ? "on" : "paused");
  json += "\",\"notice\":";
  if (notice_.text.empty()) {
    json += "null";
  } else {
    host::AppendJsonText(&json, notice_.text);
  }
  json += "}";
  host::SetDumpField("file", std::move(json));
  if (checkFollow) checkFollow(following_);
}
