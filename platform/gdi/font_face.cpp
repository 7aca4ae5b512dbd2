// Font matching (fontconfig) and rasterizing (FreeType) for the gdi service.
//
// A font creation first looks in the face cache (face_match_cache.h): with
// the installed fonts unchanged since a start that remembered the request,
// the file, the size, the metrics and the 256 advances come from there, and
// neither fontconfig nor the face file is touched until a glyph is drawn.
// Otherwise fontconfig is asked, and what it and FreeType answered is
// remembered for the next start. The file fontconfig names is opened
// with FreeType the first time and kept open for the rest of the run (a
// handful of files at most). The pixel size is searched on a spare FT_Size
// of that file: the cell height the program asks for is ascent + descent of
// the size metrics, and the em size whose cell comes closest wins (the
// smaller one on a tie). Each FontFace then owns an FT_Size of its own and
// activates it only when a glyph is missing from its cache, which happens at
// most once per character. A few recently used faces are kept alive after
// their last font is deleted, because the viewer deletes its font and creates
// the same one again whenever an option changes.
#include "platform/gdi/font_face.h"

#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <tuple>
#include <utility>

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_BITMAP_H
#include FT_SIZES_H

#include "platform/gdi/face_match_cache.h"

namespace host::gdi {

struct FontFile {
  std::string path;             // file fontconfig named
  int index = 0;                // face index inside the file
  FT_Face face = nullptr;       // open for the rest of the run
  FT_Size probe = nullptr;      // size object for the size search
  bool rangeKnown = false;      // firstChar / lastChar computed
  char16_t firstChar = 0;
  char16_t lastChar = 0;
};

namespace {

constexpr int kDefaultCellHeight = 12;
constexpr int kLargestPixelSize = 1000;
constexpr std::size_t kKeptUnusedFaces = 8;

FT_Library FreeTypeLibrary() {
  static FT_Library library = [] {
    FT_Library lib = nullptr;
    if (FT_Init_FreeType(&lib) != 0) return static_cast<FT_Library>(nullptr);
    return lib;
  }();
  return library;
}

bool FontconfigReady() {
  static const bool ready = FcInit() == FcTrue;
  return ready;
}

// 26.6 fixed point to whole pixels, rounding half away from zero.
int RoundPixels(FT_Pos v) {
  return v >= 0 ? static_cast<int>((v + 32) >> 6) : -static_cast<int>((-v + 32) >> 6);
}

std::map<std::pair<std::string, int>, std::unique_ptr<FontFile>>& OpenFiles() {
  static std::map<std::pair<std::string, int>, std::unique_ptr<FontFile>> files;
  return files;
}

// Opens path's face index with a spare size object for the size search.
bool LoadFontFile(const std::string& path, int index, FontFile* file) {
  FT_Library lib = FreeTypeLibrary();
  if (lib == nullptr) return false;
  file->path = path;
  file->index = index;
  if (FT_New_Face(lib, path.c_str(), index, &file->face) != 0) return false;
  if (FT_New_Size(file->face, &file->probe) != 0) {
    FT_Done_Face(file->face);
    file->face = nullptr;
    return false;
  }
  return true;
}

// The file open for the rest of the run.
FontFile* OpenFontFile(const std::string& path, int index) {
  auto& files = OpenFiles();
  auto key = std::make_pair(path, index);
  auto it = files.find(key);
  if (it != files.end()) return it->second.get();
  auto file = std::make_unique<FontFile>();
  if (!LoadFontFile(path, index, file.get())) return nullptr;
  FontFile* raw = file.get();
  files.emplace(key, std::move(file));
  return raw;
}

FontFile* FindOpenFontFile(const std::string& path, int index) {
  auto& files = OpenFiles();
  auto it = files.find(std::make_pair(path, index));
  return it == files.end() ? nullptr : it->second.get();
}

// Sets the face's active size to em size ppem (scalable faces) or to strike
// ppem (bitmap-only faces); false when FreeType refuses.
bool ApplySize(FT_Face face, int ppem) {
  if (FT_IS_SCALABLE(face)) return FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(ppem)) == 0;
  return FT_Select_Size(face, ppem) == 0;
}

int CellHeightOfActiveSize(FT_Face face) {
  const FT_Size_Metrics& m = face->size->metrics;
  return RoundPixels(m.ascender) + RoundPixels(-m.descender);
}

// The size (em pixels, or strike index) whose cell height is nearest to
// cellHeight; -1 when the face takes no size.
int ChooseSizeForCell(FontFile* file, int cellHeight) {
  FT_Face face = file->face;
  if (FT_Activate_Size(file->probe) != 0) return -1;
  int best = -1;
  int bestDiff = 0;
  // Cell height grows with the em size, so the search of a scalable face
  // stops once it has passed the target by more than the best difference.
  int candidates = FT_IS_SCALABLE(face) ? kLargestPixelSize : face->num_fixed_sizes;
  for (int i = 0; i < candidates; ++i) {
    int candidate = FT_IS_SCALABLE(face) ? i + 1 : i;
    if (!ApplySize(face, candidate)) continue;
    int height = CellHeightOfActiveSize(face);
    int diff = std::abs(height - cellHeight);
    if (best < 0 || diff < bestDiff) {
      best = candidate;
      bestDiff = diff;
    }
    if (FT_IS_SCALABLE(face) && height - cellHeight > bestDiff) break;
  }
  return best;
}

int ChooseSizeForEm(FontFile* file, int emHeight) {
  FT_Face face = file->face;
  if (FT_IS_SCALABLE(face)) return std::clamp(emHeight, 1, kLargestPixelSize);
  int best = -1;
  int bestDiff = 0;
  for (int i = 0; i < face->num_fixed_sizes; ++i) {
    int diff = std::abs(static_cast<int>(face->available_sizes[i].y_ppem >> 6) - emHeight);
    if (best < 0 || diff < bestDiff) {
      best = i;
      bestDiff = diff;
    }
  }
  return best;
}

void ComputeCharRange(FontFile* file) {
  if (file->rangeKnown) return;
  file->rangeKnown = true;
  FT_UInt glyphIndex = 0;
  FT_ULong c = FT_Get_First_Char(file->face, &glyphIndex);
  if (glyphIndex == 0) return;
  file->firstChar = static_cast<char16_t>(std::min<FT_ULong>(c, 0xFFFF));
  FT_ULong last = c;
  while (glyphIndex != 0 && c <= 0xFFFF) {
    last = c;
    c = FT_Get_Next_Char(file->face, c, &glyphIndex);
  }
  file->lastChar = static_cast<char16_t>(std::min<FT_ULong>(last, 0xFFFF));
}

// The size for a request's height: cell height, em height or the default.
// Heights beyond the largest size are that size, either way (so the most
// negative height is never negated).
int ChooseSize(FontFile* file, int height) {
  height = std::clamp(height, -kLargestPixelSize, kLargestPixelSize);
  if (height < 0) return ChooseSizeForEm(file, -height);
  return ChooseSizeForCell(file, height == 0 ? kDefaultCellHeight : std::min(height, kLargestPixelSize));
}

FaceMetrics MetricsOfActiveSize(FontFile* file, const MatchedFile& matched);

struct FaceKey;
std::shared_ptr<FontFace> SharedFace(const FaceKey& key);

struct FaceKey {
  std::string path;
  int index;
  int size;
  bool monochrome;
  bool operator<(const FaceKey& o) const {
    return std::tie(path, index, size, monochrome) < std::tie(o.path, o.index, o.size, o.monochrome);
  }
};

std::map<FaceKey, std::weak_ptr<FontFace>>& FaceTable() {
  static std::map<FaceKey, std::weak_ptr<FontFace>> table;
  return table;
}

// Most recently opened faces first; keeps them alive between a font's
// deletion and the creation of its successor.
std::vector<std::shared_ptr<FontFace>>& RecentFaces() {
  static std::vector<std::shared_ptr<FontFace>> recent;
  return recent;
}

void KeepRecent(const std::shared_ptr<FontFace>& face) {
  auto& recent = RecentFaces();
  auto it = std::find(recent.begin(), recent.end(), face);
  if (it != recent.end()) recent.erase(it);
  recent.insert(recent.begin(), face);
  if (recent.size() > kKeptUnusedFaces) recent.pop_back();
}

FaceMatchCache& MatchCache() {
  static FaceMatchCache cache;
  return cache;
}

// The variables of the stamp, and fontconfig's own version, whose matching
// rules may differ from release to release.
std::vector<std::pair<std::string, std::string>> StampVariables() {
  auto variables = SteeringVariables();
  variables.emplace_back("fontconfig", "=" + std::to_string(FcGetVersion()));
  FT_Int major = 0, minor = 0, patch = 0;
  if (FT_Library lib = FreeTypeLibrary()) FT_Library_Version(lib, &major, &minor, &patch);
  variables.emplace_back("freetype", "=" + std::to_string(major) + "." + std::to_string(minor) + "." +
                                         std::to_string(patch));
  return variables;
}

std::string HomeOr(const char* variable, const char* underHome) {
  const char* value = std::getenv(variable);
  if (value != nullptr && value[0] == '/') return value;
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return std::string(home) + underHome;
  return {};
}

// What the current configuration was drawn from (fontconfig initialised):
// the files it read and their folders, the font folders with their
// subfolders, the configured font folders, and the places where the user's
// own configuration and fonts would be, present or not.
const MatchStamp& CurrentStamp() {
  static const MatchStamp stamp = [] {
    std::set<std::string> paths;
    // The folder of the file FONTCONFIG_FILE names holds whatever the user
    // keeps beside it; the folders of the other configuration files are
    // those of fontconfig's own layout (conf.d and the like), where a new
    // file is a new rule.
    const char* chosen = std::getenv("FONTCONFIG_FILE");
    auto addList = [&paths, chosen](FcStrList* list, bool withFolders) {
      if (list == nullptr) return;
      while (FcChar8* item = FcStrListNext(list)) {
        std::string path = reinterpret_cast<const char*>(item);
        if (path.empty() || path[0] != '/') continue;
        paths.insert(path);
        if (withFolders && (chosen == nullptr || path != chosen)) {
          std::size_t slash = path.rfind('/');
          paths.insert(slash == 0 ? std::string("/") : path.substr(0, slash));
        }
      }
      FcStrListDone(list);
    };
    FcConfig* config = FcConfigGetCurrent();
    addList(FcConfigGetConfigFiles(config), true);
    addList(FcConfigGetFontDirs(config), false);
    addList(FcConfigGetConfigDirs(config), false);
    std::string configHome = HomeOr("XDG_CONFIG_HOME", "/.config");
    if (!configHome.empty()) {
      for (const char* place : {"/fontconfig", "/fontconfig/fonts.conf", "/fontconfig/conf.d"}) {
        paths.insert(configHome + place);
      }
    }
    std::string dataHome = HomeOr("XDG_DATA_HOME", "/.local/share");
    if (!dataHome.empty()) paths.insert(dataHome + "/fonts");
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
      for (const char* place : {"/.fonts", "/.fonts.conf", "/.fonts.conf.d"}) paths.insert(std::string(home) + place);
    }
    MatchStamp s;
    s.variables = StampVariables();
    for (const std::string& path : paths) s.paths.emplace_back(path, PathState(path));
    return s;
  }();
  return stamp;
}

MatchRequest MatchKeyOf(const FaceRequest& request) {
  MatchRequest key;
  key.family = request.family;
  // Clamped before the sign is dropped: the height is a stored setting, and
  // the most negative int has no positive counterpart.
  const int height = std::clamp(request.height, -kLargestPixelSize, kLargestPixelSize);
  int pixels = height == 0 ? kDefaultCellHeight : std::abs(height);
  key.pixelSize = std::clamp(pixels, 1, kLargestPixelSize);
  key.weight = std::clamp(request.weight, 1, 1000);
  key.italic = request.italic;
  return key;
}

// Completes pattern (what it asks for so far) with the default sans face
// after its families, the weight, slant and pixel size, and fontconfig's
// substitutions, and returns fontconfig's match (null when none); the
// pattern is destroyed.
FcPattern* MatchSansPattern(FcPattern* pattern, int weight, bool italic, int pixelSize) {
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>("sans-serif"));
  FcPatternAddInteger(pattern, FC_WEIGHT, FcWeightFromOpenType(weight));
  FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  FcPatternAddDouble(pattern, FC_PIXEL_SIZE, static_cast<double>(pixelSize));
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  FcPatternDestroy(pattern);
  return match;
}

bool MatchWithFontconfig(const MatchRequest& request, MatchedFile* out) {
  if (!FontconfigReady()) return false;
  FcPattern* pattern = FcPatternCreate();
  if (pattern == nullptr) return false;
  if (!request.family.empty()) {
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(request.family.c_str()));
  }
  // A family that is not installed falls back to the default sans face.
  FcPattern* match = MatchSansPattern(pattern, request.weight, request.italic, request.pixelSize);
  if (match == nullptr) return false;
  FcChar8* file = nullptr;
  bool ok = FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file != nullptr;
  if (ok) {
    out->path = reinterpret_cast<const char*>(file);
    int index = 0;
    if (FcPatternGetInteger(match, FC_INDEX, 0, &index) == FcResultMatch) out->index = index;
    int weight = 0;
    if (FcPatternGetInteger(match, FC_WEIGHT, 0, &weight) == FcResultMatch) {
      out->weight = FcWeightToOpenType(weight);
    } else {
      double w = 0;
      if (FcPatternGetDouble(match, FC_WEIGHT, 0, &w) == FcResultMatch) {
        out->weight = FcWeightToOpenType(static_cast<int>(w));
      }
    }
    int slant = 0;
    if (FcPatternGetInteger(match, FC_SLANT, 0, &slant) == FcResultMatch) out->italic = slant != FC_SLANT_ROMAN;
    FcChar8* family = nullptr;
    if (FcPatternGetString(match, FC_FAMILY, 0, &family) == FcResultMatch && family != nullptr) {
      out->family = reinterpret_cast<const char*>(family);
    }
  }
  FcPatternDestroy(match);
  return ok;
}

// The face file for a request: the remembered answer when the font set is
// unchanged, else fontconfig's (remembered for the next start when
// `remember`). *cached tells which.
bool MatchFile(const FaceRequest& request, MatchedFile* out, bool remember, bool* cached) {
  MatchRequest key = MatchKeyOf(request);
  FaceMatchCache& cache = MatchCache();
  if (!cache.Loaded()) cache.Load(FaceCacheFile(), StampVariables());
  if (std::optional<MatchedFile> hit = cache.Find(key)) {
    *out = std::move(*hit);
    *cached = true;
    return true;
  }
  *cached = false;
  if (!MatchWithFontconfig(key, out)) return false;
  if (remember) cache.Remember(key, *out, CurrentStamp());
  return true;
}

FaceMetrics MetricsOfActiveSize(FontFile* file, const MatchedFile& matched) {
  const FT_Size_Metrics& m = file->face->size->metrics;
  ComputeCharRange(file);
  FaceMetrics metrics;
  metrics.pixelSize = m.y_ppem;
  metrics.ascent = RoundPixels(m.ascender);
  metrics.descent = RoundPixels(-m.descender);
  metrics.height = metrics.ascent + metrics.descent;
  metrics.externalLeading = std::max(0, RoundPixels(m.height) - metrics.height);
  metrics.maxAdvance = RoundPixels(m.max_advance);
  metrics.weight = matched.weight;
  metrics.italic = matched.italic;
  metrics.firstChar = file->firstChar;
  metrics.lastChar = file->lastChar;
  metrics.family = matched.family;
  metrics.file = matched.path;
  return metrics;
}

// Copies a rendered FreeType bitmap into glyph->coverage (0..255).
void CopyBitmap(FT_Library lib, const FT_Bitmap& source, Glyph* glyph) {
  glyph->width = static_cast<int>(source.width);
  glyph->rows = static_cast<int>(source.rows);
  glyph->coverage.assign(static_cast<std::size_t>(glyph->width) * glyph->rows, 0);
  if (glyph->width == 0 || glyph->rows == 0 || source.buffer == nullptr) return;

  // Rows go down by pitch bytes; a negative pitch means the buffer starts
  // with the bottom row.
  auto rowOf = [](const FT_Bitmap& b, int r) -> const unsigned char* {
    if (b.pitch >= 0) return b.buffer + static_cast<std::ptrdiff_t>(r) * b.pitch;
    return b.buffer + static_cast<std::ptrdiff_t>(b.rows - 1 - r) * -b.pitch;
  };

  if (source.pixel_mode == FT_PIXEL_MODE_MONO) {
    for (int r = 0; r < glyph->rows; ++r) {
      const unsigned char* row = rowOf(source, r);
      std::uint8_t* out = glyph->coverage.data() + static_cast<std::size_t>(r) * glyph->width;
      for (int x = 0; x < glyph->width; ++x) out[x] = (row[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
    }
    return;
  }

  FT_Bitmap converted;
  FT_Bitmap_Init(&converted);
  const FT_Bitmap* gray = &source;
  if (source.pixel_mode != FT_PIXEL_MODE_GRAY) {
    if (FT_Bitmap_Convert(lib, &source, &converted, 1) != 0) {
      FT_Bitmap_Done(lib, &converted);
      return;
    }
    gray = &converted;
  }
  int levels = gray->num_grays > 1 ? gray->num_grays - 1 : 1;
  int rows = std::min(glyph->rows, static_cast<int>(gray->rows));
  int width = std::min(glyph->width, static_cast<int>(gray->width));
  for (int r = 0; r < rows; ++r) {
    const unsigned char* row = rowOf(*gray, r);
    std::uint8_t* out = glyph->coverage.data() + static_cast<std::size_t>(r) * glyph->width;
    if (levels == 255) {
      std::copy(row, row + width, out);
    } else {
      for (int x = 0; x < width; ++x) out[x] = static_cast<std::uint8_t>(std::min(255, row[x] * 255 / levels));
    }
  }
  FT_Bitmap_Done(lib, &converted);
}

}  // namespace

FontFace::FontFace(FontFile* file, FT_SizeRec_* size, bool monochrome, FaceMetrics metrics)
    : file_(file), size_(size), monochrome_(monochrome), metrics_(std::move(metrics)) {
  lowAdvance_.fill(-1);
}

FontFace::FontFace(std::string path, int index, int size, bool monochrome, FaceMetrics metrics,
                   const std::array<int, 256>& advances)
    : file_(nullptr),
      size_(nullptr),
      path_(std::move(path)),
      index_(index),
      sizeChoice_(size),
      monochrome_(monochrome),
      metrics_(std::move(metrics)),
      lowAdvance_(advances) {}

bool FontFace::Ready() {
  if (size_ != nullptr) return true;
  if (openFailed_) return false;
  openFailed_ = true;
  // A face file the cache vouched for that FreeType cannot open draws
  // nothing in this run, and the next start asks fontconfig again.
  file_ = OpenFontFile(path_, index_);
  if (file_ == nullptr) {
    MatchCache().ForgetFile(path_);
    return false;
  }
  FT_Size size = nullptr;
  if (FT_New_Size(file_->face, &size) != 0) return false;
  if (FT_Activate_Size(size) != 0 || !ApplySize(file_->face, sizeChoice_)) {
    FT_Done_Size(size);
    MatchCache().ForgetFile(path_);
    return false;
  }
  size_ = size;
  openFailed_ = false;
  return true;
}

FontFace::~FontFace() {
  if (size_ != nullptr) FT_Done_Size(size_);
}

const Glyph& FontFace::Load(char32_t c) {
  if (c < low_.size()) {
    Rasterize(c, &low_[c]);
    return low_[c];
  }
  if (auto it = high_.find(c); it != high_.end()) return it->second;
  // Full: the glyphs above U+00FF are dropped, to be rasterized again as
  // the screen shows them (no caller holds a glyph across a lookup).
  if (high_.size() >= kMaxHighGlyphs) high_.clear();
  Glyph& glyph = high_[c];
  FontFace* drawing = FaceFor(c);
  drawing->Rasterize(c, &glyph);
  if (drawing != this) ++rasterized_;
  return glyph;
}

bool FontFace::Maps(char32_t c) { return Ready() && FT_Get_Char_Index(file_->face, c) != 0; }

namespace {

// The face file fontconfig matches for character c at em size pixelSize, as
// near to weight and slant as it has; false when no installed face maps c.
bool MatchFallback(char32_t c, int pixelSize, int weight, bool italic, MatchedFile* out) {
  if (!FontconfigReady()) return false;
  FcPattern* pattern = FcPatternCreate();
  FcCharSet* wanted = FcCharSetCreate();
  if (pattern == nullptr || wanted == nullptr) {
    if (pattern != nullptr) FcPatternDestroy(pattern);
    if (wanted != nullptr) FcCharSetDestroy(wanted);
    return false;
  }
  FcCharSetAddChar(wanted, c);
  FcPatternAddCharSet(pattern, FC_CHARSET, wanted);
  FcCharSetDestroy(wanted);
  FcPattern* match = MatchSansPattern(pattern, weight, italic, pixelSize);
  if (match == nullptr) return false;
  // The charset ranks high in matching, but a match is only the nearest
  // face: it must really map c.
  FcCharSet* has = nullptr;
  FcChar8* file = nullptr;
  bool ok = FcPatternGetCharSet(match, FC_CHARSET, 0, &has) == FcResultMatch && FcCharSetHasChar(has, c) &&
            FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file != nullptr;
  if (ok) {
    out->path = reinterpret_cast<const char*>(file);
    int index = 0;
    if (FcPatternGetInteger(match, FC_INDEX, 0, &index) == FcResultMatch) out->index = index;
    FcChar8* family = nullptr;
    if (FcPatternGetString(match, FC_FAMILY, 0, &family) == FcResultMatch && family != nullptr) {
      out->family = reinterpret_cast<const char*>(family);
    }
    out->weight = weight;
    out->italic = italic;
  }
  FcPatternDestroy(match);
  return ok;
}

}  // namespace

FontFace* FontFace::FaceFor(char32_t c) {
  // A face whose file cannot be opened draws nothing, and asks no one else.
  if (c < low_.size() || !Ready() || Maps(c)) return this;
  for (const auto& fallback : fallbacks_) {
    if (fallback->Maps(c)) return fallback.get();
  }
  if (unmapped_.count(c) != 0 || fallbacks_.size() >= kMaxFallbacks) return this;
  MatchedFile matched;
  FontFile* file = nullptr;
  int size = -1;
  if (MatchFallback(c, metrics_.pixelSize, metrics_.weight, metrics_.italic, &matched) &&
      (file = OpenFontFile(matched.path, matched.index)) != nullptr &&
      (size = ChooseSizeForEm(file, metrics_.pixelSize)) >= 0 && file != file_) {
    FaceKey key{matched.path, matched.index, size, monochrome_};
    std::shared_ptr<FontFace> face = SharedFace(key);
    if (face == nullptr) {
      FT_Size ftSize = nullptr;
      if (FT_New_Size(file->face, &ftSize) == 0) {
        if (FT_Activate_Size(ftSize) == 0 && ApplySize(file->face, size)) {
          face = std::make_shared<FontFace>(file, ftSize, monochrome_, MetricsOfActiveSize(file, matched));
          FaceTable()[key] = face;
        } else {
          FT_Done_Size(ftSize);
        }
      }
    }
    if (face != nullptr && face.get() != this && face->Maps(c)) {
      fallbacks_.push_back(face);
      return face.get();
    }
  }
  if (unmapped_.size() >= kMaxUnmapped) unmapped_.clear();
  unmapped_.insert(c);
  return this;
}

std::string FontFace::FamilyFor(char32_t c) { return FaceFor(c)->metrics_.family; }

bool FontFace::LoadIntoSlot(char32_t c) {
  if (!Ready()) return false;
  FT_Face face = file_->face;
  if (FT_Activate_Size(size_) != 0) return false;
  FT_UInt index = FT_Get_Char_Index(face, c);  // 0: the missing-glyph shape
  FT_Int32 flags = monochrome_ ? FT_LOAD_TARGET_MONO : FT_LOAD_TARGET_NORMAL;
  if (FT_Load_Glyph(face, index, flags) != 0) {
    if (index == 0 || FT_Load_Glyph(face, 0, flags) != 0) return false;
  }
  return true;
}

int FontFace::Measure(char32_t c) {
  FontFace* face = c < lowAdvance_.size() ? this : FaceFor(c);
  int advance = face->LoadIntoSlot(c) ? std::max(0, RoundPixels(face->file_->face->glyph->advance.x)) : 0;
  if (c < lowAdvance_.size()) {
    lowAdvance_[c] = advance;
  } else {
    if (highAdvance_.size() >= kMaxHighAdvances) highAdvance_.clear();
    highAdvance_[c] = advance;
  }
  return advance;
}

void FontFace::Rasterize(char32_t c, Glyph* glyph) {
  glyph->loaded = true;
  ++rasterized_;
  if (!LoadIntoSlot(c)) {
    if (c < lowAdvance_.size()) glyph->advance = std::max(0, lowAdvance_[c]);
    return;
  }
  FT_GlyphSlot slot = file_->face->glyph;
  glyph->advance = std::max(0, RoundPixels(slot->advance.x));
  // A character of the width table is drawn with the advance the table
  // gave; a remembered advance that FreeType no longer gives makes the
  // face's record stale for the next start.
  if (c < lowAdvance_.size() && lowAdvance_[c] >= 0 && lowAdvance_[c] != glyph->advance) {
    glyph->advance = lowAdvance_[c];
    if (!path_.empty()) MatchCache().ForgetFile(path_);
  }
  if (slot->format != FT_GLYPH_FORMAT_BITMAP &&
      FT_Render_Glyph(slot, monochrome_ ? FT_RENDER_MODE_MONO : FT_RENDER_MODE_NORMAL) != 0) {
    return;
  }
  glyph->left = slot->bitmap_left;
  glyph->top = slot->bitmap_top;
  CopyBitmap(FreeTypeLibrary(), slot->bitmap, glyph);
  glyph->solid = std::all_of(glyph->coverage.begin(), glyph->coverage.end(),
                             [](std::uint8_t v) { return v == 0 || v == 255; });
}

namespace {

FaceMetrics MetricsFromRecord(const FaceRecord& r, const MatchedFile& matched) {
  FaceMetrics m;
  m.pixelSize = r.pixelSize;
  m.ascent = r.ascent;
  m.descent = r.descent;
  m.height = r.height;
  m.externalLeading = r.externalLeading;
  m.maxAdvance = r.maxAdvance;
  m.weight = matched.weight;
  m.italic = matched.italic;
  m.firstChar = static_cast<char16_t>(r.firstChar);
  m.lastChar = static_cast<char16_t>(r.lastChar);
  m.family = matched.family;
  m.file = matched.path;
  return m;
}

std::shared_ptr<FontFace> SharedFace(const FaceKey& key) {
  auto& table = FaceTable();
  if (auto it = table.find(key); it != table.end()) {
    if (auto existing = it->second.lock()) {
      KeepRecent(existing);
      return existing;
    }
  }
  return nullptr;
}

}  // namespace

std::shared_ptr<FontFace> OpenFace(const FaceRequest& request) {
  MatchedFile matched;
  bool cached = false;
  if (!MatchFile(request, &matched, true, &cached)) return nullptr;
  FaceRecordKey recordKey{matched.path, matched.index, request.height, request.monochrome};

  // A face the cache knows is made without opening its file.
  if (cached) {
    if (std::optional<FaceRecord> record = MatchCache().FindFace(recordKey)) {
      FaceKey key{matched.path, matched.index, record->size, request.monochrome};
      if (auto existing = SharedFace(key)) return existing;
      auto face = std::make_shared<FontFace>(matched.path, matched.index, record->size, request.monochrome,
                                             MetricsFromRecord(*record, matched), record->advances);
      FaceTable()[key] = face;
      KeepRecent(face);
      return face;
    }
  }

  FontFile* file = OpenFontFile(matched.path, matched.index);
  if (file == nullptr && cached) {
    // The remembered answer names a file FreeType cannot open: ask again.
    MatchCache().Forget(MatchKeyOf(request));
    if (!MatchFile(request, &matched, true, &cached)) return nullptr;
    recordKey = FaceRecordKey{matched.path, matched.index, request.height, request.monochrome};
    file = OpenFontFile(matched.path, matched.index);
  }
  if (file == nullptr) return nullptr;

  int size = ChooseSize(file, request.height);
  if (size < 0) return nullptr;

  FaceKey key{matched.path, matched.index, size, request.monochrome};
  std::shared_ptr<FontFace> face = SharedFace(key);
  if (face == nullptr) {
    FT_Size ftSize = nullptr;
    if (FT_New_Size(file->face, &ftSize) != 0) return nullptr;
    if (FT_Activate_Size(ftSize) != 0 || !ApplySize(file->face, size)) {
      FT_Done_Size(ftSize);
      return nullptr;
    }
    FaceMetrics metrics = MetricsOfActiveSize(file, matched);
    face = std::make_shared<FontFace>(file, ftSize, request.monochrome, std::move(metrics));
    // The widest glyph is a better maximum than the declared one when the
    // face leaves it out.
    if (face->Metrics().maxAdvance <= 0) face->metrics_.maxAdvance = face->AdvanceFor(U'W');
    FaceTable()[key] = face;
    KeepRecent(face);
  }

  // What the next start needs to make this face without FreeType.
  FaceRecord record;
  const FaceMetrics& m = face->Metrics();
  record.size = size;
  record.pixelSize = m.pixelSize;
  record.ascent = m.ascent;
  record.descent = m.descent;
  record.height = m.height;
  record.externalLeading = m.externalLeading;
  record.maxAdvance = m.maxAdvance;
  record.firstChar = m.firstChar;
  record.lastChar = m.lastChar;
  for (char32_t c = 0; c < 256; ++c) record.advances[c] = face->AdvanceFor(c);
  MatchCache().RememberFace(recordKey, record);
  return face;
}

bool ProbeFace(const FaceRequest& request, FaceMetrics* metrics, int* xAdvance) {
  MatchedFile matched;
  bool cached = false;
  if (!MatchFile(request, &matched, false, &cached)) return false;
  FontFile temporary;
  FontFile* file = FindOpenFontFile(matched.path, matched.index);
  if (file == nullptr) {
    if (!LoadFontFile(matched.path, matched.index, &temporary)) return false;
    file = &temporary;
  }
  int size = ChooseSize(file, request.height);
  bool ok = size >= 0 && FT_Activate_Size(file->probe) == 0 && ApplySize(file->face, size);
  if (ok) {
    *metrics = MetricsOfActiveSize(file, matched);
    FT_Int32 flags = request.monochrome ? FT_LOAD_TARGET_MONO : FT_LOAD_TARGET_NORMAL;
    FT_UInt index = FT_Get_Char_Index(file->face, 'x');
    *xAdvance = FT_Load_Glyph(file->face, index, flags) == 0
                    ? std::max(0, RoundPixels(file->face->glyph->advance.x))
                    : 0;
    if (metrics->maxAdvance <= 0) metrics->maxAdvance = *xAdvance;
  }
  if (file == &temporary) {
    FT_Done_Size(temporary.probe);
    FT_Done_Face(temporary.face);
  }
  return ok;
}

namespace {

// Family names of one listed font that are English (or the first name when
// none is marked English).
std::vector<std::string> EnglishFamilies(FcPattern* font) {
  std::vector<std::string> names;
  FcChar8* first = nullptr;
  for (int n = 0;; ++n) {
    FcChar8* family = nullptr;
    if (FcPatternGetString(font, FC_FAMILY, n, &family) != FcResultMatch || family == nullptr) break;
    if (n == 0) first = family;
    FcChar8* lang = nullptr;
    bool english = FcPatternGetString(font, FC_FAMILYLANG, n, &lang) != FcResultMatch || lang == nullptr ||
                   (lang[0] == 'e' && lang[1] == 'n' && (lang[2] == 0 || lang[2] == '-'));
    if (english) names.emplace_back(reinterpret_cast<const char*>(family));
  }
  if (names.empty() && first != nullptr) names.emplace_back(reinterpret_cast<const char*>(first));
  return names;
}

}  // namespace

std::vector<std::string> InstalledFamilies() {
  std::vector<std::string> families;
  if (!FontconfigReady()) return families;
  FcPattern* pattern = FcPatternCreate();
  FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, FC_FAMILYLANG, nullptr);
  FcFontSet* fonts = (pattern && objects) ? FcFontList(nullptr, pattern, objects) : nullptr;
  if (fonts != nullptr) {
    std::set<std::string> seen;
    for (int i = 0; i < fonts->nfont; ++i) {
      for (std::string& name : EnglishFamilies(fonts->fonts[i])) {
        if (seen.insert(name).second) families.push_back(std::move(name));
      }
    }
    FcFontSetDestroy(fonts);
  }
  if (objects) FcObjectSetDestroy(objects);
  if (pattern) FcPatternDestroy(pattern);
  return families;
}

std::vector<FamilyStyle> FamilyStyles(const std::string& family) {
  std::vector<FamilyStyle> styles;
  if (!FontconfigReady()) return styles;
  FcPattern* pattern = FcPatternCreate();
  if (pattern == nullptr) return styles;
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  FcObjectSet* objects = FcObjectSetBuild(FC_WEIGHT, FC_SLANT, nullptr);
  FcFontSet* fonts = objects ? FcFontList(nullptr, pattern, objects) : nullptr;
  if (fonts != nullptr) {
    std::set<std::pair<int, bool>> seen;
    for (int i = 0; i < fonts->nfont; ++i) {
      FamilyStyle style;
      int weight = 0;
      double dweight = 0;
      if (FcPatternGetInteger(fonts->fonts[i], FC_WEIGHT, 0, &weight) == FcResultMatch) {
        style.weight = FcWeightToOpenType(weight);
      } else if (FcPatternGetDouble(fonts->fonts[i], FC_WEIGHT, 0, &dweight) == FcResultMatch) {
        style.weight = FcWeightToOpenType(static_cast<int>(dweight));
      }
      int slant = 0;
      if (FcPatternGetInteger(fonts->fonts[i], FC_SLANT, 0, &slant) == FcResultMatch) style.italic = slant != 0;
      if (seen.insert({style.weight, style.italic}).second) styles.push_back(style);
    }
    FcFontSetDestroy(fonts);
  }
  if (objects) FcObjectSetDestroy(objects);
  FcPatternDestroy(pattern);
  return styles;
}

}  // namespace host::gdi
