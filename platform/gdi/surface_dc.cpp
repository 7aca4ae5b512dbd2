// The surface contexts the window system makes its device contexts from.
//
// The window system sees a context only as a handle: it makes one on a
// window's surface (or the screen), asks which window and whether it
// records, takes what a paint drew, and ends it. The records behind the
// handles stay the gdi service's own (gdi_core.h).
#include "platform/internal/gdi_internal.h"

#include "platform/gdi/gdi_core.h"

namespace host {

HDC CreateSurfaceDC(Surface* surface, POINT origin, RECT clip, HWND window, SurfaceChangeNotifier notify,
                    bool recording) {
  return gdi::CreateContext(surface, origin, clip, window, notify, recording);
}

bool SurfaceDCFacts(HDC dc, HWND* window, bool* recording) {
  gdi::DeviceContext* context = gdi::ContextFromHandle(dc);
  if (context == nullptr) return false;
  *window = context->window;
  *recording = context->recording;
  return true;
}

PaintRecord TakePaintRecord(HDC dc) {
  gdi::DeviceContext* context = gdi::ContextFromHandle(dc);
  return context != nullptr ? gdi::TakeRecord(context) : PaintRecord{};
}

void DestroySurfaceDC(HDC dc) { gdi::DestroyContext(dc); }

}  // namespace host
