// The face match cache file (see face_match_cache.h).
//
// The file is text, one record a line, fields separated by one space:
//   nimbrel face matches 1
//   var NAME VALUE           VALUE "=..." escaped, or "-" for unset
//   path PATH STATE          a path the answers depend on, and its state
//   face FAMILY SIZE WEIGHT ITALIC PATH INDEX FWEIGHT FITALIC FFAMILY STATE
//   metrics PATH INDEX HEIGHT MONO STATE SIZE PPEM ASCENT DESCENT CELL
//           LEADING MAXADVANCE FIRST LAST A0,A1,...,A255
//   end
// Strings are written as "s:" and their bytes, a byte below 0x21, 0x7F or
// '%' as %XX, so no field holds a space or a line break. The closing "end"
// tells a whole file from a cut one.
#include "platform/gdi/face_match_cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace host::gdi {
namespace {

// Keeps font match answers and per-face metrics in memory, newest first, and mirrors them in one
// text file so that a later run can reuse them. Load must come first: it takes in the file path
// and, when the file parses and its stamp still holds, the stored entries. Find and FindFace
// compare the font file's state again on each hit, so a changed font gives no answer. Each change
// to the lists rewrites the whole file through Write. Failures are silent: an unreadable or
// outdated file counts as an empty cache, and a failed write leaves the entries in memory.
constexpr char kHeader[] = "nimbrel face matches 1";
// Bounds both directions, 1048576 bytes: ReadPrivateFile refuses a larger file, and Write gives up
// before producing one that could not be read back.
constexpr std::size_t kMaxFileBytes = 1 << 20;
constexpr std::size_t kMaxPaths = 20000;
// Limits the requested size of a match, and the height in a face key in both signs, because a
// LOGFONT-like height may be negative.
constexpr int kMaxPixelSize = 1000;

// The variables fontconfig reads to find its configuration, the user's
// font and configuration folders, and the default language.
constexpr const char* kSteeringVariables[] = {
    "FONTCONFIG_FILE", "FONTCONFIG_PATH", "FONTCONFIG_SYSROOT", "HOME",     "XDG_CONFIG_HOME", "XDG_DATA_HOME",
    "FC_LANG",         "LC_ALL",          "LC_CTYPE",           "LANG",     "LANGUAGE",        "FREETYPE_PROPERTIES",
};
// Upper bound for one metric or advance read from the file. The cell height may reach twice this,
// since it is the sum of ascent and descent.
constexpr int kMaxMetric = 100000;

// The "s:" prefix keeps an empty string from becoming an empty field. For example "A B%" becomes
// "s:A%20B%25". Bytes of 0x80 and above pass unchanged, so UTF-8 names stay as they are; c must be
// unsigned for that comparison and for the shift that picks the hex digit.
std::string Escape(std::string_view text) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out = "s:";
  for (unsigned char c : text) {
    if (c <= 0x20 || c == 0x7F || c == '%') {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

// Accepts upper case only, which is what Escape writes; -1 marks a character that is no digit.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Inverse of Escape, and strict: a raw blank, control byte or 0x7F fails, as does a '%' without
// two digits after it. On failure out may hold a partial string, so callers must drop it.
bool Unescape(std::string_view field, std::string* out) {
  if (field.substr(0, 2) != "s:") return false;
  out->clear();
  for (std::size_t i = 2; i < field.size(); ++i) {
    char c = field[i];
    if (c == '%') {
      // Both digits must lie inside the field: in "s:%41" the '%' is at 2 and the last digit at 4,
      // below the size of 5, while "s:%4" is refused.
      if (i + 2 >= field.size()) return false;
      int high = HexDigit(field[i + 1]);
      int low = HexDigit(field[i + 2]);
      if (high < 0 || low < 0) return false;
      out->push_back(static_cast<char>(high * 16 + low));
      i += 2;
    } else if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) {
      return false;
    } else {
      out->push_back(c);
    }
  }
  return true;
}

// The whole field must be one decimal number within low to high, both included. An empty field,
// trailing characters, a leading '+' or an overflow fails, and then out is left alone.
bool ParseInt(std::string_view field, int low, int high, int* out) {
  int value = 0;
  auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
  if (error != std::errc() || end != field.data() + field.size() || value < low || value > high) return false;
  *out = value;
  return true;
}

// A state as PathState writes it: "-", or a type letter and four numbers.
bool ValidState(std::string_view state) {
  if (state == "-") return true;
  // Three characters are the least that can hold the letter, its colon and one digit; this also
  // makes the indexing here and back() below valid.
  if (state.size() < 3 || (state[0] != 'd' && state[0] != 'f' && state[0] != 'o') || state[1] != ':') return false;
  int colons = 0;
  for (std::size_t i = 2; i < state.size(); ++i) {
    if (state[i] == ':') {
      // Two colons in a row mean an empty number. At i = 2 the previous character is the colon
      // after the type letter, so "f::2:3:4" fails too.
      if (state[i - 1] == ':') return false;
      ++colons;
    } else if (state[i] < '0' || state[i] > '9') {
      return false;
    }
  }
  // The colon after the type letter is not counted, so four numbers leave three: "f:1:2:3:4"
  // passes.
  return colons == 3 && state.back() != ':';
}

// Relative paths are refused because their meaning would change with the current folder. An
// escaped zero byte (%00) can come out of Unescape, and it would cut the path short in calls such
// as stat.
bool ValidPath(const std::string& path) {
  return !path.empty() && path[0] == '/' && path.find('\0') == std::string::npos;
}

// Returns at least one field, even for an empty line, so the parser may read f[0] unchecked. Two
// spaces in a row yield an empty field, which changes the count and makes the record fail. The
// views point into line's text, which must outlive them.
std::vector<std::string_view> Fields(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  while (true) {
    std::size_t space = line.find(' ', start);
    fields.push_back(line.substr(start, space == std::string_view::npos ? std::string_view::npos : space - start));
    if (space == std::string_view::npos) break;
    start = space + 1;
  }
  return fields;
}

bool ReadPrivateFile(const std::string& path, std::string* text) {
  // Never blocking: a FIFO put where the file should be is refused below,
  // not waited on.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return false;
  struct stat st {};
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 022) == 0 &&
            static_cast<std::size_t>(st.st_size) <= kMaxFileBytes;
  if (ok) {
    text->resize(static_cast<std::size_t>(st.st_size));
    std::size_t done = 0;
    while (done < text->size()) {
      ssize_t n = read(fd, text->data() + done, text->size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    ok = done == text->size();
  }
  close(fd);
  return ok;
}

// Creates the folders of path's parent that are missing, each private.
bool MakeParentFolders(const std::string& path) {
  // The search starts at 1 to skip the root slash, and only text before a slash is created, so the
  // file name itself never becomes a folder. For "/a/b/c" the folders tried are "/a" and "/a/b".
  // One that exists already (EEXIST) is fine.
  for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
    std::string folder = path.substr(0, slash);
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  return true;
}

}  // namespace

// Fingerprint of what a path names: type, device, inode, size and modification time in
// nanoseconds. stat follows links, so a link that now leads to another file gives another state.
// Any failure yields "-", which makes "still missing" a state that can be compared as well. A time
// before 1970 is written as 0, since ValidState takes digits only.
std::string PathState(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return "-";
  char type = S_ISDIR(st.st_mode) ? 'd' : S_ISREG(st.st_mode) ? 'f' : 'o';
  long long mtime = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
  return std::string(1, type) + ":" + std::to_string(static_cast<unsigned long long>(st.st_dev)) + ":" +
         std::to_string(static_cast<unsigned long long>(st.st_ino)) + ":" +
         std::to_string(static_cast<long long>(st.st_size)) + ":" + std::to_string(mtime < 0 ? 0 : mtime);
}

// The "=" prefix tells a variable set to nothing ("=") from one that is unset ("-"). The order is
// fixed by the table, and Load compares the whole list in order, so adding or moving a name
// invalidates files written before.
std::vector<std::pair<std::string, std::string>> SteeringVariables() {
  std::vector<std::pair<std::string, std::string>> variables;
  for (const char* name : kSteeringVariables) {
    const char* value = std::getenv(name);
    variables.emplace_back(name, value == nullptr ? std::string("-") : std::string("=") + value);
  }
  return variables;
}

// A relative or empty XDG_CACHE_HOME is passed over in favour of HOME. With neither usable the
// result is empty, and an empty path makes Load, Remember and RememberFace do nothing.
std::string FaceCacheFile() {
  const char* cache = std::getenv("XDG_CACHE_HOME");
  if (cache != nullptr && cache[0] == '/') return std::string(cache) + "/nimbrel/face-matches";
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return std::string(home) + "/.cache/nimbrel/face-matches";
  return {};
}

// Demands exactly 256 comma-separated numbers. The count is tested before each store, so a 257th
// number fails instead of being written past the array.
bool ParseAdvances(std::string_view field, std::array<int, 256>* advances) {
  std::size_t n = 0;
  std::size_t start = 0;
  while (true) {
    std::size_t comma = field.find(',', start);
    std::string_view number = field.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    if (n >= advances->size() || !ParseInt(number, 0, kMaxMetric, &(*advances)[n])) return false;
    ++n;
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return n == advances->size();
}

// All or nothing for the caller: one bad line makes the result false, and content may then be
// partly filled. Empty text fails too, since no "end" was seen.
bool ParseFaceCache(const std::string& text, FaceCacheContent* content) {
  *content = FaceCacheContent{};
  std::string_view rest(text);
  bool first = true;
  bool ended = false;
  while (!rest.empty()) {
    std::size_t newline = rest.find('\n');
    if (newline == std::string_view::npos || ended) return false;  // a cut line, or text after "end"
    std::string_view line = rest.substr(0, newline);
    rest.remove_prefix(newline + 1);
    if (first) {
      if (line != kHeader) return false;
      first = false;
      continue;
    }
    std::vector<std::string_view> f = Fields(line);
    if (f[0] == "var" && f.size() == 3) {
      std::string name, value;
      if (f[1].empty() || f[1].size() > 64) return false;
      name = std::string(f[1]);
      // Tested before Unescape, which would refuse a bare "-" for lacking the "s:" prefix.
      if (f[2] == "-") {
        value = "-";
      } else if (!Unescape(f[2], &value) || value.empty() || value[0] != '=') {
        return false;
      }
      content->stamp.variables.emplace_back(std::move(name), std::move(value));
    } else if (f[0] == "path" && f.size() == 3) {
      std::string path;
      if (!Unescape(f[1], &path) || !ValidPath(path) || !ValidState(f[2])) return false;
      if (content->stamp.paths.size() >= kMaxPaths) return false;
      content->stamp.paths.emplace_back(std::move(path), std::string(f[2]));
    } else if (f[0] == "face" && f.size() == 11) {
      FaceCacheContent::Match m;
      int italic = 0, faceItalic = 0;
      if (!Unescape(f[1], &m.request.family) || !ParseInt(f[2], 1, kMaxPixelSize, &m.request.pixelSize) ||
          !ParseInt(f[3], 1, 1000, &m.request.weight) || !ParseInt(f[4], 0, 1, &italic) ||
          !Unescape(f[5], &m.answer.path) || !ValidPath(m.answer.path) ||
          !ParseInt(f[6], 0, 0x7FFFFFFF, &m.answer.index) || !ParseInt(f[7], 1, 1000, &m.answer.weight) ||
          !ParseInt(f[8], 0, 1, &faceItalic) || !Unescape(f[9], &m.answer.family) || f[10] == "-" ||
          !ValidState(f[10])) {
        return false;
      }
      m.request.italic = italic != 0;
      m.answer.italic = faceItalic != 0;
      m.fileState = std::string(f[10]);
      if (content->matches.size() >= FaceMatchCache::kMaxEntries) return false;
      content->matches.push_back(std::move(m));
    } else if (f[0] == "metrics" && f.size() == 16) {
      FaceCacheContent::Face face;
      int mono = 0;
      FaceRecord& r = face.record;
      if (!Unescape(f[1], &face.key.path) || !ValidPath(face.key.path) ||
          !ParseInt(f[2], 0, 0x7FFFFFFF, &face.key.index) ||
          !ParseInt(f[3], -kMaxPixelSize, kMaxPixelSize, &face.key.height) || !ParseInt(f[4], 0, 1, &mono) ||
          f[5] == "-" || !ValidState(f[5]) || !ParseInt(f[6], 0, kMaxPixelSize, &r.size) ||
          !ParseInt(f[7], 0, kMaxMetric, &r.pixelSize) || !ParseInt(f[8], -kMaxMetric, kMaxMetric, &r.ascent) ||
          !ParseInt(f[9], -kMaxMetric, kMaxMetric, &r.descent) || !ParseInt(f[10], 0, 2 * kMaxMetric, &r.height) ||
          !ParseInt(f[11], 0, kMaxMetric, &r.externalLeading) || !ParseInt(f[12], 0, kMaxMetric, &r.maxAdvance) ||
          !ParseInt(f[13], 0, 0xFFFF, &r.firstChar) || !ParseInt(f[14], 0, 0xFFFF, &r.lastChar) ||
          !ParseAdvances(f[15], &r.advances) || r.height != r.ascent + r.descent) {
        return false;
      }
      face.key.monochrome = mono != 0;
      face.fileState = std::string(f[5]);
      if (content->faces.size() >= FaceMatchCache::kMaxEntries) return false;
      content->faces.push_back(std::move(face));
    } else if (line == "end") {
      ended = true;
    } else {
      return false;
    }
  }
  return ended;
}

void FaceMatchCache::Load(const std::string& file,
                          const std::vector<std::pair<std::string, std::string>>& variables) {
  // Only the first call has an effect, even when it finds nothing usable; the flag is set before
  // any of the early returns.
  if (loaded_) return;
  loaded_ = true;
  // Kept even if reading fails below, so that later calls can still write a fresh file there.
  file_ = file;
  if (file_.empty()) return;
  std::string text;
  if (!ReadPrivateFile(file_, &text)) return;
  FaceCacheContent content;
  if (!ParseFaceCache(text, &content)) return;
  // The stamp holds when the variables are this process's and every path
  // is as it was.
  if (content.stamp.variables != variables) return;
  // Costs one stat for each path. A path recorded as "-" must still be missing, so a configuration
  // file or folder that has since appeared also voids the cache.
  for (const auto& [path, state] : content.stamp.paths) {
    if (PathState(path) != state) return;
  }
  stamp_ = std::move(content.stamp);
  haveStamp_ = true;
  // Appending keeps the file's order, which Write made newest first, so the oldest entries remain
  // the first to be dropped.
  for (auto& m : content.matches) entries_.push_back({std::move(m.request), std::move(m.answer), m.fileState});
  for (auto& f : content.faces) faces_.push_back({std::move(f.key), f.record, f.fileState});
}

// The first entry with the key decides. A stale one yields nothing but stays in the list, as this
// method is const; RememberFace replaces it later.
std::optional<FaceRecord> FaceMatchCache::FindFace(const FaceRecordKey& key) const {
  for (const FaceEntry& entry : faces_) {
    if (entry.key == key) {
      if (PathState(entry.key.path) != entry.fileState) return std::nullopt;
      return entry.record;
    }
  }
  return std::nullopt;
}

void FaceMatchCache::RememberFace(const FaceRecordKey& key, const FaceRecord& record) {
  // The height is a stored setting: compared without negating it.
  const bool heightInRange = key.height >= -kMaxPixelSize && key.height <= kMaxPixelSize;
  // A face needs a stamp to be stored under, so before one was loaded or given to Remember this
  // call does nothing. The height must be one that ParseFaceCache accepts, or the written file
  // would be rejected as a whole.
  if (file_.empty() || !haveStamp_ || !ValidPath(key.path) || !heightInRange) return;
  std::string fileState = PathState(key.path);
  if (fileState == "-") return;
  // Erasing first keeps one entry per key; inserting at the front makes the resize below drop the
  // oldest.
  faces_.erase(std::remove_if(faces_.begin(), faces_.end(), [&](const FaceEntry& e) { return e.key == key; }),
               faces_.end());
  faces_.insert(faces_.begin(), FaceEntry{key, record, fileState});
  if (faces_.size() > kMaxEntries) faces_.resize(kMaxEntries);
  Write();
}

// Removes the metrics and the match answers that rest on this font file, whatever its size or
// index, and rewrites the file only if something went.
void FaceMatchCache::ForgetFile(const std::string& path) {
  auto before = faces_.size() + entries_.size();
  faces_.erase(std::remove_if(faces_.begin(), faces_.end(), [&](const FaceEntry& e) { return e.key.path == path; }),
               faces_.end());
  entries_.erase(std::remove_if(entries_.begin(), entries_.end(),
                                [&](const Entry& e) { return e.answer.path == path; }),
                 entries_.end());
  if (faces_.size() + entries_.size() != before && haveStamp_) Write();
}

std::optional<MatchedFile> FaceMatchCache::Find(const MatchRequest& request) const {
  for (const Entry& entry : entries_) {
    if (entry.request == request) {
      if (PathState(entry.answer.path) != entry.fileState) return std::nullopt;
      return entry.answer;
    }
  }
  return std::nullopt;
}

void FaceMatchCache::Remember(const MatchRequest& request, const MatchedFile& answer, const MatchStamp& stamp) {
  if (file_.empty() || !ValidPath(answer.path)) return;
  std::string fileState = PathState(answer.path);
  if (fileState == "-") return;
  // Entries made under another stamp may no longer be right, so a different stamp empties both
  // lists, metrics included, before the new answer goes in.
  if (!haveStamp_ || !(stamp_ == stamp)) {
    entries_.clear();
    faces_.clear();
    stamp_ = stamp;
    haveStamp_ = true;
  }
  entries_.erase(std::remove_if(entries_.begin(), entries_.end(),
                                [&](const Entry& e) { return e.request == request; }),
                 entries_.end());
  entries_.insert(entries_.begin(), Entry{request, answer, fileState});
  if (entries_.size() > kMaxEntries) entries_.resize(kMaxEntries);
  Write();
}

// Drops the answer to this one request; metrics of the face it named stay, unlike in ForgetFile.
void FaceMatchCache::Forget(const MatchRequest& request) {
  auto before = entries_.size();
  entries_.erase(std::remove_if(entries_.begin(), entries_.end(),
                                [&](const Entry& e) { return e.request == request; }),
                 entries_.end());
  if (entries_.size() != before && haveStamp_) Write();
}

void FaceMatchCache::Write() const {
  if (file_.empty() || !haveStamp_) return;
  std::string text = std::string(kHeader) + "\n";
  for (const auto& [name, value] : stamp_.variables) {
    // Names are written raw, not escaped, so one that would break the line into wrong fields stops
    // the write and the old file stays.
    if (name.empty() || name.find_first_of(" \n%") != std::string::npos) return;
    text += "var " + name + " " + (value == "-" ? std::string("-") : Escape(value)) + "\n";
  }
  for (const auto& [path, state] : stamp_.paths) {
    if (!ValidPath(path) || !ValidState(state)) return;
    text += "path " + Escape(path) + " " + state + "\n";
  }
  for (const Entry& e : entries_) {
    text += "face " + Escape(e.request.family) + " " + std::to_string(e.request.pixelSize) + " " +
            std::to_string(e.request.weight) + " " + (e.request.italic ? "1" : "0") + " " + Escape(e.answer.path) +
            " " + std::to_string(e.answer.index) + " " + std::to_string(e.answer.weight) + " " +
            (e.answer.italic ? "1" : "0") + " " + Escape(e.answer.family) + " " + e.fileState + "\n";
  }
  for (const FaceEntry& e : faces_) {
    const FaceRecord& r = e.record;
    text += "metrics " + Escape(e.key.path) + " " + std::to_string(e.key.index) + " " +
            std::to_string(e.key.height) + " " + (e.key.monochrome ? "1" : "0") + " " + e.fileState;
    // This order must match fields 6 to 14 in ParseFaceCache; a change to one side needs the
    // other, and a new version in kHeader.
    for (int v : {r.size, r.pixelSize, r.ascent, r.descent, r.height, r.externalLeading, r.maxAdvance, r.firstChar,
                  r.lastChar}) {
      text += " " + std::to_string(v);
    }
    for (std::size_t c = 0; c < r.advances.size(); ++c) text += (c == 0 ? " " : ",") + std::to_string(r.advances[c]);
    text += "\n";
  }
  text += "end\n";
  if (text.size() > kMaxFileBytes) return;

  if (!MakeParentFolders(file_)) return;
  // The temporary file sits in the same folder so that rename stays on one file system and
  // replaces the old file in one step; a reader finds either the old content or the new. mkostemp
  // overwrites the X characters in place, which leaves the real name in temporary for rename and
  // unlink.
  std::string temporary = file_ + ".XXXXXX";
  int fd = mkostemp(temporary.data(), O_CLOEXEC);  // mode 0600
  if (fd < 0) return;
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  bool ok = done == text.size();
  // A delayed write error may show up only at close, so it counts as a failure and the old file is
  // kept.
  if (close(fd) != 0) ok = false;
  if (!ok || rename(temporary.c_str(), file_.c_str()) != 0) unlink(temporary.c_str());
}

}  // namespace host::gdi
