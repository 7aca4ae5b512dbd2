// The bookmark menu: the popup that lists the stored bookmarks, opens the
// one chosen and saves the open document's.
//
// MainWindow::ShowBookmarkMenu and MainWindow::LoadBookmark
// (app/main_window.h) live here, above the settings and the document code,
// whose OpenDocument, SetTitle and Refresh they call.
#pragma once

#include "platform/win_types.h"

// Item k of the menu has the command id kBookmarkCommandBase + k.
inline constexpr UINT kBookmarkCommandBase = 1000;
// The last item while a document is open.
inline constexpr char kSaveBookmarkItem[] = "Save Bookmark";
