// Faces of installed fonts at one pixel size, with their glyph caches.
//
// A font object of the gdi service is a LOGFONTW and a FontFace. Fontconfig
// picks the font file for the family, weight and slant asked for (a family
// that is not installed gets fontconfig's substitute through "sans-serif").
// Each font file is opened once with FreeType and stays open; every pixel
// size and rendering mode of it is one FontFace on its own FT_Size, shared by
// all font objects that resolve to the same file, size and mode. A FontFace
// rasterizes a character's glyph the first time it is drawn and keeps the
// coverage (one byte a pixel, 0 to 255), so drawing never renders twice:
// characters 0..255 live in a flat array, the rest in a map. Measuring a
// character loads its glyph outline for the advance alone and renders
// nothing, so the width table of all 256 byte values costs no rasterizing
// beyond the glyphs a screen shows.
//
// A character above U+00FF that the face does not map is measured and drawn
// from a fallback face: one of the faces this face has fallen back to
// before that maps it, or else the face fontconfig matches for a pattern
// holding that one character (CJK ideographs, symbols), at this face's em
// size. What a face keeps for the characters above U+00FF is bounded, so a
// document of every script costs no more than one of a few: at most
// kMaxHighGlyphs rasterized glyphs, kMaxHighAdvances measured advances and
// kMaxUnmapped characters that no face maps, each set dropped whole when
// it is full (and filled again as the screen needs), and at most
// kMaxFallbacks fallback faces.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

struct FT_SizeRec_;

namespace host::gdi {

// One rasterized glyph.
struct Glyph {
  bool loaded = false;                   // filled from FreeType
  bool solid = false;                    // coverage is only 0 or 255
  int left = 0;                          // bitmap's left edge, right of the pen position
  int top = 0;                           // bitmap's top edge, above the baseline
  int width = 0;                         // bitmap columns
  int rows = 0;                          // bitmap rows
  int advance = 0;                       // pen advance, whole pixels
  std::vector<std::uint8_t> coverage;    // width x rows, row by row, 0..255
};

// Metrics of a face at its pixel size, whole pixels.
struct FaceMetrics {
  int pixelSize = 0;        // em height (FreeType ppem)
  int ascent = 0;           // above the baseline
  int descent = 0;          // below the baseline
  int height = 0;           // ascent + descent: the character cell
  int externalLeading = 0;  // the face's line gap beyond the cell
  int maxAdvance = 0;       // widest advance the face declares
  int weight = 400;         // weight of the face file, 1..1000
  bool italic = false;      // the face file is italic or oblique
  char16_t firstChar = 0;   // first character the face maps (within UTF-16 units)
  char16_t lastChar = 0;    // last character the face maps (within UTF-16 units)
  std::string family;       // family name of the face file used
  std::string file;         // path of the face file used
};

// What a font asks for.
struct FaceRequest {
  std::string family;       // face name, UTF-8; empty for the default sans face
  int height = 0;           // > 0 cell height, < 0 em height, 0 default (cell 12)
  int weight = 400;         // 1..1000
  bool italic = false;
  bool monochrome = false;  // render without antialiasing
};

struct FontFile;

class FontFace {
 public:
  FontFace(FontFile* file, FT_SizeRec_* size, bool monochrome, FaceMetrics metrics);
  // A face known from the face cache: its metrics and the advances of
  // characters 0..255 are given, and the face file is opened (at em size or
  // strike `size`) only when a glyph is first drawn or a character above 255
  // measured.
  FontFace(std::string path, int index, int size, bool monochrome, FaceMetrics metrics,
           const std::array<int, 256>& advances);
  ~FontFace();
  FontFace(const FontFace&) = delete;
  FontFace& operator=(const FontFace&) = delete;

  const FaceMetrics& Metrics() const { return metrics_; }
  bool Monochrome() const { return monochrome_; }

  // The glyph of character c, rasterized on first use. A character the face
  // does not map gets the face's missing-glyph shape (glyph 0).
  const Glyph& GlyphFor(char32_t c) {
    if (c < low_.size() && low_[c].loaded) return low_[c];
    return Load(c);
  }

  // The pen advance of character c, whole pixels: the advance its glyph is
  // drawn with. Characters are measured without rasterizing (a width table
  // needs all 256, a screen shows a few dozen); the glyph loaded for
  // measuring is the one drawing loads, with the same flags, so both give
  // the same number.
  int AdvanceFor(char32_t c) {
    if (c < low_.size()) {
      if (low_[c].loaded) return low_[c].advance;
      if (lowAdvance_[c] >= 0) return lowAdvance_[c];
      return Measure(c);
    }
    if (auto it = highAdvance_.find(c); it != highAdvance_.end()) return it->second;
    return Measure(c);
  }

  // Glyphs rasterized so far (for tests of the cache).
  std::size_t RasterizedCount() const { return rasterized_; }

  // The family of the face that draws character c (this face's own, or a
  // fallback's), for tests.
  std::string FamilyFor(char32_t c);

  static constexpr std::size_t kMaxHighGlyphs = 4096;
  static constexpr std::size_t kMaxHighAdvances = 65536;
  static constexpr std::size_t kMaxUnmapped = 4096;
  static constexpr std::size_t kMaxFallbacks = 8;

 private:
  friend std::shared_ptr<FontFace> OpenFace(const FaceRequest& request);
  const Glyph& Load(char32_t c);
  void Rasterize(char32_t c, Glyph* glyph);
  int Measure(char32_t c);
  // Opens the face file and this face's size on first use; false when
  // FreeType cannot.
  bool Ready();
  // Loads c's glyph (the missing-glyph shape for a character the face lacks)
  // into the face's slot at this face's size; false when FreeType refuses.
  bool LoadIntoSlot(char32_t c);
  // The face maps c to a glyph of its own.
  bool Maps(char32_t c);
  // The face that measures and draws c: this one, or a fallback that maps
  // c (this one, with its missing-glyph shape, when none does).
  FontFace* FaceFor(char32_t c);

  FontFile* file_;
  FT_SizeRec_* size_;
  std::string path_;      // for a face opened on first use
  int index_ = 0;
  int sizeChoice_ = 0;
  bool openFailed_ = false;
  bool monochrome_;
  FaceMetrics metrics_;
  std::array<Glyph, 256> low_;
  std::array<int, 256> lowAdvance_;      // measured advances, -1 until measured
  std::unordered_map<char32_t, Glyph> high_;
  std::unordered_map<char32_t, int> highAdvance_;     // advances above U+00FF
  std::unordered_set<char32_t> unmapped_;             // characters no face was found for
  std::vector<std::shared_ptr<FontFace>> fallbacks_;  // faces fallen back to, first found first
  std::size_t rasterized_ = 0;
};

// The shared face for a request; null when fontconfig finds no usable file.
std::shared_ptr<FontFace> OpenFace(const FaceRequest& request);

// The metrics a request would get and the advance of 'x', without keeping
// the face file open when no font uses it (font enumeration visits every
// installed family). False when fontconfig finds no usable file.
bool ProbeFace(const FaceRequest& request, FaceMetrics* metrics, int* xAdvance);

// Installed families, each name once, in fontconfig's order. A face file with
// several English family names (e.g. "DejaVu Sans" and "DejaVu Sans
// Condensed") contributes each of them.
std::vector<std::string> InstalledFamilies();

// The styles of one installed family: weight (1..1000) and italic.
struct FamilyStyle {
  int weight = 400;
  bool italic = false;
};
std::vector<FamilyStyle> FamilyStyles(const std::string& family);

}  // namespace host::gdi
