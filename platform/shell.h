// The handheld shell's menu bar and full-screen window helpers.
//
// The menu bar is a window along the bottom host::kMenuBarHeight pixels of
// the screen with one button per entry of its resource; a button with a
// sub-menu opens it as a popup menu above the bar. Chosen items reach the
// bar's parent as WM_COMMAND.
#pragma once

#include "platform/win_types.h"
#include "platform/window.h"

namespace host {
constexpr int kMenuBarHeight = 26;
}

constexpr UINT SHCMBM_GETMENU = WM_USER + 402;

constexpr int I_IMAGENONE = -2;
constexpr BYTE TBSTATE_ENABLED = 0x04;
constexpr BYTE TBSTYLE_BUTTON = 0x00;
constexpr BYTE TBSTYLE_DROPDOWN = 0x08;
constexpr BYTE TBSTYLE_AUTOSIZE = 0x10;

struct SHMENUBARINFO {
  DWORD cbSize;         // 36 as the program sets it (the device's size)
  HWND hwndParent;      // window that receives the commands
  DWORD dwFlags;        // SHCMBF_ flags (none used)
  UINT nToolBarId;      // menu-bar resource identifier
  HINSTANCE hInstRes;   // module holding the resource
  int nBmpId;           // bitmap resource for button images (0: none)
  int cBmpImages;       // number of images in it
  HWND hwndMB;          // out: the menu bar window
  COLORREF clrBk;       // unused
};

BOOL SHCreateMenuBar(SHMENUBARINFO* info);

constexpr DWORD SHIDIM_FLAGS = 0x0001;
constexpr DWORD SHIDIF_DONEBUTTON = 0x0001;
constexpr DWORD SHIDIF_SIZEDLG = 0x0002;
constexpr DWORD SHIDIF_SIZEDLGFULLSCREEN = 0x0004;
constexpr DWORD SHIDIF_SIPDOWN = 0x0008;
constexpr DWORD SHIDIF_FULLSCREENNOMENUBAR = 0x0010;

struct SHINITDLGINFO {
  DWORD dwMask;   // SHIDIM_FLAGS
  HWND hDlg;      // the window to size
  DWORD dwFlags;  // SHIDIF_ flags
};

// With SHIDIF_SIZEDLG, sizes the window to the screen above the menu bar and
// keeps it so when the screen changes size.
BOOL SHInitDialog(SHINITDLGINFO* info);

struct SHACTIVATEINFO {
  DWORD cbSize;             // 12 as the program sets it
  HWND hwndLastFocus;       // focus to restore on activation
  UINT fSipUp : 1;          // the input panel was up
  UINT fSipOnDeactivation : 1;
  UINT fActive : 1;         // the window is active
  UINT fReserved : 29;
};

BOOL SHHandleWMActivate(HWND hwnd, WPARAM wParam, LPARAM lParam, SHACTIVATEINFO* info, DWORD flags);
BOOL SHHandleWMSettingChange(HWND hwnd, WPARAM wParam, LPARAM lParam, SHACTIVATEINFO* info);
