// The face cache file on its own: what one cache writes, another reads back
// whole, names with any bytes included; and it is read only while its stamp
// holds.
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/gdi/face_match_cache.h"

namespace {

namespace fs = std::filesystem;
using host::gdi::FaceMatchCache;
using host::gdi::FaceRecord;
using host::gdi::FaceRecordKey;
using host::gdi::MatchedFile;
using host::gdi::MatchRequest;
using host::gdi::MatchStamp;
using host::gdi::PathState;

// Sends one match answer and one face record through a cache file, then loads that file into fresh
// caches under changing conditions. The writing cache is gone before the file is examined, so the
// readers depend on what reached the disk. The steps build on each other: the stamp is taken
// first, then a path it lists appears and is removed again, and last the font file itself grows. A
// temporary folder holds the font, the listed paths and the cache file, and is removed when the
// test ends.
struct TempFolder {
  TempFolder() {
    char name[] = "/tmp/nimbrel-face-cache-XXXXXX";
    path = mkdtemp(name);
  }
  ~TempFolder() { fs::remove_all(path); }
  std::string path;
};

TEST(FaceCacheFile, WhatIsRememberedIsFoundByTheNextReaderWhileTheStampHolds) {
  TempFolder dir;
  const std::string font = dir.path + "/a font, 100% odd\tname.ttf";
  std::ofstream(font) << "face bytes";
  const std::string folder = dir.path + "/fonts";
  fs::create_directory(folder);
  const std::string file = dir.path + "/cache/nimbrel/face-matches";
  MatchStamp stamp;
  stamp.variables = {{"LANG", "=de_DE.UTF-8"}, {"FONTCONFIG_FILE", "-"}};
  // The second path does not exist when its state is taken, so creating it later is a change the
  // stamp has to notice.
  stamp.paths = {{folder, PathState(folder)}, {dir.path + "/missing", PathState(dir.path + "/missing")}};

  MatchRequest request{"Ünïcode % Family\nwith a break", 13, 700, true};
  MatchedFile answer{font, 3, 600, true, "Family Name"};
  FaceRecordKey key{font, 3, -13, true};
  FaceRecord record;
  record.size = 13;
  record.pixelSize = 13;
  record.ascent = 10;
  record.descent = 3;
  record.height = 13;
  record.maxAdvance = 17;
  record.firstChar = 32;
  record.lastChar = 0xFFFD;
  // The advances repeat 0..10 out of step with any power of two, so a table read back shifted or
  // cut short would not compare equal.
  for (int c = 0; c < 256; ++c) record.advances[c] = c % 11;
  {
    FaceMatchCache cache;
    cache.Load(file, stamp.variables);
    EXPECT_EQ(cache.Size(), 0u);
    cache.Remember(request, answer, stamp);
    cache.RememberFace(key, record);
  }
  struct stat st {};
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  FaceMatchCache reader;
  reader.Load(file, stamp.variables);
  std::optional<MatchedFile> found = reader.Find(request);
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->path, answer.path);
  EXPECT_EQ(found->index, 3);
  EXPECT_EQ(found->weight, 600);
  EXPECT_TRUE(found->italic);
  EXPECT_EQ(found->family, answer.family);
  EXPECT_EQ(reader.FindFace(key), record);
  EXPECT_FALSE(reader.Find(MatchRequest{"Other", 13, 700, true}).has_value());
  EXPECT_FALSE(reader.FindFace(FaceRecordKey{font, 3, -13, false}).has_value());

  // Another variable, a folder changed, a path that appeared: nothing is read.
  FaceMatchCache otherLanguage;
  otherLanguage.Load(file, {{"LANG", "=C"}, {"FONTCONFIG_FILE", "-"}});
  EXPECT_EQ(otherLanguage.Size(), 0u);
  std::ofstream(dir.path + "/missing") << "now here";
  FaceMatchCache appeared;
  appeared.Load(file, stamp.variables);
  EXPECT_EQ(appeared.Size(), 0u);
  EXPECT_EQ(appeared.FaceCount(), 0u);

  // The font file itself changed: its answer and record are stale.
  fs::remove(dir.path + "/missing");
  // With the extra path gone the stamp holds again. The font is not among the stamp's paths, so
  // the answer still loads and Size is 1, but growing the font from 10 to 15 bytes makes both
  // lookups fail.
  std::ofstream(font, std::ios::app) << " more";
  FaceMatchCache changed;
  changed.Load(file, stamp.variables);
  EXPECT_EQ(changed.Size(), 1u);
  EXPECT_FALSE(changed.Find(request).has_value());
  EXPECT_FALSE(changed.FindFace(key).has_value());
}

}  // namespace
