// Records behind the gdi service's handles, shared by the files of
// platform/gdi and by its tests. Not part of the platform's interface.
//
// Every handle the service gives out is the address of one of these records,
// and every call looks the address up in the service's table before using
// it, so a stale or foreign handle fails the call instead of corrupting
// memory. A font or brush that a device context holds stays alive after
// DeleteObject until the last context lets go of it; stock objects are never
// freed. A device context draws into a Surface it does not own, at an origin
// and within a clip rectangle (surface coordinates), and tells its owner
// which part changed through a notifier, so the same code draws into a
// window's surface, the screen, or a test's own surface.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/gdi.h"
#include "platform/gdi/font_face.h"
#include "platform/internal/gdi_internal.h"
#include "platform/internal/surface.h"

namespace host::gdi {

enum class ObjectKind { Font, Brush };

struct GdiObject {
  explicit GdiObject(ObjectKind k) : kind(k) {}
  virtual ~GdiObject() = default;
  ObjectKind kind;       // what the handle stands for
  bool stock = false;    // owned by the service, DeleteObject leaves it alone
  bool deleted = false;  // DeleteObject came while a context still held it
  int holders = 0;       // device contexts holding it
};

struct Font : GdiObject {
  Font() : GdiObject(ObjectKind::Font) {}
  LOGFONTW logFont{};                // as given to CreateFontIndirectW
  std::string faceAsked;             // lfFaceName, UTF-8
  std::shared_ptr<FontFace> face;    // shared face and glyph cache
  TEXTMETRICW metrics{};             // filled at creation
};

struct Brush : GdiObject {
  Brush() : GdiObject(ObjectKind::Brush) {}
  bool hollow = false;               // NULL_BRUSH: fills nothing
  COLORREF color = 0;                // solid colour
};

// One character drawn through a recording context, context coordinates.
struct RecordedChar {
  int x = 0;        // pen position (left of the cell)
  int y = 0;        // top of the cell
  char32_t c = 0;   // the character
  bool inverted = false;  // drawn light on dark
  int advance = 0;  // the pen's advance after it: 0 for a mark drawn on the character before
};

struct DeviceContext {
  Surface* surface = nullptr;        // pixels drawn into (not owned)
  POINT origin{};                    // surface position of the context's (0, 0)
  RECT clip{};                       // surface rectangle drawing is limited to
  HWND window = nullptr;             // window drawn, null for the screen or a bare surface
  SurfaceChangeNotifier notify = nullptr;  // told of changed rectangles; may be null
  RECT pendingChange{};              // drawn since notify was last told (surface coordinates)
  bool changePending = false;        // pendingChange holds something
  Font* font = nullptr;              // selected font (held)
  Font* initialFont = nullptr;       // the font the context started with
  Brush* brush = nullptr;            // selected brush (held)
  COLORREF textColor = RGB(0, 0, 0);
  COLORREF backColor = RGB(255, 255, 255);
  int backMode = OPAQUE;
  bool recording = false;            // keeps the text drawn, for the paint record
  std::vector<RecordedChar> recorded;
  Font* textFont = nullptr;          // font of the last recorded text (held)
  Font* selectedFont = nullptr;      // last font selected other than the initial one (held)

  // Text colour blended over the background colour at each coverage value,
  // rebuilt when either colour changes.
  bool blendValid = false;
  std::uint32_t blendText = 0;
  std::uint32_t blendBack = 0;
  std::array<std::uint32_t, 256> blend{};
};

// Tells the context's notifier what was drawn since it was last told.
void FlushChanges(DeviceContext& context);

// Context lifetime. CreateContext never fails for a non-null surface.
HDC CreateContext(Surface* surface, POINT origin, RECT clip, HWND window, SurfaceChangeNotifier notify,
                  bool recording);
void DestroyContext(HDC dc);

// Null for a handle that is not a live object of that kind.
DeviceContext* ContextFromHandle(HDC dc);
Font* FontFromHandle(HGDIOBJ object);
Brush* BrushFromHandle(HGDIOBJ object);

// A context starts or stops holding an object; a deleted object is freed
// when its last holder lets go.
void Hold(GdiObject* object);
void Unhold(GdiObject* object);

// Replaces a held reference: holds next, then lets go of *slot.
template <typename T>
void Rehold(T** slot, T* next) {
  if (*slot == next) return;
  Hold(next);
  T* previous = *slot;
  *slot = next;
  Unhold(previous);
}

// What a recording context drew (see PaintRecord); the context keeps nothing of it.
PaintRecord TakeRecord(DeviceContext* context);

std::vector<PaintedRow> GroupRows(std::vector<RecordedChar> chars);
FontReport ReportFont(Font* font);

// The advance of character c in font, whole pixels.
inline int AdvanceOf(Font* font, char32_t c) { return font->face->AdvanceFor(c); }

// Text helpers. A surrogate pair is one character; a lone surrogate is
// U+FFFD.
char32_t NextChar(const WCHAR* text, std::size_t count, std::size_t* i);
std::string Utf8FromWide(const WCHAR* text, std::size_t maxUnits);

}  // namespace host::gdi
