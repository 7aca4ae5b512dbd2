// Opening, naming and closing the document shown by the main window.
//
// MappedFile does the reading; what lives here is the policy around it: a
// document that cannot be opened is told to the user in a box and the
// program carries on with nothing open; the title names the document by the
// path as given; and a file larger than a 32-bit scroll range can count gets
// a scroll scale, so that the scroll bar always covers the whole file.
// OpenDocument neither closes, repositions nor refreshes: each caller knows
// what it wants of those and does it itself. A file chosen in the Open
// dialog and a file dropped on the window take the same road (OpenChosen),
// and the dialog starts where the document lies.
#include "app/main_window.h"

#include <array>
#include <vector>

#include "core/text_conversion.h"
#include "platform/filedlg.h"
#include "platform/msgbox.h"

namespace {

// OPENFILENAME's size on the handheld (its 32-bit layout); the layer's record
// is larger on this 64-bit host and accepts the device's size.
constexpr DWORD kOpenFileNameSize = 76;
constexpr DWORD kFileNameCapacity = 2048;
// Pairs of label and patterns, each text ended by a zero, the list ended by
// an empty text (the literal's own terminator).
constexpr WCHAR kOpenFilter[] = u"Text Files\0*.txt;*.xml;*.log;*.ini\0All Files\0*.*\0";
constexpr WCHAR kOpenTitle[] = u"Nimbrel - Open File";
constexpr WCHAR kMessageCaption[] = u"Nimbrel";
// Files above this size need more than one byte per scroll-bar unit.
constexpr FileOffset kLargestUnscaledFile = FileOffset{1} << 31;

// The folder part of a path: everything before its last '/', "/" for a name
// at the root and "." for a bare name.
std::string FolderOf(const std::string& path) {
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

bool MainWindow::OpenFromDialog() {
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

  OpenChosen(WideToNarrow(fileName.data()));
  return true;
}

void MainWindow::OpenChosen(const std::string& path) {
  chosenFolder = FolderOf(path);
  topOffset = 0;
  file.Close();
  documentLoaded = false;
  OpenDocument(path);
  Refresh();
}

// Of several files dropped at once the first is opened: one document is
// shown at a time.
void MainWindow::OnDropFiles(HDROP drop) {
  std::vector<WCHAR> name(DragQueryFileW(drop, 0, nullptr, 0) + std::size_t{1});
  UINT length = DragQueryFileW(drop, 0, name.data(), static_cast<UINT>(name.size()));
  DragFinish(drop);
  if (length > 0) OpenChosen(WideToNarrow(name.data()));
}

bool MainWindow::OpenDocument(const std::string& path) {
  if (file.Open(path)) {
    documentLoaded = true;
    SetTitle(path);
  } else {
    std::string text = "Can't open file " + path + ".";
    MessageBoxW(hwnd, NarrowToWide(text).get(), kMessageCaption, MB_ICONERROR | MB_OK);
    documentLoaded = false;
  }
  // The size in whole units of 2^30 bytes keeps the scroll range within 2^31.
  if (documentLoaded && file.fileSize > kLargestUnscaledFile) {
    scrollScale = static_cast<std::int32_t>(static_cast<std::uint32_t>(file.fileSize >> 30));
  } else {
    scrollScale = 1;
  }
  return documentLoaded;
}

void MainWindow::SetTitle(const std::string& path) {
  std::string title = "Nimbrel";
  if (!path.empty()) title += " - " + path;
  SetWindowTextW(hwnd, NarrowToWide(title).get());
}

void MainWindow::CloseDocument() {
  if (documentLoaded) file.Close();
}
