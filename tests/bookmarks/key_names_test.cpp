// Bookmark key names: every name maps to a key name of its own even as the
// registry compares them (the letters A-Z folded, a '\' splitting keys), the
// menu's name reads back from it, and a name too long for a key is cut to
// one that still is one of its own.
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bookmarks/bookmarks.h"
#include "core/text_conversion.h"
#include "platform/registry.h"

namespace {

// As the registry compares key names.
std::string Folded(const std::string& name) {
  std::string folded = name;
  for (char& c : folded) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return folded;
}

std::size_t Units(const std::string& text) { return std::char_traits<WCHAR>::length(NarrowToWide(text).get()); }

TEST(BookmarkKeyNames, AreOneToOneAsTheRegistryComparesThem) {
  const std::string longDir = "/home/me/" + std::string(300, 'd') + "/";
  const std::vector<std::string> names = {
      "(default)",  "/x/case.txt", "/x/Case.txt", "/x/CASE.TXT", "/x/a\\b.txt", "/x/a/b.txt", "/x/a%5Cb.txt",
      "/x/a%5cb.txt", "/x/%41.txt", "/x/A.txt",   "/x/a.txt",   "/x/100%.txt", "/x/caf\xc3\xa9.txt",
      "/x/CAF\xc3\x89.txt", "/x/\xff\xfe.bin", longDir + "Long.txt", longDir + "long.txt",
      longDir + "LONG.txt", longDir + "%41", longDir + "A", longDir + std::string(300, 'E') + ".txt",
  };
  std::set<std::string> folded;
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const std::string key = BookmarkKeyName(name);
    EXPECT_TRUE(folded.insert(Folded(key)).second) << "two names share the key " << key;
    EXPECT_LE(Units(key), kRegistryMaxKeyNameLength);
    EXPECT_EQ(key.find('\\'), std::string::npos);
    EXPECT_FALSE(key.empty());
    EXPECT_EQ(BookmarkKeyName(name), key) << "the same name, another key";
    // Names that fit read back from their key; cut ones are read from
    // their "Filename" (not here: there is no registry).
    if (key.find("%~") == std::string::npos) {
      EXPECT_EQ(BookmarkName(key), name);
      EXPECT_LE(Units(key), kRegistryMaxKeyNameLength);
    } else {
      EXPECT_GT(Units(name), kRegistryMaxKeyNameLength / 3);
    }
  }
  // The remembered position's name is its own key name, and names without
  // A-Z, '\' or '%' are theirs: keys saved before the escapes still match.
  EXPECT_EQ(BookmarkKeyName("(default)"), "(default)");
  EXPECT_EQ(BookmarkKeyName("/home/me/notes.txt"), "/home/me/notes.txt");
  EXPECT_EQ(BookmarkKeyName("/home/me/Notes.txt"), "/home/me/%4Eotes.txt");
  // A key saved before the escapes is its own name.
  EXPECT_EQ(BookmarkName("/home/me/Notes.txt"), "/home/me/Notes.txt");
}

}  // namespace
