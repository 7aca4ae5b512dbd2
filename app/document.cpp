// Opening, naming and closing the document shown by the main window.
//
// MappedFile does the reading; what lives here is the policy around it: a
// document that cannot be opened is told to the user in a box, with the
// reason on a line of its own, and the program carries on; a file chosen in
// the Open dialog (or dropped) is looked at before the document being read
// is closed, so that choosing one that cannot be read (a folder, an empty
// file, one without permission, one the system will not map) leaves that
// document open at its place and under its title; the title names the
// document by the path as given; and a file larger than a 32-bit scroll
// range can count gets a scroll scale, so that the scroll bar always covers
// the whole file.
// OpenDocument neither closes, repositions nor refreshes: each caller knows
// what it wants of those and does it itself. A file chosen in the Open
// dialog and a file dropped on the window take the same road (OpenChosen),
// and the dialog starts where the document lies.
#include "app/document.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "core/paths.h"
#include "core/text_conversion.h"
#include "platform/errors.h"
#include "platform/filedlg.h"
#include "platform/files.h"
#include "platform/msgbox.h"

namespace {

// OPENFILENAME's size on the handheld (its 32-bit layout); the layer's record
// is larger on this 64-bit host and accepts the device's size.
constexpr DWORD kOpenFileNameSize = 76;
constexpr DWORD kFileNameCapacity = 2048;
// Pairs of label and patterns, each text ended by a zero, the list ended by
// an empty text (the literal's own terminator).
constexpr WCHAR kOpenFilter[] = u"All Files\0*\0Text Files\0*.txt;*.xml;*.log;*.ini\0";
constexpr WCHAR kOpenTitle[] = u"Nimbrel - Open File";
constexpr WCHAR kMessageCaption[] = u"Nimbrel";
// Files above this size need more than one byte per scroll-bar unit.
constexpr FileOffset kLargestUnscaledFile = FileOffset{1} << 31;

// The system's text for an error code, without a line end; the code itself
// when the system has no text for it.
std::string SystemText(DWORD code) {
  WCHAR* text = nullptr;
  FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_ALLOCATE_BUFFER,
                 nullptr, code, 0, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
  std::string out = WideToNarrow(text);
  LocalFree(text);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ')) out.pop_back();
  if (out.empty()) out = "Error " + std::to_string(code) + ".";
  return out;
}

// Why a file of size 0 cannot be read: it is empty, or it is one whose text
// the system makes as it is read (the files of /proc report no size), which
// a view of mapped blocks cannot show.
std::string WhySizeZero(HANDLE handle, bool emptyToo) {
  char byte = 0;
  DWORD read = 0;
  if (ReadFile(handle, &byte, 1, &read, nullptr) && read == 1) {
    return "It reports a size of 0 but has text (the system makes it as it is read), so it cannot be viewed.";
  }
  return emptyToo ? std::string() : "The file is empty.";
}

// Why a file of size bytes cannot be mapped; empty when its first block maps.
// The system refuses some regular files (those of /sys).
std::string WhyNotMappable(HANDLE handle, FileOffset size) {
  HANDLE mapping = CreateFileMappingW(handle, nullptr, PAGE_READONLY, 0, 0, nullptr);
  if (mapping == nullptr) return "It cannot be mapped into memory: " + SystemText(GetLastError());
  const LPVOID view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0,
                                    static_cast<SIZE_T>(std::min(size, FileReadBlockSize)));
  const DWORD error = GetLastError();
  CloseHandle(mapping);
  if (view == nullptr) return "It cannot be mapped into memory: " + SystemText(error);
  UnmapViewOfFile(view);
  return {};
}

// Why path cannot be read as a document; empty when it names a regular file
// that opens, holds at least one byte (or none, with emptyToo) and maps. Its first block is mapped
// and let go at once: this only looks.
std::string WhyNotReadable(const std::string& path, bool emptyToo = false) {
  auto wide = NarrowToWide(path);
  DWORD attributes = GetFileAttributesW(wide.get());
  if (attributes == INVALID_FILE_ATTRIBUTES) return SystemText(GetLastError());
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return "It is a folder.";
  if (attributes & FILE_ATTRIBUTE_DEVICE) return "It is not a regular file.";
  HANDLE handle = CreateFileForMappingW(wide.get(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return SystemText(GetLastError());
  SetLastError(ERROR_SUCCESS);
  DWORD high = 0;
  DWORD low = GetFileSize(handle, &high);
  DWORD error = GetLastError();
  std::string reason;
  if (low == INVALID_FILE_SIZE && error != ERROR_SUCCESS) {
    reason = SystemText(error);
  } else if (low == 0 && high == 0) {
    reason = WhySizeZero(handle, emptyToo);
  } else {
    reason = WhyNotMappable(handle, static_cast<FileOffset>((std::uint64_t{high} << 32) | low));
  }
  CloseHandle(handle);
  return reason;
}

// The box for a document that cannot be opened.
void ShowCannotOpen(HWND owner, const std::string& path, const std::string& reason) {
  std::string text = "Can't open file " + path + ".\n" + reason;
  MessageBoxW(owner, NarrowToWide(text).get(), kMessageCaption, MB_ICONERROR | MB_OK);
}

// The folder part of a path: everything before its last '/', "/" for a name
// at the root and "." for a bare name.
std::string FolderOf(const std::string& path) {
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

DocumentWindow::~DocumentWindow() = default;

bool DocumentWindow::OpenFromDialog() {
  std::array<WCHAR, kFileNameCapacity> fileName{};
  OPENFILENAMEW dialog{};
  dialog.lStructSize = kOpenFileNameSize;
  dialog.hwndOwner = hwnd;
  dialog.lpstrFilter = kOpenFilter;
  dialog.nFilterIndex = 0;
  dialog.lpstrFile = fileName.data();
  dialog.nMaxFile = kFileNameCapacity;
  dialog.lpstrTitle = kOpenTitle;
  dialog.Flags = OFN_FILEMUSTEXIST;
  // The dialog starts in the open document's folder, else in the folder of
  // the file last chosen; before any, in the current folder.
  std::string startFolder = documentLoaded ? FolderOf(file.path) : chosenFolder;
  auto initialDir = NarrowToWide(startFolder);
  if (!startFolder.empty()) dialog.lpstrInitialDir = initialDir.get();
  if (!GetOpenFileNameW(&dialog)) return false;

  const std::string chosen = WideToNarrow(fileName.data());
  OpenChosen(chosen);
  return documentLoaded && file.path == chosen;
}

void DocumentWindow::OpenChosen(const std::string& path, FileOffset top, bool emptyToo) {
  chosenFolder = FolderOf(path);
  // The chosen file is looked at first: one that cannot be read leaves the
  // document being read as it is, so there is nothing to refresh.
  std::string reason = WhyNotReadable(path, emptyToo);
  if (!reason.empty()) {
    ShowCannotOpen(hwnd, path, reason);
    return;
  }
  topOffset = 0;
  file.Close();
  documentLoaded = false;
  // A top at or past the end (compared unsigned) is the end: the layout
  // then shows the last page.
  if (OpenDocument(path, emptyToo)) {
    topOffset = static_cast<std::uint64_t>(top) < static_cast<std::uint64_t>(file.fileSize) ? top : file.fileSize;
  }
  Refresh();
}

// Of several files dropped at once the first is opened: one document is
// shown at a time.
void DocumentWindow::OnDropFiles(HDROP drop) {
  std::vector<WCHAR> name(DragQueryFileW(drop, 0, nullptr, 0) + std::size_t{1});
  UINT length = DragQueryFileW(drop, 0, name.data(), static_cast<UINT>(name.size()));
  DragFinish(drop);
  if (length > 0) OpenChosen(WideToNarrow(name.data()));
}

bool DocumentWindow::OpenDocument(const std::string& path, bool emptyToo) {
  // A match or a selection belongs to the document it was made in (a search
  // still running there ends as cancelled at its next step).
  ForgetMarks();
  // Opened by its absolute path, made now from the current folder: that is
  // the path the document is bookmarked and remembered by.
  const std::string absolute = AbsolutePath(path);
  if (file.Open(absolute.empty() ? path : absolute, emptyToo)) {
    documentLoaded = true;
    SetTitle(path);
    encoding.Open(file);
    const std::string notice = encoding.MarkNotice();
    if (!notice.empty()) MessageBoxW(hwnd, NarrowToWide(notice).get(), kMessageCaption, MB_ICONINFORMATION | MB_OK);
  } else {
    DWORD error = GetLastError();
    // The file is looked at again for a reason that is not a system error
    // (a folder, an empty file); failing that, the error of the open.
    std::string reason = WhyNotReadable(path);
    ShowCannotOpen(hwnd, path, reason.empty() ? SystemText(error) : reason);
    documentLoaded = false;
    encoding.Close();
  }
  ShowEncodingChecks();
  ScaleScrollBar();
  return documentLoaded;
}

void DocumentWindow::ScaleScrollBar() {
  // The size in whole units of 2^30 bytes keeps the scroll range within 2^31.
  if (documentLoaded && file.fileSize > kLargestUnscaledFile) {
    scrollScale = static_cast<std::int32_t>(static_cast<std::uint32_t>(file.fileSize >> 30));
  } else {
    scrollScale = 1;
  }
}

void DocumentWindow::SetTitle(const std::string& path) {
  std::string title = "Nimbrel";
  if (!path.empty()) title += " - " + path;
  SetWindowTextW(hwnd, NarrowToWide(title).get());
}

void DocumentWindow::CloseDocument() {
  if (documentLoaded) file.Close();
}
