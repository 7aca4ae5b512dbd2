// Pixel output of the gdi service: ExtTextOutW, FillRect, Surface::Resize.
//
// The viewer draws one character per ExtTextOutW call, so the per-character
// path is what a full screen of text costs: the glyph comes from the face's
// cache (no rendering, no allocation), the clip is worked out once per call,
// the cell is filled row by row with std::fill_n, and the glyph's coverage is
// blended in a loop with three cases: nothing, full colour, or a partial
// value. A partial value over a pixel that still holds the background colour
// (the usual case, the cell having just been filled) comes from a table of
// the 256 blends of the text colour over the background, kept in the context
// and rebuilt only when a colour changes; other pixels are blended in place.
// Everything a call changes is gathered into one rectangle for the notifier.
#include "platform/gdi/gdi_core.h"

#include "platform/internal/rect.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <new>

namespace host {

namespace {
constexpr std::size_t kHugePage = 2 * 1024 * 1024;
constexpr std::size_t kArenaAlign = 4096;
std::size_t MappedBytes(std::size_t bytes) { return (bytes + kHugePage - 1) / kHugePage * kHugePage; }

// The first huge page is shared: the screen and a screen-sized window fit
// in it together, so a start clears one huge page, not two. Its buffers are
// handed out one after the other; the page is reused from its start once
// all of them are released, and never unmapped.
struct Arena {
  char* base = nullptr;
  std::size_t used = 0;
  int live = 0;
} arena;

void* MapAligned(std::size_t length);
}  // namespace

void* PixelMemory::Allocate(std::size_t bytes) {
  if (bytes < kLargeBytes) return ::operator new(bytes);
  std::size_t rounded = (bytes + kArenaAlign - 1) / kArenaAlign * kArenaAlign;
  if (arena.base == nullptr) arena.base = static_cast<char*>(MapAligned(kHugePage));
  if (rounded <= kHugePage - arena.used) {
    void* p = arena.base + arena.used;
    arena.used += rounded;
    ++arena.live;
    return p;
  }
  return MapAligned(MappedBytes(bytes));
}

void PixelMemory::Release(void* p, std::size_t bytes) noexcept {
  if (p == nullptr) return;
  if (bytes < kLargeBytes) {
    ::operator delete(p);
    return;
  }
  char* c = static_cast<char*>(p);
  if (arena.base != nullptr && c >= arena.base && c < arena.base + kHugePage) {
    if (--arena.live == 0) arena.used = 0;
    return;
  }
  munmap(p, MappedBytes(bytes));
}

namespace {

void* MapAligned(std::size_t length) {
  // Mapped with a huge page's worth to spare, then trimmed to an aligned run.
  void* raw = mmap(nullptr, length + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) {
    // No room for the spare: an unaligned run only misses the huge page.
    void* exact = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (exact != MAP_FAILED) return exact;
    // The address space is used up. A failed allocation ends the way the
    // process has chosen for any other (the program's replaced operator new
    // shows its out-of-memory box and never returns); where it does return,
    // the memory is not of this kind, so it goes back and the failure stands.
    ::operator delete(::operator new(length));
    throw std::bad_alloc();
  }
  auto start = reinterpret_cast<std::uintptr_t>(raw);
  std::uintptr_t aligned = (start + kHugePage - 1) & ~(kHugePage - 1);
  if (aligned > start) munmap(raw, aligned - start);
  std::uintptr_t end = start + length + kHugePage;
  if (end > aligned + length) munmap(reinterpret_cast<void*>(aligned + length), end - (aligned + length));
  madvise(reinterpret_cast<void*>(aligned), length, MADV_HUGEPAGE);
  return reinterpret_cast<void*>(aligned);
}

}  // namespace

void Surface::Resize(int w, int h, std::uint32_t fill) {
  w = std::max(0, w);
  h = std::max(0, h);
  if (w == width && h == height) return;
  // Keeps what overlaps the old size, so a window that grows only needs its
  // new parts drawn. Rows of the same width stay where they are: only the
  // rows added or dropped at the bottom change.
  if (w == width) {
    pixels.resize(static_cast<std::size_t>(w) * h, fill);
    height = h;
    return;
  }
  PixelBuffer next(static_cast<std::size_t>(w) * h, fill);
  int keepW = std::min(w, width);
  int keepH = std::min(h, height);
  for (int y = 0; y < keepH; ++y) {
    std::copy_n(pixels.data() + static_cast<std::size_t>(y) * width, keepW,
                next.data() + static_cast<std::size_t>(y) * w);
  }
  pixels = std::move(next);
  width = w;
  height = h;
}

}  // namespace host

namespace host::gdi {
namespace {

// The context's clip limited to its surface.
RECT SurfaceClip(const DeviceContext& context) {
  return Intersect(context.clip, RECT{0, 0, context.surface->width, context.surface->height});
}

// Union of the rectangles a call changed.
struct Changed {
  RECT area{0, 0, 0, 0};
  bool any = false;
  void Add(const RECT& r) {
    if (IsEmpty(r)) return;
    area = any ? Bounds(area, r) : r;
    any = true;
  }
  // Kept with the context and told once it is released or the screen is
  // composed: one notice per paint instead of one per character.
  void Tell(DeviceContext& context) const {
    if (!any) return;
    if (!context.changePending) {
      context.pendingChange = area;
      context.changePending = true;
      return;
    }
    context.pendingChange = Bounds(context.pendingChange, area);
  }
};

// Fills r (surface coordinates) limited to clip; returns what was filled.
inline RECT FillClipped(Surface* surface, const RECT& r, const RECT& clip, std::uint32_t pixel) {
  RECT area = Intersect(r, clip);
  if (IsEmpty(area)) return area;
  int w = area.right - area.left;
  for (int y = area.top; y < area.bottom; ++y) std::fill_n(surface->Row(y) + area.left, w, pixel);
  return area;
}

// (src x a + dst x (255 - a)) / 255 per channel, rounded.
inline std::uint32_t Blend(std::uint32_t dst, std::uint32_t src, unsigned a) {
  unsigned inv = 255 - a;
  std::uint32_t rb = (src & 0x00FF00FF) * a + (dst & 0x00FF00FF) * inv + 0x00800080;
  rb = ((rb + ((rb >> 8) & 0x00FF00FF)) >> 8) & 0x00FF00FF;
  std::uint32_t g = ((src >> 8) & 0xFF) * a + ((dst >> 8) & 0xFF) * inv + 0x80;
  g = ((g + (g >> 8)) >> 8) & 0xFF;
  return rb | (g << 8);
}

void PrepareBlend(DeviceContext* context, std::uint32_t text, std::uint32_t back) {
  if (context->blendValid && context->blendText == text && context->blendBack == back) return;
  for (unsigned a = 0; a < 256; ++a) context->blend[a] = Blend(back, text, a);
  context->blendText = text;
  context->blendBack = back;
  context->blendValid = true;
}

// Blends glyph g with its bitmap's top-left corner at (gx, gy); returns the
// part of the surface touched.
RECT DrawGlyph(DeviceContext* context, const Glyph& g, int gx, int gy, const RECT& clip, std::uint32_t text) {
  RECT area = Intersect(RECT{gx, gy, gx + g.width, gy + g.rows}, clip);
  if (IsEmpty(area) || g.coverage.empty()) return RECT{0, 0, 0, 0};
  const std::uint32_t back = context->blendBack;
  const std::uint32_t* table = context->blend.data();
  int w = area.right - area.left;
  for (int y = area.top; y < area.bottom; ++y) {
    const std::uint8_t* cov = g.coverage.data() + static_cast<std::size_t>(y - gy) * g.width + (area.left - gx);
    std::uint32_t* dst = context->surface->Row(y) + area.left;
    if (g.solid) {
      for (int x = 0; x < w; ++x) {
        if (cov[x] != 0) dst[x] = text;
      }
      continue;
    }
    for (int x = 0; x < w; ++x) {
      unsigned a = cov[x];
      if (a == 0) continue;
      if (a == 255) {
        dst[x] = text;
      } else if (dst[x] == back) {
        dst[x] = table[a];
      } else {
        dst[x] = Blend(dst[x], text, a);
      }
    }
  }
  return area;
}

// The usual case of an opaque cell with the glyph inside it, in one pass:
// each row of the cell (limited to the clip) gets the background, and where
// the glyph covers it the table entry of its coverage, so no pixel is
// written twice and none is tested.
inline void DrawOpaqueCell(DeviceContext* context, const RECT& cellArea, const Glyph& g, int gx, int gy,
                           std::uint32_t back) {
  const std::uint32_t* table = context->blend.data();
  const int glyphLeft = std::max(gx, static_cast<int>(cellArea.left));
  const int glyphRight = std::min(gx + g.width, static_cast<int>(cellArea.right));
  const bool inked = glyphLeft < glyphRight && !g.coverage.empty();
  for (int y = cellArea.top; y < cellArea.bottom; ++y) {
    std::uint32_t* row = context->surface->Row(y);
    if (!inked || y < gy || y >= gy + g.rows) {
      std::fill(row + cellArea.left, row + cellArea.right, back);
      continue;
    }
    std::fill(row + cellArea.left, row + glyphLeft, back);
    const std::uint8_t* cov = g.coverage.data() + static_cast<std::size_t>(y - gy) * g.width - gx;
    for (int x = glyphLeft; x < glyphRight; ++x) row[x] = table[cov[x]];
    std::fill(row + glyphRight, row + cellArea.right, back);
  }
}

}  // namespace
}  // namespace host::gdi

using namespace host::gdi;

BOOL ExtTextOutW(HDC dc, int x, int y, UINT options, const RECT* rect, LPCWSTR text, UINT count,
                 const int* spacing) {
  DeviceContext* context = ContextFromHandle(dc);
  if (context == nullptr || (count > 0 && text == nullptr)) return FALSE;
  Font* font = context->font;
  if (count > 0 && font == nullptr) return FALSE;

  const std::uint32_t textPixel = host::PixelFromColor(context->textColor);
  const std::uint32_t backPixel = host::PixelFromColor(context->backColor);
  const POINT origin = context->origin;
  RECT clip = SurfaceClip(*context);
  // Light on dark, by the colours' brightness (for the record of a paint).
  auto brightness = [](COLORREF c) { return 2 * (c & 0xFF) + 5 * ((c >> 8) & 0xFF) + ((c >> 16) & 0xFF); };
  const bool inverted = brightness(context->textColor) > brightness(context->backColor);
  Changed changed;

  const bool rectOpaque = rect != nullptr && (options & ETO_OPAQUE) != 0;
  const RECT given = rect != nullptr ? host::Offset(*rect, origin.x, origin.y) : RECT{};
  if (rectOpaque) changed.Add(FillClipped(context->surface, given, clip, backPixel));
  if (rect != nullptr && (options & ETO_CLIPPED) != 0) clip = host::Intersect(clip, given);
  // Without an opaque rectangle each character cell is filled, as ETO_OPAQUE
  // or the OPAQUE background mode ask.
  const bool cellOpaque = !rectOpaque && ((options & ETO_OPAQUE) != 0 || context->backMode == OPAQUE);

  if (count > 0) {
    PrepareBlend(context, textPixel, backPixel);
    FontFace& face = *font->face;
    const int cellHeight = font->metrics.tmHeight;
    const int baseline = y + origin.y + font->metrics.tmAscent;
    const int top = y + origin.y;
    int pen = x;  // context coordinates
    const std::size_t n = count;
    if (context->recording) Rehold(&context->textFont, font);
    for (std::size_t i = 0; i < n;) {
      std::size_t first = i;
      char32_t c = NextChar(text, n, &i);
      const Glyph& g = face.GlyphFor(c);
      int advance = g.advance;
      if (spacing != nullptr) {
        advance = 0;
        for (std::size_t k = first; k < i; ++k) advance += spacing[k];
      }
      const int left = pen + origin.x;
      const int gx = left + g.left;
      const int gy = baseline - g.top;
      const RECT cell{left, top, left + advance, top + cellHeight};
      const RECT box{gx, gy, gx + g.width, gy + g.rows};
      if (cellOpaque && advance > 0) {
        if (host::Contains(cell, box)) {
          RECT area = host::Intersect(cell, clip);
          if (!host::IsEmpty(area)) {
            DrawOpaqueCell(context, area, g, gx, gy, backPixel);
            changed.Add(area);
          }
        } else {
          changed.Add(FillClipped(context->surface, cell, clip, backPixel));
          changed.Add(DrawGlyph(context, g, gx, gy, clip, textPixel));
        }
      } else {
        changed.Add(DrawGlyph(context, g, gx, gy, clip, textPixel));
      }
      if (context->recording) context->recorded.push_back(RecordedChar{pen, y, c, inverted, advance});
      pen += advance;
    }
  }
  changed.Tell(*context);
  return TRUE;
}

int FillRect(HDC dc, const RECT* rect, HBRUSH handle) {
  DeviceContext* context = ContextFromHandle(dc);
  Brush* brush = BrushFromHandle(handle);
  if (context == nullptr || rect == nullptr || brush == nullptr) return 0;
  if (brush->hollow) return 1;
  Changed changed;
  const RECT area = host::Offset(*rect, context->origin.x, context->origin.y);
  changed.Add(FillClipped(context->surface, area, SurfaceClip(*context), host::PixelFromColor(brush->color)));
  changed.Tell(*context);
  return 1;
}
