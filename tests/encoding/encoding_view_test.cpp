// The document's encoding as the viewer shows it, run in the headless
// display: UTF-8 text of many scripts drawn as characters, Western bytes as
// Windows-1252 characters, bytes that are not UTF-8 as U+FFFD, the choice in the
// Options menu both ways and remembered at the next start, the notice for a
// UTF-16 file, and a selection that lies between characters and copies the
// file's bytes.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/app/app_fixture.h"
#include "tests/support/shell_command.h"
#include "tests/support/viewer_harness.h"

namespace viewer_test {
namespace {

const std::vector<std::string> kScripts = {
    "Fran\xC3\xA7" "ais: d\xC3\xA9j\xC3\xA0 vu, \xC3\xA9t\xC3\xA9",
    "Deutsch: Stra\xC3\x9F" "e, \xC3\xBC" "ber",
    "\xCE\x95\xCE\xBB\xCE\xBB\xCE\xB7\xCE\xBD\xCE\xB9\xCE\xBA\xCE\xAC",
    "\xD0\xA0\xD1\x83\xD1\x81\xD1\x81\xD0\xBA\xD0\xB8\xD0\xB9",
    "\xE4\xB8\xAD\xE6\x96\x87\xE6\xB1\x89\xE5\xAD\x97",
    "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xB2\xE3\x82\x89\xE3\x81\x8C\xE3\x81\xAA",
    "emoji \xF0\x9F\x98\x80\xF0\x9F\x8E\x89",
    "e\xCC\x81" "cole (a combining accent)",
};

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

std::string EncodingName(const Json& dump) { return dump["encoding"]["name"].get<std::string>(); }
bool Chosen(const Json& dump) { return dump["encoding"]["chosen"].get<bool>(); }

RunOptions Wide(std::vector<std::string> script, std::vector<std::string> args) {
  RunOptions options = Options(std::move(script), std::move(args));
  options.screen = "640x480";
  return options;
}

// Imports one value line into HKCU\Software\Harvoln\Nimbrel\<key> of the
// sandbox's registry, as nimbrel-reg reads a .reg file.
testing::AssertionResult Imported(const Sandbox& sandbox, const std::string& key, const std::string& value) {
  const std::string seed = sandbox.WriteFile(
      "seed.reg", "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software\\Harvoln\\Nimbrel\\" + key +
                      "]\n" + value + "\n");
  const test_support::ShellResult imported = test_support::RunShell(
      "NIMBREL_REGISTRY='" + sandbox.Registry() + "' '" NIMBREL_BINARY_DIR "/app/nimbrel-reg' import '" + seed +
      "' 2>&1");
  if (imported.status != 0) return testing::AssertionFailure() << imported.output;
  return testing::AssertionSuccess();
}

// The dump after typing typed into the find panel (as an expression when
// regex) and pressing Return, in a file of text; null when the run fails.
Json DumpAfterFind(const std::string& text, const std::string& typed, bool regex) {
  Sandbox sandbox;
  const std::string path = sandbox.WriteFile("find.txt", text);
  // The panel opens with the choices of the last search.
  if (regex) {
    const testing::AssertionResult seeded = Imported(sandbox, "Settings", "\"FindRegex\"=dword:00000001");
    EXPECT_TRUE(seeded);
    if (!seeded) return Json();
  }
  RunResult r = RunViewer(sandbox, Wide({"key ctrl+F", "type " + typed, "key Return", "dump"}, {path}));
  EXPECT_EQ(r.dumps.size(), 1u) << r.errorText;
  return r.dumps.size() == 1 ? r.dumps[0] : Json();
}

TEST(EncodingView, UtfEightTextOfManyScriptsShowsItsCharacters) {
  Sandbox sandbox;
  const std::string path = sandbox.WriteFile("scripts.txt", Joined(kScripts));
  RunResult r = RunViewer(sandbox, Wide({"dump"}, {path}));
  ASSERT_EQ(r.dumps.size(), 1u) << r.errorText;
  EXPECT_EQ(EncodingName(r.dumps[0]), "UTF-8");
  EXPECT_FALSE(Chosen(r.dumps[0]));
  EXPECT_EQ(r.dumps[0]["encoding"]["mark"], nullptr);
  EXPECT_EQ(RowTexts(r.dumps[0]), kScripts);
  EXPECT_EQ(r.dumps[0]["checks"][std::to_string(40024)], true);
}

TEST(EncodingView, AWesternFileShowsEachByteAsItsLatin1Character) {
  Sandbox sandbox;
  const std::string path = sandbox.WriteFile("latin.txt", "caf\xE9 \xA3" "5\n");
  RunResult r = RunViewer(sandbox, Wide({"dump"}, {path}));
  ASSERT_EQ(r.dumps.size(), 1u) << r.errorText;
  EXPECT_EQ(EncodingName(r.dumps[0]), "Western");
  EXPECT_EQ(RowTexts(r.dumps[0]), std::vector<std::string>{"caf\xC3\xA9 \xC2\xA3" "5"});
}

// The bytes 0x80-0x9F of a Western file are the Windows-1252 characters,
// each drawn with a width of its own (a character of no width is not drawn,
// so it would be missing from the row), and copied as UTF-8; the five bytes
// Windows-1252 leaves undefined stay the C1 controls they always were.
TEST(EncodingView, WesternHighBytesAreTheirWindows1252CharactersShownAndCopied) {
  // The UTF-8 of bytes 0x80-0x9F, empty for the undefined ones.
  const char* const kCharacters[32] = {
      "\xE2\x82\xAC", "",             "\xE2\x80\x9A", "\xC6\x92",     "\xE2\x80\x9E", "\xE2\x80\xA6", "\xE2\x80\xA0",
      "\xE2\x80\xA1", "\xCB\x86",     "\xE2\x80\xB0", "\xC5\xA0",     "\xE2\x80\xB9", "\xC5\x92",     "",
      "\xC5\xBD",     "",             "",             "\xE2\x80\x98", "\xE2\x80\x99", "\xE2\x80\x9C", "\xE2\x80\x9D",
      "\xE2\x80\xA2", "\xE2\x80\x93", "\xE2\x80\x94", "\xCB\x9C",     "\xE2\x84\xA2", "\xC5\xA1",     "\xE2\x80\xBA",
      "\xC5\x93",     "",             "\xC5\xBE",     "\xC5\xB8"};
  std::string text;
  std::vector<std::string> rows;
  std::string copied;
  for (int b = 0x80; b <= 0x9F; ++b) {
    text += std::string("a") + static_cast<char>(b) + "b\n";
    const std::string c1 = std::string("\xC2") + static_cast<char>(b);
    rows.push_back(std::string("a") + (*kCharacters[b - 0x80] ? kCharacters[b - 0x80] : c1.c_str()) + "b");
    copied += rows.back() + "\n";
  }
  copied.pop_back();  // the selection ends before the last line break
  int defined = 0;
  for (const char* c : kCharacters) defined += *c ? 1 : 0;
  ASSERT_EQ(defined, 27);
  Sandbox sandbox;
  const std::string path = sandbox.WriteFile("cp1252.txt", text);
  RunOptions probeOptions = Wide({"dump"}, {path});
  probeOptions.screen = "640x1000";
  RunResult probe = RunViewer(sandbox, probeOptions);
  ASSERT_EQ(probe.dumps.size(), 1u) << probe.errorText;
  EXPECT_EQ(EncodingName(probe.dumps[0]), "Western");
  std::vector<std::string> shown = RowTexts(probe.dumps[0]);
  ASSERT_GE(shown.size(), 32u);
  shown.resize(32);
  EXPECT_EQ(shown, rows);

  // A drag from the first row's start to past the end of the last.
  const Origin origin = ClientOrigin(probe.dumps[0]);
  const Json& first = probe.dumps[0]["rows"][0];
  const Json& last = probe.dumps[0]["rows"][31];
  const int half = FontHeight(probe.dumps[0]) / 2;
  const std::string from = std::to_string(origin.x + first["x"].get<int>()) + " " +
                           std::to_string(origin.y + first["y"].get<int>() + half);
  const std::string to = std::to_string(origin.x + 400) + " " + std::to_string(origin.y + last["y"].get<int>() + half);
  RunOptions copyOptions = Wide({"down " + from, "move " + to, "up " + to, "key ctrl+C", "dump"}, {path});
  copyOptions.screen = "640x1000";
  RunResult copy = RunViewer(sandbox, copyOptions);
  ASSERT_EQ(copy.dumps.size(), 1u) << copy.errorText;
  EXPECT_EQ(copy.dumps[0]["clipboard"], copied);
}

// Find in a Western document: a typed character is the byte that shows it
// ("\u20AC" the byte 0x80), and without match case the Windows-1252 letters
// whose cases lie apart (Š 0x8A and š 0x9A, Ÿ 0x9F and ÿ 0xFF) fold, in the
// literal scan and in an expression alike.
TEST(EncodingView, FindInAWesternDocumentSearchesTheBytesOfItsCharacters) {
  const std::string text = std::string("price 5\x80 here\nname \x8A") + "ek, \x9A" + "ek\n\x9F" + "es \xFF" + "es\n";
  struct Case {
    const char* name;
    bool regex;
    std::string typed;       // UTF-8
    std::size_t found;       // where the match starts
    std::size_t length;      // its bytes
  };
  const Case cases[] = {
      {"euro", false, "\xE2\x82\xAC", text.find('\x80'), 1},
      {"small_s_caron_finds_capital", false, "\xC5\xA1" "ek", text.find('\x8A'), 3},
      {"capital_y_diaeresis_finds_small", false, "\xC3\xBF" "es", text.find('\x9F'), 3},
      {"expression_small_s_caron", true, "\xC5\xA1" "e.", text.find('\x8A'), 3},
      {"expression_class", true, "[\xC5\xA1x]ek", text.find('\x8A'), 3},
      {"expression_euro", true, "5\xE2\x82\xAC", text.find('\x80') - 1, 2},
  };
  for (const Case& c : cases) {
    const Json dump = DumpAfterFind(text, c.typed, c.regex);
    ASSERT_FALSE(dump.is_null()) << c.name;
    EXPECT_EQ(EncodingName(dump), "Western") << c.name;
    ASSERT_TRUE(dump["find"]["match"].is_array()) << c.name << " " << dump["find"].dump();
    EXPECT_EQ(dump["find"]["match"][0].get<std::size_t>(), c.found) << c.name;
    EXPECT_EQ(dump["find"]["match"][1].get<std::size_t>(), c.found + c.length) << c.name;
  }
}

// The choice switches a file both ways, is kept for that file (and only for
// it) at the next start, and Auto goes back to what detection says.
TEST(EncodingView, TheChoiceSwitchesBothWaysAndIsRememberedForTheFile) {
  Sandbox sandbox;
  const std::string utf8 = sandbox.WriteFile("u.txt", "caf\xC3\xA9\n");
  const std::string latin = sandbox.WriteFile("l.txt", "caf\xE9 ok\n");
  const std::string other = sandbox.WriteFile("o.txt", "caf\xC3\xA9\n");

  RunResult first = RunViewer(sandbox, Wide({"menu Options / Encoding: Western", "dump"}, {utf8}));
  ASSERT_EQ(first.dumps.size(), 1u) << first.errorText;
  EXPECT_EQ(EncodingName(first.dumps[0]), "Western");
  EXPECT_TRUE(Chosen(first.dumps[0]));
  EXPECT_EQ(first.dumps[0]["encoding"]["detected"], "UTF-8");
  EXPECT_EQ(RowTexts(first.dumps[0]), std::vector<std::string>{"caf\xC3\x83\xC2\xA9"});
  EXPECT_EQ(first.dumps[0]["checks"][std::to_string(40026)], true);
  EXPECT_EQ(first.dumps[0]["checks"][std::to_string(40024)], false);

  RunResult second = RunViewer(sandbox, Wide({"dump", "menu Options / Encoding: Auto", "dump"}, {utf8}));
  ASSERT_EQ(second.dumps.size(), 2u) << second.errorText;
  EXPECT_EQ(EncodingName(second.dumps[0]), "Western");
  EXPECT_TRUE(Chosen(second.dumps[0]));
  EXPECT_EQ(EncodingName(second.dumps[1]), "UTF-8");
  EXPECT_EQ(RowTexts(second.dumps[1]), std::vector<std::string>{"caf\xC3\xA9"});

  RunResult third = RunViewer(sandbox, Wide({"dump"}, {utf8}));
  ASSERT_EQ(third.dumps.size(), 1u) << third.errorText;
  EXPECT_EQ(EncodingName(third.dumps[0]), "UTF-8");
  EXPECT_FALSE(Chosen(third.dumps[0]));

  // The other way: a Western file read as UTF-8 shows U+FFFD for its byte.
  RunResult forced = RunViewer(sandbox, Wide({"menu Options / Encoding: UTF-8", "dump"}, {latin}));
  ASSERT_EQ(forced.dumps.size(), 1u) << forced.errorText;
  EXPECT_EQ(EncodingName(forced.dumps[0]), "UTF-8");
  EXPECT_EQ(RowTexts(forced.dumps[0]), std::vector<std::string>{"caf\xEF\xBF\xBD ok"});
  RunResult again = RunViewer(sandbox, Wide({"dump"}, {latin}));
  ASSERT_EQ(again.dumps.size(), 1u) << again.errorText;
  EXPECT_EQ(EncodingName(again.dumps[0]), "UTF-8");

  // Another file with the same bytes keeps its own (automatic) encoding.
  RunResult unrelated = RunViewer(sandbox, Wide({"dump"}, {other}));
  ASSERT_EQ(unrelated.dumps.size(), 1u) << unrelated.errorText;
  EXPECT_EQ(EncodingName(unrelated.dumps[0]), "UTF-8");
  EXPECT_FALSE(Chosen(unrelated.dumps[0]));
}

// Two files whose paths differ only in case have a choice each (the
// registry compares names without case), and a choice written under the
// path itself, as before the value names were escaped, is still read.
TEST(EncodingView, ChoicesOfPathsThatDifferInCaseAreKeptApartAndOldOnesAreRead) {
  Sandbox sandbox;
  const std::string upper = sandbox.WriteFile("Case.txt", "caf\xC3\xA9\n");
  const std::string lower = sandbox.WriteFile("case.txt", "caf\xC3\xA9\n");
  RunResult chosen = RunViewer(sandbox, Wide({"menu Options / Encoding: Western", "dump"}, {upper}));
  ASSERT_EQ(chosen.dumps.size(), 1u) << chosen.errorText;
  EXPECT_EQ(EncodingName(chosen.dumps[0]), "Western");
  RunResult other = RunViewer(sandbox, Wide({"dump"}, {lower}));
  ASSERT_EQ(other.dumps.size(), 1u) << other.errorText;
  EXPECT_EQ(EncodingName(other.dumps[0]), "UTF-8");
  EXPECT_FALSE(Chosen(other.dumps[0]));
  RunResult again = RunViewer(sandbox, Wide({"dump"}, {upper}));
  ASSERT_EQ(again.dumps.size(), 1u) << again.errorText;
  EXPECT_EQ(EncodingName(again.dumps[0]), "Western");
  EXPECT_TRUE(Chosen(again.dumps[0]));

  // An old value, named by the path as it is.
  const std::string old = sandbox.WriteFile("Old.txt", "caf\xC3\xA9\n");
  const std::string name = std::filesystem::weakly_canonical(old).string();
  ASSERT_TRUE(Imported(sandbox, "Encodings", "\"" + name + "\"=dword:00000002"));
  RunResult stored = RunViewer(sandbox, Wide({"dump", "menu Options / Encoding: UTF-8", "dump"}, {old}));
  ASSERT_EQ(stored.dumps.size(), 2u) << stored.errorText;
  EXPECT_EQ(EncodingName(stored.dumps[0]), "Western");
  EXPECT_TRUE(Chosen(stored.dumps[0]));
  // A new choice goes under the escaped name and is the one read next.
  RunResult next = RunViewer(sandbox, Wide({"dump"}, {old}));
  ASSERT_EQ(next.dumps.size(), 1u) << next.errorText;
  EXPECT_EQ(EncodingName(next.dumps[0]), "UTF-8");
  EXPECT_TRUE(Chosen(next.dumps[0]));
}

TEST(EncodingView, AUtf16FileIsToldAndShownByteByByte) {
  Sandbox sandbox;
  const std::string path = sandbox.WriteFile("wide.txt", std::string("\xFF\xFEh\0i\0", 6));
  RunResult r = RunViewer(sandbox, Wide({"ok", "dump"}, {path}));
  ASSERT_EQ(r.dumps.size(), 1u) << r.errorText;
  EXPECT_EQ(EncodingName(r.dumps[0]), "Western");
  EXPECT_EQ(r.dumps[0]["encoding"]["mark"], "UTF-16LE");
  EXPECT_NE(r.errorText.find("UTF-16LE"), std::string::npos) << r.errorText;
  EXPECT_NE(r.errorText.find("byte by byte"), std::string::npos) << r.errorText;
}

// A drag from the left of the first row to the right end of it selects
// whole characters; the copy is the file's bytes, and the highlight covers
// the row's characters.
TEST(EncodingView, ASelectionLiesBetweenCharactersAndCopiesTheFileBytes) {
  Sandbox sandbox;
  const std::string line = "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E caf\xC3\xA9 \xF0\x9F\x98\x80 \xFF end";
  const std::string text = line + "\nsecond\n";
  const std::string path = sandbox.WriteFile("sel.txt", text);
  RunResult probe = RunViewer(sandbox, Wide({"menu Options / Encoding: UTF-8", "dump"}, {path}));
  ASSERT_EQ(probe.dumps.size(), 1u) << probe.errorText;
  const Origin origin = ClientOrigin(probe.dumps[0]);
  const Json& row = probe.dumps[0]["rows"][0];
  const int y = origin.y + row["y"].get<int>() + FontHeight(probe.dumps[0]) / 2;
  const int left = origin.x + row["x"].get<int>();
  // Every point across the row: the selection from the row's start ends on
  // a character boundary, and copies exactly those bytes.
  std::vector<std::string> script;
  for (int dx = 2; dx < 300; dx += 7) {
    const std::string from = std::to_string(left) + " " + std::to_string(y);
    const std::string to = std::to_string(left + dx) + " " + std::to_string(y);
    const std::string slop = std::to_string(left + 6) + " " + std::to_string(y);
    script.insert(script.end(), {"down " + from, "move " + slop, "move " + to, "up " + to, "key ctrl+C", "dump"});
  }
  RunResult r = RunViewer(sandbox, Wide(script, {path}));
  ASSERT_FALSE(r.dumps.empty()) << r.errorText;
  const std::string shown = RowTexts(r.dumps[0]).at(0);
  int whole = 0;
  for (const Json& dump : r.dumps) {
    if (dump["selection"].is_null()) continue;
    const auto start = dump["selection"][0].get<std::size_t>();
    const auto end = dump["selection"][1].get<std::size_t>();
    ASSERT_EQ(start, 0u);
    ASSERT_LE(end, line.size());
    const std::string bytes = text.substr(start, end - start);
    // Between characters: the next byte starts one (or the line ends).
    ASSERT_TRUE(end == line.size() || (static_cast<unsigned char>(text[end]) & 0xC0) != 0x80) << end;
    // The dump writes the stray byte as U+FFFD (its JSON is UTF-8).
    std::string expected = bytes;
    if (const std::size_t bad = expected.find('\xFF'); bad != std::string::npos) expected.replace(bad, 1, "\xEF\xBF\xBD");
    EXPECT_EQ(dump["clipboard"], expected);
    // The highlight: the characters of those bytes, U+FFFD for the bad one.
    const Json& highlighted = dump["rows"][0];
    ASSERT_TRUE(highlighted.contains("highlight"));
    const int cells = highlighted["highlight"][0][1].get<int>() - highlighted["highlight"][0][0].get<int>();
    int characters = 0;
    for (unsigned char b : bytes) characters += (b & 0xC0) != 0x80 || b == 0xFF ? 1 : 0;
    EXPECT_EQ(cells, characters) << bytes;
    if (end == line.size()) ++whole;
  }
  EXPECT_GT(whole, 0) << "no drag reached the end of the row " << shown;
}


// Find in a UTF-8 document: the typed text is searched as UTF-8 and found at
// the bytes of its characters; without match case (the panel's default) a
// capital finds its small letter; an expression's \w means characters.
TEST(EncodingView, FindInAUtf8DocumentFindsCharactersAtTheirBytes) {
  const std::string text = "plain line\nthe caf\xC3\xA9 is open\n\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E text\n";
  struct Case {
    const char* name;
    bool regex;
    std::string typed;
    std::string found;  // the bytes of the match
  };
  const Case cases[] = {
      {"e_acute", false, "\xC3\xA9", "\xC3\xA9"},
      {"capital_without_match_case", false, "\xC3\x89", "\xC3\xA9"},
      {"ideographs", false, "\xE6\x97\xA5\xE6\x9C\xAC", "\xE6\x97\xA5\xE6\x9C\xAC"},
      {"word_characters", true, "\\w+\xE8\xAA\x9E", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E"},
  };
  for (const Case& c : cases) {
    const Json dump = DumpAfterFind(text, c.typed, c.regex);
    ASSERT_FALSE(dump.is_null()) << c.name;
    EXPECT_EQ(dump["find"]["regex"].get<bool>(), c.regex) << c.name;
    ASSERT_TRUE(dump["find"]["match"].is_array()) << c.name << " " << dump["find"].dump();
    const auto start = dump["find"]["match"][0].get<std::size_t>();
    const auto end = dump["find"]["match"][1].get<std::size_t>();
    EXPECT_EQ(start, text.find(c.found)) << c.name;
    EXPECT_EQ(end, text.find(c.found) + c.found.size()) << c.name;
    // Drawn over exactly the match's characters in its row.
    auto characters = [](const std::string& bytes) {
      int n = 0;
      for (unsigned char b : bytes) n += (b & 0xC0) != 0x80 ? 1 : 0;
      return n;
    };
    const std::size_t lineStart = text.rfind('\n', start) + 1;
    const int first = characters(text.substr(lineStart, start - lineStart));
    bool drawn = false;
    for (const Json& row : dump["rows"]) {
      if (!row.contains("highlight")) continue;
      EXPECT_EQ(row["highlight"][0][0].get<int>(), first) << c.name;
      EXPECT_EQ(row["highlight"][0][1].get<int>(), first + characters(c.found)) << c.name;
      drawn = true;
    }
    EXPECT_TRUE(drawn) << c.name;
  }
}

// File names beyond ASCII in the Open dialog's list: CJK names are drawn
// with the fallback face's glyphs, so two names of different ideographs
// look different, and neither like a name of characters no face has.
TEST(EncodingView, TheOpenDialogDrawsCjkNamesWithRealGlyphs) {
  Sandbox sandbox;
  // The same folder each time, holding the document and one other name.
  std::filesystem::create_directories(sandbox.PathOf("dir"));
  const std::string doc = sandbox.WriteFile("dir/a.txt", "a\n");
  int run = 0;
  auto dialogPicture = [&](const std::string& name) {
    const std::string other = sandbox.WriteFile("dir/" + name, "b\n");
    const std::string shot = sandbox.PathOf("dialog" + std::to_string(run++) + ".png");
    RunResult r = RunViewer(sandbox, Options({"menu File / Open...", "screenshot " + shot, "cancel"}, {doc}));
    std::filesystem::remove(other);
    Image image;
    EXPECT_TRUE(r.exitStatus == 0 && ReadPng(shot, &image)) << r.errorText;
    return image.pixels;
  };
  const std::vector<std::uint32_t> japan = dialogPicture("\xE6\x97\xA5\xE6\x9C\xAC.txt");
  const std::vector<std::uint32_t> chinese = dialogPicture("\xE4\xB8\xAD\xE6\x96\x87.txt");
  const std::vector<std::uint32_t> boxes = dialogPicture("\xF4\x8F\xBF\xBD\xF4\x8F\xBF\xBC.txt");
  ASSERT_FALSE(japan.empty());
  EXPECT_NE(japan, chinese);
  EXPECT_NE(japan, boxes);
  EXPECT_NE(chinese, boxes);
}

}  // namespace
}  // namespace viewer_test
