// Watching an open file for changes: a message posted to a window.
//
// A viewer of logs must see a file grow, shrink and be replaced (rotated)
// while it is open, and must cost nothing while it does not change. A watch
// names the file twice: by its open handle (the file being read, which
// stays the same file whatever happens to its name) and by its path (which
// may come to name another file, or none). The service watches both with
// inotify, the file itself and its folder for entries of the same name, and
// posts the window's message when either changes; where inotify tells
// nothing (a network or FUSE file system, or no inotify watch to be had)
// it polls the size, the file's identity and its modification time once a
// second instead. There is no thread: the inotify descriptor is served in
// the message loop's wait and the poll is a timer of the loop, so on the
// headless display both advance only in the script's `wait`.
//
// The message carries FILE_WATCH_* flags in wParam (what was seen since the
// last message of the watch) and the watch in lParam. The program reads
// the file's size itself (GetFileSize); the flags say whether to.
#pragma once

#include "platform/win_types.h"

// The open file was written, truncated, or its attributes changed: its
// size may differ.
constexpr WPARAM FILE_WATCH_CHANGED = 0x1;
// The path no longer names the open file: it names another one (the file
// was replaced, moved over, deleted and created again) or none (deleted or
// moved away).
constexpr WPARAM FILE_WATCH_REPLACED = 0x2;

// Starts watching file (a handle of CreateFileForMappingW), opened from
// path: message is posted to hwnd whenever the file or what path names
// changes. Several changes before the window takes its message are one
// message, their flags joined. Returns the watch (non-zero), or 0 with the
// last error when the handle or window is not valid.
UINT_PTR WatchFileW(HWND hwnd, UINT message, HANDLE file, LPCWSTR path);

// Ends a watch; nothing is posted for it afterwards (a message already in
// the queue stays). FALSE for a watch that is not running.
BOOL UnwatchFile(UINT_PTR watch);

// Whether path names the file open as file: the same file (device and
// inode), not only the same name.
BOOL PathNamesFile(LPCWSTR path, HANDLE file);
