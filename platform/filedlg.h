// The Open dialog.
//
// A modal window that lists the folders and the files of one folder that
// match the chosen filter, moves between folders, and returns the chosen path.
#pragma once

#include "platform/win_types.h"

constexpr DWORD OFN_READONLY = 0x00000001;
constexpr DWORD OFN_OVERWRITEPROMPT = 0x00000002;
constexpr DWORD OFN_HIDEREADONLY = 0x00000004;
constexpr DWORD OFN_NOCHANGEDIR = 0x00000008;
constexpr DWORD OFN_PATHMUSTEXIST = 0x00000800;
constexpr DWORD OFN_FILEMUSTEXIST = 0x00001000;

struct OPENFILENAMEW {
  DWORD lStructSize;          // 76 as the program sets it (the device's size)
  HWND hwndOwner;             // owner window, may be null
  HINSTANCE hInstance;        // unused
  LPCWSTR lpstrFilter;        // pairs of texts "label\0patterns\0", ended by an empty text
  LPWSTR lpstrCustomFilter;   // unused
  DWORD nMaxCustFilter;       // unused
  DWORD nFilterIndex;         // 1-based pair chosen; 0 chooses the first
  LPWSTR lpstrFile;           // in: initial name; out: chosen full path
  DWORD nMaxFile;             // capacity of lpstrFile in units
  LPWSTR lpstrFileTitle;      // out: the chosen name without its folder, may be null
  DWORD nMaxFileTitle;        // capacity of lpstrFileTitle
  LPCWSTR lpstrInitialDir;    // folder to start in; null for the current folder
  LPCWSTR lpstrTitle;         // dialog title
  DWORD Flags;                // OFN_ flags
  WORD nFileOffset;           // out: offset of the name in lpstrFile
  WORD nFileExtension;        // out: offset of the extension in lpstrFile
  LPCWSTR lpstrDefExt;        // unused
  LPARAM lCustData;           // unused
  void* lpfnHook;             // unused
  LPCWSTR lpTemplateName;     // unused
};

// TRUE when the user chose a file; FALSE when cancelled (or the record is bad).
BOOL GetOpenFileNameW(OPENFILENAMEW* ofn);
