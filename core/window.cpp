// The window framework: one C++ object per window, reached from its handle.
//
// The platform calls one plain function per window class. The object that
// stands for a window travels in through CreateWindowExW's creation
// parameter and is parked in the window's GWL_USERDATA slot at WM_CREATE, so
// that every later message finds it again without a table of our own. The
// few messages a window may get before WM_CREATE have no object yet and get
// default processing.
#include "core/window.h"

#include <cassert>

#include "core/text_conversion.h"
#include "platform/files.h"
#include "platform/gdi.h"
#include "resources/resource_ids.h"

LRESULT Window::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

LRESULT Window::StaticWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_CREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
    auto* self = static_cast<Window*>(create->lpCreateParams);
    assert(self != nullptr && "windows of the program's classes are created through Window::Create");
    self->hwnd = hwnd;
    SetWindowLongW(hwnd, GWL_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  auto* self = reinterpret_cast<Window*>(GetWindowLongW(hwnd, GWL_USERDATA));
  if (self != nullptr) return self->WindowProc(message, wParam, lParam);
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

ATOM Window::RegisterProgramClass(const char* className) {
  HINSTANCE module = GetModuleHandleW(nullptr);
  auto name = NarrowToWide(className);
  WNDCLASSW windowClass{};
  windowClass.style = CS_HREDRAW | CS_VREDRAW;
  windowClass.lpfnWndProc = StaticWindowProc;
  windowClass.cbClsExtra = 0;
  windowClass.cbWndExtra = 0;
  windowClass.hInstance = module;
  windowClass.hIcon = LoadIconW(module, MAKEINTRESOURCEW(IDI_NIMBREL));
  windowClass.hCursor = nullptr;
  windowClass.hbrBackground = GetStockObject(WHITE_BRUSH);
  windowClass.lpszMenuName = nullptr;
  windowClass.lpszClassName = name.get();
  return RegisterClassW(&windowClass);
}

HWND Window::Create(const char* className, const char* title, DWORD style, int x, int y, int width, int height,
                    HWND parent, HMENU menu) {
  return CreateWindowExW(0, NarrowToWide(className).get(), NarrowToWide(title).get(), style, x, y, width, height,
                         parent, menu, GetModuleHandleW(nullptr), this);
}

HWND Window::CreateEx(DWORD exStyle, const char* className, const char* title, DWORD style, int x, int y,
                      int width, int height, HWND parent) {
  return CreateWindowExW(exStyle, NarrowToWide(className).get(), NarrowToWide(title).get(), style, x, y, width,
                         height, parent, nullptr, GetModuleHandleW(nullptr), this);
}

BOOL Window::Destroy() {
  BOOL result = DestroyWindow(hwnd);
  hwnd = nullptr;
  return result;
}
