// Device contexts of windows and of the screen, and the paint records that
// the headless dump reports.
//
// GetDC, ReleaseDC and the contexts of BeginPaint belong to the window
// system: a window's context is a gdi surface context on the window's own
// surface, with the window's origin and clip (WindowDrawTarget) and
// SurfaceChanged as its notifier, so the gdi service never needs to know a
// window. A paint context records the characters it draws; when it is
// released the record becomes the window's last paint, replacing the one
// before, so a dump shows exactly what the latest WM_PAINT drew. The font of
// the last paint is kept from the paint before when a paint neither draws
// text nor selects a font.
#include "platform/gdi.h"

#include <unordered_map>

#include "platform/internal/gdi_internal.h"
#include "platform/internal/winsys.h"
#include "platform/window/winsys_private.h"

namespace host {
namespace {

struct WindowPaint {
  std::vector<PaintedRow> rows;  // text of the last paint
  FontReport font;               // font of the last paint that had one
};

std::unordered_map<HWND, WindowPaint>& Paints() {
  static std::unordered_map<HWND, WindowPaint> paints;
  return paints;
}

HDC ContextOfWindow(HWND hwnd, bool client, bool recording) {
  DrawTarget target;
  if (hwnd == nullptr || !WindowDrawTarget(hwnd, client, &target) || target.surface == nullptr) return nullptr;
  return CreateSurfaceDC(target.surface, target.origin, target.clip, hwnd, &SurfaceChanged, recording);
}

}  // namespace

HDC CreatePaintDC(HWND hwnd) { return ContextOfWindow(hwnd, true, true); }

void ReleasePaintDC(HWND hwnd, HDC dc) {
  HWND window = nullptr;
  bool recording = false;
  if (!SurfaceDCFacts(dc, &window, &recording) || !recording || window != hwnd) return;
  PaintRecord record = TakePaintRecord(dc);
  WindowPaint& paint = Paints()[hwnd];
  paint.rows = std::move(record.rows);
  if (record.font.valid) paint.font = std::move(record.font);
  DestroySurfaceDC(dc);
}

HDC CreateWindowDC(HWND hwnd) { return ContextOfWindow(hwnd, false, false); }

std::vector<PaintedRow> LastPaintRows(HWND hwnd) {
  auto it = Paints().find(hwnd);
  return it == Paints().end() ? std::vector<PaintedRow>{} : it->second.rows;
}

FontReport LastPaintFont(HWND hwnd) {
  auto it = Paints().find(hwnd);
  return it == Paints().end() ? FontReport{} : it->second.font;
}

void ForgetWindowPaint(HWND hwnd) { Paints().erase(hwnd); }

}  // namespace host

HDC GetDC(HWND hwnd) {
  if (hwnd != nullptr) return host::ContextOfWindow(hwnd, true, false);
  // The screen: the program only measures and enumerates fonts with it.
  // Drawing lands in the composed screen until windows are composed over it.
  auto& screen = const_cast<host::Surface&>(host::ScreenSurface());
  return host::CreateSurfaceDC(&screen, POINT{0, 0}, RECT{0, 0, screen.width, screen.height}, nullptr, nullptr, false);
}

int ReleaseDC(HWND hwnd, HDC dc) {
  HWND window = nullptr;
  bool recording = false;
  if (!host::SurfaceDCFacts(dc, &window, &recording) || recording || window != hwnd) return 0;
  host::DestroySurfaceDC(dc);
  return 1;
}
