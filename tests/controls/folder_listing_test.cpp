// The Open dialog's work on folders: filter pairs, matching names, listing a
// folder (parent, sub-folders, matching files, sorted) and resolving names.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/controls/folder_listing.h"
#include "tests/support/temp_dir.h"

namespace host {
namespace {

// The program's own filter: two pairs, ended by an empty text.
const char16_t kProgramFilter[] = u"Text Files\0*.txt;*.xml;*.log;*.ini\0All Files\0*.*\0";

// The embedded zeros part each label from its patterns. The filter ends in a written zero plus the
// one the compiler adds to the literal, and together they make the empty text at which parsing
// ends with two pairs.
TEST(FileFilters, ParsesPairsAndTrimsPatterns) {
  std::vector<FileFilter> filters = ParseFilters(kProgramFilter);
  ASSERT_EQ(filters.size(), 2u);
  EXPECT_EQ(filters[0].label, u"Text Files");
  EXPECT_EQ(filters[0].patterns, (std::vector<std::string>{"*.txt", "*.xml", "*.log", "*.ini"}));
  EXPECT_EQ(filters[1].label, u"All Files");
  EXPECT_EQ(filters[1].patterns, (std::vector<std::string>{"*.*"}));

  // Spaces around a pattern are trimmed and the empty pieces left by ";;" give no pattern. After
  // "Dangling" comes only the closing empty text, so that label has nothing to pair with.
  std::vector<FileFilter> spaced = ParseFilters(u"Some\0 *.a ; *.b ;;\0Dangling\0");
  ASSERT_EQ(spaced.size(), 1u) << "a label without patterns is dropped";
  EXPECT_EQ(spaced[0].patterns, (std::vector<std::string>{"*.a", "*.b"}));
  EXPECT_TRUE(ParseFilters(nullptr).empty());
}

// A pattern must cover the whole name, so "notes.txt.gz" fails "*.txt", while ".txt" passes
// because the star may stand for nothing. "*.*" is a special case: it takes "Makefile" although
// that name has no dot.
TEST(FileFilters, MatchIgnoresCaseAndStarDotStarMatchesEverything) {
  std::vector<FileFilter> filters = ParseFilters(kProgramFilter);
  const FileFilter& text = filters[0];
  const FileFilter& all = filters[1];
  struct Case {
    const char* name;
    bool text;
    bool all;
  } cases[] = {
      {"notes.txt", true, true},  {"NOTES.TXT", true, true},   {"server.Log", true, true},
      {"app.ini", true, true},    {"data.xml", true, true},    {"image.png", false, true},
      {"Makefile", false, true},  {"notes.txt.gz", false, true}, {".txt", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(MatchesFilter(text, c.name), c.text);
    EXPECT_EQ(MatchesFilter(all, c.name), c.all);
  }
}

class FolderFixture : public ::testing::Test {
 protected:
  void File(const std::string& name) {
    int fd = open((root_ + "/" + name).c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    close(fd);
  }
  void Folder(const std::string& name) { ASSERT_EQ(mkdir((root_ + "/" + name).c_str(), 0755), 0); }
  std::vector<std::string> Shown(const FileFilter* filter) {
    std::vector<std::string> shown;
    // Sub-folders in brackets, here.
    for (const FolderEntry& e : ListFolder(root_, filter)) {
      shown.push_back(e.folder && e.name != ".." ? "[" + e.name + "]" : e.name);
    }
    return shown;
  }
  TempDir dir_;
  const std::string root_ = dir_.Path();
};

TEST_F(FolderFixture, ListsParentFoldersThenMatchingFilesSortedByName) {
  // The mixed case tells the sort orders apart: by plain byte values "Readme" would come before
  // "b.txt", but the expected list has it after "c.png".
  for (const char* name : {"b.txt", "A.log", "c.png", "Readme", "z.INI"}) File(name);
  // "archive.txt" is a folder whose name fits the text filter, yet it belongs among the folders.
  // "src" and "Docs" fit no text pattern and are still listed, as the filter applies to files
  // only.
  for (const char* name : {"src", "Docs", "archive.txt"}) Folder(name);
  ASSERT_EQ(symlink((root_ + "/src").c_str(), (root_ + "/link").c_str()), 0);
  // The target does not exist. The name fits both filters, but the entry appears in neither list,
  // whereas the link to a folder above is listed as a folder.
  ASSERT_EQ(symlink((root_ + "/missing").c_str(), (root_ + "/broken.txt").c_str()), 0);
  std::vector<FileFilter> filters = ParseFilters(kProgramFilter);

  EXPECT_EQ(Shown(&filters[0]), (std::vector<std::string>{"..", "[archive.txt]", "[Docs]", "[link]", "[src]", "A.log",
                                                          "b.txt", "z.INI"}));
  EXPECT_EQ(Shown(&filters[1]), (std::vector<std::string>{"..", "[archive.txt]", "[Docs]", "[link]", "[src]", "A.log",
                                                          "b.txt", "c.png", "Readme", "z.INI"}));
  // The entries themselves hold the bare name and a folder flag; the brackets exist only in the
  // shown text.
  std::vector<FolderEntry> entries = ListFolder(root_, &filters[0]);
  EXPECT_TRUE(entries[0].folder);
  EXPECT_EQ(entries[0].name, "..");
  EXPECT_TRUE(entries[1].folder);
  EXPECT_EQ(entries[1].name, "archive.txt");
  EXPECT_FALSE(entries.back().folder);
}

TEST_F(FolderFixture, RootHasNoParentAndAMissingFolderOnlyTheParent) {
  std::vector<FolderEntry> root = ListFolder("/", nullptr);
  ASSERT_FALSE(root.empty());
  EXPECT_NE(root[0].name, "..");
  // A folder that cannot be found still yields "..", which leaves a way back up.
  std::vector<FolderEntry> missing = ListFolder(root_ + "/nowhere", nullptr);
  ASSERT_EQ(missing.size(), 1u);
  EXPECT_EQ(missing[0].name, "..");
}

// Four steps up from "/a/b" reach "/" after two, and the other two stay there. An absolute name
// ignores the folder, and a trailing slash is dropped.
TEST(ResolvePath, RelativeAbsoluteAndDotSteps) {
  struct Case {
    const char* folder;
    const char* name;
    const char* expected;
  } cases[] = {
      {"/home/user", "notes.txt", "/home/user/notes.txt"},
      {"/home/user", "/etc/hosts", "/etc/hosts"},
      {"/home/user", "../other/a.txt", "/home/other/a.txt"},
      {"/home/user", "./sub/./b.log", "/home/user/sub/b.log"},
      {"/", "a.txt", "/a.txt"},
      {"/", "..", "/"},
      {"/home/user", "sub/", "/home/user/sub"},
      {"/a/b", "../../../..", "/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ResolvePath(c.folder, c.name), c.expected);
  }
  EXPECT_EQ(ParentFolder("/home/user"), "/home");
  EXPECT_EQ(ParentFolder("/home"), "/");
  // The root is its own parent, so repeated steps up come to rest there.
  EXPECT_EQ(ParentFolder("/"), "/");
}

// "~" and "~/" stand for the home folder at the start of a typed name only.
TEST(ExpandHome, TheHomeFoldersShortForm) {
  struct Case {
    const char* name;
    const char* home;
    const char* expected;
  } cases[] = {
      {"~", "/home/user", "/home/user"},
      {"~/", "/home/user", "/home/user/"},
      {"~/notes/a.txt", "/home/user", "/home/user/notes/a.txt"},
      {"~/a.txt", "/", "/a.txt"},
      {"~other/a.txt", "/home/user", "~other/a.txt"},
      {"a~/b", "/home/user", "a~/b"},
      {"./~", "/home/user", "./~"},
      {"~", "", "~"},
      {"", "/home/user", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ExpandHome(c.name, c.home), c.expected);
  }
  EXPECT_EQ(ResolvePath("/anywhere", ExpandHome("~/", "/home/user")), "/home/user");
}

}  // namespace
}  // namespace host
