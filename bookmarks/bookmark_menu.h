// The bookmark menu: the popup that lists the stored bookmarks, opens the
// one chosen and saves the open document's.
//
// It lies above the settings and the document code, whose OpenDocument,
// SetTitle and Refresh it calls; MainWindow::ShowBookmarkMenu and
// MainWindow::LoadBookmark (app/main_window.h) are these two for the main
// window.
#pragma once

#include <string>

#include "platform/win_types.h"

class DocumentWindow;

// Item k of the menu has the command id kBookmarkCommandBase + k.
inline constexpr UINT kBookmarkCommandBase = 1000;
// The last item while a document is open.
inline constexpr char kSaveBookmarkItem[] = "Save Bookmark";

// Pops up the menu at (window.tapX, window.tapY) and returns when the user
// has chosen (the bookmark opened, or the open document's saved under its
// path) or dismissed it.
void ShowBookmarkMenu(DocumentWindow& window);
// Opens the document of the bookmark whose key name is name at its offset,
// in place of the open document; a bookmark that cannot be read, or whose
// file cannot be opened, says so (the bookmark itself unless quiet) and
// leaves the open document as it is.
void LoadBookmark(DocumentWindow& window, const std::string& name, bool quiet);
