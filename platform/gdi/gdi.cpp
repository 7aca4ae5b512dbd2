// Objects, device contexts, metrics and font enumeration of the gdi service.
//
// Handles are addresses of records owned by two tables in this file, one for
// fonts and brushes and one for device contexts; a call first finds its
// handle there (the context lookup keeps the last hit, because painting calls
// ExtTextOutW once per character on the same context). Fonts are measured
// from their shared FontFace: the text metrics once at creation, each
// character's advance from the glyph cache, so GetTextExtentExPointW never
// renders a glyph twice. The paint record of a recording context is turned
// into rows here, where the text and the fonts are known; the windows that
// the records belong to are the window system's business
// (platform/window/window_dc.cpp), which makes its contexts through the
// surface contexts of surface_dc.cpp.
#include "platform/gdi/gdi_core.h"

#include <algorithm>
#include <cassert>
#include <unordered_map>
#include <utility>

#include "platform/text.h"
#include "platform/utf.h"

namespace host::gdi {
namespace {

// Returned by SetTextColor and SetBkColor for an unknown context. Both setters mask what they
// store to 24 bits, so no color they stored can equal it.
constexpr COLORREF kInvalidColor = 0xFFFFFFFF;

// Each key is the address of the record its own entry owns. A handle can therefore be checked by
// lookup alone, without reading the memory it points to.
std::unordered_map<GdiObject*, std::unique_ptr<GdiObject>>& Objects() {
  static std::unordered_map<GdiObject*, std::unique_ptr<GdiObject>> objects;
  return objects;
}

std::unordered_map<DeviceContext*, std::unique_ptr<DeviceContext>>& Contexts() {
  static std::unordered_map<DeviceContext*, std::unique_ptr<DeviceContext>> contexts;
  return contexts;
}

// Must be reset before its context is freed: ContextFromHandle returns a match with it without
// consulting the table.
DeviceContext* lastContext = nullptr;  // last handle found in Contexts()

HGDIOBJ HandleOf(GdiObject* object) { return reinterpret_cast<HGDIOBJ>(object); }

// The handle is dereferenced only after the table confirms it. An object marked deleted but still
// held by a context counts as unknown here, so it can be neither selected nor deleted again.
GdiObject* ObjectFromHandle(HGDIOBJ handle) {
  auto* object = reinterpret_cast<GdiObject*>(handle);
  auto& objects = Objects();
  auto it = objects.find(object);
  if (it == objects.end() || object->deleted) return nullptr;
  return object;
}

// Gives the table ownership and returns a borrowed pointer in the concrete type. A new object has
// no holders; it stays until DeleteObject marks it.
template <typename T>
T* Adopt(std::unique_ptr<T> object) {
  T* raw = object.get();
  Objects().emplace(raw, std::move(object));
  return raw;
}

// Called from both DeleteObject and Unhold, so whichever comes last frees the object. A font
// deleted while one context holds it stays at holders == 1, and is erased when that context lets
// go. Callers must not touch the object afterwards.
void FreeIfUnused(GdiObject* object) {
  if (object != nullptr && object->deleted && object->holders == 0 && !object->stock) Objects().erase(object);
}

TEXTMETRICW TextMetricsFrom(const FaceMetrics& m, int averageWidth, int maxWidth, bool italic) {
  TEXTMETRICW tm{};
  tm.tmHeight = m.height;
  tm.tmAscent = m.ascent;
  tm.tmDescent = m.descent;
  // The part of the cell beyond the em: a cell of 19 on an em of 16 gives 3. A cell smaller than
  // the em gives 0 rather than a negative value.
  tm.tmInternalLeading = std::max(0, m.height - m.pixelSize);
  tm.tmExternalLeading = m.externalLeading;
  tm.tmAveCharWidth = averageWidth;
  tm.tmMaxCharWidth = maxWidth;
  tm.tmWeight = m.weight;
  tm.tmOverhang = 0;
  tm.tmDigitizedAspectX = 96;
  tm.tmDigitizedAspectY = 96;
  tm.tmFirstChar = m.firstChar;
  tm.tmLastChar = m.lastChar;
  tm.tmDefaultChar = 0;  // an unmapped code: shows the face's missing-glyph shape
  tm.tmBreakChar = u' ';
  tm.tmItalic = (m.italic || italic) ? 1 : 0;
  return tm;
}

// A font's metrics: the widest advance is looked for among the printable
// ASCII characters too, the declared maximum being a scaled, unhinted value.
TEXTMETRICW MetricsOf(FontFace& face, const LOGFONTW& logFont) {
  int widest = face.Metrics().maxAdvance;
  for (char32_t c = 0x20; c < 0x7F; ++c) widest = std::max(widest, face.AdvanceFor(c));
  // The italic flag is passed on because the face found may be upright; the metrics then still
  // report italic when the font asked for it.
  return TextMetricsFrom(face.Metrics(), face.AdvanceFor(U'x'), widest, logFont.lfItalic != 0);
}

// Returns null, with nothing added to the table, when no face can be opened. The new font is not
// held by anyone yet.
Font* MakeFont(const LOGFONTW& logFont, bool stock) {
  FaceRequest request;
  request.family = Utf8FromWide(logFont.lfFaceName, LF_FACESIZE);
  request.height = logFont.lfHeight;
  // Zero or a negative weight means no preference and becomes FW_NORMAL; larger values are capped
  // to stay in FaceRequest's range of 1..1000.
  request.weight = logFont.lfWeight <= 0 ? FW_NORMAL : std::min<LONG>(logFont.lfWeight, 1000);
  request.italic = logFont.lfItalic != 0;
  request.monochrome = logFont.lfQuality == NONANTIALIASED_QUALITY;
  std::shared_ptr<FontFace> face = OpenFace(request);
  if (!face) return nullptr;
  auto font = std::make_unique<Font>();
  font->stock = stock;
  font->logFont = logFont;
  font->faceAsked = request.family;
  // Has to come before the move below, which leaves the local face pointer empty.
  font->metrics = MetricsOf(*face, logFont);
  font->face = std::move(face);
  return Adopt(std::move(font));
}

LOGFONTW LogFontFor(const char16_t* face, LONG height, LONG weight) {
  LOGFONTW lf{};
  lf.lfHeight = height;
  lf.lfWeight = weight;
  // Copies at most LF_FACESIZE - 1 units, so the zeroed last unit always terminates the name.
  for (int i = 0; i < LF_FACESIZE - 1 && face[i] != 0; ++i) lf.lfFaceName[i] = face[i];
  return lf;
}

// Borrowed pointers; the records belong to Objects() and are marked stock, which keeps
// FreeIfUnused from erasing them.
struct StockObjects {
  std::array<Brush*, 6> brushes{};  // WHITE_BRUSH .. NULL_BRUSH
  Font* systemFont = nullptr;
  // Separates "not tried yet" from "tried and failed", so a missing system font is not searched
  // for again on every new context.
  bool systemFontTried = false;
};

StockObjects& Stock() {
  static StockObjects stock = [] {
    StockObjects s;
    const COLORREF colors[5] = {RGB(255, 255, 255), RGB(192, 192, 192), RGB(128, 128, 128), RGB(64, 64, 64),
                                RGB(0, 0, 0)};
    for (int i = 0; i < 6; ++i) {
      auto brush = std::make_unique<Brush>();
      brush->stock = true;
      brush->hollow = i == NULL_BRUSH;
      // The color table has five entries; the sixth brush is the hollow one and gets 0 instead of
      // a read past the end.
      brush->color = i < 5 ? colors[i] : 0;
      s.brushes[i] = Adopt(std::move(brush));
    }
    return s;
  }();
  return stock;
}

// Opened on first demand, not in Stock(), so asking for a stock brush alone opens no font. May
// return null.
Font* SystemFont() {
  StockObjects& stock = Stock();
  if (!stock.systemFontTried) {
    stock.systemFontTried = true;
    stock.systemFont = MakeFont(LogFontFor(u"System", 16, FW_BOLD), true);
  }
  return stock.systemFont;
}

}  // namespace

// The context starts with the system font and the white brush, holding each. The font may be null,
// which Hold accepts and the text calls check for.
HDC CreateContext(Surface* surface, POINT origin, RECT clip, HWND window, SurfaceChangeNotifier notify,
                  bool recording) {
  assert(surface != nullptr && "a device context needs a surface to draw into");
  auto context = std::make_unique<DeviceContext>();
  context->surface = surface;
  context->origin = origin;
  context->clip = clip;
  context->window = window;
  context->notify = notify;
  context->recording = recording;
  context->font = SystemFont();
  // Remembered so that SelectObject can tell a return to the starting font from a real choice. It
  // needs no hold of its own, because a stock font is never freed.
  context->initialFont = context->font;
  Hold(context->font);
  context->brush = Stock().brushes[WHITE_BRUSH];
  Hold(context->brush);
  DeviceContext* raw = context.get();
  Contexts().emplace(raw, std::move(context));
  return reinterpret_cast<HDC>(raw);
}

void FlushChanges(DeviceContext& context) {
  if (!context.changePending) return;
  // Cleared before the callback runs, so a flush reached from inside the callback finds nothing
  // pending and does not notify a second time.
  context.changePending = false;
  if (context.notify != nullptr) context.notify(context.window, context.pendingChange);
}

void DestroyContext(HDC dc) {
  DeviceContext* context = ContextFromHandle(dc);
  if (context == nullptr) return;
  // Pending changes are reported while the context is still in the table and its handle still
  // resolves.
  FlushChanges(*context);
  // The lookup at the top of this function has just made this context the cached one, so without
  // the reset a later call with the old handle would get freed memory.
  if (lastContext == context) lastContext = nullptr;
  // One font can sit in several of these slots. Each slot is let go separately, and empty ones are
  // skipped by Unhold.
  Font* fonts[] = {context->font, context->textFont, context->selectedFont};
  Brush* brush = context->brush;
  // Moved out before the erase, so the record itself lives until the function returns.
  std::unique_ptr<DeviceContext> owned = std::move(Contexts()[context]);
  Contexts().erase(context);
  for (Font* f : fonts) Unhold(f);
  Unhold(brush);
}

// A failed lookup leaves the cached context alone, so a bad handle does not cost the next valid
// call its fast path.
DeviceContext* ContextFromHandle(HDC dc) {
  auto* context = reinterpret_cast<DeviceContext*>(dc);
  if (context != nullptr && context == lastContext) return context;
  auto& contexts = Contexts();
  if (context == nullptr || contexts.find(context) == contexts.end()) return nullptr;
  lastContext = context;
  return context;
}

// The kind check is what makes the downcast valid: a brush handle yields null here, just as a font
// handle does in BrushFromHandle.
Font* FontFromHandle(HGDIOBJ handle) {
  GdiObject* object = ObjectFromHandle(handle);
  return object != nullptr && object->kind == ObjectKind::Font ? static_cast<Font*>(object) : nullptr;
}

Brush* BrushFromHandle(HGDIOBJ handle) {
  GdiObject* object = ObjectFromHandle(handle);
  return object != nullptr && object->kind == ObjectKind::Brush ? static_cast<Brush*>(object) : nullptr;
}

void Hold(GdiObject* object) {
  if (object != nullptr) ++object->holders;
}

// May free the object when it was already deleted and this was the last hold, so the pointer is
// not to be used after the call.
void Unhold(GdiObject* object) {
  if (object == nullptr) return;
  assert(object->holders > 0 && "an object let go of more often than held");
  --object->holders;
  FreeIfUnused(object);
}

FontReport ReportFont(Font* font) {
  FontReport report;
  if (font == nullptr) return report;
  report.valid = true;
  report.face = font->faceAsked;
  report.height = font->metrics.tmHeight;
  // Fills the widths of all 256 low characters by measuring; a null font has returned the default
  // report before this point.
  for (char32_t c = 0; c < 256; ++c) report.widths[c] = AdvanceOf(font, c);
  return report;
}

std::vector<PaintedRow> GroupRows(std::vector<RecordedChar> chars) {
  // Stable, so that of two characters at one position the later one wins.
  std::stable_sort(chars.begin(), chars.end(), [](const RecordedChar& a, const RecordedChar& b) {
    return a.y != b.y ? a.y < b.y : a.x < b.x;
  });
  std::vector<PaintedRow> rows;
  for (std::size_t i = 0; i < chars.size();) {
    PaintedRow row;
    row.y = chars[i].y;
    row.x = chars[i].x;
    std::size_t end = i;
    while (end < chars.size() && chars[end].y == row.y) ++end;
    int position = 0;
    for (std::size_t k = i; k < end; ++k) {
      // Overdrawn by the next one at the same place; a character of no
      // advance (a mark drawn on the one before) neither hides nor is hidden.
      if (k + 1 < end && chars[k + 1].x == chars[k].x && chars[k].advance > 0 && chars[k + 1].advance > 0) continue;
      utf::AppendUtf8(&row.text, chars[k].c);
      if (chars[k].inverted) {
        if (!row.inverted.empty() && row.inverted.back().second == position) {
          ++row.inverted.back().second;
        } else {
          row.inverted.emplace_back(position, position + 1);
        }
      }
      ++position;
    }
    rows.push_back(std::move(row));
    i = end;
  }
  return rows;
}

PaintRecord TakeRecord(DeviceContext* context) {
  PaintRecord record;
  record.rows = GroupRows(std::move(context->recorded));
  // Makes the list empty whatever state the move left it in, so the next record starts from
  // nothing.
  context->recorded.clear();
  // textFont takes precedence when set; otherwise the last font chosen through SelectObject is
  // reported. Neither slot is reset here, so both carry over to the next record.
  Font* font = context->textFont != nullptr ? context->textFont : context->selectedFont;
  record.font = ReportFont(font);
  return record;
}

char32_t NextChar(const WCHAR* text, std::size_t count, std::size_t* i) {
  utf::Utf16Char c = utf::DecodeUtf16(text + *i, count - *i);
  *i += c.length;
  // A lone surrogate (a byte of a file name that is not UTF-8) has no
  // glyph: it is measured and drawn as the replacement character.
  return utf::IsSurrogate(c.code) ? utf::kReplacement : c.code;
}

std::string Utf8FromWide(const WCHAR* text, std::size_t maxUnits) {
  std::size_t count = 0;
  while (count < maxUnits && text[count] != 0) ++count;
  std::string out;
  for (std::size_t i = 0; i < count;) utf::AppendUtf8(&out, NextChar(text, count, &i));
  return out;
}

}  // namespace host::gdi

namespace host {

HGDIOBJ ControlFont() {
  // Made once and marked stock, so DeleteObject leaves it usable. A failure is kept too: later
  // calls then return null again.
  static gdi::Font* font = gdi::MakeFont(gdi::LogFontFor(u"DejaVu Sans", 12, FW_NORMAL), true);
  return gdi::HandleOf(font);
}

void FlushDrawing() {
  // The callbacks run while the table is being walked, so they must not create or destroy
  // contexts.
  for (auto& [raw, context] : gdi::Contexts()) gdi::FlushChanges(*context);
}

}  // namespace host

using namespace host::gdi;

HGDIOBJ GetStockObject(int which) {
  if (which >= WHITE_BRUSH && which <= NULL_BRUSH) return HandleOf(Stock().brushes[which]);
  if (which == SYSTEM_FONT) return HandleOf(SystemFont());
  return nullptr;
}

HBRUSH CreateSolidBrush(COLORREF color) {
  auto brush = std::make_unique<Brush>();
  // Drops the top byte, leaving the three color components.
  brush->color = color & 0x00FFFFFF;
  return HandleOf(Adopt(std::move(brush)));
}

HFONT CreateFontIndirectW(const LOGFONTW* logFont) {
  if (logFont == nullptr) return nullptr;
  return HandleOf(MakeFont(*logFont, false));
}

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
  DeviceContext* context = ContextFromHandle(dc);
  if (context == nullptr) return nullptr;
  if (Font* font = FontFromHandle(object)) {
    // Taken before Rehold replaces the slot; the caller uses it to restore the earlier font.
    HGDIOBJ previous = HandleOf(context->font);
    // Selecting font F and then putting the initial font back leaves selectedFont at F, so
    // TakeRecord can still report F after the usual restore.
    if (context->recording && font != context->initialFont) Rehold(&context->selectedFont, font);
    Rehold(&context->font, font);
    return previous;
  }
  if (Brush* brush = BrushFromHandle(object)) {
    HGDIOBJ previous = HandleOf(context->brush);
    Rehold(&context->brush, brush);
    return previous;
  }
  return nullptr;
}

BOOL DeleteObject(HGDIOBJ handle) {
  GdiObject* object = ObjectFromHandle(handle);
  if (object == nullptr) return FALSE;
  // Stock objects report success but stay untouched.
  if (object->stock) return TRUE;
  // From here on the handle no longer resolves, so a second delete returns FALSE, while contexts
  // that hold the object go on using it.
  object->deleted = true;
  FreeIfUnused(object);
  return TRUE;
}

BOOL GetTextMetricsW(HDC dc, TEXTMETRICW* metrics) {
  DeviceContext* context = ContextFromHandle(dc);
  if (context == nullptr || metrics == nullptr || context->font == nullptr) return FALSE;
  *metrics = context->font->metrics;
  return TRUE;
}

// Widths and the fit count are per UTF-16 unit, and the size covers the whole text even when it
// exceeds maxExtent. With advances of 7, 7, 7 and maxExtent 15, the partial widths are 7, 14, 21,
// fit is 2 and cx is 21. An empty text gives width 0 and the normal height.
BOOL GetTextExtentExPointW(HDC dc, LPCWSTR text, int count, int maxExtent, int* fit, int* partialWidths,
                           SIZE* size) {
  DeviceContext* context = ContextFromHandle(dc);
  if (context == nullptr || size == nullptr || count < 0 || (count > 0 && text == nullptr)) return FALSE;
  Font* font = context->font;
  if (font == nullptr) return FALSE;
  auto n = static_cast<std::size_t>(count);
  // Summed in 64 bits and clamped only on output, so a very long text cannot wrap around and seem
  // to fit.
  long long extent = 0;
  int fitting = 0;
  for (std::size_t i = 0; i < n;) {
    std::size_t first = i;
    extent += AdvanceOf(font, NextChar(text, n, &i));
    int clamped = static_cast<int>(std::min<long long>(extent, 0x7FFFFFFF));
    // Both units of a surrogate pair get the extent after the whole character, so the fit count
    // never ends inside a pair.
    for (std::size_t k = first; k < i; ++k) {
      if (partialWidths != nullptr) partialWidths[k] = clamped;
      if (fit != nullptr && extent <= maxExtent) fitting = static_cast<int>(k + 1);
    }
  }
  if (fit != nullptr) *fit = fitting;
  size->cx = static_cast<LONG>(std::min<long long>(extent, 0x7FFFFFFF));
  size->cy = font->metrics.tmHeight;
  return TRUE;
}

COLORREF SetTextColor(HDC dc, COLORREF color) {
  DeviceContext* context = ContextFromHandle(dc);
  if (context == nullptr) return kInvalidColor;
  return std::exchange(context->textColor, color & 0x00FFFFFF);
}

COLORREF SetBkColor(HDC dc, COLORREF color) {
  DeviceContext* context = ContextFromHandle(dc);
  if (context == nullptr) return kInvalidColor;
  return std::exchange(context->backColor, color & 0x00FFFFFF);
}

int SetBkMode(HDC dc, int mode) {
  DeviceContext* context = ContextFromHandle(dc);
  // An unknown mode changes nothing and returns 0, which is neither of the two accepted modes.
  if (context == nullptr || (mode != TRANSPARENT && mode != OPAQUE)) return 0;
  return std::exchange(context->backMode, mode);
}

namespace {

void ReportFamily(const std::string& family, int weight, bool italic, LOGFONTW* lf, TEXTMETRICW* tm) {
  *lf = LOGFONTW{};
  std::u16string wide = host::ToUtf16(family);
  std::size_t units = host::utf::HeadLength(wide, LF_FACESIZE - 1);
  std::copy_n(wide.begin(), units, lf->lfFaceName);

  FaceRequest request{family, 12, weight, italic, false};
  FaceMetrics metrics;
  int xAdvance = 0;
  *tm = ProbeFace(request, &metrics, &xAdvance) ? TextMetricsFrom(metrics, xAdvance, metrics.maxAdvance, italic)
                                                : TEXTMETRICW{};
  lf->lfHeight = tm->tmHeight;
  lf->lfWeight = weight;
  lf->lfItalic = italic ? 1 : 0;
}

}  // namespace

int EnumFontFamiliesW(HDC dc, LPCWSTR family, FONTENUMPROCW callback, LPARAM param) {
  if (ContextFromHandle(dc) == nullptr || callback == nullptr) return 0;
  // Stays 1 when there is nothing to enumerate; otherwise the last callback's result is returned,
  // and 0 from a callback ends the walk.
  int result = 1;
  // Both records are reused for every callback, so a callback has to copy what it wants to keep.
  LOGFONTW lf;
  TEXTMETRICW tm;
  if (family == nullptr) {
    for (const std::string& name : InstalledFamilies()) {
      ReportFamily(name, FW_NORMAL, false, &lf, &tm);
      result = callback(&lf, &tm, TRUETYPE_FONTTYPE, param);
      if (result == 0) break;
    }
    return result;
  }
  // No length limit is given, so the family name must be zero-terminated.
  std::string name = Utf8FromWide(family, static_cast<std::size_t>(-1));
  for (const FamilyStyle& style : FamilyStyles(name)) {
    ReportFamily(name, style.weight, style.italic, &lf, &tm);
    result = callback(&lf, &tm, TRUETYPE_FONTTYPE, param);
    if (result == 0) break;
  }
  return result;
}
