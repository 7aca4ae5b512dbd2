// Shared pieces of the gdi tests: a device context on a surface of the
// test's own, and fonts made from a face name, cell height and quality.
#pragma once

#include <string>
#include <vector>

#include "platform/gdi.h"
#include "platform/gdi/gdi_core.h"
#include "platform/internal/surface.h"

namespace gdi_test {

// A context drawing into its own surface; every changed rectangle the
// context reports is kept in `changed`.
class SurfaceDc {
 public:
  SurfaceDc(int width, int height, std::uint32_t fill, RECT clip, POINT origin = {0, 0}, bool recording = false);
  SurfaceDc(int width, int height, std::uint32_t fill = 0x00FFFFFF, bool recording = false)
      : SurfaceDc(width, height, fill, RECT{0, 0, width, height}, POINT{0, 0}, recording) {}
  ~SurfaceDc();
  SurfaceDc(const SurfaceDc&) = delete;
  SurfaceDc& operator=(const SurfaceDc&) = delete;

  HDC dc() const { return dc_; }
  host::Surface& surface() { return surface_; }
  std::uint32_t At(int x, int y) const { return surface_.Row(y)[x]; }
  // Changed rectangles reported since the last call (what the context has
  // drawn is reported first).
  std::vector<RECT> TakeChanged();

 private:
  host::Surface surface_;
  HDC dc_ = nullptr;
};

HFONT MakeFont(const std::u16string& face, LONG height, BYTE quality = DEFAULT_QUALITY, LONG weight = FW_NORMAL,
               BYTE italic = 0);

// The shared face behind a font handle.
host::gdi::FontFace& FaceOf(HFONT font);

// Draws one character (ETO_OPAQUE, no rectangle) and returns its advance.
int DrawChar(HDC dc, int x, int y, char16_t c);

}  // namespace gdi_test
