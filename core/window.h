// One C++ object per window, found again from the window handle.
//
// Every window class of the program registers Window::StaticWindowProc. At
// WM_CREATE it takes the object from the creation parameter, stores the
// handle in it and the object in the window's GWL_USERDATA slot; from then on
// every message goes to the object's virtual WindowProc.
#pragma once

#include "platform/window.h"

class Window {
 public:
  HWND hwnd = nullptr;  // null until WM_CREATE, and again after Destroy

  Window() = default;
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;
  // Neither destroys the window nor touches the handle.
  virtual ~Window() = default;

  // The base version hands the message to DefWindowProcW.
  virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);

  static LRESULT StaticWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

  // Registers the class className for windows of this framework: the
  // procedure StaticWindowProc, the whole window redrawn when its size
  // changes, the program's icon, a white background, no cursor, menu name
  // or extra bytes. The class atom; 0 when the registration failed.
  static ATOM RegisterProgramClass(const char* className);

  // CreateWindowExW with extended style 0, the module's handle and this
  // object as the creation parameter. Texts are 8-bit.
  HWND Create(const char* className, const char* title, DWORD style, int x, int y, int width, int height,
              HWND parent, HMENU menu);
  // The same with an extended style and no menu.
  HWND CreateEx(DWORD exStyle, const char* className, const char* title, DWORD style, int x, int y,
                int width, int height, HWND parent);
  // DestroyWindow(hwnd), then hwnd = null.
  BOOL Destroy();
};
