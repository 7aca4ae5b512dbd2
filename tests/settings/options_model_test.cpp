// The option model in-process: how a choice text becomes a value, how a value
// becomes text, how a value text is matched against the choices, how each
// option is stored in and read from the registry (types, sizes, bytes), and
// the table of fourteen options bound to the main window's members.
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <algorithm>
#include <set>
#include <vector>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "app/main_window.h"
#include "platform/internal/headless_testing.h"
#include "platform/registry.h"
#include "settings/options.h"
#include "tests/fonts/test_fonts.h"
#include "tests/registry/registry_fixture.h"

namespace {

using registry_test::RegistryTest;

// The option constructors take only a pointer to the choices, without a length, so the nullptr
// marks the end of the list. An empty list still needs it, which is why this array has one element
// and not none.
constexpr const char* kNoChoices[] = {nullptr};
constexpr const char* kTwo[] = {"0 - Scroll by line", "1 - Scroll by page", nullptr};

// The rows fix the reading rules: leading blanks, tabs and newlines are skipped, one sign may
// stand directly before the digits, and reading stops at the first other character. So "  -12abc"
// gives -12, while "- 5" gives 0 because the space separates the sign from the digit. Text without
// a leading number is 0, not an error. atoi promises nothing for numbers out of range, so the two
// twenty-digit rows pin down the clamping separately.
TEST(IntOptionText, ChoiceTextsGiveTheirLeadingNumberAsAtoiReadsIt) {
  struct Case {
    const char* text;
    std::int32_t value;
  } cases[] = {
      {"0 DONTCARE", 0},
      {"900 HEAVY/BLACK", 900},
      {"10    TODO: Put this text in a tooltip :-)", 10},
      {"4", 4},
      {"1 - Yes - Load go to previous document on startup.", 1},
      {"2    If ScrollMode is \"Scroll by line\":", 2},
      {"  -12abc", -12},
      {"+7 plus", 7},
      {"\t\n 3", 3},
      {"no number", 0},
      {"", 0},
      {"- 5", 0},
      {"2147483647", INT32_MAX},
      {"-2147483648", INT32_MIN},
      // Beyond 32 bits the number stops at the nearest 32-bit value.
      {"99999999999999999999", INT32_MAX},
      {"-99999999999999999999", INT32_MIN},
  };
  std::int32_t target = 77;
  // The option holds no number of its own here: it is bound to target, and SetFromText writes
  // through to it. The variable must therefore outlive the option.
  IntOption option("ScrollMode", "Vertical Scroll Mode", target, kTwo);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Reset for every case, to a number no case expects. Several neighbouring rows expect 0, and a
    // SetFromText that did nothing would pass on the second of them if the 0 from the first were
    // still there.
    target = 77;
    option.SetFromText(c.text);
    EXPECT_EQ(target, c.value);
  }
}

TEST(IntOptionText, ValueTextIsDecimalWithASignAndChoicesAreCopied) {
  std::int32_t target = 0;
  IntOption option("ScrollMode", "Vertical Scroll Mode", target, kTwo);
  // Both ends of the 32-bit range are included because INT32_MIN has no positive counterpart: text
  // made by negating the number first would overflow there.
  for (std::int32_t v : {0, 12, -5, INT32_MAX, INT32_MIN}) {
    target = v;
    EXPECT_EQ(option.GetText(), std::to_string(v));
  }
  EXPECT_EQ(option.GetChoices(), (std::vector<std::string>{"0 - Scroll by line", "1 - Scroll by page"}));
  std::vector<std::string> copy = option.GetChoices();
  copy.clear();
  EXPECT_EQ(option.GetChoices().size(), 2u) << "a copy, not the option's own list";
  IntOption none("X", "X", target, kNoChoices);
  EXPECT_TRUE(none.GetChoices().empty());
}

// In these rows the score is the length of the common prefix, plus one when the choice is used up
// just where the value ends or has a space. "12" against "12" gives 2 + 1 = 3; "1" against "12"
// gives only 1, as the value goes on with a digit. The order of the arguments matters: "Tahoma"
// against "Tahoma Bold" gives 6 + 1 = 7, but "Tahoma Bold" against "Tahoma" gives 6.
TEST(ChoiceMatch, ScoresAsTheWorkedValues) {
  struct Case {
    const char* choice;
    const char* value;
    std::int32_t score;
  } cases[] = {
      {"12", "12", 3},
      {"1", "12", 1},
      {"14", "12", 1},
      {"400 NORMAL/REGULAR", "400", 3},
      {"100 THIN", "400", 0},
      {"10    TODO: Put this text in a tooltip :-)", "10", 2},
      {"1   Notes:", "10", 1},
      {"Tahoma", "Tahoma", 7},
      {"Tahoma Bold", "Tahoma", 6},
      {"Tahoma", "Tahoma Bold", 7},
      {"", "", 1},
      {"", "x", 0},
      {"x", "", 0},
      {"5", "13", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.choice) + " / " + c.value);
    EXPECT_EQ(ChoiceMatchScore(c.choice, c.value), c.score);
  }
}

// ---- Storage ------------------------------------------------------------------

class OptionStorage : public RegistryTest {
 protected:
  // The base class must run first: it points the store at this test's temporary database. Creating
  // the key before that would write to whichever database the environment named until then. A
  // failed assertion here keeps the test body from running.
  void SetUp() override {
    RegistryTest::SetUp();
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Test", 0, nullptr, 0, 0, nullptr, &key_, nullptr),
              ERROR_SUCCESS);
  }
  // The reverse order of SetUp: the key is closed while the store it came from is still open, then
  // the base class closes the store.
  void TearDown() override {
    RegCloseKey(key_);
    RegistryTest::TearDown();
  }
  // The stored value: its type and bytes.
  bool Stored(const char16_t* name, DWORD* type, std::string* bytes) {
    BYTE data[2048];
    // Goes in as the room in data and comes back as the number of bytes stored. The string is
    // built from that count, since the values contain zero bytes.
    DWORD size = sizeof data;
    if (RegQueryValueExW(key_, name, nullptr, type, data, &size) != ERROR_SUCCESS) return false;
    bytes->assign(reinterpret_cast<const char*>(data), size);
    return true;
  }
  // Writes past the option classes, so that a test can plant types, sizes and unterminated text
  // that WriteValue would not produce. A failed assertion leaves only this helper, not the test
  // that called it.
  void Store(const char16_t* name, DWORD type, const std::string& bytes) {
    ASSERT_EQ(RegSetValueExW(key_, name, 0, type, reinterpret_cast<const BYTE*>(bytes.data()),
                             static_cast<DWORD>(bytes.size())),
              ERROR_SUCCESS);
  }
  HKEY key_ = nullptr;
};

TEST_F(OptionStorage, AnIntegerIsStoredAsFourBytesLeastSignificantFirstAndReadBack) {
  std::int32_t target = -2;
  IntOption option("FontSize", "Font Size", target, kTwo);
  option.WriteValue(key_);
  DWORD type = 0;
  std::string bytes;
  ASSERT_TRUE(Stored(u"fontsize", &type, &bytes)) << "names compare without regard to case";
  EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
  // -2 is 0xFFFFFFFE, so its lowest byte, fe, comes first.
  EXPECT_EQ(bytes, std::string("\xfe\xff\xff\xff", 4));
  target = 0x01020304;
  option.WriteValue(key_);
  ASSERT_TRUE(Stored(u"FontSize", &type, &bytes));
  EXPECT_EQ(bytes, std::string("\x04\x03\x02\x01", 4));
  // Moved away from the stored number, so that the check below passes only if ReadValue really
  // fetched it.
  target = 5;
  option.ReadValue(key_);
  EXPECT_EQ(target, 0x01020304);
}

// A stored integer is taken only when both its type and its size fit. The binary row has the right
// size with the wrong type, the two dword rows the reverse. The string row is "20" in UTF-16 with
// its terminator: an octal escape ends after three digits, so the 0 after \000 is a character.
TEST_F(OptionStorage, AnIntegerOfAnotherTypeOrSizeLeavesTheValueAsItWas) {
  struct Case {
    const char* what;
    DWORD type;
    std::string bytes;
  } cases[] = {
      {"a string", REG_SZ, std::string("2\0000\0\0\0", 6)},
      {"four binary bytes", REG_BINARY, std::string("\x10\0\0\0", 4)},
      {"a dword of two bytes", REG_DWORD, std::string("\x10\0", 2)},
      {"a dword of eight bytes", REG_DWORD, std::string("\x10\0\0\0\0\0\0\0", 8)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Store(u"FontSize", c.type, c.bytes);
    // A new target for each case, so that a value wrongly accepted in one cannot affect the next.
    std::int32_t target = 12;
    IntOption option("FontSize", "Font Size", target, kTwo);
    option.ReadValue(key_);
    EXPECT_EQ(target, 12);
  }
  std::int32_t target = 12;
  IntOption missing("NotThere", "Not There", target, kTwo);
  missing.ReadValue(key_);
  EXPECT_EQ(target, 12);
}

TEST_F(OptionStorage, AFaceNameIsStoredAsUtf16WithItsTerminatorAndReadUpTo255Units) {
  std::string face = "DejaVu Sans \xc3\xa4";  // a non-ASCII letter, two bytes in UTF-8
  StringOption option("FontFace", "Font Face", face);
  option.WriteValue(key_);
  DWORD type = 0;
  std::string bytes;
  ASSERT_TRUE(Stored(u"FontFace", &type, &bytes));
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  const std::u16string wide = u"DejaVu Sans \u00e4";
  // Thirteen units and the terminator make 28 bytes, although the face is 14 bytes long in UTF-8.
  // Comparing with the memory of a char16_t string gives the stored byte order on a little-endian
  // machine.
  EXPECT_EQ(bytes, std::string(reinterpret_cast<const char*>(wide.c_str()), 2 * (wide.size() + 1)));
  face = "changed";
  option.ReadValue(key_);
  EXPECT_EQ(face, "DejaVu Sans \xc3\xa4");

  // The limit counts units without the terminator: 255 and a terminator, 512 bytes, are read,
  // while one unit more leaves the old face instead of a shortened one. The dword row holds four
  // bytes, a proper size for its type, so only the type can rule it out. "Sans\0junk" is given its
  // length, 9, because the constructor would otherwise stop at the zero.
  struct Case {
    const char* what;
    std::u16string text;
    bool terminated;
    DWORD type;
    std::string expected;  // the face after reading; "Tahoma" when unchanged
  } cases[] = {
      {"255 units fit", std::u16string(255, u'a'), true, REG_SZ, std::string(255, 'a')},
      {"256 units do not", std::u16string(256, u'b'), true, REG_SZ, "Tahoma"},
      {"without a terminator", u"Serif", false, REG_SZ, "Serif"},
      {"a dword", u"ab", false, REG_DWORD, "Tahoma"},
      {"empty", u"", true, REG_SZ, ""},
      {"text after a terminator", std::u16string(u"Sans\0junk", 9), true, REG_SZ, "Sans"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Counting one unit more than the text is within bounds, because c_str() always ends in a zero
    // unit.
    const std::size_t units = c.text.size() + (c.terminated ? 1 : 0);
    Store(u"FontFace", c.type, std::string(reinterpret_cast<const char*>(c.text.c_str()), 2 * units));
    face = "Tahoma";
    option.ReadValue(key_);
    EXPECT_EQ(face, c.expected);
  }
}

// ---- The table ------------------------------------------------------------------

class OptionTable : public RegistryTest {
 protected:
  void SetUp() override {
    RegistryTest::SetUp();
    host::testing::StartHeadless();
  }
};

TEST_F(OptionTable, FourteenOptionsInTableOrderBoundToTheWindowsMembers) {
  MainWindow window;
  const auto& list = window.options.optionList;
  ASSERT_EQ(list.size(), 14u);
  const std::vector<std::pair<std::string, std::string>> names = {
      {"WordWrap", "Word Wrap"},
      {"FontFace", "Font Face"},
      {"FontSize", "Font Size"},
      {"FontQuality", "Font Quality"},
      {"FontWeight", "Font Weight"},
      {"BufferLeft", "Buffer Left"},
      {"BufferRight", "Buffer Right"},
      {"BufferTop", "Buffer Top"},
      {"BufferBottom", "Buffer Bottom"},
      {"ScrollMode", "Vertical Scroll Mode"},
      {"AutoSavePos", "Automatically save file & offset"},
      {"AutoLoadPos", "Automatically load file & offset on startup"},
      {"ScrollLines", "Scroll Lines"},
      {"LineNumbers", "Line Numbers"}};
  for (std::size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(list[i]->valueName, names[i].first);
    EXPECT_EQ(list[i]->label, names[i].second);
  }
  EXPECT_EQ(window.options.mainWindow, &window);
  // Defaults, as text.
  const std::vector<std::string> defaults = {"1", "Tahoma", "12", "0", "500", "1", "1",
                                             "1", "1",      "1",  "1", "1",   "2",      "0"};
  for (std::size_t i = 0; i < defaults.size(); ++i) EXPECT_EQ(list[i]->GetText(), defaults[i]) << names[i].first;

  // Each option sets its own member.
  list[0]->SetFromText("0 Off : No wrapping");
  list[1]->SetFromText("DejaVu Serif");
  list[2]->SetFromText("72");
  list[3]->SetFromText("4 - ANTIALIASED_QUALITY");
  list[4]->SetFromText("900 HEAVY/BLACK");
  list[5]->SetFromText("3");
  list[6]->SetFromText("4");
  list[7]->SetFromText("5");
  list[8]->SetFromText("6");
  list[9]->SetFromText("0 - Scroll by line");
  list[10]->SetFromText("0 - No - Don't save position when you scroll");
  list[11]->SetFromText("0 - No - Don't go to previos document on startup.");
  list[12]->SetFromText("10    TODO: Put this text in a tooltip :-)");
  list[13]->SetFromText("1 On : Each line's number at its left");
  EXPECT_EQ(window.wordWrap, 0);
  EXPECT_EQ(window.font.fontFace, "DejaVu Serif");
  EXPECT_EQ(window.font.fontSize, 72);
  EXPECT_EQ(window.font.fontQuality, 4);
  EXPECT_EQ(window.font.fontWeight, 900);
  EXPECT_EQ(window.bufferLeft, 3);
  EXPECT_EQ(window.bufferRight, 4);
  EXPECT_EQ(window.bufferTop, 5);
  EXPECT_EQ(window.bufferBottom, 6);
  EXPECT_EQ(window.scrollMode, 0);
  EXPECT_EQ(window.autoSavePos, 0);
  EXPECT_EQ(window.autoLoadPos, 0);
  EXPECT_EQ(window.scrollLines, 10);
  EXPECT_EQ(window.lineNumbers, 1);

  // Saved, then read by the next window.
  window.options.SaveAll();
  MainWindow next;
  for (std::size_t i = 0; i < list.size(); ++i) {
    EXPECT_EQ(next.options.optionList[i]->GetText(), list[i]->GetText()) << names[i].first;
  }
}

// An option with bounds keeps a stored value, and a value set from text,
// between them; the table gives the four margins 0 to 8192.
TEST_F(OptionTable, ABoundedIntegerKeepsWhatIsReadOrSetWithinItsBounds) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Test", 0, nullptr, 0, 0, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  struct Case {
    std::uint32_t stored;
    std::int32_t kept;
  } cases[] = {{0x80000000u, 0}, {0xffffffffu, 0}, {0x7ffffff0u, 8192}, {8193, 8192}, {8192, 8192}, {0, 0}, {30, 30}};
  MainWindow window;
  IntOption& top = dynamic_cast<IntOption&>(*window.options.optionList[7]);
  ASSERT_EQ(top.valueName, "BufferTop");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    std::int32_t value = static_cast<std::int32_t>(c.stored);
    IntOption plain("BufferTop", "Buffer Top", value, kTwo);
    plain.WriteValue(key);
    window.bufferTop = 5;
    top.ReadValue(key);
    EXPECT_EQ(window.bufferTop, c.kept);
    top.SetFromText(std::to_string(static_cast<std::int32_t>(c.stored)));
    EXPECT_EQ(window.bufferTop, c.kept);
  }
  for (std::size_t i = 5; i <= 8; ++i) {
    auto& margin = dynamic_cast<IntOption&>(*window.options.optionList[i]);
    EXPECT_EQ(margin.least, 0) << margin.valueName;
    EXPECT_EQ(margin.most, 8192) << margin.valueName;
  }
  top.SetFromText("99999999999999");
  EXPECT_EQ(window.bufferTop, 8192);
  RegCloseKey(key);
}

TEST_F(OptionTable, TheChoiceListsAreAsWritten) {
  MainWindow window;
  const auto& list = window.options.optionList;
  EXPECT_EQ(list[3]->GetChoices(),
            (std::vector<std::string>{"0 - DEFAULT_QUALITY", "1 - DRAFT_QUALITY", "2 - PROOF_QUALITY",
                                      "3 - NONANTIALIASED_QUALITY", "4 - ANTIALIASED_QUALITY"}));
  EXPECT_EQ(list[5]->GetChoices(), (std::vector<std::string>{"0", "1", "2", "3", "4", "5", "6", "7", "8", "9",
                                                             "10", "12", "14", "16", "18", "20", "25", "30"}));
  for (std::size_t i = 6; i <= 8; ++i) EXPECT_EQ(list[i]->GetChoices(), list[5]->GetChoices());
  EXPECT_EQ(list[10]->GetChoices(), (std::vector<std::string>{"0 - No - Don't save position when you scroll",
                                                              "1 - Yes - Save position every scroll"}));
  EXPECT_EQ(list[11]->GetChoices(),
            (std::vector<std::string>{"0 - No - Don't go to previos document on startup.",
                                      "1 - Yes - Load go to previous document on startup."}));
  EXPECT_EQ(list[12]->GetChoices(),
            (std::vector<std::string>{"1   Notes:", "2    If ScrollMode is \"Scroll by line\":",
                                      "3        Number of lines to scroll when you press down", "4",
                                      "5    If ScrollMode is \"Scroll by page\":",
                                      "6        Number of lines that will be shared between pages.", "7", "8",
                                      "9", "10    TODO: Put this text in a tooltip :-)"}));
  EXPECT_EQ(list[4]->GetChoices().size(), 10u);
  EXPECT_EQ(list[4]->GetChoices()[2], "200 EXTRA/ULTRA LIGHT");
  // The font families installed, each once, in the order of the system.
  const std::vector<std::string> families = list[1]->GetChoices();
  EXPECT_EQ(std::set<std::string>(families.begin(), families.end()),
            std::set<std::string>(test_fonts::kFamilies.begin(), test_fonts::kFamilies.end()));
  EXPECT_EQ(families.size(), test_fonts::kFamilies.size()) << "a family twice";
  EXPECT_EQ(std::count(families.begin(), families.end(), "DejaVu Sans Mono"), 1);
  EXPECT_EQ(list[1]->GetChoices(), families) << "the same list at every call";
}

TEST_F(OptionTable, WithoutAKeyEverythingKeepsItsDefaultAndAKeyThatCannotBeMadeWritesNothing) {
  {
    MainWindow window;
    EXPECT_EQ(window.scrollLines, 2);
    EXPECT_EQ(window.font.fontFace, "Tahoma");
  }
  // A folder where the database would be: reads as empty, writes fail.
  const std::string blocked = dir.Path("blocked");
  ASSERT_EQ(mkdir(blocked.c_str(), 0700), 0);
  UseDatabase(blocked);
  MainWindow window;
  // Different from the default 2, so that a save that got through would be seen in the next
  // window.
  window.scrollLines = 9;
  window.options.SaveAll();
  EXPECT_TRUE(registry_test::FolderEntries(blocked).empty());
  HKEY key = nullptr;
  EXPECT_NE(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Harvoln\\Nimbrel\\Settings", 0, 0, &key), ERROR_SUCCESS);
  MainWindow next;
  EXPECT_EQ(next.scrollLines, 2);
}

}  // namespace
