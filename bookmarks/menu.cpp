// The bookmark menu and the loading of a bookmark.
//
// The menu is built afresh each time from the registry: every bookmark key
// in the registry's enumeration order, listed by its name with each '/' as
// the host's path separator (on this host '/' itself, so a path is listed as
// the path), then "Save Bookmark" while a document is open. It pops up
// centred on the tap point and runs until the user chooses or dismisses.
//
// Loading closes the open document first and only then looks the bookmark
// up. Whatever the outcome, the window ends up consistent: the title names
// the document that is open (or the program alone) and the view shows it
// (or that no file is loaded), never the text of a document that is closed.
#include "bookmarks/bookmark_menu.h"

#include <array>
#include <string>
#include <vector>

#include "app/document.h"
#include "bookmarks/bookmarks.h"
#include "core/text_conversion.h"
#include "platform/menu.h"
#include "platform/msgbox.h"
#include "platform/registry.h"
#include "platform/window.h"

namespace {

// Registry key names are at most 255 characters; the buffer has room to spare.
constexpr DWORD kKeyNameCapacity = 512;
constexpr UINT kMenuFlags = TPM_RETURNCMD | TPM_VCENTERALIGN | TPM_CENTERALIGN;
constexpr WCHAR kErrorCaption[] = u"Error";
// The directory separator of this host. A key name has '/' where the name
// has a separator of the handheld's kind ('\'); the menu shows it as this
// host's separator, which is '/' itself, so a path is listed as it is.
constexpr char kHostSeparator = '/';

// A menu label shows '&' as the mark of the next letter; a doubled one is
// shown as itself, so a name is listed exactly as it is.
std::string MenuLabel(const std::string& text) {
  std::string label;
  label.reserve(text.size());
  for (char c : text) {
    if (c == '&') label += '&';
    label += c;
  }
  return label;
}

}  // namespace

void ShowBookmarkMenu(DocumentWindow& window) {
  std::vector<std::string> names;
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, NarrowToWide(kBookmarksKey).get(), 0, 0, &key) == ERROR_SUCCESS) {
    std::array<WCHAR, kKeyNameCapacity> name{};
    for (DWORD index = 0;; ++index) {
      DWORD size = kKeyNameCapacity;
      if (RegEnumKeyExW(key, index, name.data(), &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
      std::string text = WideToNarrow(name.data());
      ReplaceChar(text, '/', kHostSeparator);
      names.push_back(std::move(text));
    }
    RegCloseKey(key);
  }
  if (window.documentLoaded) names.emplace_back(kSaveBookmarkItem);
  if (names.empty()) return;

  HMENU menu = CreatePopupMenu();
  POINT at{window.tapX, window.tapY};
  ClientToScreen(window.hwnd, &at);
  for (std::size_t k = 0; k < names.size(); ++k) {
    AppendMenuW(menu, MF_STRING, kBookmarkCommandBase + k, NarrowToWide(MenuLabel(names[k])).get());
  }
  const auto chosen = static_cast<UINT>(TrackPopupMenuEx(menu, kMenuFlags, at.x, at.y, window.hwnd, nullptr));
  DestroyMenu(menu);

  if (chosen < kBookmarkCommandBase || chosen - kBookmarkCommandBase >= names.size()) return;  // dismissed
  std::string& item = names[chosen - kBookmarkCommandBase];
  if (item == kSaveBookmarkItem) {
    window.SaveBookmark(window.file.path);
  } else {
    ReplaceChar(item, kHostSeparator, '/');
    LoadBookmark(window, item, false);
  }
}

void LoadBookmark(DocumentWindow& window, const std::string& name, bool quiet) {
  if (window.documentLoaded) {
    window.file.Close();
    window.documentLoaded = false;
    // Whatever box comes next stands over a window that shows nothing open.
    window.SetTitle("");
    window.Refresh();
  }

  StoredBookmark bookmark;
  if (!ReadBookmark(name, &bookmark)) {
    if (!quiet) {
      const std::string text = "Unable to open registry key for [" + name + "]";
      MessageBoxW(window.hwnd, NarrowToWide(text).get(), kErrorCaption, MB_OK);
    }
    // The document is closed: the window says so.
    window.SetTitle("");
    window.Refresh();
    return;
  }

  if (!bookmark.path.empty()) window.OpenDocument(bookmark.path);
  if (window.documentLoaded) {
    window.SetTitle(bookmark.path);
    // An offset at or past the end (compared unsigned) is the end: the
    // layout then shows the last page.
    const auto offset = static_cast<std::uint64_t>(bookmark.offset);
    const auto size = static_cast<std::uint64_t>(window.file.fileSize);
    window.topOffset = offset < size ? bookmark.offset : window.file.fileSize;
  } else {
    window.SetTitle("");
  }
  window.Refresh();
}
