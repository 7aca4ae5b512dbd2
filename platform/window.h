// Windows, messages, timers, focus and capture, painting requests and
// accelerators of the host platform.
//
// One thread owns every window. Windows form a tree: top-level windows lie on
// the screen in z-order, child windows inside their parent's client area.
// Messages are either sent (the window procedure runs at once) or posted to
// the thread's queue; GetMessageW returns posted messages first, then input,
// then due timers, then WM_PAINT for windows whose update region is not
// empty, and otherwise sleeps until one of those can happen.
#pragma once

#include <cstddef>

#include "platform/win_types.h"

using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);
using TIMERPROC = void (*)(HWND, UINT, UINT_PTR, DWORD);

// Messages.
constexpr UINT WM_NULL = 0x0000;
constexpr UINT WM_CREATE = 0x0001;
constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_MOVE = 0x0003;
constexpr UINT WM_SIZE = 0x0005;
constexpr UINT WM_ACTIVATE = 0x0006;
constexpr UINT WM_SETFOCUS = 0x0007;
constexpr UINT WM_KILLFOCUS = 0x0008;
constexpr UINT WM_ENABLE = 0x000A;
constexpr UINT WM_SETTEXT = 0x000C;
constexpr UINT WM_GETTEXT = 0x000D;
constexpr UINT WM_GETTEXTLENGTH = 0x000E;
constexpr UINT WM_PAINT = 0x000F;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_QUIT = 0x0012;
constexpr UINT WM_ERASEBKGND = 0x0014;
constexpr UINT WM_SHOWWINDOW = 0x0018;
constexpr UINT WM_SETTINGCHANGE = 0x001A;
constexpr UINT WM_WINDOWPOSCHANGED = 0x0047;
constexpr UINT WM_NCPAINT = 0x0085;
constexpr UINT WM_KEYDOWN = 0x0100;
constexpr UINT WM_KEYUP = 0x0101;
constexpr UINT WM_CHAR = 0x0102;
constexpr UINT WM_SYSKEYDOWN = 0x0104;  // a key with Alt held (and not Ctrl), F10, Alt itself
constexpr UINT WM_SYSKEYUP = 0x0105;
constexpr UINT WM_COMMAND = 0x0111;
constexpr UINT WM_TIMER = 0x0113;
constexpr UINT WM_HSCROLL = 0x0114;
constexpr UINT WM_VSCROLL = 0x0115;
constexpr UINT WM_MOUSEMOVE = 0x0200;
constexpr UINT WM_LBUTTONDOWN = 0x0201;
constexpr UINT WM_LBUTTONUP = 0x0202;
constexpr UINT WM_LBUTTONDBLCLK = 0x0203;
constexpr UINT WM_RBUTTONDOWN = 0x0204;
constexpr UINT WM_RBUTTONUP = 0x0205;
constexpr UINT WM_MOUSEWHEEL = 0x020A;
constexpr UINT WM_CAPTURECHANGED = 0x0215;
// Data sent to a window with SendMessageW: lParam is a COPYDATASTRUCT,
// wParam the sending window (or 0). A handle FindWindowW gave for another
// running copy takes this message too: the data goes over to that copy,
// whose main window is sent it while it waits for input, and SendMessageW
// returns TRUE once all of it has been handed over (not the receiver's
// answer). Another copy takes at most kMaxCopyDataBytes, and only from a
// process of the same user. Data that comes while a modal window of the
// receiver is up is held (host::HeldCopyDataCount tells how much) and sent
// once none is, in the order it came, from the receiver's GetMessageW
// (after the handler that ran the modal window has returned), with wParam
// kCopyDataHeld.
constexpr UINT WM_COPYDATA = 0x004A;
constexpr WPARAM kCopyDataHeld = 1;  // never a window's handle (those are even)
struct COPYDATASTRUCT {
  ULONG_PTR dwData;  // what the data is, the sender's and receiver's agreement
  DWORD cbData;      // bytes at lpData
  LPVOID lpData;
};
constexpr DWORD kMaxCopyDataBytes = 64 * 1024;
constexpr UINT WM_USER = 0x0400;
constexpr UINT WM_APP = 0x8000;  // the first of the messages a program defines for itself

// Window styles.
constexpr DWORD WS_OVERLAPPED = 0x00000000;
constexpr DWORD WS_POPUP = 0x80000000;
constexpr DWORD WS_CHILD = 0x40000000;
constexpr DWORD WS_VISIBLE = 0x10000000;
constexpr DWORD WS_DISABLED = 0x08000000;
constexpr DWORD WS_CLIPSIBLINGS = 0x04000000;
constexpr DWORD WS_CLIPCHILDREN = 0x02000000;
constexpr DWORD WS_CAPTION = 0x00C00000;
constexpr DWORD WS_BORDER = 0x00800000;
constexpr DWORD WS_DLGFRAME = 0x00400000;
constexpr DWORD WS_VSCROLL = 0x00200000;
constexpr DWORD WS_HSCROLL = 0x00100000;
constexpr DWORD WS_SYSMENU = 0x00080000;
constexpr DWORD WS_TABSTOP = 0x00010000;
constexpr DWORD WS_EX_TOPMOST = 0x00000008;

// Class styles.
constexpr UINT CS_VREDRAW = 0x0001;
constexpr UINT CS_HREDRAW = 0x0002;

constexpr int CW_USEDEFAULT = static_cast<int>(0x80000000);

// Window long slots. On the device a LONG holds a pointer; here the slots
// are pointer-sized.
constexpr int GWL_WNDPROC = -4;
constexpr int GWL_ID = -12;
constexpr int GWL_STYLE = -16;
constexpr int GWL_EXSTYLE = -20;
constexpr int GWL_USERDATA = -21;

// SetWindowPos flags.
constexpr UINT SWP_NOSIZE = 0x0001;
constexpr UINT SWP_NOMOVE = 0x0002;
constexpr UINT SWP_NOZORDER = 0x0004;
constexpr UINT SWP_NOREDRAW = 0x0008;
constexpr UINT SWP_NOACTIVATE = 0x0010;
constexpr UINT SWP_FRAMECHANGED = 0x0020;
constexpr UINT SWP_SHOWWINDOW = 0x0040;
constexpr UINT SWP_HIDEWINDOW = 0x0080;
constexpr UINT SWP_NOOWNERZORDER = 0x0200;

// ShowWindow commands.
constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_SHOW = 5;
constexpr int SW_SHOWNA = 8;

// WM_ACTIVATE states.
constexpr WORD WA_INACTIVE = 0;
constexpr WORD WA_ACTIVE = 1;
constexpr WORD WA_CLICKACTIVE = 2;

// WM_SIZE kinds.
constexpr WPARAM SIZE_RESTORED = 0;

// Mouse key state in wParam of mouse messages.
constexpr WPARAM MK_LBUTTON = 0x0001;
constexpr WPARAM MK_RBUTTON = 0x0002;
constexpr WPARAM MK_SHIFT = 0x0004;
constexpr WPARAM MK_CONTROL = 0x0008;
constexpr int WHEEL_DELTA = 120;

// Virtual keys.
constexpr WORD VK_BACK = 0x08;
constexpr WORD VK_TAB = 0x09;
constexpr WORD VK_RETURN = 0x0D;
constexpr WORD VK_SHIFT = 0x10;
constexpr WORD VK_CONTROL = 0x11;
constexpr WORD VK_MENU = 0x12;
constexpr WORD VK_ESCAPE = 0x1B;
constexpr WORD VK_SPACE = 0x20;
constexpr WORD VK_PRIOR = 0x21;
constexpr WORD VK_NEXT = 0x22;
constexpr WORD VK_END = 0x23;
constexpr WORD VK_HOME = 0x24;
constexpr WORD VK_LEFT = 0x25;
constexpr WORD VK_UP = 0x26;
constexpr WORD VK_RIGHT = 0x27;
constexpr WORD VK_DOWN = 0x28;
constexpr WORD VK_INSERT = 0x2D;
constexpr WORD VK_DELETE = 0x2E;
constexpr WORD VK_NUMPAD0 = 0x60;
constexpr WORD VK_ADD = 0x6B;
constexpr WORD VK_SUBTRACT = 0x6D;
constexpr WORD VK_F1 = 0x70;
constexpr WORD VK_F2 = 0x71;
constexpr WORD VK_F3 = 0x72;
constexpr WORD VK_F4 = 0x73;
constexpr WORD VK_F5 = 0x74;
constexpr WORD VK_F6 = 0x75;
constexpr WORD VK_F7 = 0x76;
constexpr WORD VK_F8 = 0x77;
constexpr WORD VK_F9 = 0x78;
constexpr WORD VK_F10 = 0x79;
constexpr WORD VK_F11 = 0x7A;
constexpr WORD VK_F12 = 0x7B;
constexpr WORD VK_OEM_PLUS = 0xBB;   // the "=" and "+" key
constexpr WORD VK_OEM_MINUS = 0xBD;  // the "-" and "_" key

struct WNDCLASSW {
  UINT style;              // CS_ flags
  WNDPROC lpfnWndProc;     // procedure for every window of the class
  int cbClsExtra;          // extra class bytes (unused here, must be 0)
  int cbWndExtra;          // extra window bytes (unused here, must be 0)
  HINSTANCE hInstance;     // module registering the class
  HICON hIcon;             // class icon
  HCURSOR hCursor;         // class cursor (none on the device)
  HBRUSH hbrBackground;    // brush DefWindowProcW erases with
  LPCWSTR lpszMenuName;    // menu resource (unused on the device)
  LPCWSTR lpszClassName;   // the class name
};

struct CREATESTRUCTW {
  LPVOID lpCreateParams;  // the creation parameter given to CreateWindowExW
  HINSTANCE hInstance;    // module of the window
  HMENU hMenu;            // menu or child id
  HWND hwndParent;        // parent (null for top-level windows)
  int cy;                 // height
  int cx;                 // width
  int y;                  // top, parent client coordinates
  int x;                  // left, parent client coordinates
  LONG style;             // WS_ styles
  LPCWSTR lpszName;       // window text
  LPCWSTR lpszClass;      // class name
  DWORD dwExStyle;        // WS_EX_ styles
};

struct MSG {
  HWND hwnd;      // target window, null for thread messages
  UINT message;   // message number
  WPARAM wParam;  // first parameter
  LPARAM lParam;  // second parameter
  DWORD time;     // milliseconds on the layer's clock when it was posted
  POINT pt;       // pointer position, screen coordinates, when it was posted
};

struct PAINTSTRUCT {
  HDC hdc;                // device context for painting the client area
  BOOL fErase;            // the background still needs erasing
  RECT rcPaint;           // the invalid part, client coordinates
  BOOL fRestore;          // reserved
  BOOL fIncUpdate;        // reserved
  BYTE rgbReserved[32];   // reserved
};

// Accelerator flags.
constexpr BYTE FVIRTKEY = 0x01;
constexpr BYTE FNOINVERT = 0x02;
constexpr BYTE FSHIFT = 0x04;
constexpr BYTE FCONTROL = 0x08;
constexpr BYTE FALT = 0x10;

struct ACCEL {
  BYTE fVirt;  // FVIRTKEY and modifier flags
  WORD key;    // virtual key (with FVIRTKEY) or character
  WORD cmd;    // command identifier sent with WM_COMMAND
};

// Classes and windows.
ATOM RegisterClassW(const WNDCLASSW* windowClass);
HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style,
                     int x, int y, int width, int height, HWND parent, HMENU menu,
                     HINSTANCE instance, LPVOID param);
BOOL DestroyWindow(HWND hwnd);
LRESULT DefWindowProcW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
BOOL IsWindow(HWND hwnd);
BOOL IsWindowVisible(HWND hwnd);
LONG_PTR GetWindowLongW(HWND hwnd, int index);
LONG_PTR SetWindowLongW(HWND hwnd, int index, LONG_PTR value);
BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int width, int height, UINT flags);
BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint);
BOOL GetClientRect(HWND hwnd, RECT* rect);
BOOL GetWindowRect(HWND hwnd, RECT* rect);
BOOL ClientToScreen(HWND hwnd, POINT* point);
BOOL ScreenToClient(HWND hwnd, POINT* point);
HWND GetParent(HWND hwnd);
BOOL ShowWindow(HWND hwnd, int command);
BOOL EnableWindow(HWND hwnd, BOOL enable);
BOOL IsWindowEnabled(HWND hwnd);
BOOL SetWindowTextW(HWND hwnd, LPCWSTR text);
int GetWindowTextW(HWND hwnd, LPWSTR buffer, int capacity);
int GetWindowTextLengthW(HWND hwnd);
HWND FindWindowW(LPCWSTR className, LPCWSTR windowName);
BOOL SetForegroundWindow(HWND hwnd);
HWND GetForegroundWindow();
HWND GetActiveWindow();

// Painting requests.
BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase);
BOOL ValidateRect(HWND hwnd, const RECT* rect);
BOOL UpdateWindow(HWND hwnd);
HDC BeginPaint(HWND hwnd, PAINTSTRUCT* paint);
BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* paint);

// Focus and capture.
HWND SetFocus(HWND hwnd);
HWND GetFocus();
HWND SetCapture(HWND hwnd);
BOOL ReleaseCapture();
HWND GetCapture();

// Timers. A timer fires as WM_TIMER with its identifier in wParam.
UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapseMs, TIMERPROC proc);
BOOL KillTimer(HWND hwnd, UINT_PTR id);

// Messages.
BOOL GetMessageW(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax);
constexpr UINT PM_NOREMOVE = 0x0000;
constexpr UINT PM_REMOVE = 0x0001;
BOOL PeekMessageW(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT remove);
BOOL TranslateMessage(const MSG* msg);
LRESULT DispatchMessageW(const MSG* msg);
// PostMessageW may be called from any thread (the one call that may): the
// message reaches the window system's thread and wakes its wait; one for a
// window that is gone by then is dropped.
BOOL PostMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT SendMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int exitCode);
DWORD GetTickCount();

namespace host {
// Whether GetTickCount and the timers run on the headless display's virtual
// clock, which moves only in a script's `wait`: a program that hands work
// to other threads then waits for it within a timer's tick, so that a
// scripted run does the same on any machine.
bool ClockIsVirtual();
}  // namespace host

// Accelerators and icons from the program's resources.
HACCEL LoadAcceleratorsW(HINSTANCE instance, LPCWSTR tableName);
int TranslateAcceleratorW(HWND hwnd, HACCEL table, MSG* msg);
HICON LoadIconW(HINSTANCE instance, LPCWSTR iconName);

namespace host {

// How many WM_COPYDATA from other copies wait for the modal windows to close.
std::size_t HeldCopyDataCount();

}  // namespace host
