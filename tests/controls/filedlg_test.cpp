// The Open dialog as the program uses it: a 76-byte record, the program's
// filter, OFN_FILEMUSTEXIST; lists folders and matching files, moves into
// folders, returns full paths, refuses missing names, cancels.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/filedlg.h"
#include "platform/internal/controls_internal.h"
#include "platform/internal/display.h"
#include "platform/text.h"
#include "tests/controls/controls_fixture.h"
#include "tests/support/temp_dir.h"

namespace controls_test {
namespace {

using host::testing::FeedScript;

const char16_t kProgramFilter[] = u"Text Files\0*.txt;*.xml;*.log;*.ini\0All Files\0*.*\0";

class OpenDialogTest : public ControlsTest {
 protected:
  void SetUp() override {
    ControlsTest::SetUp();
    for (const char* name : {"b.txt", "a.log", "picture.png", "sub/c.log", "sub/deeper/d.ini", "other/e.txt"}) {
      std::string path = root_ + "/" + name;
      std::filesystem::create_directories(std::filesystem::path(path).parent_path());
      int fd = open(path.c_str(), O_CREAT | O_WRONLY, 0644);
      ASSERT_GE(fd, 0);
      close(fd);
    }
    initialDir_ = host::ToUtf16(root_);
    file_.assign(2048, 0);
    ofn_ = OPENFILENAMEW{};
    ofn_.lStructSize = 76;
    ofn_.hwndOwner = MakeOwner();
    ofn_.lpstrFilter = kProgramFilter;
    ofn_.nFilterIndex = 0;
    ofn_.lpstrFile = file_.data();
    ofn_.nMaxFile = 2048;
    ofn_.lpstrTitle = u"Nimbrel - Open File";
    ofn_.Flags = OFN_FILEMUSTEXIST;
    ofn_.lpstrInitialDir = initialDir_.c_str();
  }
  std::string Chosen() const { return host::ToUtf8(file_.data()); }
  // The texts the dialog's list shows, in order, read through the script's
  // look-up (which finds an entry only while it is listed).
  static bool Listed(const char* text) {
    RECT r{};
    return host::FindOpenListItem(text, &r);
  }

  TempDir dir_;
  const std::string root_ = dir_.Path();
  std::u16string initialDir_;
  std::vector<char16_t> file_;
  OPENFILENAMEW ofn_{};
};

TEST_F(OpenDialogTest, ChoosingAFileReturnsItsFullPath) {
  struct Case {
    const char* what;
    std::string script;
    std::string expected;  // below root_
  } cases[] = {
      {"tap a file, ok", "choose b.txt\nok\n", "/b.txt"},
      {"tap a file, tap OK", "choose a.log\nchoose OK\n", "/a.log"},
      {"into a folder and out again", "choose sub\nchoose ..\nchoose b.txt\nok\n", "/b.txt"},
      // d.ini lies where [deeper] was: the taps are apart in time, or the
      // second would be the end of a double click.
      {"two folders down", "choose sub\nchoose deeper\nwait 600\nchoose d.ini\nok\n", "/sub/deeper/d.ini"},
      {"typed name", "type b.txt\nok\n", "/b.txt"},
      {"typed relative path", "type sub/c.log\nok\n", "/sub/c.log"},
      {"typed with dot steps", "choose sub\ntype ../other/./e.txt\nok\n", "/other/e.txt"},
      {"keys: Down to the first file, Return", "key Down\nkey Down\nkey Down\nkey Down\nkey Return\n", "/a.log"},
      {"keys: Return on a folder opens it", "key Down\nkey Down\nkey Down\nkey Return\nkey Down\nkey Down\nkey Down\nok\n",
       "/sub/c.log"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::fill(file_.begin(), file_.end(), 0);
    FeedScript(c.script);
    ASSERT_TRUE(GetOpenFileNameW(&ofn_));
    EXPECT_EQ(Chosen(), root_ + c.expected);
    std::string name = c.expected.substr(c.expected.rfind('/') + 1);
    EXPECT_EQ(ofn_.nFileOffset, Chosen().size() - name.size());
    EXPECT_EQ(ofn_.nFileExtension, Chosen().size() - (name.size() - name.rfind('.') - 1));
    EXPECT_EQ(ofn_.nFilterIndex, 1u);
    EXPECT_FALSE(host::testing::QuitRequested());
    EXPECT_EQ(FindLayerWindow("open_dialog"), nullptr);
  }
}

TEST_F(OpenDialogTest, ListsParentFoldersAndMatchingFilesAndTheFilterCycles) {
  std::vector<std::string> before, after;
  const std::vector<std::string> all{"..", "other", "sub", "a.log", "b.txt", "picture.png"};
  AtNextWait([&] {
    HWND dialog = FindLayerWindow("open_dialog");
    ASSERT_NE(dialog, nullptr);
    RECT r = WindowRectOf(dialog);
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.top, 0);
    EXPECT_EQ(r.right, 240);
    EXPECT_EQ(r.bottom, 294) << "above the menu bar";
    for (const std::string& text : all) {
      if (Listed(text.c_str())) before.push_back(text);
    }
    // Tab to the filter chooser, Down for the next filter ("All Files").
    host::testing::PressKey(VK_TAB);
    host::testing::PressKey(VK_DOWN);
    AtNextWait([&] {
      for (const std::string& text : all) {
        if (Listed(text.c_str())) after.push_back(text);
      }
      host::testing::PressKey(VK_ESCAPE);
    });
  });
  EXPECT_FALSE(GetOpenFileNameW(&ofn_));
  EXPECT_EQ(before, (std::vector<std::string>{"..", "other", "sub", "a.log", "b.txt"}));
  EXPECT_EQ(after, all);
  EXPECT_EQ(Chosen(), "") << "a cancelled dialog leaves the buffer alone";
}

TEST_F(OpenDialogTest, FilterIndexChoosesTheStartingPair) {
  ofn_.nFilterIndex = 2;
  FeedScript("choose picture.png\nok\n");
  ASSERT_TRUE(GetOpenFileNameW(&ofn_));
  EXPECT_EQ(Chosen(), root_ + "/picture.png");
  EXPECT_EQ(ofn_.nFilterIndex, 2u);
}

TEST_F(OpenDialogTest, CancelEscapeAndTheEndOfTheProgramReturnFalse) {
  struct Case {
    const char* what;
    std::string script;
  } cases[] = {
      {"cancel", "choose b.txt\ncancel\n"},
      {"Escape", "type x\nkey Escape\n"},
      {"Cancel button", "choose Cancel\n"},
      {"Tab to Cancel, Return", "key Tab\nkey Tab\nkey Tab\nkey Tab\nkey Return\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FeedScript(c.script);
    EXPECT_FALSE(GetOpenFileNameW(&ofn_));
    EXPECT_EQ(Chosen(), "");
    EXPECT_FALSE(host::testing::QuitRequested());
  }
  EXPECT_FALSE(GetOpenFileNameW(&ofn_)) << "script at its end";
  EXPECT_TRUE(host::testing::QuitRequested());
}

TEST_F(OpenDialogTest, MissingNamesAreRefusedAndTheDialogStays) {
  struct Case {
    const char* typed;
  } cases[] = {{"missing.txt"}, {"sub/missing.txt"}, {"/nowhere/at/all.txt"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    host::TakeMessageBoxes();
    std::fill(file_.begin(), file_.end(), 0);
    // The refusal's box is answered, then the dialog still takes a choice.
    FeedScript(std::string("type ") + c.typed + "\nok\nok\nchoose b.txt\nok\n");
    ASSERT_TRUE(GetOpenFileNameW(&ofn_));
    EXPECT_EQ(Chosen(), root_ + "/b.txt");
    auto boxes = host::TakeMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Nimbrel - Open File");
    EXPECT_EQ(boxes[0].text, std::string(c.typed) + "\nFile not found.");
  }
  // Without OFN_FILEMUSTEXIST any name is taken.
  ofn_.Flags = 0;
  std::fill(file_.begin(), file_.end(), 0);
  FeedScript("type new.txt\nok\n");
  ASSERT_TRUE(GetOpenFileNameW(&ofn_));
  EXPECT_EQ(Chosen(), root_ + "/new.txt");
  EXPECT_TRUE(host::TakeMessageBoxes().empty());
}

// A name that is not UTF-8 is listed, chosen and typed by its very bytes,
// and the path comes back exactly.
TEST_F(OpenDialogTest, NamesThatAreNotUtf8AreChosenByTheirBytes) {
  const std::string name = "bad\xFF\xFE.txt";
  const std::string folder = "dir\xE9";
  std::filesystem::create_directories(root_ + "/" + folder);
  for (const std::string& path : {root_ + "/" + name, root_ + "/" + folder + "/" + name}) {
    int fd = open(path.c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    close(fd);
  }
  const struct {
    const char* what;
    std::string script;
    std::string expected;  // below root_
  } cases[] = {
      {"from the list", "choose " + name + "\nok\n", "/" + name},
      {"through a folder of such a name", "choose " + folder + "\nwait 600\nchoose " + name + "\nok\n",
       "/" + folder + "/" + name},
      {"typed", "type " + folder + "/" + name + "\nok\n", "/" + folder + "/" + name},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::fill(file_.begin(), file_.end(), 0);
    FeedScript(c.script);
    ASSERT_TRUE(GetOpenFileNameW(&ofn_));
    EXPECT_EQ(Chosen(), root_ + c.expected);
  }
}

TEST_F(OpenDialogTest, BackspaceEditsTheTypedName) {
  FeedScript("type b.txtx\nkey 0x08\nok\n");
  ASSERT_TRUE(GetOpenFileNameW(&ofn_));
  EXPECT_EQ(Chosen(), root_ + "/b.txt");
}

// A path longer than the caller's buffer is refused in the dialog, with a
// box that says so, and the dialog stays for another choice. The buffer
// here holds the folder and 11 more characters: "/b.txt" fits, and so does
// "/sub/c.log".
TEST_F(OpenDialogTest, PathsLongerThanTheBufferAreRefusedAndTheDialogStays) {
  ofn_.nMaxFile = static_cast<DWORD>(root_.size() + 12);
  std::filesystem::create_directories(root_ + "/sub/a-folder-with-a-long-name");
  int fd = open((root_ + "/sub/a-folder-with-a-long-name/x.log").c_str(), O_CREAT | O_WRONLY, 0644);
  ASSERT_GE(fd, 0);
  close(fd);
  const struct {
    const char* what;
    std::string script;  // up to the refusal
    std::string after;   // to a choice that fits
    std::string expected;  // that choice, below root_
  } cases[] = {
      {"typed name of no file", "type a-rather-long-name.txt\nok\n", "choose b.txt\nok\n", "/b.txt"},
      {"typed path of a file", "type sub/deeper/d.ini\nok\n", "choose b.txt\nok\n", "/b.txt"},
      {"typed absolute path", "type " + root_ + "/sub/deeper/d.ini\nok\n", "choose a.log\nok\n", "/a.log"},
      // A folder is entered, however long its path: only a file's path is
      // returned.
      {"a long folder is entered, its file refused", "type sub/a-folder-with-a-long-name\nok\ntype x.log\nok\n",
       "choose ..\nwait 600\nchoose c.log\nok\n", "/sub/c.log"},
      // Taps apart in time, so that none ends a double click.
      {"chosen from the list", "choose sub\nwait 600\nchoose deeper\nwait 600\nchoose d.ini\nok\n",
       "choose ..\nwait 600\nchoose c.log\nok\n", "/sub/c.log"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    host::TakeMessageBoxes();
    std::fill(file_.begin(), file_.end(), 0);
    FeedScript(c.script + "ok\n" + c.after);
    ASSERT_TRUE(GetOpenFileNameW(&ofn_));
    EXPECT_EQ(Chosen(), root_ + c.expected);
    auto boxes = host::TakeMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Nimbrel - Open File");
    EXPECT_EQ(boxes[0].text,
              "The path is too long.\nA path may have at most " + std::to_string(root_.size() + 11) + " characters.");
  }
}

TEST_F(OpenDialogTest, BuffersAndRecordsThatDoNotFitAreRefused) {
  // The whole path or nothing: a chosen file whose path does not fit is
  // refused in the dialog, which stays until it is cancelled.
  ofn_.nMaxFile = static_cast<DWORD>(root_.size() + 6);  // "/b.txt" needs one more for the terminator
  host::TakeMessageBoxes();
  FeedScript("choose b.txt\nok\nok\ncancel\n");
  EXPECT_FALSE(GetOpenFileNameW(&ofn_));
  EXPECT_EQ(Chosen(), "");
  EXPECT_FALSE(host::testing::QuitRequested());
  auto boxes = host::TakeMessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "The path is too long.\nA path may have at most " + std::to_string(root_.size() + 5) +
                               " characters.");
  ofn_.nMaxFile = static_cast<DWORD>(root_.size() + 7);
  std::fill(file_.begin(), file_.end(), 0);
  FeedScript("choose b.txt\nok\n");
  EXPECT_TRUE(GetOpenFileNameW(&ofn_));
  EXPECT_EQ(Chosen(), root_ + "/b.txt");

  // The file title, when asked for.
  std::vector<char16_t> title(16, u'?');
  ofn_.lpstrFileTitle = title.data();
  ofn_.nMaxFileTitle = 16;
  std::fill(file_.begin(), file_.end(), 0);
  ofn_.nMaxFile = 2048;
  FeedScript("choose a.log\nok\n");
  ASSERT_TRUE(GetOpenFileNameW(&ofn_));
  EXPECT_EQ(host::ToUtf8(title.data()), "a.log");

  OPENFILENAMEW wrong = ofn_;
  wrong.lStructSize = 12;
  EXPECT_FALSE(GetOpenFileNameW(&wrong));
  EXPECT_EQ(FindLayerWindow("open_dialog"), nullptr) << "refused before any window";
  wrong = ofn_;
  wrong.lStructSize = sizeof(OPENFILENAMEW);
  FeedScript("cancel\n");
  EXPECT_FALSE(GetOpenFileNameW(&wrong));
  EXPECT_FALSE(host::testing::QuitRequested()) << "the host's own record size is taken too";
  EXPECT_FALSE(GetOpenFileNameW(nullptr));
}

TEST_F(OpenDialogTest, StartsInTheCurrentFolderWithoutAnInitialOne) {
  std::string previous = std::filesystem::current_path().string();
  std::filesystem::current_path(root_ + "/sub");
  ofn_.lpstrInitialDir = nullptr;
  FeedScript("choose c.log\nok\n");
  bool chosen = GetOpenFileNameW(&ofn_);
  std::filesystem::current_path(previous);
  ASSERT_TRUE(chosen);
  EXPECT_EQ(Chosen(), root_ + "/sub/c.log");
}

// A folder named in the name box, relative or absolute, is entered; the
// box is emptied whenever the folder changes, so what was typed or selected
// before does not follow into the new folder.
TEST_F(OpenDialogTest, FoldersNamedInTheBoxAreEnteredAndTheBoxIsEmptiedOnEachChange) {
  struct Case {
    const char* what;
    std::string script;
    std::string expected;  // below root_
  } cases[] = {
      {"a relative folder", "type sub\nok\ntype c.log\nok\n", "/sub/c.log"},
      {"with a slash and dot steps", "type other/../sub/deeper/\nok\ntype d.ini\nok\n", "/sub/deeper/d.ini"},
      {"an absolute folder", "type " + root_ + "/other\nok\nchoose e.txt\nok\n", "/other/e.txt"},
      {"up with ..", "choose sub\ntype ..\nok\ntype b.txt\nok\n", "/b.txt"},
      {"a selected name is dropped on entering a folder",
       "choose b.txt\nchoose sub\nok\nwait 600\nchoose c.log\nok\n", "/sub/c.log"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    host::TakeMessageBoxes();
    std::fill(file_.begin(), file_.end(), 0);
    FeedScript(c.script);
    ASSERT_TRUE(GetOpenFileNameW(&ofn_));
    EXPECT_EQ(Chosen(), root_ + c.expected);
    EXPECT_TRUE(host::TakeMessageBoxes().empty()) << "no \"File not found.\" for a folder";
  }
}

// "~" and "~/" at the start of a typed name stand for the home folder; a
// file named "~" that the list put in the box is that file.
TEST_F(OpenDialogTest, TheHomeFoldersShortFormIsExpanded) {
  const char* home = std::getenv("HOME");
  const std::string previous = home != nullptr ? home : "";
  setenv("HOME", (root_ + "/sub").c_str(), 1);
  {
    int fd = open((root_ + "/other/~").c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    close(fd);
  }
  ofn_.nFilterIndex = 2;  // every file, "~" too
  struct Case {
    const char* what;
    std::string script;
    std::string expected;  // below root_
  } cases[] = {
      {"a file below home", "type ~/c.log\nok\n", "/sub/c.log"},
      {"home itself, then a name in it", "type ~\nok\ntype deeper/d.ini\nok\n", "/sub/deeper/d.ini"},
      {"home with a slash", "type ~/\nok\nchoose c.log\nok\n", "/sub/c.log"},
      {"a file named ~ chosen in the list", "choose other\nwait 600\nchoose ~\nok\n", "/other/~"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::fill(file_.begin(), file_.end(), 0);
    FeedScript(c.script);
    EXPECT_TRUE(GetOpenFileNameW(&ofn_));
    EXPECT_EQ(Chosen(), root_ + c.expected);
  }
  if (home != nullptr) {
    setenv("HOME", previous.c_str(), 1);
  } else {
    unsetenv("HOME");
  }
}

TEST_F(OpenDialogTest, BackspaceInTheListGoesUpOneFolder) {
  FeedScript("choose sub\nwait 600\nchoose deeper\nkey 0x08\nkey 0x08\nchoose b.txt\nok\n");
  ASSERT_TRUE(GetOpenFileNameW(&ofn_));
  EXPECT_EQ(Chosen(), root_ + "/b.txt");
}

// A name too long for its row ends in "..." inside the row: the last
// pixels before the row's right edge stay blank, while the text is drawn.
TEST_F(OpenDialogTest, NamesTooLongForTheListEndInDots) {
  const std::string longName = std::string(80, 'W') + ".txt";
  int fd = open((root_ + "/" + longName).c_str(), O_CREAT | O_WRONLY, 0644);
  ASSERT_GE(fd, 0);
  close(fd);
  int inked = 0;
  int inkedAtTheEdge = 0;
  AtNextWait([&] {
    RECT r{};
    ASSERT_TRUE(host::FindOpenListItem(longName, &r));
    for (int y = r.top; y < r.bottom; ++y) {
      for (int x = r.left; x < r.right; ++x) {
        if (host::testing::ScreenPixel(x, y) == 0xFFFFFF) continue;
        ++inked;
        if (x >= r.right - 4) ++inkedAtTheEdge;
      }
    }
    host::testing::PressKey(VK_ESCAPE);
  });
  EXPECT_FALSE(GetOpenFileNameW(&ofn_));
  EXPECT_GT(inked, 0);
  EXPECT_EQ(inkedAtTheEdge, 0);
  FeedScript("choose " + longName + "\nok\n");
  ASSERT_TRUE(GetOpenFileNameW(&ofn_)) << "the entry is still found by its whole name";
  EXPECT_EQ(Chosen(), root_ + "/" + longName);
}

// Page Down moves the highlight a page: from nothing highlighted to the
// last entry of the first page, then a page further; Page Up comes back a
// page. A page is more than one entry.
TEST_F(OpenDialogTest, PageDownAndPageUpMoveAPage) {
  std::filesystem::create_directories(root_ + "/many");
  for (int i = 0; i < 40; ++i) {
    std::string name = root_ + "/many/f" + std::to_string(100 + i) + ".txt";
    int fd = open(name.c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    close(fd);
  }
  std::u16string many = host::ToUtf16(root_ + "/many");
  ofn_.lpstrInitialDir = many.c_str();
  auto chosenAfter = [&](const std::string& keys) {
    std::fill(file_.begin(), file_.end(), 0);
    FeedScript(keys + "key Return\n");
    EXPECT_TRUE(GetOpenFileNameW(&ofn_)) << keys;
    return Chosen();
  };
  // Entry 0 is "..": from two Downs on, each count of Downs chooses a file.
  std::string down = "key Down\nkey Down\n";
  int page = 2;  // Downs that reach what one Page Down reaches
  const std::string onePage = chosenAfter("key Next\n");
  while (page < 41 && chosenAfter(down) != onePage) {
    down += "key Down\n";
    ++page;
  }
  ASSERT_LE(page, 40) << "no number of Downs reaches " << onePage;
  EXPECT_GT(page, 2);
  std::string twoPages = root_ + "/many/f" + std::to_string(100 + 2 * page - 2) + ".txt";  // ".." is entry 0
  EXPECT_EQ(chosenAfter("key Next\nkey Next\n"), twoPages);
  EXPECT_EQ(chosenAfter("key Next\nkey Next\nkey Prior\n"), onePage);
}

// The Type chooser is the layer's drop-down list: a tap drops its list,
// an item chosen there changes what is listed, and the chosen pair comes
// back as nFilterIndex.
TEST_F(OpenDialogTest, TheTypeChooserIsADropDownList) {
  host::ComboBoxReport closed, dropped, after;
  bool pictureBefore = true, pictureAfter = false;
  AtNextWait([&] {
    HWND chooser = FindLayerWindow("ComboBox");
    ASSERT_NE(chooser, nullptr);
    ASSERT_TRUE(host::ComboBoxState(chooser, &closed));
    pictureBefore = Listed("picture.png");
    RECT r = WindowRectOf(chooser);
    host::testing::Tap((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    AtNextWait([&, chooser] {
      ASSERT_TRUE(host::ComboBoxState(chooser, &dropped));
      RECT item{};
      ASSERT_TRUE(host::FindOpenListItem("All Files", &item)) << "not in the dropped list";
      host::testing::Tap((item.left + item.right) / 2, (item.top + item.bottom) / 2);
      AtNextWait([&, chooser] {
        ASSERT_TRUE(host::ComboBoxState(chooser, &after));
        pictureAfter = Listed("picture.png");
        FeedScript("choose picture.png\nok\n");
      });
    });
  });
  ASSERT_TRUE(GetOpenFileNameW(&ofn_));
  EXPECT_EQ(closed.items, (std::vector<std::string>{"Text Files", "All Files"}));
  EXPECT_EQ(closed.selected, 0);
  EXPECT_FALSE(closed.dropped);
  EXPECT_TRUE(dropped.dropped);
  EXPECT_EQ(after.selected, 1);
  EXPECT_FALSE(after.dropped);
  EXPECT_FALSE(pictureBefore);
  EXPECT_TRUE(pictureAfter);
  EXPECT_EQ(Chosen(), root_ + "/picture.png");
  EXPECT_EQ(ofn_.nFilterIndex, 2u);
}

// With the keys: Tab gives the chooser the focus, Down or F4 and a choice
// pick a pair, and the dialog's Tab, Return and Escape still work there.
TEST_F(OpenDialogTest, TheTypeChooserTakesTheKeysAndGivesBackTheDialogsOwn) {
  struct Case {
    const char* what;
    std::string script;
    bool chosen;
    std::string expected;  // below root_
    DWORD filterIndex;
  } cases[] = {
      {"Down, Tab to the name", "key Tab\nkey Down\nkey Tab\ntype picture.png\nkey Return\n", true, "/picture.png",
       2},
      {"F4 drops the list", "key Tab\nkey F4\nchoose All Files\nchoose picture.png\nok\n", true, "/picture.png",
       2},
      {"Return in the chooser accepts the name", "type b.txt\nkey Tab\nkey Tab\nkey Tab\nkey Tab\nkey Return\n",
       true, "/b.txt", 1},
      {"Escape in the chooser cancels", "key Tab\nkey Escape\n", false, "", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::fill(file_.begin(), file_.end(), 0);
    ofn_.nFilterIndex = 1;
    FeedScript(c.script);
    EXPECT_EQ(GetOpenFileNameW(&ofn_), c.chosen ? TRUE : FALSE);
    EXPECT_EQ(Chosen(), c.chosen ? root_ + c.expected : "");
    EXPECT_EQ(ofn_.nFilterIndex, c.filterIndex);
    EXPECT_FALSE(host::testing::QuitRequested());
  }
}

class OpenDialogClicks : public OpenDialogTest {
 protected:
  // Taps the centre of the listed entry, then the same place again at the
  // next wait (some 100 ms later on the virtual clock, well inside a double
  // click's time); then runs after.
  void DoubleClick(const char* entry, std::function<void()> after) {
    AtNextWait([=, this] {
      POINT p{};
      ASSERT_TRUE(CentreOf(entry, &p)) << entry;
      host::testing::Tap(p.x, p.y);
      AtNextWait([=, this] {
        host::testing::Tap(p.x, p.y);
        AtNextWait(after);
      });
    });
  }
  static bool CentreOf(const char* entry, POINT* p) {
    RECT r{};
    if (!Listed(entry) || !host::FindOpenListItem(entry, &r)) return false;
    *p = POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    return true;
  }
};

TEST_F(OpenDialogClicks, ADoubleClickOnAFileOpensIt) {
  DoubleClick("b.txt", [] {});
  ASSERT_TRUE(GetOpenFileNameW(&ofn_));
  EXPECT_EQ(Chosen(), root_ + "/b.txt");
}

// [sub] enters on the first tap; the second lands on c.log of the new list
// (its row is where [sub] was) and is passed over, so Return finds nothing
// selected.
TEST_F(OpenDialogClicks, ADoubleClickOnAFolderEntersItAndSelectsNothingThere) {
  bool inSub = false;
  DoubleClick("sub", [&] {
    inSub = Listed("deeper") && Listed("c.log");
    host::testing::PressKey(VK_RETURN);
    AtNextWait([] { host::testing::PressKey(VK_ESCAPE); });
  });
  EXPECT_FALSE(GetOpenFileNameW(&ofn_)) << "the second tap selected " << Chosen();
  EXPECT_TRUE(inSub);
}

// Taps further apart than a double click's time are two taps: the second
// selects c.log in the folder the first entered.
TEST_F(OpenDialogClicks, TapsFurtherApartAreTwoTaps) {
  AtNextWait([this] {
    POINT p{};
    ASSERT_TRUE(CentreOf("sub", &p));
    host::testing::Tap(p.x, p.y);
    std::string at = std::to_string(p.x) + " " + std::to_string(p.y);
    FeedScript("wait 600\ndown " + at + "\nup " + at + "\nkey Return\n");
  });
  ASSERT_TRUE(GetOpenFileNameW(&ofn_));
  EXPECT_EQ(Chosen(), root_ + "/sub/c.log");
}

}  // namespace
}  // namespace controls_test
