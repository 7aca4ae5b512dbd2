// The program's entry routine: which document is shown first, one copy at a
// time, and the message loop.
//
// The order matters and is kept step for step. The document named on the
// command line is opened before anything else, even before the check for a
// running copy, so that a bad path is reported by the copy that was given
// it. Only then are the classes registered and the window created. With
// "AutoLoadPos" set, the remembered position "(default)" is loaded next,
// unless the command line named a document that opened: that one stays, at
// the remembered offset when "(default)" is of the same file. The bundled
// readme.txt is the document of last resort: beside the program when it is
// there (a build folder, a copied program), else where an installed program
// keeps it, ../share/nimbrel beside its bin folder. The
// MainWindow object is an automatic object of this routine: it lives exactly
// as long as the run, and the window procedure reaches it through the
// window's user data.
#include "app/main_window.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <system_error>

#include "app/handover.h"
#include "bookmarks/bookmarks.h"
#include "core/text_conversion.h"
#include "platform/files.h"
#include "platform/host.h"
#include "resources/resources.h"
#include "resources/resource_ids.h"

namespace {

constexpr DWORD kModulePathCapacity = 512;
constexpr char kFallbackDocument[] = "/readme.txt";
constexpr char kInstalledFallbackDocument[] = "/share/nimbrel/readme.txt";
constexpr int kExitAnotherCopyRuns = -1;

// The stored path names the file at path: the same text, or, both being
// absolute, the same file reached another way (a link, "..").
bool SameFile(const std::string& stored, const std::string& path) {
  if (stored == path) return true;
  if (stored.empty() || stored[0] != '/' || path[0] != '/') return false;
  std::error_code error;
  return std::filesystem::equivalent(stored, path, error) && !error;
}

// The top of the document just opened from path goes to the offset of
// "(default)" when that bookmark is of the same file; as when a bookmark is
// loaded, an offset at or past the end (the file has shrunk) shows the last
// page.
void RestoreRememberedOffset(MainWindow& window, const std::string& path) {
  StoredBookmark remembered;
  if (!ReadBookmark(kDefaultBookmark, &remembered) || !SameFile(remembered.path, path)) return;
  const bool inside =
      static_cast<std::uint64_t>(remembered.offset) < static_cast<std::uint64_t>(window.file.fileSize);
  window.topOffset = inside ? remembered.offset : window.file.fileSize;
  window.Refresh();
}

}  // namespace

std::string ModuleDirectory() {
  std::array<WCHAR, kModulePathCapacity> buffer{};
  GetModuleFileNameW(GetModuleHandleW(nullptr), buffer.data(), kModulePathCapacity);
  std::string path = WideToNarrow(buffer.data());
  auto separator = path.rfind('/');
  if (separator == std::string::npos) return path;
  return path.substr(0, separator);
}

namespace {

// readme.txt beside the program if it exists, else the installed one in
// PREFIX/share/nimbrel when that exists (PREFIX is the folder above the
// program's; the module path is the resolved one, so its parent is exact).
// When neither exists the path beside the program is the one opened and
// named in the one "Can't open file" box.
std::string FallbackDocumentPath() {
  std::string directory = ModuleDirectory();
  std::string beside = directory + kFallbackDocument;
  std::error_code error;
  if (std::filesystem::exists(beside, error)) return beside;
  auto separator = directory.rfind('/');
  std::string prefix = separator == std::string::npos ? directory + "/.." : directory.substr(0, separator);
  std::string installed = prefix + kInstalledFallbackDocument;
  if (std::filesystem::exists(installed, error)) return installed;
  return beside;
}

}  // namespace

int WinMain(HINSTANCE instance, HINSTANCE /*previous*/, LPWSTR commandLine, int /*showCommand*/) {
  InstallProgramResources();
  MainWindow mainWindow;
  std::string path = WideToNarrow(commandLine);
  // A file to be followed may be empty as yet (a log just made or rotated).
  const bool follow = HostStartOptions().follow;
  const bool commandLineOpened = !path.empty() && mainWindow.OpenDocument(path, follow);

  // Another copy is running: bring it forward, with its owned windows (the
  // low bit of the handle), and hand it the document, which this copy
  // opened (a bad path was reported here) and does not show.
  if (HWND running = FindWindowW(NarrowToWide(kMainWindowClass).get(), nullptr); running != nullptr) {
    SetForegroundWindow(reinterpret_cast<HWND>(reinterpret_cast<ULONG_PTR>(running) | 1));
    if (commandLineOpened) HandDocument(running, path, follow);
    return kExitAnotherCopyRuns;
  }

  HACCEL accelerators = LoadAcceleratorsW(instance, MAKEINTRESOURCEW(IDR_ACCELERATORS));
  mainWindow.RegisterWindowClass();
  mainWindow.Create();
  // A document opened from the command line had no window to name it in.
  if (mainWindow.documentLoaded) mainWindow.SetTitle(path);

  // The remembered position. A document opened from the command line is
  // the one asked for and stays; it only takes the remembered offset when
  // "(default)" names that same file. Otherwise "(default)" is loaded
  // (quietly: no box when there is none).
  if (mainWindow.autoLoadPos != 0) {
    if (commandLineOpened) {
      RestoreRememberedOffset(mainWindow, mainWindow.file.path);  // absolute, as stored
    } else {
      mainWindow.LoadBookmark(kDefaultBookmark, true);
    }
  }

  if (!mainWindow.documentLoaded) {
    mainWindow.OpenDocument(FallbackDocumentPath());
    mainWindow.Refresh();
  }

  // `nimbrel -f FILE`: the document is followed from the start. When FILE
  // could not be opened (its box said why), the document shown instead is
  // not the one asked for and is not followed; a bare -f follows whatever
  // is shown.
  if (follow && (commandLineOpened || path.empty())) mainWindow.live.StartFollowing();

  MSG message{};
  while (GetMessageW(&message, nullptr, 0, 0)) {
    // The keys are the main window's commands wherever the focus is (in the
    // options panel too), so they are translated for the main window.
    if (TranslateAcceleratorW(mainWindow.hwnd, accelerators, &message) == 0) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
  mainWindow.CloseDocument();
  return 0;
}
