// The options as a user meets them: the options panel opened and closed with
// "Edit Options", choices picked in its two drop-down lists and applied at
// once, "Save As Default" and the next start, and settings seeded from
// outside with nimbrel-reg, extreme stored values included.
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/app/app_fixture.h"
#include "tests/fonts/test_fonts.h"
#include "tests/support/viewer_harness.h"

namespace viewer_test {
namespace {

// Window class that tells an open panel from a closed one: a dump that holds a window of this
// class has the panel showing.
constexpr char kPanelClass[] = "NIMBREL_CONFIG";
// Used both to write the seed file and to recognise the key's header line in an export, so it must
// match the spelling nimbrel-reg prints, character for character.
constexpr char kSettingsKey[] = "HKEY_CURRENT_USER\\Software\\Harvoln\\Nimbrel\\Settings";

const std::vector<std::string> kLabels = {
    "Word Wrap",    "Font Face",          "Font Size",
    "Font Quality", "Font Weight",        "Buffer Left",
    "Buffer Right", "Buffer Top",         "Buffer Bottom",
    "Vertical Scroll Mode", "Automatically save file & offset", "Automatically load file & offset on startup",
    "Scroll Lines", "Line Numbers"};
// Tests name a size by its position here: 5 is "10", 7 is "12", 9 is "16" and 13 is "24".
// Inserting a size shifts those numbers.
const std::vector<std::string> kFontSizes = {"5",  "6",  "7",  "8",  "9",  "10", "11", "12", "14", "16",
                                             "18", "20", "22", "24", "26", "28", "36", "48", "72"};

// The combo boxes of a dump, top first: the option list, then the values.
std::vector<Json> Combos(const Json& dump) {
  std::vector<Json> boxes;
  for (const auto& w : dump["windows"]) {
    if (w["class"] == "ComboBox") boxes.push_back(w);
  }
  // A rect is left, top, right, bottom, so element 1 is the top edge. Sorting by it makes index 0
  // the option list and index 1 the value list, whatever order the dump has them in.
  std::sort(boxes.begin(), boxes.end(),
            [](const Json& a, const Json& b) { return a["rect"][1].get<int>() < b["rect"][1].get<int>(); });
  return boxes;
}

bool PanelShown(const Json& dump) { return FindWindowOfClass(dump, kPanelClass) != nullptr; }
bool EditOptionsChecked(const Json& dump) { return dump["checks"]["40008"].get<bool>(); }

// A tap in the middle of a window of a dump.
std::vector<std::string> TapOn(const Json& window) {
  // Integer midpoints: a rect of 0, 1, 800, 24 gives x 400 and y 12, sent as "down 400 12"
  // followed by "up 400 12". The numbers go out as the dump gave them, with no conversion.
  const int x = (window["rect"][0].get<int>() + window["rect"][2].get<int>()) / 2;
  const int y = (window["rect"][1].get<int>() + window["rect"][3].get<int>()) / 2;
  const std::string at = std::to_string(x) + " " + std::to_string(y);
  return {"down " + at, "up " + at};
}

// A running viewer driven line by line.
class Viewer {
 public:
  // The script handed to the process is empty because the lines are sent one at a time later;
  // tests that need no decisions between steps give RunViewer a full script instead.
  Viewer(const Sandbox& sandbox, std::vector<std::string> args) : process_(sandbox, Options({}, std::move(args))) {}

  Json Dump() { return process_.Dump(); }
  void Send(const std::string& line) { process_.Send(line); }
  void Send(const std::vector<std::string>& lines) {
    for (const auto& line : lines) Send(line);
  }
  // Edit Options, and the dump after it.
  Json ToggleOptions() {
    // The same menu command opens and closes the panel, so what this call does depends on the
    // state before it; the tests check the check mark or the window afterwards.
    Send("menu Options / Edit Options");
    return Dump();
  }
  // Drops the upper (0) or lower (1) box and chooses text from its list.
  Json Pick(int box, const std::string& text) {
    // Fresh positions are read on each call, because a toggle or a new client width moves or
    // resizes the boxes. The panel has to be open already.
    const Json before = Dump();
    const std::vector<Json> boxes = Combos(before);
    EXPECT_EQ(boxes.size(), 2u) << "the panel is not open";
    // The expectation above records the failure but does not stop, and a function that returns a
    // value cannot use ASSERT, so this return keeps the indexing below within the list.
    if (boxes.size() != 2u) return before;
    // Choosing in the upper box refills the lower one, so an option must be picked with box 0
    // before one of its values is picked with box 1. Straight after opening, the lower box belongs
    // to "Word Wrap".
    Send(TapOn(boxes[static_cast<std::size_t>(box)]));
    const Json dropped = Dump();
    // Checked before choosing: a tap that failed to drop the list is reported here, not later as a
    // puzzling wrong selection.
    EXPECT_TRUE(Combos(dropped).at(static_cast<std::size_t>(box))["combo"]["dropped"].get<bool>());
    Send("choose " + text);
    return Dump();
  }
  RunResult Finish() { return process_.Finish(); }

 private:
  ViewerProcess process_;
};

// nimbrel-reg on the sandbox's registry; its standard output.
std::string RegTool(const Sandbox& sandbox, const std::string& arguments, int* status = nullptr) {
  // The assignment in front of the program sets the registry for this one command. The arguments
  // go to the shell as they are, so callers put single quotes around keys and paths; without them
  // the shell would eat the backslashes of a key. Error output is merged in so that a failure
  // message can show it.
  const std::string command = "NIMBREL_REGISTRY='" + sandbox.Registry() + "' '" NIMBREL_BINARY_DIR
                              "/app/nimbrel-reg' " + arguments + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  EXPECT_NE(pipe, nullptr);
  std::string out;
  if (pipe == nullptr) return out;
  char buffer[4096];
  // Reads until the pipe ends before closing it, so the tool can write more than a pipe holds
  // without being cut off. Appending by count keeps output intact across buffer boundaries.
  std::size_t n = 0;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  const int raw = pclose(pipe);
  // pclose gives a wait status, not the exit code: an exit with 3 arrives as 768 and is unpacked
  // to 3. An end by signal has no exit code and becomes -1, which fails the expectation below.
  const int code = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  if (status != nullptr) *status = code;
  EXPECT_EQ(code, 0) << out;
  return out;
}

// Seeds the settings key with value lines of the registry editor's format.
void SeedSettings(const Sandbox& sandbox, const std::vector<std::string>& values) {
  // Builds the header line, an empty line and the key in brackets; each value then follows as a
  // finished line such as "FontSize"=dword:0000000d, with its own quotes. Seeding has to happen
  // before the viewer starts for the start to see it.
  std::string text = "Windows Registry Editor Version 5.00\n\n[" + std::string(kSettingsKey) + "]\n";
  for (const auto& value : values) text += value + "\n";
  RegTool(sandbox, "import '" + sandbox.WriteFile("seed.reg", text) + "'");
}

// The values of the settings key as nimbrel-reg exports them: name -> data.
std::map<std::string, std::string> ExportedSettings(const Sandbox& sandbox) {
  const std::string text = RegTool(sandbox, std::string("export '") + kSettingsKey + "'");
  std::map<std::string, std::string> values;
  bool inKey = false;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    // The last line may lack a newline; it then runs to the end of the text, and the next start
    // lies past the end, which ends the loop.
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    // Lines may end in CR LF. A CR left on would spoil both the comparison of the key header and
    // the data of the value.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line[0] == '[') {
      // Any other key header, a subkey's included, switches collecting off again, so values of the
      // same name under another key cannot mix in.
      inKey = line == "[" + std::string(kSettingsKey) + "]";
    } else if (inKey && !line.empty() && line[0] == '"') {
      // For "FontSize"=dword:00000010 the closing quote is at 9, so the name is the 8 characters
      // from 1 and the data starts at 11. String data keeps its quotes, which is why the tests
      // expect "Tahoma" with quotes.
      const std::size_t close = line.find("\"=");
      if (close != std::string::npos) values[line.substr(1, close - 1)] = line.substr(close + 2);
    }
  }
  return values;
}

// Forty numbered words, 270 characters before the newline: long enough to take several rows when
// wrapped, and one row when not.
std::string LongLine() {
  std::string line;
  for (int i = 0; i < 40; ++i) line += "word" + std::to_string(i) + " ";
  return line + "\n";
}

// ---- The panel -------------------------------------------------------------

TEST(OptionsPanel, EditOptionsOpensThePanelAboveTheTextAndClosingGivesTheRowsBack) {
  Sandbox sandbox;
  const std::string doc = sandbox.WriteFile("doc.txt", NumberedLines(100));
  Viewer viewer(sandbox, {doc});
  const Json start = viewer.Dump();
  EXPECT_FALSE(EditOptionsChecked(start));
  EXPECT_FALSE(PanelShown(start));
  ASSERT_FALSE(start["rows"].empty());

  const Json open = viewer.ToggleOptions();
  EXPECT_TRUE(EditOptionsChecked(open));
  const Json* panel = FindWindowOfClass(open, kPanelClass);
  ASSERT_NE(panel, nullptr);
  const std::vector<Json> boxes = Combos(open);
  ASSERT_EQ(boxes.size(), 2u);
  const int width = MainWindowOf(open)["client"][0].get<int>();
  // The closed height is measured, not fixed, because it depends on the font of the box; the
  // layout below is then checked exactly against it.
  const int closed = boxes[0]["rect"][3].get<int>() - boxes[0]["rect"][1].get<int>();
  EXPECT_GT(closed, 10);
  EXPECT_LT(closed, 60) << "the box keeps its closed height, not the 250 it was made with";
  // One pixel above, between and below the two boxes. With a closed height of 23 the panel is 49
  // high, and the boxes run from 1 to 24 and from 25 to 48.
  const int height = 3 + 2 * closed;
  EXPECT_EQ((*panel)["rect"], Json::array({0, 0, width, height}));
  EXPECT_EQ(boxes[0]["rect"], Json::array({0, 1, width, 1 + closed}));
  EXPECT_EQ(boxes[1]["rect"], Json::array({0, 2 + closed, width, 2 + 2 * closed}));
  EXPECT_FALSE(boxes[0]["vscroll"]["shown"].get<bool>()) << "the closed boxes have no scroll bar";
  EXPECT_EQ(boxes[0]["combo"]["items"], Json(kLabels));
  EXPECT_EQ(boxes[0]["combo"]["selected"], 0);
  EXPECT_EQ(boxes[1]["combo"]["items"], Json::array({"0 Off : No wrapping", "1 On : Wrap text to fit screen."}));
  EXPECT_EQ(boxes[1]["combo"]["selected"], 1);
  ASSERT_FALSE(open["rows"].empty());
  // The text moves down by exactly the panel's height and still begins with the same line, so
  // opening the panel does not scroll.
  EXPECT_EQ(open["rows"][0]["y"].get<int>(), start["rows"][0]["y"].get<int>() + height);
  EXPECT_EQ(open["rows"][0]["text"], start["rows"][0]["text"]);

  // The focus goes to a box when it is tapped; keys then move its selection.
  Json picked = viewer.Pick(0, "Font Size");
  EXPECT_EQ(Combos(picked).at(0)["combo"]["selected"], 2);
  // Picking left the focus on the upper box, so Down moves from "Font Size" at 2 to "Font Quality"
  // at 3.
  viewer.Send("key Down");
  EXPECT_EQ(Combos(viewer.Dump()).at(0)["combo"]["selected"], 3) << "Down on the focused closed box";
  EXPECT_EQ(viewer.Dump()["rows"][0]["text"], "line 000") << "the key did not reach the text";

  const Json closedDump = viewer.ToggleOptions();
  EXPECT_FALSE(EditOptionsChecked(closedDump));
  EXPECT_FALSE(PanelShown(closedDump));
  EXPECT_TRUE(Combos(closedDump).empty());
  // Compares whole rows, positions and texts alike; this holds only because nothing has scrolled
  // the text since the start.
  EXPECT_EQ(closedDump["rows"], start["rows"]);
  viewer.Send("key Next");
  EXPECT_NE(viewer.Dump()["rows"][0]["text"], "line 000") << "the main window has the keys again";

  // Opened again, it shows the first option, not the one last shown.
  const Json again = viewer.ToggleOptions();
  EXPECT_TRUE(EditOptionsChecked(again));
  EXPECT_EQ(Combos(again).at(0)["combo"]["selected"], 0);
  EXPECT_EQ(Combos(again).at(1)["combo"]["items"].size(), 2u);
  RunResult r = viewer.Finish();
  EXPECT_EQ(r.exitStatus, 0) << r.errorText;
}

TEST(OptionsPanel, NoWrappingLaysTheTextOutAgainAtOnceAndStoresNothing) {
  Sandbox sandbox;
  const std::string doc = sandbox.WriteFile("doc.txt", "first\n" + LongLine() + "last\n");
  Viewer viewer(sandbox, {doc});
  const Json open = viewer.ToggleOptions();
  const std::size_t wrappedRows = open["rows"].size();
  // The document has three lines, so more than three rows means that the long one was broken.
  EXPECT_GT(wrappedRows, 3u) << "the long line wraps";

  const Json picked = viewer.Pick(1, "0 Off : No wrapping");
  EXPECT_EQ(Combos(picked).at(1)["combo"]["selected"], 0);
  // An assertion, not an expectation, because the lines below index all three rows.
  ASSERT_EQ(picked["rows"].size(), 3u) << picked["rows"].dump();
  EXPECT_EQ(RowTexts(picked)[0], "first");
  EXPECT_EQ(RowTexts(picked)[1].substr(0, 12), "word0 word1 ");
  EXPECT_EQ(RowTexts(picked)[2], "last");
  EXPECT_EQ(picked["rows"][0]["y"], open["rows"][0]["y"]) << "still below the panel";

  // Wrapping again must give the earlier row count, which shows that the layout follows the
  // setting in both directions.
  const Json back = viewer.Pick(1, "1 On : Wrap text to fit screen.");
  EXPECT_EQ(back["rows"].size(), wrappedRows);
  RunResult r = viewer.Finish();
  EXPECT_EQ(r.exitStatus, 0) << r.errorText;
  // Only the remembered position is saved on the way out; no setting.
  EXPECT_EQ(RegTool(sandbox, "export").find("Nimbrel\\Settings"), std::string::npos) << "the panel wrote the registry";
}

TEST(OptionsPanel, FontSizeListsTheSizesWithTheCurrentOneSelectedAndAPickRebuildsTheFont) {
  Sandbox sandbox;
  const std::string doc = sandbox.WriteFile("doc.txt", NumberedLines(100));
  Viewer viewer(sandbox, {doc});
  const Json open = viewer.ToggleOptions();
  const int smallHeight = FontHeight(open);

  const Json sizes = viewer.Pick(0, "Font Size");
  const Json values = Combos(sizes).at(1)["combo"];
  EXPECT_EQ(values["items"], Json(kFontSizes));
  EXPECT_EQ(values["selected"], 7) << "\"12\"";

  const Json weights = viewer.Pick(0, "Font Weight");
  EXPECT_EQ(Combos(weights).at(1)["combo"]["items"].size(), 10u);
  EXPECT_EQ(Combos(weights).at(1)["combo"]["selected"], 5) << "\"500 MEDIUM\"";

  // The lower box lists weights at this point; the sizes must be brought back before "24" can be
  // chosen.
  viewer.Pick(0, "Font Size");
  const Json larger = viewer.Pick(1, "24");
  EXPECT_EQ(Combos(larger).at(1)["combo"]["selected"], 13);
  EXPECT_GT(FontHeight(larger), smallHeight);
  // The height is allowed to be off by two pixels here, while the distance between rows below must
  // equal the reported height exactly.
  EXPECT_NEAR(FontHeight(larger), 24, 2);
  ASSERT_GE(larger["rows"].size(), 2u);
  EXPECT_EQ(larger["rows"][1]["y"].get<int>() - larger["rows"][0]["y"].get<int>(), FontHeight(larger));
  EXPECT_EQ(larger["rows"][0]["y"], open["rows"][0]["y"]);
  EXPECT_LT(larger["rows"].size(), open["rows"].size());
  RunResult r = viewer.Finish();
  EXPECT_EQ(r.exitStatus, 0) << r.errorText;
}

// "Font Face" offers the installed families, each once; a family picked is
// the font's face at once. A label with '&' is shown and chosen as written.
TEST(OptionsPanel, FontFaceOffersTheInstalledFamiliesAndAPickChangesTheFace) {
  Sandbox sandbox;
  Viewer viewer(sandbox, {sandbox.WriteFile("doc.txt", NumberedLines(30))});
  const Json open = viewer.ToggleOptions();
  EXPECT_EQ(open["font"]["face"], "Tahoma");
  const Json faces = viewer.Pick(0, "Font Face");
  const Json families = Combos(faces).at(1)["combo"]["items"];
  std::vector<std::string> names = families.get<std::vector<std::string>>();
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, std::vector<std::string>(test_fonts::kFamilies.begin(), test_fonts::kFamilies.end()))
      << families.dump();
  EXPECT_EQ(Combos(faces).at(1)["combo"]["selected"], 0) << "no family matches Tahoma: the first";

  const Json serif = viewer.Pick(1, "DejaVu Serif");
  EXPECT_EQ(serif["font"]["face"], "DejaVu Serif");
  EXPECT_NE(serif["font"]["widths"], open["font"]["widths"]);
  const Json again = viewer.Pick(0, "Font Face");
  const Json items = Combos(again).at(1)["combo"]["items"];
  const auto at = std::find(items.begin(), items.end(), "DejaVu Serif");
  ASSERT_NE(at, items.end());
  EXPECT_EQ(Combos(again).at(1)["combo"]["selected"], std::distance(items.begin(), at));

  const Json autoSave = viewer.Pick(0, "Automatically save file & offset");
  EXPECT_EQ(Combos(autoSave).at(0)["combo"]["selected"], 10);
  EXPECT_EQ(Combos(autoSave).at(1)["combo"]["items"],
            Json::array({"0 - No - Don't save position when you scroll", "1 - Yes - Save position every scroll"}));
  RunResult r = viewer.Finish();
  EXPECT_EQ(r.exitStatus, 0) << r.errorText;
}

// A new client width while the panel is open (here the scroll bar that a
// large font brings, and takes away again) reaches the panel and both boxes;
// their heights and the text's top stay.
TEST(OptionsPanel, ANewClientWidthChangesOnlyTheWidthOfThePanelAndItsBoxes) {
  Sandbox sandbox;
  const std::string doc = sandbox.WriteFile("doc.txt", NumberedLines(12));
  Viewer viewer(sandbox, {doc});
  // The panel's rect first, then the two boxes from the top. The panel is dereferenced without a
  // check, so the dump must be one with the panel open.
  auto shapes = [](const Json& d) {
    std::vector<Json> rects = {FindWindowOfClass(d, kPanelClass)->at("rect")};
    for (const Json& box : Combos(d)) rects.push_back(box["rect"]);
    return rects;
  };
  const Json open = viewer.ToggleOptions();
  // The test needs a start without a scroll bar: twelve lines fit at the default size, and the
  // full client width can be measured.
  ASSERT_FALSE(MainWindowOf(open)["vscroll"]["shown"].get<bool>());
  const int wide = MainWindowOf(open)["client"][0].get<int>();
  viewer.Pick(0, "Font Size");
  const Json large = viewer.Pick(1, "36");
  ASSERT_TRUE(MainWindowOf(large)["vscroll"]["shown"].get<bool>()) << "the text no longer fits";
  const int narrow = MainWindowOf(large)["client"][0].get<int>();
  ASSERT_LT(narrow, wide);
  const std::vector<Json> before = shapes(open);
  const std::vector<Json> after = shapes(large);
  ASSERT_EQ(after.size(), 3u);
  for (std::size_t i = 0; i < after.size(); ++i) {
    SCOPED_TRACE(i);
    // Only the right edge is replaced by the new client width; left, top and bottom must be those
    // from before. This works as a width because the left edges are 0.
    EXPECT_EQ(after[i], Json::array({before[i][0], before[i][1], narrow, before[i][3]}));
  }
  EXPECT_EQ(large["rows"][0]["y"], open["rows"][0]["y"]);
  // Back at the default size the scroll bar goes, and all three rects must return to their first
  // values.
  const Json small = viewer.Pick(1, "12");
  EXPECT_EQ(shapes(small), before);
  RunResult r = viewer.Finish();
  EXPECT_EQ(r.exitStatus, 0) << r.errorText;
}

// ---- Save As Default and the next start ----------------------------------------

TEST(OptionsStorage, SaveAsDefaultStoresAllFourteenAndTheNextStartUsesThem) {
  Sandbox sandbox;
  const std::string doc = sandbox.WriteFile("doc.txt", "first\n" + LongLine() + NumberedLines(50));
  {
    Viewer viewer(sandbox, {doc});
    viewer.ToggleOptions();
    viewer.Pick(1, "0 Off : No wrapping");
    viewer.Pick(0, "Font Size");
    viewer.Pick(1, "16");
    viewer.Pick(0, "Scroll Lines");
    viewer.Pick(1, "4");
    viewer.Send("menu Options / Save As Default");
    viewer.Dump();
    RunResult r = viewer.Finish();
    ASSERT_EQ(r.exitStatus, 0) << r.errorText;
  }
  const std::map<std::string, std::string> stored = ExportedSettings(sandbox);
  const std::map<std::string, std::string> expected = {
      {"WordWrap", "dword:00000000"},    {"FontFace", "\"Tahoma\""},        {"FontSize", "dword:00000010"},
      {"FontQuality", "dword:00000000"}, {"FontWeight", "dword:000001f4"},  {"BufferLeft", "dword:00000001"},
      {"BufferRight", "dword:00000001"}, {"BufferTop", "dword:00000001"},   {"BufferBottom", "dword:00000001"},
      {"ScrollMode", "dword:00000001"},  {"AutoSavePos", "dword:00000001"}, {"AutoLoadPos", "dword:00000001"},
      {"ScrollLines", "dword:00000004"}, {"LineNumbers", "dword:00000000"}};
  EXPECT_EQ(stored, expected);

  // The next start uses them; a change that is not saved is gone after it.
  {
    Viewer viewer(sandbox, {doc});
    const Json d = viewer.Dump();
    EXPECT_NEAR(FontHeight(d), 16, 2);
    ASSERT_GE(d["rows"].size(), 3u);
    EXPECT_EQ(RowTexts(d)[2], "line 000") << "the long line is not wrapped";
    viewer.ToggleOptions();
    viewer.Pick(0, "Font Size");
    EXPECT_EQ(Combos(viewer.Dump()).at(1)["combo"]["selected"], 9) << "\"16\"";
    const Json changed = viewer.Pick(1, "36");
    EXPECT_GT(FontHeight(changed), 30);
    RunResult r = viewer.Finish();
    ASSERT_EQ(r.exitStatus, 0) << r.errorText;
  }
  RunResult third = RunViewer(sandbox, Options({"dump"}, {doc}));
  ASSERT_EQ(third.exitStatus, 0) << third.errorText;
  ASSERT_EQ(third.dumps.size(), 1u);
  EXPECT_NEAR(FontHeight(third.dumps[0]), 16, 2);
  EXPECT_EQ(ExportedSettings(sandbox), expected) << "only Save As Default writes";
}

// ---- Settings seeded from outside ------------------------------------------------

struct Start {
  Json first;  // the first screen
  Json paged;  // after one Page Down
};

// With no values the key is not created at all, which gives the defaults. After a failure it
// returns null dumps, so callers must test for that before indexing.
Start StartWith(const Sandbox& sandbox, const std::vector<std::string>& values, const std::string& doc) {
  if (!values.empty()) SeedSettings(sandbox, values);
  RunResult r = RunViewer(sandbox, Options({"dump", "key Next", "dump"}, {doc}));
  EXPECT_EQ(r.exitStatus, 0) << r.errorText;
  EXPECT_FALSE(r.killed);
  EXPECT_EQ(r.dumps.size(), 2u);
  if (r.dumps.size() != 2u) return {};
  return {r.dumps[0], r.dumps[1]};
}

TEST(OptionsStorage, SeededSettingsStartAsStoredAndAnythingElseKeepsItsDefault) {
  const std::string text = NumberedLines(200);
  Sandbox plain;
  const Start defaults = StartWith(plain, {}, plain.WriteFile("doc.txt", text));
  const std::size_t pageRows = defaults.first["rows"].size();
  ASSERT_GT(pageRows, 10u);
  // Page Down keeps two lines by default: with 30 rows showing 000 to 029, the next top line is
  // 028, and 028 and 029 are seen twice.
  ASSERT_EQ(RowTexts(defaults.paged).at(0), NumberedLine(static_cast<int>(pageRows) - 2)) << "two lines kept";

  const std::string longFace(300, 'F');
  // Every case states its full expected outcome, so a rejected value is also checked not to
  // disturb its neighbours: the string FontSize is ignored while the ScrollLines beside it counts.
  struct Case {
    const char* what;
    std::vector<std::string> values;
    int height;        // 0: as the defaults
    int keptLines;     // lines a page down keeps in common
    std::string face;  // the face the font asks for
  } cases[] = {
      {"ScrollLines 5 alone", {"\"ScrollLines\"=dword:00000005"}, 0, 5, "Tahoma"},
      {"FontSize 13, not a choice", {"\"FontSize\"=dword:0000000d"}, 13, 2, "Tahoma"},
      {"FontSize as a string, beside a good value",
       {"\"FontSize\"=\"20\"", "\"ScrollLines\"=dword:00000003"}, 0, 3, "Tahoma"},
      {"a face name", {"\"FontFace\"=\"DejaVu Serif\""}, 0, 2, "DejaVu Serif"},
      {"a face name too long for its buffer", {"\"FontFace\"=\"" + longFace + "\""}, 0, 2, "Tahoma"},
      {"FontSize as four bytes of another type", {"\"FontSize\"=hex:10,00,00,00"}, 0, 2, "Tahoma"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new sandbox for each case keeps a value seeded by one from reaching the next.
    Sandbox sandbox;
    const Start s = StartWith(sandbox, c.values, sandbox.WriteFile("doc.txt", text));
    if (s.first.is_null()) continue;
    if (c.height == 0) {
      // Unchanged widths show that the default font is truly in use; for another face they have to
      // differ.
      if (c.face == "Tahoma") {
        EXPECT_EQ(s.first["font"]["widths"], defaults.first["font"]["widths"]);
      } else {
        EXPECT_NE(s.first["font"]["widths"], defaults.first["font"]["widths"]);
      }
      EXPECT_EQ(FontHeight(s.first), FontHeight(defaults.first));
    } else {
      EXPECT_EQ(FontHeight(s.first), c.height);
    }
    EXPECT_EQ(s.first["font"]["face"], c.face);
    // Taken from this start and not from the defaults, because a different font height changes how
    // many rows fit and so where a page down lands.
    const int rows = static_cast<int>(s.first["rows"].size());
    EXPECT_EQ(RowTexts(s.paged).at(0), NumberedLine(rows - c.keptLines));
    EXPECT_EQ(s.first["rows"][0]["y"], defaults.first["rows"][0]["y"]) << "BufferTop keeps its default";
    EXPECT_EQ(s.first["rows"][0]["x"], defaults.first["rows"][0]["x"]) << "BufferLeft keeps its default";
  }
}

// A stored value that is not among the choices selects its best match and
// stays as it is until the user picks a choice.
TEST(OptionsStorage, AValueThatIsNoChoiceSelectsItsBestMatchAndIsKept) {
  Sandbox sandbox;
  // Hex d is 13 and hex 1c2 is 450; neither is offered in its list.
  SeedSettings(sandbox, {"\"FontSize\"=dword:0000000d", "\"FontWeight\"=dword:000001c2"});
  Viewer viewer(sandbox, {sandbox.WriteFile("doc.txt", NumberedLines(50))});
  viewer.ToggleOptions();
  const Json size = viewer.Pick(0, "Font Size");
  // The match is not the nearest number: 13 selects "10", the first entry beginning with 1,
  // although 12 and 14 are closer.
  EXPECT_EQ(Combos(size).at(1)["combo"]["selected"], 5) << "\"10\", the first of score 1";
  const Json weight = viewer.Pick(0, "Font Weight");
  EXPECT_EQ(Combos(weight).at(1)["combo"]["selected"], 4) << "\"400 NORMAL/REGULAR\"";
  // Showing the two lists has selected "10" and "400", yet the font still has its stored height: a
  // selection made while filling a list is not applied.
  EXPECT_EQ(FontHeight(weight), 13);
  viewer.Send("menu Options / Save As Default");
  viewer.Dump();
  RunResult r = viewer.Finish();
  ASSERT_EQ(r.exitStatus, 0) << r.errorText;
  const auto stored = ExportedSettings(sandbox);
  // Saving writes the values in use, not the entries selected in the lists, so 13 and 450 survive.
  EXPECT_EQ(stored.at("FontSize"), "dword:0000000d");
  EXPECT_EQ(stored.at("FontWeight"), "dword:000001c2");
}

// Stored values far outside the choices are used as they are; the font
// service keeps them within what it can render: a height of 0 is the
// default cell, a negative one the character's own height, one beyond 1000
// pixels 1000 pixels; a weight beyond 1000 is 1000; a quality is its low
// byte, and only 3 renders without antialiasing. A page up moves at most a
// page whatever ScrollLines holds. Every start ends normally and quickly.
TEST(OptionsStorage, ExtremeStoredValuesStartNormally) {
  const std::string text = NumberedLines(200);
  // End and Page Up test scrolling from the last page; Home then returns to the top so that
  // screenshots of different runs show the same lines. The shot goes to a path outside this run's
  // own sandbox. Expectations are used because the lambda returns a value, so callers check the
  // number of dumps themselves.
  auto run = [&](const std::vector<std::string>& values, const std::string& shot) {
    Sandbox sandbox;
    if (!values.empty()) SeedSettings(sandbox, values);
    RunResult r = RunViewer(sandbox, Options({"dump", "key End", "key Prior", "dump", "key Home",
                                              "screenshot " + shot},
                                             {sandbox.WriteFile("doc.txt", text)}));
    EXPECT_EQ(r.exitStatus, 0) << r.errorText;
    EXPECT_FALSE(r.killed);
    EXPECT_EQ(r.dumps.size(), 2u);
    return r;
  };
  Sandbox shots;
  const RunResult base = run({}, shots.PathOf("base.png"));
  ASSERT_EQ(base.dumps.size(), 2u);
  const int baseHeight = FontHeight(base.dumps[0]);

  {
    SCOPED_TRACE("FontSize 0");
    const RunResult r = run({"\"FontSize\"=dword:00000000"}, shots.PathOf("zero.png"));
    if (r.dumps.size() == 2u) {
      EXPECT_EQ(FontHeight(r.dumps[0]), baseHeight);
    }
  }
  {
    SCOPED_TRACE("FontSize -5");
    // fffffffb is -5 as a signed 32-bit number. The height then counts without the space above the
    // characters, so the cell may be a little taller than 5.
    const RunResult r = run({"\"FontSize\"=dword:fffffffb"}, shots.PathOf("minus.png"));
    if (r.dumps.size() == 2u) {
      EXPECT_GE(FontHeight(r.dumps[0]), 5);
      EXPECT_LT(FontHeight(r.dumps[0]), baseHeight);
      EXPECT_GT(r.dumps[0]["rows"].size(), base.dumps[0]["rows"].size());
    }
  }
  // These are 100000, the largest signed 32-bit value and the smallest, so the limit is tried from
  // both signs. The range checked is wide because a negative size limits the character height and
  // the cell comes out taller.
  for (const char* huge : {"000186a0", "7fffffff", "80000000"}) {
    SCOPED_TRACE(std::string("FontSize ") + huge);
    const RunResult r = run({std::string("\"FontSize\"=dword:") + huge}, shots.PathOf("huge.png"));
    if (r.dumps.size() == 2u) {
      EXPECT_GE(FontHeight(r.dumps[0]), 900);
      EXPECT_LE(FontHeight(r.dumps[0]), 1300);
    }
  }
  {
    SCOPED_TRACE("FontWeight 5000");
    // Hex 1388 is 5000 and hex 3e8 is 1000. Equal widths show that the first is treated as the
    // second.
    const RunResult heavy = run({"\"FontWeight\"=dword:00001388"}, shots.PathOf("heavy.png"));
    const RunResult black = run({"\"FontWeight\"=dword:000003e8"}, shots.PathOf("black.png"));
    if (heavy.dumps.size() == 2u && black.dumps.size() == 2u) {
      EXPECT_EQ(heavy.dumps[0]["font"]["widths"], black.dumps[0]["font"]["widths"]) << "as weight 1000";
      EXPECT_NE(heavy.dumps[0]["font"]["widths"], base.dumps[0]["font"]["widths"]) << "a bold face";
      EXPECT_EQ(heavy.dumps[0]["rows"].size(), base.dumps[0]["rows"].size());
    }
  }
  {
    SCOPED_TRACE("FontQuality 77");
    // The dumps are not needed here: antialiasing shows only in the pixels, so the screenshots are
    // compared. Hex 4d is 77, whose low byte is not 3.
    run({"\"FontQuality\"=dword:0000004d"}, shots.PathOf("q77.png"));
    run({"\"FontQuality\"=dword:00000003"}, shots.PathOf("q3.png"));
    Image basePixels, q77, q3;
    ASSERT_TRUE(ReadPng(shots.PathOf("base.png"), &basePixels));
    ASSERT_TRUE(ReadPng(shots.PathOf("q77.png"), &q77));
    ASSERT_TRUE(ReadPng(shots.PathOf("q3.png"), &q3));
    EXPECT_EQ(q77.pixels, basePixels.pixels) << "77 is antialiased, as the default";
    EXPECT_NE(q3.pixels, basePixels.pixels) << "3 is not";
  }
  // As signed numbers these are the smallest value, -5 and the largest, so both negative and huge
  // counts of kept lines are tried.
  for (const char* lines : {"80000000", "fffffffb", "7fffffff"}) {
    SCOPED_TRACE(std::string("ScrollLines ") + lines);
    const RunResult r = run({std::string("\"ScrollLines\"=dword:") + lines}, shots.PathOf("lines.png"));
    if (r.dumps.size() != 2u) continue;
    const auto& rows = r.dumps[1]["rows"];
    ASSERT_FALSE(rows.empty());
    // The last page starts at line 200 - pageRows (+1 for the partial row);
    // a page up moves up at most a page from there and at least one line.
    const int pageRows = static_cast<int>(base.dumps[0]["rows"].size());
    const std::string top = rows[0]["text"].get<std::string>();
    const int line = std::stoi(top.substr(5));
    // With 30 rows on a page the top line must lie from 140 to 170: no more than a page above the
    // last page's start, and at least one line above it.
    EXPECT_GE(line, 200 - 2 * pageRows);
    EXPECT_LT(line, 200 - pageRows + 1);
  }
}

// A stored margin is kept between 0 and the widest screen the host opens
// (8192 pixels): 0x80000000 is a margin of 0, 0x7ffffff0 one of 8192. A tap
// on the text, with or without a panel above it, then selects nothing and
// the run ends normally.
TEST(OptionsStorage, StoredMarginsAreKeptWithinTheWidestScreen) {
  const std::string text = NumberedLines(100);
  struct Case {
    const char* value;
    int margin;  // the margin kept
  } cases[] = {{"80000000", 0}, {"7ffffff0", 8192}, {"ffffffff", 0}, {"00002001", 8192}, {"00000007", 7}};
  for (const Case& c : cases) {
    for (const char* panel : {"", "menu File / Find...", "menu Options / Edit Options"}) {
      SCOPED_TRACE(std::string(c.value) + " " + panel);
      Sandbox sandbox;
      std::vector<std::string> values;
      for (const char* name : {"BufferLeft", "BufferRight", "BufferTop", "BufferBottom"}) {
        values.push_back(std::string("\"") + name + "\"=dword:" + c.value);
      }
      SeedSettings(sandbox, values);
      std::vector<std::string> script = {"dump", "down 60 200", "up 60 200", "down 20 300", "move 120 310",
                                         "up 120 310", "dump"};
      if (*panel != '\0') script.insert(script.begin() + 1, panel);
      const RunResult r = RunViewer(sandbox, Options(script, {sandbox.WriteFile("doc.txt", text)}));
      EXPECT_EQ(r.exitStatus, 0) << r.errorText;
      EXPECT_EQ(r.signal, 0);
      ASSERT_EQ(r.dumps.size(), 2u);
      // A margin wider than the screen leaves nothing drawn on it.
      const auto& rows = r.dumps[0]["rows"];
      if (c.margin > 240) {
        EXPECT_TRUE(rows.empty()) << rows.dump();
      } else {
        ASSERT_FALSE(rows.empty());
        EXPECT_EQ(rows[0]["x"], c.margin);
        EXPECT_EQ(rows[0]["y"], c.margin);
      }
      EXPECT_EQ(r.dumps[1]["title"], r.dumps[0]["title"]);
    }
  }
}

}  // namespace
}  // namespace viewer_test
