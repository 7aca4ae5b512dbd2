// Device contexts, fonts and text output of the host platform.
//
// A device context draws into a 32-bit framebuffer (0x00RRGGBB) with an
// origin and a clip rectangle. Fonts are matched with fontconfig and
// rasterized with FreeType; each font renders a character's glyph once and
// keeps it. Colours are COLORREF values 0x00BBGGRR as on the platform.
#pragma once

#include "platform/win_types.h"

constexpr int LF_FACESIZE = 32;

struct LOGFONTW {
  LONG lfHeight;          // > 0: cell height in pixels; < 0: character height; 0: default
  LONG lfWidth;           // average width, 0 for the default
  LONG lfEscapement;      // unused here
  LONG lfOrientation;     // unused here
  LONG lfWeight;          // 0 to 900, 400 regular, 700 bold
  BYTE lfItalic;          // non-zero for italics
  BYTE lfUnderline;       // unused here
  BYTE lfStrikeOut;       // unused here
  BYTE lfCharSet;         // unused here
  BYTE lfOutPrecision;    // unused here
  BYTE lfClipPrecision;   // unused here
  BYTE lfQuality;         // NONANTIALIASED_QUALITY renders monochrome
  BYTE lfPitchAndFamily;  // unused here
  WCHAR lfFaceName[LF_FACESIZE];  // face name, zero-terminated
};

struct TEXTMETRICW {
  LONG tmHeight;            // ascent + descent, pixels
  LONG tmAscent;            // above the baseline
  LONG tmDescent;           // below the baseline
  LONG tmInternalLeading;   // tmHeight less the em height
  LONG tmExternalLeading;   // extra space between rows the font suggests
  LONG tmAveCharWidth;      // advance of 'x'
  LONG tmMaxCharWidth;      // widest advance
  LONG tmWeight;            // weight of the face used
  LONG tmOverhang;          // 0
  LONG tmDigitizedAspectX;  // 96
  LONG tmDigitizedAspectY;  // 96
  WCHAR tmFirstChar;        // first character the font maps
  WCHAR tmLastChar;         // last character the font maps
  WCHAR tmDefaultChar;      // character shown for missing glyphs
  WCHAR tmBreakChar;        // space
  BYTE tmItalic;            // non-zero for italics
  BYTE tmUnderlined;        // 0
  BYTE tmStruckOut;         // 0
  BYTE tmPitchAndFamily;    // 0
  BYTE tmCharSet;           // 0
};

constexpr BYTE DEFAULT_QUALITY = 0;
constexpr BYTE DRAFT_QUALITY = 1;
constexpr BYTE PROOF_QUALITY = 2;
constexpr BYTE NONANTIALIASED_QUALITY = 3;
constexpr BYTE ANTIALIASED_QUALITY = 4;

constexpr LONG FW_DONTCARE = 0;
constexpr LONG FW_NORMAL = 400;
constexpr LONG FW_BOLD = 700;

// Stock objects.
constexpr int WHITE_BRUSH = 0;
constexpr int LTGRAY_BRUSH = 1;
constexpr int GRAY_BRUSH = 2;
constexpr int DKGRAY_BRUSH = 3;
constexpr int BLACK_BRUSH = 4;
constexpr int NULL_BRUSH = 5;
constexpr int SYSTEM_FONT = 13;

// ExtTextOutW options.
constexpr UINT ETO_OPAQUE = 0x0002;
constexpr UINT ETO_CLIPPED = 0x0004;

// Background modes.
constexpr int TRANSPARENT = 1;
constexpr int OPAQUE = 2;

constexpr DWORD TRUETYPE_FONTTYPE = 0x0004;

inline constexpr COLORREF RGB(BYTE r, BYTE g, BYTE b) {
  return static_cast<COLORREF>(r) | (static_cast<COLORREF>(g) << 8) | (static_cast<COLORREF>(b) << 16);
}

using FONTENUMPROCW = int (*)(const LOGFONTW* logFont, const TEXTMETRICW* metrics, DWORD fontType, LPARAM param);

// A device context of the window's client area; GetDC(nullptr) gives one of
// the whole screen. The window system makes these (they draw into its
// surfaces), so they need the window system linked.
HDC GetDC(HWND hwnd);
int ReleaseDC(HWND hwnd, HDC dc);

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
BOOL DeleteObject(HGDIOBJ object);
HGDIOBJ GetStockObject(int which);
HBRUSH CreateSolidBrush(COLORREF color);

HFONT CreateFontIndirectW(const LOGFONTW* logFont);
BOOL GetTextMetricsW(HDC dc, TEXTMETRICW* metrics);
// With one character, no maximum extent, fit count or partial widths, gives
// that character's advance in whole pixels in size->cx and tmHeight in cy.
BOOL GetTextExtentExPointW(HDC dc, LPCWSTR text, int count, int maxExtent, int* fit, int* partialWidths,
                           SIZE* size);
// Draws count characters from (x, y), the top-left corner of the first
// character cell. ETO_OPAQUE fills each cell (advance x tmHeight), or the
// rectangle when one is given, with the background colour first.
BOOL ExtTextOutW(HDC dc, int x, int y, UINT options, const RECT* rect, LPCWSTR text, UINT count,
                 const int* spacing);
int FillRect(HDC dc, const RECT* rect, HBRUSH brush);

COLORREF SetTextColor(HDC dc, COLORREF color);
COLORREF SetBkColor(HDC dc, COLORREF color);
int SetBkMode(HDC dc, int mode);

// The family name of the face that draws with the font selected into dc (for
// a face asked for that is not installed, the face put in its place), at
// most count - 1 units and a terminator, into face; the units written with
// the terminator, 0 on failure. With face null, the units needed.
int GetTextFaceW(HDC dc, int count, LPWSTR face);

// Reports each installed family once, in fontconfig's order, when family is
// null; only that family's faces otherwise. Stops when the callback returns 0.
int EnumFontFamiliesW(HDC dc, LPCWSTR family, FONTENUMPROCW callback, LPARAM param);
