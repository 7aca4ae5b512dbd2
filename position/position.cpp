#include "position/position.h"

#include <chrono>
#include <cstdio>

#include "core/fatal.h"
#include "core/text_conversion.h"
#include "file/lines.h"
#include "platform/dump_field.h"
#include "platform/edit.h"
#include "platform/files.h"
#include "platform/gdi.h"
#include "platform/window.h"
#include "position/go_to_entry.h"
#include "view/view.h"

namespace {

constexpr char kLineClass[] = "NIMBREL_POSITION";
constexpr char kBoxClass[] = "goto";
constexpr char16_t kEditClass[] = u"Edit";
constexpr WORD kEditId = 1;
constexpr UINT_PTR kCountTimerId = 1;
constexpr UINT kCountTimerMs = 1;
// A slice of the background count: views of the file counted until this
// much time has passed (a key waits at most this long), in steps of
// kCountStepBytes (a step of a file not in memory waits for the disk: the
// steps are short). While a Go To waits for the count, slices are longer.
constexpr auto kSliceTime = std::chrono::milliseconds(4);
constexpr auto kWaitedSliceTime = std::chrono::milliseconds(12);
constexpr FileOffset kCountStepBytes = FileOffset{1} << 20;
// The position line's share of the menu bar's width, from the right.
constexpr std::int32_t kLineSharePercent = 60;

HFONT CreateUiFont(std::int32_t height) {
  LOGFONTW logFont{};
  logFont.lfHeight = height;
  logFont.lfWeight = 400;
  const char16_t face[] = u"Tahoma";
  for (std::size_t i = 0; i < sizeof face / sizeof face[0]; ++i) logFont.lfFaceName[i] = face[i];
  return CreateFontIndirectW(&logFont);
}

std::u16string WindowText(HWND window) {
  const int length = GetWindowTextLengthW(window);
  std::u16string text(static_cast<std::size_t>(length > 0 ? length : 0) + 1, u'\0');
  const int got = GetWindowTextW(window, text.data(), length + 1);
  text.resize(static_cast<std::size_t>(got > 0 ? got : 0));
  return text;
}

std::u16string Wide(const std::string& text) {
  auto wide = NarrowToWide(text);
  std::u16string out;
  for (const WCHAR* p = wide.get(); *p != 0; ++p) out.push_back(static_cast<char16_t>(*p));
  return out;
}

// Draws text in rect, right-aligned or from the left, vertically centred.
void DrawLineText(HDC dc, const RECT& rect, const std::string& text, bool right) {
  const std::u16string wide = Wide(text);
  std::int32_t width = 0;
  TEXTMETRICW metrics{};
  GetTextMetricsW(dc, &metrics);
  if (right) {
    for (char16_t c : wide) {
      SIZE size{};
      GetTextExtentExPointW(dc, reinterpret_cast<LPCWSTR>(&c), 1, 0, nullptr, nullptr, &size);
      width += size.cx;
    }
  }
  const std::int32_t x = right ? std::max<std::int32_t>(rect.left, rect.right - width - 4) : rect.left + 2;
  const std::int32_t y = rect.top + (rect.bottom - rect.top - metrics.tmHeight) / 2;
  ExtTextOutW(dc, x, y, ETO_OPAQUE | ETO_CLIPPED, &rect, reinterpret_cast<LPCWSTR>(wide.c_str()),
              static_cast<UINT>(wide.size()), nullptr);
}

// 1234567 as "1,234,567".
std::string Grouped(std::uint64_t n) {
  std::string digits = std::to_string(n);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

// An estimate with three figures: "870", "12.3 k", "4.56 M".
std::string Rounded(std::uint64_t n) {
  if (n < 1000) return std::to_string(n);
  static const char* const kUnits[] = {"k", "M", "G", "T"};
  double value = static_cast<double>(n);
  int unit = -1;
  while (value >= 1000 && unit < 3) {
    value /= 1000;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, value >= 100 ? "%.0f %s" : value >= 10 ? "%.1f %s" : "%.2f %s", value,
                kUnits[unit]);
  return text;
}

}  // namespace

// ---- The position line ---------------------------------------------------------

void PositionLine::RegisterWindowClass() {
  if (RegisterProgramClass(kLineClass) == 0) ReportFatalError("Unable to register window class");
}

void PositionLine::Create(HWND menuBar) {
  if (menuBar == nullptr) return;
  CreateEx(0, kLineClass, "", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, menuBar);
  FitToParent();
}

void PositionLine::FitToParent() {
  if (hwnd == nullptr) return;
  RECT bar{};
  GetClientRect(GetParent(hwnd), &bar);
  const std::int32_t width = bar.right * kLineSharePercent / 100;
  // Below the bar's top rule; moved only when the bar's size changed.
  const RECT place{bar.right - width, 1, bar.right, bar.bottom};
  if (place.left == place_.left && place.top == place_.top && place.right == place_.right &&
      place.bottom == place_.bottom) {
    return;
  }
  place_ = place;
  MoveWindow(hwnd, place.left, place.top, place.right - place.left, place.bottom - place.top, TRUE);
}

void PositionLine::Show(const std::string& shown) {
  if (shown == text) return;
  text = shown;
  if (hwnd == nullptr) return;
  SetWindowTextW(hwnd, reinterpret_cast<LPCWSTR>(Wide(text).c_str()));
  InvalidateRect(hwnd, nullptr, FALSE);
}

LRESULT PositionLine::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_PAINT:
      Paint();
      return 0;
    case WM_TIMER:
      if (wParam == kCountTimerId && owner != nullptr) owner->CountTick();
      return 0;
    case WM_DESTROY: {
      KillTimer(hwnd, kCountTimerId);
      // Destroyed with the menu bar, or by the owner: the handle is gone.
      const LRESULT result = Window::WindowProc(message, wParam, lParam);
      hwnd = nullptr;
      place_ = RECT{};
      return result;
    }
    default:
      break;
  }
  return Window::WindowProc(message, wParam, lParam);
}

void PositionLine::Paint() {
  PAINTSTRUCT paint{};
  HDC dc = BeginPaint(hwnd, &paint);
  RECT client{};
  GetClientRect(hwnd, &client);
  // The text's own font: no other face to look up, and the position reads
  // as the text does.
  HFONT font = owner != nullptr ? owner->TextFont() : nullptr;
  HGDIOBJ previous = SelectObject(dc, font != nullptr ? font : GetStockObject(SYSTEM_FONT));
  SetTextColor(dc, 0x00000000);
  SetBkColor(dc, 0x00FFFFFF);
  DrawLineText(dc, client, text, true);
  SelectObject(dc, previous);
  EndPaint(hwnd, &paint);
}

// ---- The Go To box ---------------------------------------------------------------

void GoToBox::RegisterWindowClass() {
  if (RegisterProgramClass(kBoxClass) == 0) ReportFatalError("Unable to register window class");
}

void GoToBox::Create(HWND parent) {
  CreateEx(0, kBoxClass, "", WS_CHILD | WS_VISIBLE, 0, 0, 100, 100, parent);
  if (hwnd == nullptr) return;
  editBox = CreateWindowExW(0, kEditClass, u"", WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL, 0, 0, 10, 10, hwnd,
                            reinterpret_cast<HMENU>(static_cast<ULONG_PTR>(kEditId)), GetModuleHandleW(nullptr),
                            nullptr);
  RECT box{};
  if (editBox != nullptr) GetWindowRect(editBox, &box);
  rowHeight = std::max<std::int32_t>(box.bottom - box.top, 12);
  height = 3 * gap + 2 * rowHeight;
  if (statusFont_ != nullptr) DeleteObject(statusFont_);
  statusFont_ = CreateUiFont(rowHeight > 8 ? rowHeight - 6 : rowHeight);
  FitToParent(parent);
  SetStatus("A line, 50%, @1024, 0x400 or a time");
  if (editBox != nullptr) SetFocus(editBox);
}

void GoToBox::FitToParent(HWND parent) {
  if (hwnd == nullptr) return;
  RECT client{};
  GetClientRect(parent, &client);
  width = client.right;
  Layout();
}

void GoToBox::Layout() {
  MoveWindow(hwnd, 0, 0, width, height, TRUE);
  if (editBox != nullptr) MoveWindow(editBox, 0, gap, width, rowHeight, TRUE);
  InvalidateRect(hwnd, nullptr, FALSE);
}

void GoToBox::SetStatus(std::string shown) {
  status = std::move(shown);
  if (hwnd == nullptr) return;
  SetWindowTextW(hwnd, reinterpret_cast<LPCWSTR>(Wide(status).c_str()));
  InvalidateRect(hwnd, nullptr, FALSE);
}

std::string GoToBox::EntryText() const {
  if (editBox == nullptr) return {};
  const std::u16string text = WindowText(editBox);
  return WideToNarrow(reinterpret_cast<const WCHAR*>(text.c_str()));
}

LRESULT GoToBox::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_PAINT:
      Paint();
      return 0;
    case WM_KEYDOWN:
      // Keys the text box passes on.
      if (owner != nullptr) {
        if (wParam == VK_RETURN) owner->Go(EntryText());
        if (wParam == VK_ESCAPE) owner->Escape();
      }
      return 0;
    case WM_DESTROY: {
      if (statusFont_ != nullptr) DeleteObject(statusFont_);
      statusFont_ = nullptr;
      editBox = nullptr;
      const LRESULT result = Window::WindowProc(message, wParam, lParam);
      hwnd = nullptr;
      return result;
    }
    default:
      break;
  }
  return Window::WindowProc(message, wParam, lParam);
}

void GoToBox::Paint() {
  PAINTSTRUCT paint{};
  HDC dc = BeginPaint(hwnd, &paint);
  RECT client{};
  GetClientRect(hwnd, &client);
  const std::int32_t top = 2 * gap + rowHeight;
  RECT above{0, 0, client.right, top};
  FillRect(dc, &above, GetStockObject(WHITE_BRUSH));
  RECT line{0, top, client.right, client.bottom};
  HGDIOBJ previous = SelectObject(dc, statusFont_ != nullptr ? statusFont_ : GetStockObject(SYSTEM_FONT));
  SetTextColor(dc, 0x00000000);
  SetBkColor(dc, 0x00FFFFFF);
  DrawLineText(dc, line, status, false);
  SelectObject(dc, previous);
  EndPaint(hwnd, &paint);
}

// ---- The component ------------------------------------------------------------------

Position::Position(TextView& view) : view_(view) {
  line_.owner = this;
  box_.owner = this;
}

// The position line is a child of the menu bar, which may outlive the main
// window's object: its window goes with the object it calls.
Position::~Position() {
  if (box_.hwnd != nullptr) box_.Destroy();
  if (line_.hwnd != nullptr) line_.Destroy();
}

void Position::RegisterWindowClass() {
  line_.RegisterWindowClass();
  box_.RegisterWindowClass();
}

void Position::Create(HWND menuBar) { line_.Create(menuBar); }

HFONT Position::TextFont() const { return view_.font.fontHandle; }

FileOffset Position::Top() const {
  if (!view_.documentLoaded || view_.lines.empty()) return 0;
  return view_.lines.front().start;
}

std::string Position::Describe() {
  std::string text;
  if (view_.documentLoaded) {
    const MappedFile& file = view_.file;
    const FileOffset top = Top();
    const auto line = KnownLineOf(file, top);
    text = line ? "line " + Grouped(*line) : "\xE2\x89\x88 line " + Rounded(EstimatedLineOf(file, top));
    const int percent = file.fileSize > 0 ? static_cast<int>(top * 100 / file.fileSize) : 0;
    text += "  " + std::to_string(percent) + "%";
  }
  if (stateText) {
    const std::string state = stateText();
    if (!state.empty()) text += (text.empty() ? "" : "  ") + state;
  }
  return text;
}

void Position::AfterPaint() {
  topWasKnown_ = view_.documentLoaded && KnownLineOf(view_.file, Top()).has_value();
  // The menu bar follows the screen after the main window does: the line
  // follows the bar here.
  line_.FitToParent();
  line_.Show(Describe());
  Publish();
  StartCounting();
}

void Position::StartCounting() {
  if (counting_ || line_.hwnd == nullptr || !view_.documentLoaded) return;
  if (view_.file.lineCounts.CountedBlocks() >= view_.file.BlockCount()) return;
  counting_ = SetTimer(line_.hwnd, kCountTimerId, kCountTimerMs, nullptr) != 0;
}

void Position::CountTick() {
  MappedFile& file = view_.file;
  if (!view_.documentLoaded || file.lineCounts.CountedBlocks() >= file.BlockCount()) {
    KillTimer(line_.hwnd, kCountTimerId);
    counting_ = false;
  } else {
    const auto until =
        std::chrono::steady_clock::now() + (pendingLine_ != 0 ? kWaitedSliceTime : kSliceTime);
    while (CountLinesAhead(file, kCountStepBytes) > 0 && std::chrono::steady_clock::now() < until) {
    }
  }
  if (pendingLine_ != 0 && (!view_.documentLoaded || file.generation != pendingGeneration_)) {
    // The document the line was asked of is gone.
    pendingLine_ = 0;
    box_.SetStatus("Cancelled: another document");
  }
  if (pendingLine_ != 0) GoToPendingLine();
  // The line numbers on screen appear once the count reaches the top (and
  // the gutter takes the width of what they really are).
  const bool topKnown = view_.documentLoaded && KnownLineOf(file, Top()).has_value();
  if (view_.lineNumbers != 0 && topKnown && !topWasKnown_) {
    view_.Layout(true);
    view_.UpdateScrollBar();
    InvalidateRect(view_.hwnd, nullptr, FALSE);
  }
  topWasKnown_ = topKnown;
  line_.Show(Describe());
  Publish();
}

void Position::Publish() {
  std::string json = "{\"offset\":";
  const MappedFile& file = view_.file;
  const bool open = view_.documentLoaded;
  const FileOffset top = Top();
  json += std::to_string(top);
  json += ",\"percent\":";
  // In hundredths, rounded down: 100.00 only at the very end.
  const std::uint64_t hundredths =
      open && file.fileSize > 0
          ? static_cast<std::uint64_t>(static_cast<unsigned __int128>(top) * 10000 / static_cast<std::uint64_t>(file.fileSize))
          : 0;
  char percent[32];
  std::snprintf(percent, sizeof percent, "%llu.%02llu", static_cast<unsigned long long>(hundredths / 100),
                static_cast<unsigned long long>(hundredths % 100));
  json += percent;
  json += ",\"line\":";
  const auto line = open ? KnownLineOf(file, top) : std::nullopt;
  json += line ? std::to_string(*line) : "null";
  json += ",\"lines\":";
  const auto lines = open ? TotalLines(file) : std::nullopt;
  json += lines ? std::to_string(*lines) : "null";
  json += ",\"counted\":";
  json += std::to_string(open ? CountedBytes(file) : 0);
  json += ",\"text\":";
  host::AppendJsonText(&json, line_.text);
  json += "}";
  if (json == published_) return;
  published_ = json;
  host::SetDumpField("position", json);
}

// ---- Go To ---------------------------------------------------------------------------

std::int32_t Position::Open() {
  pendingLine_ = 0;
  box_.Create(view_.hwnd);
  return box_.hwnd != nullptr ? box_.height : 0;
}

void Position::Close() {
  pendingLine_ = 0;
  box_.Destroy();
}

void Position::FitToParent() {
  line_.FitToParent();
  box_.FitToParent(view_.hwnd);
}

bool Position::Key(WPARAM key) {
  if (!IsOpen() || key != VK_ESCAPE) return false;
  Escape();
  return true;
}

void Position::Escape() {
  if (pendingLine_ != 0) {
    pendingLine_ = 0;
    box_.SetStatus("Cancelled");
    return;
  }
  if (closePanel) closePanel();
}

void Position::Go(const std::string& text) {
  pendingLine_ = 0;
  MappedFile& file = view_.file;
  if (!view_.documentLoaded || file.fileSize <= 0) {
    box_.SetStatus("No text to go to");
    return;
  }
  const GoToEntry entry = ParseGoToEntry(text);
  FileOffset target = 0;
  switch (entry.kind) {
    case GoToEntry::Kind::kBad:
      box_.SetStatus(entry.error);
      return;
    case GoToEntry::Kind::kLine:
      pendingLine_ = entry.line;
      pendingGeneration_ = file.generation;
      GoToPendingLine();
      if (pendingLine_ != 0) StartCounting();
      return;
    case GoToEntry::Kind::kPercent:
      target = static_cast<FileOffset>(static_cast<long double>(file.fileSize) * entry.percent / 100.0L);
      break;
    case GoToEntry::Kind::kOffset:
      if (entry.offset >= file.fileSize) {
        box_.SetStatus("Past the end: the file has " + Grouped(static_cast<std::uint64_t>(file.fileSize)) + " bytes");
        return;
      }
      target = entry.offset;
      break;
    case GoToEntry::Kind::kTime: {
      if (formatGeneration_ != file.generation) {
        format_ = DetectStampFormat(file);
        formatGeneration_ = file.generation;
      }
      if (format_ == StampFormat::kNone) {
        box_.SetStatus("No times recognised in this file");
        return;
      }
      target = GoToTime(file, format_, entry.time, Top()).offset;
      break;
    }
  }
  // The start of the text line that holds the byte, whatever display line
  // of it the byte is on.
  target = std::min(target, file.fileSize - 1);
  const LineBreakIterator before = target > 0 ? file.FindBreakBefore(target - 1) : LineBreakIterator{};
  view_.ShowAtTop(before.valid ? before.offset + 1 : 0);
  if (closePanel) closePanel();
}

void Position::GoToPendingLine() {
  MappedFile& file = view_.file;
  const LineStartResult start = LineStart(file, pendingLine_);
  if (start.found == LineStartResult::Found::kYes) {
    pendingLine_ = 0;
    view_.ShowAtTop(start.offset);
    if (closePanel) closePanel();
    return;
  }
  if (start.found == LineStartResult::Found::kPastEnd) {
    pendingLine_ = 0;
    const auto total = TotalLines(file);
    box_.SetStatus("Past the end: the file has " + Grouped(total.value_or(0)) + (total == 1u ? " line" : " lines"));
    return;
  }
  const int percent = static_cast<int>(CountedBytes(file) * 100 / std::max<FileOffset>(1, file.fileSize));
  box_.SetStatus("Counting lines: " + std::to_string(percent) + "% (Escape cancels)");
}
