// The headless script: parsing commands and key names, reading lines as
// they arrive, and the dump record with its JSON writing.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/automation/dump.h"
#include "platform/automation/script.h"
#include "platform/gdi.h"
#include "platform/internal/display.h"
#include "platform/internal/winsys.h"
#include "platform/scrollbar.h"
#include "platform/window/script_reader.h"
#include "tests/support/json_value.h"
#include "tests/window/window_test_support.h"

namespace window_test {
namespace {

using viewer_test::Json;
using Kind = host::ScriptCommand::Kind;

// Command words ignore case, and blanks or tabs around numbers are skipped. Free text loses just
// the one blank after its command, so two blanks after "type" leave one in the text. A menu line
// is split at the slash, with the blanks around it dropped.
TEST(ScriptParse, CommandsAndTheirArguments) {
  // Fields that a command does not use are expected as zero or empty, so each row also checks that
  // the parser puts nothing in them.
  struct Case {
    const char* line;
    Kind kind;
    long x, y;
    long long amount;
    const char* text;
    const char* item;
  } cases[] = {
      {"down 10 20", Kind::Down, 10, 20, 0, "", ""},
      {"  move -3\t7  ", Kind::Move, -3, 7, 0, "", ""},
      {"up 0 0", Kind::Up, 0, 0, 0, "", ""},
      {"rdown 5 6", Kind::RightDown, 5, 6, 0, "", ""},
      {"RUP 5 6", Kind::RightUp, 5, 6, 0, "", ""},
      {"wheel -120", Kind::Wheel, 0, 0, -120, "", ""},
      {"wait 500", Kind::Wait, 0, 0, 500, "", ""},
      {"menu File / Open...", Kind::Menu, 0, 0, 0, "File", "Open..."},
      {"menu Options / &Save As Default", Kind::Menu, 0, 0, 0, "Options", "&Save As Default"},
      {"menu File", Kind::Menu, 0, 0, 0, "File", ""},
      {"choose Font Size", Kind::Choose, 0, 0, 0, "Font Size", ""},
      {"type  two spaces kept ", Kind::Type, 0, 0, 0, " two spaces kept ", ""},
      {"type", Kind::Type, 0, 0, 0, "", ""},
      {"screenshot /tmp/a b.png", Kind::Screenshot, 0, 0, 0, "/tmp/a b.png", ""},
      {"ok", Kind::Ok, 0, 0, 0, "", ""},
      {"cancel", Kind::Cancel, 0, 0, 0, "", ""},
      {"dump", Kind::Dump, 0, 0, 0, "", ""},
      {"drop /tmp/a b.txt ", Kind::Drop, 0, 0, 0, "/tmp/a b.txt ", ""},
      {"DROP  lead", Kind::Drop, 0, 0, 0, " lead", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // A fresh command for each row keeps values of an earlier line from passing as this line's.
    host::ScriptCommand command;
    std::string error;
    ASSERT_EQ(host::ParseScriptLine(c.line, &command, &error), host::ParseOutcome::Command) << error;
    EXPECT_EQ(command.kind, c.kind);
    EXPECT_EQ(command.pt.x, c.x);
    EXPECT_EQ(command.pt.y, c.y);
    EXPECT_EQ(command.amount, c.amount);
    EXPECT_EQ(command.text, c.text);
    EXPECT_EQ(command.item, c.item);
  }
}

// Shift is accepted as a separate word after both coordinates. In "down 10 shift" it stands where
// y should be, and in "20shift" it is glued to the number, so both are errors.
TEST(ScriptParse, APressMayHoldShift) {
  struct Case {
    const char* line;
    host::ParseOutcome outcome;
    unsigned modifiers;
  } cases[] = {
      {"down 10 20 shift", host::ParseOutcome::Command, host::kModShift},
      {"UP 10 20\tSHIFT ", host::ParseOutcome::Command, host::kModShift},
      {"move 1 2 shift", host::ParseOutcome::Command, host::kModShift},
      {"down 10 20", host::ParseOutcome::Command, 0},
      {"down 10 shift", host::ParseOutcome::Error, 0},
      {"down 10 20shift", host::ParseOutcome::Error, 0},
      {"down 10 20 ctrl", host::ParseOutcome::Error, 0},
      {"down shift", host::ParseOutcome::Error, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    host::ScriptCommand command;
    std::string error;
    ASSERT_EQ(host::ParseScriptLine(c.line, &command, &error), c.outcome) << error;
    // After an error the contents of the command are not looked at.
    if (c.outcome != host::ParseOutcome::Command) continue;
    EXPECT_EQ(command.key.modifiers, c.modifiers);
    // The "move" row has x at 1 and the other accepted rows have 10, so the first letter picks the
    // expected value.
    EXPECT_EQ(command.pt.x, c.line[0] == 'm' ? 1 : 10);
  }
}

// Blank lines and comments are not errors. A command fails on an absent argument, a number it
// cannot read, a value out of range or words left over. Note that "drop" needs its path, whereas
// "type" with no text is a valid command. The wheel's 40000 is a number, but more than a signed
// 16-bit delta can hold (32767).
TEST(ScriptParse, BlankLinesCommentsAndMistakes) {
  struct Case {
    const char* line;
    host::ParseOutcome outcome;
  } cases[] = {
      {"", host::ParseOutcome::Nothing},          {"   \t", host::ParseOutcome::Nothing},
      {"# a comment", host::ParseOutcome::Nothing}, {"jump 3", host::ParseOutcome::Error},
      {"down 10", host::ParseOutcome::Error},     {"down x y", host::ParseOutcome::Error},
      {"wait -5", host::ParseOutcome::Error},     {"wait soon", host::ParseOutcome::Error},
      {"wheel 40000", host::ParseOutcome::Error}, {"key", host::ParseOutcome::Error},
      {"key Hyper", host::ParseOutcome::Error},   {"dump now", host::ParseOutcome::Error},
      {"menu  / Exit", host::ParseOutcome::Error}, {"choose", host::ParseOutcome::Error},
      {"drop", host::ParseOutcome::Error},        {"drop ", host::ParseOutcome::Error},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    host::ScriptCommand command;
    std::string error;
    EXPECT_EQ(host::ParseScriptLine(c.line, &command, &error), c.outcome);
    // A refused line must also say why, whatever the mistake.
    if (c.outcome == host::ParseOutcome::Error) {
      EXPECT_FALSE(error.empty());
    }
  }
}

// A letter's case in a key name does not stand for Shift: "q" and "Q" both give key 'Q' with the
// character 'q', and just "shift+a" gives 'A'. Ctrl and Alt take the character away. Hexadecimal
// names are virtual key codes, so 0x41 is the A key and 0x79 is F10.
TEST(ScriptParse, KeyNames) {
  struct Case {
    const char* name;
    WORD key;
    unsigned modifiers;
    // The character the key press types, or 0 if it types none.
    WCHAR ch;
  } cases[] = {
      {"Down", VK_DOWN, 0, 0},          {"up", VK_UP, 0, 0},
      {"Left", VK_LEFT, 0, 0},          {"RIGHT", VK_RIGHT, 0, 0},
      {"Return", VK_RETURN, 0, 0},      {"Next", VK_NEXT, 0, 0},
      {"Prior", VK_PRIOR, 0, 0},        {"Space", VK_SPACE, 0, u' '},
      {"Home", VK_HOME, 0, 0},          {"End", VK_END, 0, 0},
      {"Escape", VK_ESCAPE, 0, 0},      {"Tab", VK_TAB, 0, 0},
      {"q", 'Q', 0, u'q'},              {"Q", 'Q', 0, u'q'},
      {"7", '7', 0, u'7'},              {"0x41", 0x41, 0, u'a'},
      {"0x2e", VK_DELETE, 0, 0},        {"ctrl+Q", 'Q', host::kModControl, 0},
      {"Ctrl+Shift+End", VK_END, host::kModControl | host::kModShift, 0},
      {"shift+a", 'A', host::kModShift, u'A'},
      {"alt+F", 'F', host::kModAlt, 0},  {"F10", VK_F10, 0, 0},
      {"f1", VK_F1, 0, 0},              {"0x79", VK_F10, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host::KeyPress key;
    ASSERT_TRUE(host::ParseKeyName(c.name, &key));
    EXPECT_EQ(key.key, c.key);
    EXPECT_EQ(key.modifiers, c.modifiers);
    EXPECT_EQ(key.ch, c.ch);
  }
  host::KeyPress key;
  // These are a modifier with no key, a prefix with no digits, a code larger than one byte (0x123
  // is 291), digits that are not hexadecimal, function keys outside the accepted range and a word
  // that names no key.
  for (const char* bad : {"", "ctrl+", "0x", "0x123", "0xZZ", "F13", "F0", "ab"}) {
    EXPECT_FALSE(host::ParseKeyName(bad, &key)) << bad;
  }
}

TEST(ScriptReader, LinesFromTextAndFromADescriptorAsTheyArrive) {
  // The text mixes both line ends, an empty line and a last line with no end. CR LF counts as one
  // end, and the empty line is delivered and counted, which makes four.
  host::ScriptReader text = host::ScriptReader::FromText("one\r\ntwo\n\nlast");
  std::vector<std::string> lines;
  std::string line;
  while (text.NextLine(&line)) lines.push_back(line);
  EXPECT_EQ(lines, (std::vector<std::string>{"one", "two", "", "last"}));
  EXPECT_TRUE(text.AtEnd());
  EXPECT_EQ(text.LineNumber(), 4);

  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  host::ScriptReader piped = host::ScriptReader::FromDescriptor(fds[0]);
  // NextLine hands out what has already been read and does not wait for the pipe; if it did, the
  // test would hang here, as nothing has been written yet.
  EXPECT_FALSE(piped.NextLine(&line));
  // The 11 bytes are one whole line and the first six characters of the next.
  ASSERT_EQ(::write(fds[1], "dump\nkey Do", 11), 11);
  piped.ReadAvailable();
  ASSERT_TRUE(piped.NextLine(&line));
  EXPECT_EQ(line, "dump");
  EXPECT_FALSE(piped.NextLine(&line)) << "half a line waits for its end";
  // The write end is still open, so more may come and the script is not over.
  EXPECT_FALSE(piped.AtEnd());
  piped.ReadAvailable();  // nothing there: returns at once
  // This completes "key Down" but adds no line end, so the line becomes available through the
  // closing of the pipe.
  ASSERT_EQ(::write(fds[1], "wn", 2), 2);
  ::close(fds[1]);
  // The first call may take just the two bytes and leave the end of the file for the second to
  // find.
  piped.ReadAvailable();
  piped.ReadAvailable();
  ASSERT_TRUE(piped.NextLine(&line)) << "the last line counts once the script has ended";
  EXPECT_EQ(line, "key Down");
  EXPECT_TRUE(piped.AtEnd());
  // After the end there is no descriptor left to wait on.
  EXPECT_EQ(piped.Descriptor(), -1);
  ::close(fds[0]);
}

// A named script is opened at once and read a line at a time; a folder, or
// a name that cannot be opened, is refused with the reason.
TEST(ScriptReader, NamedScriptsAreReadAsTheyAreNeededAndFoldersRefused) {
  // mkdtemp writes the generated name over the X characters, so this must be a writable array and
  // not a pointer to a literal.
  char folder[] = "/tmp/nimbrel-script-XXXXXX";
  ASSERT_NE(::mkdtemp(folder), nullptr);
  const std::string path = std::string(folder) + "/script";
  {
    FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("dump\r\nkey Down\nlast", f);
    // Closing flushes the buffered text, so the file is complete before the reader opens it.
    std::fclose(f);
  }
  host::ScriptReader reader;
  std::string error;
  ASSERT_TRUE(host::ScriptReader::FromFile(path, &reader, &error)) << error;
  std::vector<std::string> lines;
  std::string line;
  // Reading and taking lines alternate until the end, as a message loop would do it. The bound of
  // 10 stops the test if the end is not reached.
  for (int i = 0; i < 10 && !reader.AtEnd(); ++i) {
    reader.ReadAvailable();
    while (reader.NextLine(&line)) lines.push_back(line);
  }
  EXPECT_EQ(lines, (std::vector<std::string>{"dump", "key Down", "last"}));
  EXPECT_TRUE(reader.AtEnd());
  EXPECT_FALSE(reader.Failed());

  // The three refusals differ in cause: the path is a folder, nothing has that name, or a plain
  // file is used as if it were a folder.
  const struct {
    std::string path;
    const char* reason;
  } refused[] = {
      {folder, "Is a directory"},
      {std::string(folder) + "/missing", "No such file or directory"},
      {path + "/inside", "Not a directory"},
  };
  for (const auto& c : refused) {
    // The text is cleared so that the previous row's message cannot satisfy this one.
    error.clear();
    EXPECT_FALSE(host::ScriptReader::FromFile(c.path, &reader, &error)) << c.path;
    EXPECT_EQ(error, "cannot read the script \"" + c.path + "\": " + c.reason);
  }
  ::unlink(path.c_str());
  ::rmdir(folder);
}

// A line may be at most kMaxScriptLineBytes long, its line end aside. A
// longer one ends the script with an error that names its line, and is not
// read further: a script that never ends (/dev/zero) is dropped after one
// line's worth.
TEST(ScriptReader, ALineBeyondTheBoundEndsTheScriptWithItsLineNumber) {
  const std::size_t bound = host::kMaxScriptLineBytes;
  // A carriage return before the line feed belongs to the line end, so the second row passes with
  // two bytes beyond the bound. In the third row "after" is not delivered, although it is short
  // and follows a proper line end.
  const struct {
    const char* name;
    std::string text;
    std::vector<std::string> lines;  // read before the end
    bool failed;
  } cases[] = {
      {"at the bound", std::string(bound, 'a') + "\nnext", {std::string(bound, 'a'), "next"}, false},
      {"at the bound with CR LF", std::string(bound, 'a') + "\r\nnext", {std::string(bound, 'a'), "next"}, false},
      {"one byte over", "one\ntwo\n" + std::string(bound + 1, 'a') + "\nafter\n", {"one", "two"}, true},
      {"over, as the last line", "one\n" + std::string(bound + 1, 'a'), {"one"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Capturing starts before the reader exists, so the message is caught whether it is written on
    // construction or while lines are taken.
    testing::internal::CaptureStderr();
    host::ScriptReader reader = host::ScriptReader::FromText(c.text);
    std::vector<std::string> lines;
    std::string line;
    while (reader.NextLine(&line)) lines.push_back(line);
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(lines, c.lines);
    // A failed script also counts as ended, so loops that run until AtEnd stop. Failed tells the
    // two endings apart.
    EXPECT_TRUE(reader.AtEnd());
    EXPECT_EQ(reader.Failed(), c.failed);
    if (c.failed) {
      EXPECT_EQ(said, "nimbrel script: line " + std::to_string(c.lines.size() + 1) +
                          ": the line is longer than 65536 bytes; the rest of the script is not read\n");
    } else {
      EXPECT_EQ(said, "");
    }
  }

  // The same from a descriptor: two lines, then bytes without end.
  testing::internal::CaptureStderr();
  int zero = ::open("/dev/zero", O_RDONLY);
  ASSERT_GE(zero, 0);
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ASSERT_EQ(::write(fds[1], "a\nb\n", 4), 4);
  host::ScriptReader piped = host::ScriptReader::FromDescriptor(fds[0]);
  std::vector<std::string> lines;
  std::string line;
  // The write end of the pipe stays open here, so AtEnd would not turn true and the passes are
  // counted instead.
  for (int i = 0; i < 3; ++i) {
    piped.ReadAvailable();
    while (piped.NextLine(&line)) lines.push_back(line);
  }
  ::close(fds[1]);
  ::close(fds[0]);
  host::ScriptReader endless = host::ScriptReader::FromDescriptor(zero);
  // The device gives zero bytes with no line end, so the bound on length is what ends this loop;
  // 100 passes are the limit if that does not work.
  for (int i = 0; i < 100 && !endless.AtEnd(); ++i) {
    endless.ReadAvailable();
    while (endless.NextLine(&line)) lines.push_back(line);
  }
  ::close(zero);
  std::string said = testing::internal::GetCapturedStderr();
  // Nothing was added after "b": the overlong bytes are dropped and not handed out as a cut line.
  EXPECT_EQ(lines, (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(endless.AtEnd());
  EXPECT_TRUE(endless.Failed());
  EXPECT_EQ(endless.Descriptor(), -1);
  EXPECT_EQ(said, "nimbrel script: line 1: the line is longer than 65536 bytes; the rest of the script is not read\n");
  // This asks no particular reader: a failure is also remembered outside the reader that met it.
  EXPECT_TRUE(host::ScriptFailed());
}

// A descriptor that cannot be read (here a folder) ends the script with the
// system's reason, not as an empty script.
TEST(ScriptReader, AReadThatFailsEndsTheScriptAsFailed) {
  // Opening a folder for reading succeeds; it is the later read that fails, so the error has to
  // come from ReadAvailable and not from the open.
  int folder = ::open("/", O_RDONLY | O_DIRECTORY);
  ASSERT_GE(folder, 0);
  testing::internal::CaptureStderr();
  host::ScriptReader reader = host::ScriptReader::FromDescriptor(folder);
  std::string line;
  for (int i = 0; i < 3 && !reader.AtEnd(); ++i) {
    reader.ReadAvailable();
    // No line may come out, not even an empty one, which could be taken for script content.
    EXPECT_FALSE(reader.NextLine(&line));
  }
  std::string said = testing::internal::GetCapturedStderr();
  ::close(folder);
  EXPECT_TRUE(reader.AtEnd());
  // AtEnd alone would look the same for an empty script, so the failure has to be reported
  // separately.
  EXPECT_TRUE(reader.Failed());
  EXPECT_EQ(said, "nimbrel script: line 1: cannot read the script: Is a directory; the rest of the script is not read\n");
}

// Valid text, control characters and NUL must come back unchanged. In these rows each byte of a
// malformed UTF-8 sequence becomes one U+FFFD (EF BF BD): the cut sequence E2 82 gives two of
// them, and the encoded surrogate ED A0 80 gives three.
TEST(DumpJson, StringsAreAlwaysValidJson) {
  struct Case {
    // The type is std::string so that a row can hold a NUL. The length 9 given in that row keeps
    // "bell" and the last control character, which a plain literal would lose.
    std::string in;
    std::string expected;  // the string the JSON reads back as
  } cases[] = {
      {"plain", "plain"},
      {"quote \" backslash \\ slash /", "quote \" backslash \\ slash /"},
      {"tab\tline\ncr\r", "tab\tline\ncr\r"},
      {std::string("nul\0bell\a", 9), std::string("nul\0bell\a", 9)},
      {"\xC3\xA9t\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
      {"bad \xFF byte", "bad \xEF\xBF\xBD byte"},
      {"cut \xE2\x82", "cut \xEF\xBF\xBD\xEF\xBF\xBD"},
      {"overlong \xC0\xAF", "overlong \xEF\xBF\xBD\xEF\xBF\xBD"},
      {"surrogate \xED\xA0\x80", "surrogate \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    std::string out;
    host::AppendJsonString(&out, c.in);
    // The parser is the validity check: it throws on a raw control character or malformed UTF-8.
    // The output is parsed on its own, so it must include its quotes.
    Json parsed = Json::parse(out);
    EXPECT_EQ(parsed.get<std::string>(), c.expected);
  }
}

// Nothing is added to the window fixture; the type gives the dump tests a suite name of their own.
class Dump : public WindowTest {};

TEST_F(Dump, ReportsTitleScreenWindowsBoxesAndUnsignedScrollPositions) {
  HWND main = MakeWindow(WS_VISIBLE | WS_VSCROLL, 0, 0, 200, 100);
  SetWindowTextW(main, u"Nimbrel - \u00e9t\u00e9.txt");
  HWND child = MakeWindow(WS_CHILD, 5, 6, 20, 10, main);
  SetWindowTextW(child, u"say \"hi\"");
  // A range of 2^31, as the program sets it for a 2 GiB file.
  SCROLLINFO si{28, SIF_RANGE | SIF_POS, 0, static_cast<int>(0x80000000u), 0, static_cast<int>(0x80000000u), 0};
  // As an int, 0x80000000 is -2147483648, below the minimum of 0. Range and position must
  // therefore be compared and written as unsigned, or the dump would show a negative or clamped
  // number in place of 2147483648.
  SetScrollInfo(main, SB_VERT, &si, TRUE);
  ht::RunUntilIdle();
  host::RecordMessageBox("Nimbrel", "Can't open file /x.");

  Json d = Json::parse(ht::DumpJson());
  EXPECT_EQ(d["title"], "Nimbrel - \u00e9t\u00e9.txt");
  EXPECT_EQ(d["screen"], Json::parse("[240,320]"));
  // The hidden child is listed too, so "visible" has to be read before a window is taken as shown.
  ASSERT_EQ(d["windows"].size(), 2u);
  const Json& w = d["windows"][0];
  EXPECT_EQ(w["class"], "RECORDING");
  EXPECT_EQ(w["rect"], Json::parse("[0,0,200,100]"));
  EXPECT_EQ(w["visible"], true);
  // The client width is 200 less the 13 pixels of the scroll bar; the child below has no bar.
  EXPECT_EQ(w["client"], Json::parse("[187,100]"));
  EXPECT_EQ(w["vscroll"]["shown"], true);
  EXPECT_EQ(w["vscroll"]["min"], 0);
  EXPECT_EQ(w["vscroll"]["max"].get<std::uint64_t>(), 2147483648u);
  EXPECT_EQ(w["vscroll"]["pos"].get<std::uint64_t>(), 2147483648u);
  const Json& c = d["windows"][1];
  // Rectangles are left, top, right and bottom, so 20 by 10 at 5,6 ends at 25,16. The parent sits
  // at 0,0, so this does not show whether the origin is the screen or the parent.
  EXPECT_EQ(c["rect"], Json::parse("[5,6,25,16]"));
  EXPECT_EQ(c["visible"], false);
  EXPECT_EQ(c["vscroll"]["shown"], false);
  EXPECT_EQ(c["text"], "say \"hi\"");
  ASSERT_EQ(d["messages"].size(), 1u);
  EXPECT_EQ(d["messages"][0]["caption"], "Nimbrel");
  EXPECT_EQ(d["messages"][0]["text"], "Can't open file /x.");
  EXPECT_TRUE(d["checks"].is_object());
  EXPECT_TRUE(d["rows"].is_array());
  EXPECT_EQ(d["foreground"], 0);
  EXPECT_TRUE(d["modal"].is_null());

  // Writing a dump empties the list of boxes, so a script that needs them must keep the first
  // record.
  Json again = Json::parse(ht::DumpJson());
  EXPECT_TRUE(again["messages"].empty()) << "boxes are reported once";
}

TEST_F(Dump, RowsAndFontAreTheMainWindowsLastPaint) {
  HWND main = MakeWindow(WS_VISIBLE, 0, 0, 200, 100);
  SetHandler([&](HWND hwnd, UINT message, WPARAM, LPARAM, LRESULT* result) {
    // Other windows and messages are left to the usual handling, so the rows recorded come from
    // this paint.
    if (hwnd != main || message != WM_PAINT) return false;
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    ExtTextOutW(dc, 3, 4, ETO_OPAQUE, nullptr, u"row", 3, nullptr);
    ExtTextOutW(dc, 3, 20, ETO_OPAQUE, nullptr, u"next", 4, nullptr);
    EndPaint(hwnd, &ps);
    *result = 0;
    return true;
  });
  InvalidateRect(main, nullptr, FALSE);
  ht::RunUntilIdle();
  Json d = Json::parse(ht::DumpJson());
  ASSERT_EQ(d["rows"].size(), 2u);
  // A row holds the position and text passed to ExtTextOutW, with y written before x.
  EXPECT_EQ(d["rows"][0], Json::parse(R"({"y":4,"x":3,"text":"row"})"));
  EXPECT_EQ(d["rows"][1]["text"], "next");
  // A repeated WM_PAINT with nothing left to paint keeps the record.
  SendMessageW(main, WM_PAINT, 0, 0);
  // The sent message ran at once with the drawing handler still set. This posted one is dispatched
  // after the handler is removed, so it draws no text. Neither may replace the two rows.
  PostMessageW(main, WM_PAINT, 0, 0);
  SetHandler(nullptr);
  ht::RunUntilIdle();
  // The rows are still there in a second dump, unlike the message boxes, which are gone after one.
  EXPECT_EQ(Json::parse(ht::DumpJson())["rows"].size(), 2u);
}

}  // namespace
}  // namespace window_test
