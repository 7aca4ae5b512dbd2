// The bookmark store: bookmarks as keys of the registry.
//
// A bookmark is a name and a (path, top offset) pair, kept as the key
// HKEY_CURRENT_USER\Software\Harvoln\Nimbrel\Bookmarks\<key name> with the
// values "Offset" (REG_BINARY, the 8 bytes of the offset, least significant
// first) and "Filename" (REG_SZ, the path, as long as a path may be).
// Nothing is cached: every call reads or writes the registry.
//
// Key names. The registry compares names without regard to the case of
// A-Z and splits paths at '\', while on this host a file name is a
// case-sensitive string of bytes that may hold a '\'. So that every path has
// a key of its own, a key name is the bookmark's name with each of 'A'-'Z',
// '\' and '%' written as '%' and two upper-case hexadecimal digits ("/x/Notes"
// is "/x/%4Eotes"); names that are still longer than a key name may be are
// cut, and end in "%~" and a 64-bit hash of the whole name. Keys written
// before this (the name with '\' turned into '/') are read as they are, and
// one that holds the same file is written again rather than doubled.
//
// StoreBookmark writes a bookmark; the store lies below the view, which saves
// the open document's bookmark through it (TextView::SaveBookmark) and whose
// scrolling asks the remembered position (remembered_position.h) to save
// "(default)". Reading a bookmark back is offered here as well; the menu that
// lists and loads them lies above the settings (bookmark_menu.h).
#pragma once

#include <string>

#include "file/mapped_file.h"
#include "platform/win_types.h"

// The parent key of every bookmark key.
inline constexpr char kBookmarksKey[] = "Software\\Harvoln\\Nimbrel\\Bookmarks";
// The remembered position: saved on a close request and after scrolling,
// loaded at start-up.
inline constexpr char kDefaultBookmark[] = "(default)";
// The longest path stored, in bytes (the system's PATH_MAX less its zero).
inline constexpr std::size_t kMaxBookmarkPath = 4095;

// Replaces, in place, every `from` in text by `to`.
void ReplaceChar(std::string& text, char from, char to);

// The key name of the bookmark called name (see above).
std::string BookmarkKeyName(const std::string& name);
// The name that a key name stands for, as the menu lists it: the escapes of
// BookmarkKeyName undone (a key written before them is its own name). A key
// name that was cut ("%~" and a hash) stands for the path it holds.
std::string BookmarkName(const std::string& keyName);

// What a bookmark key holds, as read back.
struct StoredBookmark {
  std::string path;       // "Filename" when it is a REG_SZ; empty otherwise
  FileOffset offset = 0;  // "Offset": up to 8 bytes, least significant first; 0 when missing or longer
};

// Reads the bookmark whose key name is keyName. False when its key cannot be
// opened.
bool ReadBookmark(const std::string& keyName, StoredBookmark* bookmark);

// Stores (path, top) as the bookmark called name, in one registry
// transaction whose start waits up to waitMs for another program that is
// writing. ERROR_SUCCESS, or the registry's error (ERROR_BUSY when the wait
// ran out, ERROR_FILENAME_EXCED_RANGE for a path over kMaxBookmarkPath).
LONG StoreBookmark(const std::string& name, const std::string& path, FileOffset top, DWORD waitMs);
