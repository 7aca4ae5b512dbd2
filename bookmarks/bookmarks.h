// The bookmark store: bookmarks as keys of the registry.
//
// A bookmark is a name and a (path, top offset) pair, kept as the key
// HKEY_CURRENT_USER\Software\Harvoln\Nimbrel\Bookmarks\<key name> with the
// values "Offset" (REG_BINARY, the 8 bytes of the offset, least significant
// first) and "Filename" (REG_SZ, the path). The key name is the bookmark's
// name with every '\' turned into '/', since a backslash separates keys.
// Nothing is cached: every call reads or writes the registry.
//
// StoreBookmark writes a bookmark; the store lies below the view, whose
// scrolling saves the remembered position "(default)" through it
// (TextView::SaveBookmark). Reading a bookmark back is offered here as well; the
// menu that lists and loads them lies above the settings (bookmark_menu.h).
#pragma once

#include <string>

#include "file/mapped_file.h"

// The parent key of every bookmark key.
inline constexpr char kBookmarksKey[] = "Software\\Harvoln\\Nimbrel\\Bookmarks";
// The remembered position: saved on a close request and after scrolling,
// loaded at start-up.
inline constexpr char kDefaultBookmark[] = "(default)";

// Replaces, in place, every `from` in text by `to`.
void ReplaceChar(std::string& text, char from, char to);

// Stores the bookmark name as (path, offset), its key made when missing; a
// key that cannot be made or written stores nothing and says nothing.
void StoreBookmark(const std::string& name, const std::string& path, FileOffset offset);

// What a bookmark key holds, as read back.
struct StoredBookmark {
  std::string path;       // "Filename" when it is a REG_SZ; empty otherwise
  FileOffset offset = 0;  // "Offset": up to 8 bytes, least significant first; 0 when missing or longer
};

// Reads the bookmark whose key name is keyName (already with '/' for '\').
// False when its key cannot be opened.
bool ReadBookmark(const std::string& keyName, StoredBookmark* bookmark);
