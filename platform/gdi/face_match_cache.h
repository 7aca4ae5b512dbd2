// The remembered answers of fontconfig's face match.
//
// Which font file a face name, weight, slant and pixel size resolve to
// depends only on the font configuration and the installed fonts, yet
// asking fontconfig means parsing its whole XML configuration first, the
// largest single cost of a start. So each answer is kept in a small file,
// $XDG_CACHE_HOME/nimbrel/face-matches (~/.cache/... by default), together
// with a stamp of everything the answer was drawn from:
//   - the environment variables that steer fontconfig (its file, its path,
//     the home and XDG folders, the language);
//   - every configuration file fontconfig read and the folder of each (a
//     file added to conf.d changes the folder), and the user's own
//     configuration places, which may not exist yet;
//   - every font folder, subfolders included (a font added or removed
//     changes its folder), and fontconfig's configured font folders;
//   - for each answer, the font file itself (device, inode, size, mtime).
// Beside the answers it keeps, for each face file at a requested height and
// rendering mode, the size chosen, the metrics and the advances of the 256
// byte values, so that a start measures no glyph and opens a face file only
// when it draws with it; the stamp then also holds FreeType's version and
// FREETYPE_PROPERTIES, which choose its hinting.
// A start whose stamp is unchanged takes its answers from the file and never
// initialises fontconfig; any change makes the whole file stale, and a
// changed or removed font file makes its own answers stale, so the next
// start asks fontconfig again and writes the file anew.
//
// The file is private to the user (mode 0600 in a 0700 folder), written to a
// temporary name and renamed, so a reader sees the old file or the new one
// whole. Nothing read from it is trusted: a file that is not the user's own,
// is writable by others, too large, or anything but well formed in every
// line is ignored as if absent.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace host::gdi {

// What a face match is asked for: the face name (empty: the default sans
// face), the pixel size handed to fontconfig, the weight (1..1000, OpenType
// scale) and the slant.
struct MatchRequest {
  std::string family;
  int pixelSize = 0;
  int weight = 400;
  bool italic = false;
  bool operator==(const MatchRequest&) const = default;
};

// What fontconfig answered: the face file and index, and that face's own
// weight, slant and family name.
struct MatchedFile {
  std::string path;
  int index = 0;
  int weight = 400;   // OpenType scale
  bool italic = false;
  std::string family;
};

// A face file at one requested height and rendering mode...
struct FaceRecordKey {
  std::string path;
  int index = 0;
  int height = 0;           // as the font asks (cell > 0, em < 0, default 0)
  bool monochrome = false;
  bool operator==(const FaceRecordKey&) const = default;
};

// ...and what FreeType gave for it: the size chosen for the height (em
// pixels, or the strike of a bitmap face), the face's metrics at that size
// and the advances of characters 0..255, each as the glyph is drawn.
struct FaceRecord {
  int size = 0;
  int pixelSize = 0;
  int ascent = 0;
  int descent = 0;
  int height = 0;
  int externalLeading = 0;
  int maxAdvance = 0;
  int firstChar = 0;
  int lastChar = 0;
  std::array<int, 256> advances{};
  bool operator==(const FaceRecord&) const = default;
};

// A stamp: the value of each steering variable and the state of each path.
struct MatchStamp {
  std::vector<std::pair<std::string, std::string>> variables;  // name, "=value" or "-" when unset
  std::vector<std::pair<std::string, std::string>> paths;      // path, state (see PathState)
  bool operator==(const MatchStamp&) const = default;
};

// The identity of a file or folder as the stamp keeps it: type, device,
// inode, size and modification time in nanoseconds; "-" when it cannot be
// looked at.
std::string PathState(const std::string& path);

// The steering variables of this process, in a fixed order.
std::vector<std::pair<std::string, std::string>> SteeringVariables();

// The cache file: $XDG_CACHE_HOME/nimbrel/face-matches when XDG_CACHE_HOME is
// an absolute path, else $HOME/.cache/nimbrel/face-matches; empty when
// neither gives one.
std::string FaceCacheFile();

class FaceMatchCache {
 public:
  // Most answers kept; the oldest go first.
  static constexpr std::size_t kMaxEntries = 64;

  // Reads the file and keeps its answers if its stamp still holds (its
  // variables equal to `variables`, those of this process, and every path in
  // the same state). A missing, foreign, malformed or stale file leaves the
  // cache empty. Reads once; later calls do nothing.
  void Load(const std::string& file, const std::vector<std::pair<std::string, std::string>>& variables);

  // The remembered answer for the request, if its font file is unchanged.
  std::optional<MatchedFile> Find(const MatchRequest& request) const;

  // Remembers an answer under the stamp of the current configuration (the
  // answers and records kept so far are dropped if they were made under
  // another one)
  // and rewrites the file. An answer or stamp that the file's format cannot
  // hold (a control character in a path) is not remembered.
  void Remember(const MatchRequest& request, const MatchedFile& answer, const MatchStamp& stamp);

  // Drops the answer for the request (its file turned out unusable) and
  // rewrites the file.
  void Forget(const MatchRequest& request);

  // The remembered record of a face, if its font file is unchanged.
  std::optional<FaceRecord> FindFace(const FaceRecordKey& key) const;

  // Remembers a face's record under the stamp the cache holds (the one its
  // answers were made or read under; nothing is remembered without one) and
  // rewrites the file.
  void RememberFace(const FaceRecordKey& key, const FaceRecord& record);

  // Drops the answers naming a font file and its records (FreeType could
  // not open it, or disagreed with a record) and rewrites the file.
  void ForgetFile(const std::string& path);

  bool Loaded() const { return loaded_; }
  std::size_t Size() const { return entries_.size(); }
  std::size_t FaceCount() const { return faces_.size(); }

 private:
  struct Entry {
    MatchRequest request;
    MatchedFile answer;
    std::string fileState;  // PathState(answer.path) when remembered
  };
  struct FaceEntry {
    FaceRecordKey key;
    FaceRecord record;
    std::string fileState;  // PathState(key.path) when remembered
  };
  void Write() const;

  bool loaded_ = false;
  std::string file_;
  MatchStamp stamp_;
  bool haveStamp_ = false;
  std::vector<Entry> entries_;  // newest first
  std::vector<FaceEntry> faces_;  // newest first
};

// The parsed content of a cache file.
struct FaceCacheContent {
  MatchStamp stamp;
  struct Match {
    MatchRequest request;
    MatchedFile answer;
    std::string fileState;
  };
  std::vector<Match> matches;
  struct Face {
    FaceRecordKey key;
    FaceRecord record;
    std::string fileState;
  };
  std::vector<Face> faces;
};

// Parses the cache file's text; false for anything malformed.
bool ParseFaceCache(const std::string& text, FaceCacheContent* content);

}  // namespace host::gdi
