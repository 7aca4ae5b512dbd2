// The bookmark menu and the loading of a bookmark.
//
// The menu is built afresh each time from the registry: every bookmark key
// in the registry's enumeration order, listed by the name it stands for (its
// escapes undone, bookmarks.h; a key written before them with each '/' as
// the host's path separator, on this host '/' itself), then "Save Bookmark"
// while a document is open. It pops up centred on the tap point and runs
// until the user chooses or dismisses; the item chosen is found by its key.
//
// Loading looks the bookmark up first and opens its file the way a file
// chosen in the Open dialog is opened: the document being read is closed
// only when the bookmark's file can be read, so a bookmark that is gone or
// names a file that is gone leaves the window as it was, with a box that
// says why.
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
  struct Item {
    std::string keyName;  // empty for "Save Bookmark"
    std::string label;
  };
  std::vector<Item> items;
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, NarrowToWide(kBookmarksKey).get(), 0, 0, &key) == ERROR_SUCCESS) {
    std::array<WCHAR, kKeyNameCapacity> name{};
    for (DWORD index = 0;; ++index) {
      DWORD size = kKeyNameCapacity;
      if (RegEnumKeyExW(key, index, name.data(), &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
      std::string keyName = WideToNarrow(name.data());
      std::string label = BookmarkName(keyName);
      // A key written before the escapes has '/' for a '\' of the name.
      ReplaceChar(label, '/', kHostSeparator);
      items.push_back({std::move(keyName), std::move(label)});
    }
    RegCloseKey(key);
  }
  if (window.documentLoaded) items.push_back({"", kSaveBookmarkItem});
  if (items.empty()) return;

  HMENU menu = CreatePopupMenu();
  POINT at{window.tapX, window.tapY};
  ClientToScreen(window.hwnd, &at);
  for (std::size_t k = 0; k < items.size(); ++k) {
    AppendMenuW(menu, MF_STRING, kBookmarkCommandBase + k, NarrowToWide(MenuLabel(items[k].label)).get());
  }
  const auto chosen = static_cast<UINT>(TrackPopupMenuEx(menu, kMenuFlags, at.x, at.y, window.hwnd, nullptr));
  DestroyMenu(menu);

  if (chosen < kBookmarkCommandBase || chosen - kBookmarkCommandBase >= items.size()) return;  // dismissed
  const Item& item = items[chosen - kBookmarkCommandBase];
  if (item.keyName.empty()) {
    window.SaveBookmark(window.file.path);
  } else {
    LoadBookmark(window, item.keyName, false);
  }
}

void LoadBookmark(DocumentWindow& window, const std::string& name, bool quiet) {
  // The bookmark is looked up, and its file looked at, before anything is
  // closed: a bookmark that cannot be read, or whose file cannot be opened,
  // leaves the document being read as it is.
  StoredBookmark bookmark;
  if (!ReadBookmark(name, &bookmark)) {
    if (!quiet) {
      const std::string text = "Unable to open registry key for [" + BookmarkName(name) + "]";
      MessageBoxW(window.hwnd, NarrowToWide(text).get(), kErrorCaption, MB_OK);
    }
    return;
  }
  if (bookmark.path.empty()) {
    if (!quiet) {
      const std::string text = "The bookmark [" + BookmarkName(name) + "] names no file.";
      MessageBoxW(window.hwnd, NarrowToWide(text).get(), kErrorCaption, MB_OK);
    }
    return;
  }
  // As a file chosen in the Open dialog: one that cannot be read is said
  // in its box and changes nothing; one that opens replaces the document,
  // at the bookmark's offset (the last page when that is at or past its end).
  window.OpenChosen(bookmark.path, bookmark.offset);
}
