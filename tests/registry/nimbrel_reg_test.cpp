// nimbrel-reg, run as the built command: export and import round trips that
// keep every name and byte, the format's variants, input errors with their
// line numbers (and nothing imported), and databases it must leave alone.
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "platform/registry.h"
#include "platform/registry/store.h"
#include "platform/registry/text_format.h"
#include "tests/registry/registry_fixture.h"

namespace registry_test {
namespace {

using host::registry::Store;

constexpr LONG kSuccess = ERROR_SUCCESS;

// Each stream is kept apart, so a test can require output on one and silence on the other. A
// status of 127 means the command could not be started at all, because the child leaves with that
// number when execv returns.
struct ToolRun {
  int status;  // the exit status, or -1 when it did not exit
  std::string out;
  std::string err;
};

class ToolTest : public RegistryTest {
 protected:
  // Runs nimbrel-reg with the arguments and input, on the test's database.
  // Standard input is a file of input, or the file stdinPath names;
  // standard output a file that is returned, or the file stdoutPath names.
  ToolRun Tool(const std::vector<std::string>& arguments, const std::string& input = "",
               const std::string& stdinPath = "", const std::string& stdoutPath = "") {
    Store::Get().Close();  // the test's own connection is not left in the way
    std::string in = stdinPath.empty() ? dir.WriteFile("tool.in", input) : stdinPath;
    std::string out = stdoutPath.empty() ? dir.Path("tool.out") : stdoutPath, err = dir.Path("tool.err");
    pid_t pid = fork();
    if (pid == 0) {
      int inFd = open(in.c_str(), O_RDONLY);
      int outFd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOCTTY, 0600);
      int errFd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(inFd, 0);
      dup2(outFd, 1);
      dup2(errFd, 2);
      std::vector<char*> argv;
      std::string program = NIMBREL_BINARY_DIR "/app/nimbrel-reg";
      argv.push_back(program.data());
      std::vector<std::string> copies = arguments;
      for (std::string& argument : copies) argv.push_back(argument.data());
      argv.push_back(nullptr);
      execv(program.c_str(), argv.data());
      _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return ToolRun{WIFEXITED(status) ? WEXITSTATUS(status) : -1, stdoutPath.empty() ? ReadBytes(out) : "",
                   ReadBytes(err)};
  }

  // For exports that must succeed; a test that expects a failing export calls Tool itself. An
  // empty key leaves the argument out, which exports from the root, where passing "" would hand
  // the command an argument. The check is an EXPECT because gtest's ASSERT macros cannot be used
  // in a function that returns a value.
  std::string Export(const std::string& key = "") {
    ToolRun run = key.empty() ? Tool({"export"}) : Tool({"export", key});
    EXPECT_EQ(run.status, 0) << run.err;
    return run.out;
  }
};

std::string Repeat(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

// Every key, value, type and byte below the root, one line each.
void DumpTree(host::registry::KeyRef key, const std::string& path, std::vector<std::string>* lines) {
  std::vector<host::registry::StoredValue> values;
  EXPECT_EQ(Store::Get().Values(key, &values), ERROR_SUCCESS);
  // The key's own line comes first and does not depend on its values, so a key without values
  // still shows up in a comparison.
  lines->push_back("[" + path + "]");
  for (const auto& value : values) {
    // The name is taken as its raw UTF-16 bytes, two per unit, with no conversion. A lone
    // surrogate such as U+D800 therefore stays distinct, where a conversion to UTF-8 could replace
    // or refuse it.
    std::string name(reinterpret_cast<const char*>(value.name.data()), value.name.size() * 2);
    lines->push_back(name + " " + std::to_string(value.type) + " " + value.data);
  }
  std::vector<host::registry::Subkey> children;
  EXPECT_EQ(Store::Get().Children(key, &children), ERROR_SUCCESS);
  for (const auto& child : children) {
    std::string name(reinterpret_cast<const char*>(child.name.data()), child.name.size() * 2);
    DumpTree(child.key, path + "\\" + name, lines);
  }
}

// The tree is read straight from the store and not through the text format, so it also shows a
// loss that export and import would both hide. Two databases compare equal only if the store also
// returns their keys and values in the same order.
std::vector<std::string> Tree() {
  std::vector<std::string> lines;
  DumpTree(host::registry::kRoot, "", &lines);
  return lines;
}

// The four bytes as they lie in memory, which is how a DWORD value is stored: on a little-endian
// machine Dword(13) is 0d 00 00 00.
std::string Dword(DWORD value) { return std::string(reinterpret_cast<const char*>(&value), 4); }

TEST_F(ToolTest, ExportAndImportKeepEveryNameTypeAndByte) {
  HKEY settings = CreateKey(HKEY_CURRENT_USER, u"Software\\Harvoln\\Nimbrel\\Settings");
  const char16_t* dwords[] = {u"WordWrap", u"FontSize", u"FontQuality", u"FontWeight", u"BufferLeft",
                              u"BufferRight", u"BufferTop", u"BufferBottom", u"ScrollMode", u"AutoSavePos",
                              u"AutoLoadPos", u"ScrollLines"};
  // The values count up from 1 in the order of the list, so each name gets a number of its own and
  // a mix-up of two names would show. FontSize (2) and FontWeight (4) are then overwritten with 12
  // and 0xFFFFFFFF, which the export must show as 0000000c and ffffffff.
  DWORD number = 1;
  for (const char16_t* name : dwords) ASSERT_EQ(SetDword(settings, name, number++), kSuccess);
  ASSERT_EQ(SetDword(settings, u"FontSize", 12), kSuccess);
  ASSERT_EQ(SetDword(settings, u"FontWeight", 0xFFFFFFFF), kSuccess);
  ASSERT_EQ(SetBytes(settings, u"FontFace", REG_SZ, StringData(u"Tahoma")), kSuccess);
  RegCloseKey(settings);

  // A bookmark of a path that is not UTF-8: the byte 0xE9 comes through the
  // text conversion as U+DCE9, in the key name and in the path.
  HKEY bookmark = CreateKey(HKEY_CURRENT_USER, u"Software\\Harvoln\\Nimbrel\\Bookmarks\\/tmp/caf\xdce9.txt");
  // 300 is 0x12c, so its eight little-endian bytes are 2c 01 and six zeros, the hex line expected
  // below.
  std::int64_t offset = 300;
  ASSERT_EQ(SetBytes(bookmark, u"Offset", REG_BINARY, std::string(reinterpret_cast<const char*>(&offset), 8)),
            kSuccess);
  ASSERT_EQ(SetBytes(bookmark, u"Filename", REG_SZ, StringData(u"/tmp/caf\xdce9.txt")), kSuccess);
  RegCloseKey(bookmark);

  // The key name contains quotes and a closing bracket, so a reader of the key line must not stop
  // at the first ']'. U+1D11E lies outside the basic plane and takes two UTF-16 units.
  HKEY odd = CreateKey(HKEY_CURRENT_USER, u"Software\\Odd \"Keys\"]\\\u00dcn\u00efc\u00f8d\u00e9 \U0001D11E");
  std::string large;
  // 7 and 256 share no factor, so the first 256 steps give each byte value once and the other 44
  // start over. The sequence begins 00, 07, 0e, and at i = 37 the value 259 wraps to 03.
  for (int i = 0; i < 300; ++i) large += static_cast<char>(i * 7);
  // Values at the edges of the format. Data with zeros in it is given with an explicit length,
  // since a plain literal would end at the first zero. "No terminator" is three bytes, not even
  // whole UTF-16 units, and "Short dword" is a byte short of a DWORD, so neither fits its type's
  // usual notation. The null name is the key's default value, written as @.
  const struct {
    const char16_t* name;
    DWORD type;
    std::string bytes;
  } values[] = {
      {u"Quote \"q\" \\", REG_SZ, StringData(u"a \"b\" \\ c")},
      {u"Unicode", REG_SZ, StringData(u"\u00e9t\u00e9 \U0001D11E \u4e2d")},
      {u"Empty string", REG_SZ, StringData(u"")},
      {u"No terminator", REG_SZ, std::string("a\0b", 3)},
      {u"Inner zero", REG_SZ, std::string("a\0\0\0b\0\0\0", 8)},
      {u"Line break", REG_SZ, StringData(u"one\ntwo")},
      {u"High surrogate alone", REG_SZ, StringData(u"x\xd800y")},
      {u"Short dword", REG_DWORD, std::string("\1\2\3", 3)},
      {u"Expand", REG_EXPAND_SZ, StringData(u"%HOME%")},
      {u"Multi", REG_MULTI_SZ, std::string("a\0\0\0b\0\0\0\0\0", 10)},
      {u"Qword", REG_QWORD, std::string("\1\2\3\4\5\6\7\x08", 8)},
      {u"Large", REG_BINARY, large},
      {u"Nothing", REG_BINARY, ""},
      {u"Big type", 0x80000000u, "z"},
      {nullptr, REG_SZ, StringData(u"the default")},
  };
  for (const auto& v : values) ASSERT_EQ(SetBytes(odd, v.name, v.type, v.bytes), kSuccess);
  RegCloseKey(odd);
  std::vector<std::string> original = Tree();

  std::string text = Export();
  // Except for the first, each piece begins with a line break, which ties it to the start of a
  // line without fixing the order of the values. The Filename value holds the lone surrogate
  // U+DCE9, so it appears as hex(1) with the bytes e9,dc, while the key line carries the original
  // byte 0xE9. Some literals are split, as in "\xaf" "c", because a hex escape would otherwise
  // take in the letter after it.
  const char* expectedLines[] = {
      "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER]\n",
      "\n[HKEY_CURRENT_USER\\Software\\Harvoln\\Nimbrel\\Settings]\n",
      "\n\"FontSize\"=dword:0000000c\n",
      "\n\"FontWeight\"=dword:ffffffff\n",
      "\n\"FontFace\"=\"Tahoma\"\n",
      "\n[HKEY_CURRENT_USER\\Software\\Harvoln\\Nimbrel\\Bookmarks\\/tmp/caf\xe9.txt]\n",
      "\n\"Offset\"=hex:2c,01,00,00,00,00,00,00\n",
      "\n\"Filename\"=hex(1):2f,00,74,00,6d,00,70,00,2f,00,63,00,61,00,66,00,e9,dc,2e,\\\n"
      "  00,74,00,78,00,74,00,00,00\n",
      "\n[HKEY_CURRENT_USER\\Software\\Odd \"Keys\"]\\\xc3\x9cn\xc3\xaf" "c\xc3\xb8" "d\xc3\xa9 \xf0\x9d\x84\x9e]\n",
      "\n\"Quote \\\"q\\\" \\\\\"=\"a \\\"b\\\" \\\\ c\"\n",
      "\n\"Unicode\"=\"\xc3\xa9t\xc3\xa9 \xf0\x9d\x84\x9e \xe4\xb8\xad\"\n",
      "\n\"Empty string\"=\"\"\n",
      "\n\"No terminator\"=hex(1):61,00,62\n",
      "\n\"Short dword\"=hex(4):01,02,03\n",
      "\n\"Qword\"=hex(b):01,02,03,04,05,06,07,08\n",
      "\n\"Nothing\"=hex:\n",
      "\n\"Big type\"=hex(80000000):7a\n",
      "\n@=\"the default\"\n",
  };
  for (const char* line : expectedLines) EXPECT_NE(text.find(line), std::string::npos) << line;
  // Long hex values go on over lines of at most 80 characters.
  EXPECT_NE(text.find("\"Large\"=hex:00,07,0e,"), std::string::npos);
  // The length is counted in bytes without the line break, so a continuation backslash counts and
  // a letter such as é counts as two.
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    EXPECT_LE(end - start, 80u) << text.substr(start, end - start);
    start = end + 1;
  }

  // Into an empty registry, and out again: the same text, the same tree.
  UseDatabase(dir.Path("second/registry.sqlite3"));
  // The text is compared and the tree as well: a value that the exporter dropped both times would
  // leave the two texts equal, but not the trees.
  ToolRun import = Tool({"import", dir.WriteFile("exported.reg", text)});
  ASSERT_EQ(import.status, 0) << import.err;
  EXPECT_EQ(import.err, "");
  EXPECT_EQ(Export(), text);
  EXPECT_EQ(Tree(), original);
}

TEST_F(ToolTest, ImportTakesTheFormatsVariants) {
  // The key exists before the import, in its own mix of upper and lower case. The import names it
  // in two other spellings and must find this one, replacing FontSize 9 with 0xd, which is 13.
  HKEY key = CreateKey(HKEY_CURRENT_USER, u"Software\\Harvoln\\Nimbrel\\Settings");
  ASSERT_EQ(SetDword(key, u"FontSize", 9), kSuccess);
  RegCloseKey(key);
  // No header, a byte-order mark, CRLF, comments, the short root name, a
  // value name in another case, a key given twice, hex over three lines.
  std::string text =
      "\xef\xbb\xbf; seeded by a test\r\n"
      "\r\n"
      "[HKCU\\software\\harvoln\\nimbrel\\settings]\r\n"
      "\"fontsize\"=dword:d\r\n"
      "  ; indented comment\r\n"
      "\"Blob\"=hex:01,02,\\\r\n"
      "  0A, 0b ,\\\r\n"
      "  ff\r\n"
      "[HKEY_CURRENT_USER\\Software\\Other]   \r\n"
      "@=\"x\"\r\n"
      "[hkey_current_user\\SOFTWARE\\harvoln\\nimbrel\\SETTINGS]\r\n"
      "\"ScrollLines\"=dword:00000005\r\n";
  ToolRun run = Tool({"import", "-"}, text);
  ASSERT_EQ(run.status, 0) << run.err;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Harvoln\\Nimbrel\\Settings", 0, 0, &key), kSuccess);
  EXPECT_EQ(Query(key, u"FontSize").bytes, Dword(13));
  EXPECT_EQ(Query(key, u"ScrollLines").bytes, Dword(5));
  ReadValue blob = Query(key, u"Blob");
  EXPECT_EQ(blob.type, REG_BINARY);
  EXPECT_EQ(blob.bytes, "\x01\x02\x0a\x0b\xff");
  RegCloseKey(key);
  // A single subkey shows that software, Software and SOFTWARE all led to the same key and made no
  // sibling.
  EXPECT_EQ(SubkeyNames(HKEY_CURRENT_USER), std::vector<std::u16string>{u"Software"});
  // Names keep the case they were created with.
  std::string exported = Export("HKCU\\SOFTWARE\\HARVOLN");
  EXPECT_NE(exported.find("[HKEY_CURRENT_USER\\Software\\Harvoln\\Nimbrel\\Settings]\n"), std::string::npos);
  EXPECT_NE(exported.find("\"FontSize\"=dword:0000000d\n"), std::string::npos);
  EXPECT_EQ(exported.find("Other"), std::string::npos);  // only the key asked for
  // The header is 36 characters and two line breaks follow, which makes 38.
  EXPECT_EQ(exported.substr(0, 38), "Windows Registry Editor Version 5.00\n\n");

  // A header and nothing else is an empty import, which creates nothing.
  UseDatabase(dir.Path("empty/registry.sqlite3"));
  EXPECT_EQ(Tool({"import", "-"}, "Windows Registry Editor Version 5.00\n").status, 0);
  EXPECT_FALSE(Exists(dir.Path("empty")));
}

TEST_F(ToolTest, BadInputIsReportedWithItsLineAndImportsNothing) {
  EXPECT_EQ(SetDword(HKEY_CURRENT_USER, u"Before", 1), kSuccess);
  const std::string header = "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software\\A]\n\"Good\"=dword:1\n";
  const struct {
    const char* name;
    std::string text;
    const char* expected;  // in the error output
  } cases[] = {
      {"value before a key", "\"x\"=dword:1\n[HKCU\\Software]\n", "line 1: a value before any key line"},
      {"bad dword", header + "\"x\"=dword:123456789\n", "line 5: dword: needs 1 to 8 hexadecimal digits"},
      {"dword letters", header + "\"x\"=dword:xyz\n", "line 5: dword:"},
      {"bad hex byte", header + "\"x\"=hex:01,zz\n", "line 5: 'z' where a hexadecimal byte"},
      {"bad hex on a continued line", header + "\"x\"=hex:01,\\\n  02,\\\n  0g\n", "line 7: 'g' where"},
      {"missing comma", header + "\"x\"=hex:01 02\n", "line 5: expected ','"},
      {"trailing comma", header + "\"x\"=hex:01,\n", "line 5: a hex value ends with a comma"},
      {"continuation at the end", header + "\"x\"=hex:01,\\\n", "line 5: the text ends where"},
      {"bad type", header + "\"x\"=hex(q):01\n", "line 5: hex(N)"},
      {"unknown kind", header + "\"x\"=qword:1\n", "line 5: unknown kind of value"},
      {"unknown escape", header + "\"x\"=\"a\\nb\"\n", "line 5: unknown escape '\\n'"},
      {"unterminated string", header + "\"x\"=\"abc\n", "line 5: a quoted string without its closing"},
      {"text after a string", header + "\"x\"=\"abc\" junk\n", "line 5: unexpected text after the string"},
      {"no equals sign", header + "\"x\" dword:1\n", "line 5: expected '='"},
      {"other root", header + "[HKEY_LOCAL_MACHINE\\Software]\n", "line 5: a key must lie under HKEY_CURRENT_USER"},
      {"empty key name", header + "[HKCU\\Software\\\\A]\n", "line 5: an empty key name"},
      {"key name too long", header + "[HKCU\\" + std::string(256, 'k') + "]\n", "line 5: a key name longer than 255"},
      {"unclosed key", header + "[HKCU\\Software\n", "line 5: a key line must end with ']'"},
      {"key deletion", header + "[-HKCU\\Software\\A]\n", "line 5: deleting keys is not supported"},
      {"value deletion", header + "\"Good\"=-\n", "line 5: deleting values is not supported"},
      {"stray line", header + "Good=1\n", "line 5: not a key, a value or a comment"},
      {"header not first", header + "Windows Registry Editor Version 5.00\n", "line 5: not a key"},
      {"a line over the bound", header + "\"x\"=\"" + std::string(std::size_t{1} << 20, 'a') + "\"\n",
       "line 5: a line longer than 1048576 bytes"},
      {"a key path too deep", header + "[HKCU" + Repeat("\\k", 513) + "]\n", "line 5: a key path more than 512"},
      {"a key path too long", header + "[HKCU" + Repeat("\\" + std::string(255, 'k'), 129) + "]\n",
       "line 5: a key path longer than 32767"},
      {"control characters in the error", header + "\"x\"=\"\x1b[31m\\\x07\"\n",
       "line 5: unknown escape '\\\\x07' in a quoted string"},
  };
  const std::string before = Export();
  for (const auto& c : cases) {
    ToolRun run = Tool({"import", "-"}, c.text);
    EXPECT_EQ(run.status, 1) << c.name;
    EXPECT_NE(run.err.find(c.expected), std::string::npos) << c.name << ": " << run.err;
    EXPECT_NE(run.err.find("nothing was imported"), std::string::npos) << c.name;
    EXPECT_EQ(Export(), before) << c.name;  // not even the good lines before the error
    // Nothing of the input reaches the terminal raw.
    EXPECT_EQ(run.err.find_first_of("\x1b\x07"), std::string::npos) << c.name;
  }

  // Every error of a text is reported, each with its own line.
  ToolRun run = Tool({"import", "-"}, header + "\"x\"=dword:\n\"y\"=hex:q\n\"z\"=\"ok\"\n\"w\"=foo\n");
  EXPECT_NE(run.err.find("line 5:"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("line 6:"), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("line 7:"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("line 8:"), std::string::npos) << run.err;

  // A file that cannot be opened.
  run = Tool({"import", dir.Path("no such file.reg")});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("cannot open"), std::string::npos) << run.err;
}

// Only a regular file is imported by name, and standard input only up to a
// bound: a folder, a device that never ends, a FIFO with no writer (which
// would block an open that waits) each give a message and exit 1, quickly.
TEST_F(ToolTest, ImportRefusesWhatIsNotARegularFile) {
  const std::string fifo = dir.Path("fifo.reg");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string big = dir.Path("big.reg");
  {
    int fd = open(big.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_EQ(ftruncate(fd, (off_t{64} << 20) + 1), 0);  // sparse: costs no disk
    close(fd);
  }
  const struct {
    const char* name;
    std::vector<std::string> arguments;
    std::string input;  // a file for standard input; empty: none
    const char* expected;
  } cases[] = {
      {"a folder", {"import", dir.Path("")}, "", "it is a folder"},
      {"a device", {"import", "/dev/zero"}, "", "it is not a regular file"},
      {"a FIFO", {"import", fifo}, "", "it is not a regular file"},
      {"standard input past the bound", {"import", "-"}, big, "longer than 64 MiB"},
  };
  const std::string before = Export();
  for (const auto& c : cases) {
    ToolRun run = Tool(c.arguments, "", c.input);
    EXPECT_EQ(run.status, 1) << c.name << ": " << run.err;
    EXPECT_NE(run.err.find(c.expected), std::string::npos) << c.name << ": " << run.err;
    EXPECT_EQ(Export(), before) << c.name;
  }
}

// An output that cannot take the text is a failure, not an empty backup
// reported as done.
TEST_F(ToolTest, ExportIntoAFullDeviceFails) {
  ASSERT_EQ(SetDword(HKEY_CURRENT_USER, u"Value", 1), kSuccess);
  ToolRun run = Tool({"export"}, "", "", "/dev/full");
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("cannot write the output: No space left on device"), std::string::npos) << run.err;
}

// Exported to a terminal, stored names and strings show their control
// characters spelled out; into a file they go byte for byte, and import back.
TEST_F(ToolTest, ExportToATerminalSpellsControlCharactersOut) {
  HKEY key = CreateKey(HKEY_CURRENT_USER, u"Software\\Bell\x07Key");
  ASSERT_EQ(SetBytes(key, u"Esc\x1b[2J", REG_SZ, StringData(u"red \x1b[31m\x9b")), kSuccess);
  RegCloseKey(key);

  const std::string file = Export();
  EXPECT_NE(file.find("[HKEY_CURRENT_USER\\Software\\Bell\x07Key]"), std::string::npos) << file;
  EXPECT_NE(file.find("\"Esc\x1b[2J\"=\"red \x1b[31m\xc2\x9b\"\n"), std::string::npos) << file;

  int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  std::string terminal = ptsname(master);
  ToolRun run = Tool({"export"}, "", "", terminal);
  EXPECT_EQ(run.status, 0) << run.err;
  std::string shown;
  char buffer[4096];
  fcntl(master, F_SETFL, O_NONBLOCK);
  for (ssize_t got; (got = read(master, buffer, sizeof buffer)) > 0;) shown.append(buffer, got);
  close(master);
  EXPECT_EQ(shown.find_first_of("\x1b\x07"), std::string::npos) << shown;
  EXPECT_NE(shown.find("[HKEY_CURRENT_USER\\Software\\Bell\\x07Key]"), std::string::npos) << shown;
  EXPECT_NE(shown.find("\"Esc\\x1b[2J\"=\"red \\x1b[31m\\u009b\""), std::string::npos) << shown;
}

// An import that fails while it writes leaves nothing of what it wrote
// before the failure.
TEST_F(ToolTest, ImportIsOneTransaction) {
  EXPECT_EQ(SetDword(HKEY_CURRENT_USER, u"Before", 1), kSuccess);
  std::vector<host::registry::TextKey> keys;
  std::vector<std::string> errors;
  // The parser and the import are called directly here, because the text format refuses a key name
  // over 255 characters, so such a failure during writing cannot be caused through a text.
  // ParseText only fills keys; nothing is stored yet.
  ASSERT_TRUE(host::registry::ParseText("[HKCU\\Software\\New]\n\"v\"=dword:1\n[HKCU\\Software\\Other]\n",
                                        &keys, &errors));
  ASSERT_EQ(keys.size(), 2u);
  keys[1].path.push_back(std::u16string(256, u'x'));  // cannot be created
  EXPECT_NE(host::registry::ImportKeys(Store::Get(), keys), ERROR_SUCCESS);
  // Software\New comes first in the list and is valid, yet not even its parent Software may remain
  // after the second key fails.
  EXPECT_EQ(SubkeyNames(HKEY_CURRENT_USER), std::vector<std::u16string>{});
  EXPECT_EQ(Query(HKEY_CURRENT_USER, u"Before").bytes, Dword(1));
  // Without the bad key, the same import goes in whole.
  keys[1].path.pop_back();
  // This also shows that the failed import left the store usable: the same connection takes the
  // next import.
  EXPECT_EQ(host::registry::ImportKeys(Store::Get(), keys), ERROR_SUCCESS);
  EXPECT_EQ(SubkeyNames(HKEY_CURRENT_USER), std::vector<std::u16string>{u"Software"});
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\New", 0, 0, &key), kSuccess);
  EXPECT_EQ(Query(key, u"v").bytes, Dword(1));
  RegCloseKey(key);
}

TEST_F(ToolTest, ExportOfKeysThatAreNotThere) {
  // No database: an empty export, and nothing created.
  ToolRun run = Tool({"export"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER]\n");
  // Reading must not create the database, and the last line of the test checks this again after
  // the two failed exports.
  EXPECT_FALSE(Exists(db));
  run = Tool({"export", "HKEY_CURRENT_USER\\Software\\Nope"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("no such key: HKEY_CURRENT_USER\\Software\\Nope"), std::string::npos) << run.err;
  EXPECT_EQ(run.out, "");
  // The argument has two backslashes in a row and no root name. It is refused as a path, with a
  // different message from that for a well-formed key that does not exist.
  run = Tool({"export", "Software\\\\Nope"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("not a key path"), std::string::npos) << run.err;
  EXPECT_FALSE(Exists(db));
}

TEST_F(ToolTest, NamesWithoutATextFormAreLeftOutAndReported) {
  // Only the existence of these keys matters, so the handles are closed at once. Below has an
  // ordinary name, but a key line spells out the whole path, so it cannot be written without its
  // parent's line break and is left out too.
  RegCloseKey(CreateKey(HKEY_CURRENT_USER, u"Software\\Two\nLines\\Below"));
  RegCloseKey(CreateKey(HKEY_CURRENT_USER, u"Software\\Fine"));
  HKEY key = CreateKey(HKEY_CURRENT_USER, u"Software\\Fine");
  ASSERT_EQ(SetDword(key, u"bad\xd800name", 1), kSuccess);
  ASSERT_EQ(SetDword(key, u"good", 2), kSuccess);
  RegCloseKey(key);
  ToolRun run = Tool({"export"});
  // What can be written is still written, and the status tells a caller that the export is
  // incomplete. Export() would fail on this status, so the test runs Tool.
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.out.find("[HKEY_CURRENT_USER\\Software\\Fine]\n\"good\"=dword:00000002\n"), std::string::npos)
      << run.out;
  EXPECT_EQ(run.out.find("Lines"), std::string::npos);
  EXPECT_EQ(run.out.find("Below"), std::string::npos);
  EXPECT_NE(run.err.find("a subkey name of [HKEY_CURRENT_USER\\Software] cannot be written as text"),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("a value name in [HKEY_CURRENT_USER\\Software\\Fine] cannot be written"),
            std::string::npos)
      << run.err;
}

TEST_F(ToolTest, DatabasesThatCannotBeWrittenAreLeftAsTheyAre) {
  // Damaged: reported, read as empty, not written.
  std::string garbage(5000, '\x5a');
  ASSERT_EQ(mkdir(dir.Path("config").c_str(), 0700), 0);
  dir.WriteFile("config/registry.sqlite3", garbage);
  ToolRun run = Tool({"export"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER]\n");
  EXPECT_NE(run.err.find("damaged"), std::string::npos) << run.err;
  run = Tool({"import", "-"}, "[HKCU\\Software]\n\"x\"=dword:1\n");
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("nothing was imported"), std::string::npos) << run.err;
  // The file must keep its bytes, and the folder must hold nothing beside it, such as a journal or
  // a renamed copy.
  EXPECT_EQ(ReadBytes(db), garbage);
  EXPECT_EQ(FolderEntries(dir.Path("config")), std::set<std::string>{"registry.sqlite3"});

  // Read-only: read, not written.
  unlink(db.c_str());
  EXPECT_EQ(SetDword(HKEY_CURRENT_USER, u"Kept", 3), kSuccess);
  // The connection has to go before the mode changes, because a file already open for writing
  // stays writable whatever chmod does later.
  Store::Get().Close();
  chmod(db.c_str(), 0400);
  std::string bytes = ReadBytes(db);
  run = Tool({"import", "-"}, "[HKCU]\n\"Kept\"=dword:4\n");
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("read-only"), std::string::npos) << run.err;
  // The value is still 3, not the 4 of the refused import, and Export() also requires that reading
  // a read-only database succeeds.
  EXPECT_NE(Export().find("\"Kept\"=dword:00000003\n"), std::string::npos);
  EXPECT_EQ(ReadBytes(db), bytes);
  EXPECT_EQ(FolderEntries(dir.Path("config")), std::set<std::string>{"registry.sqlite3"});
  chmod(db.c_str(), 0600);
}

TEST_F(ToolTest, WrongUse) {
  // Status 2 stands for a wrong command line, apart from the 1 that the other tests expect when a
  // proper command fails. The first case passes no arguments at all, which is why the message
  // below checks for an empty list before it takes the first one.
  const struct {
    std::vector<std::string> arguments;
    int status;
  } cases[] = {
      {{}, 2},
      {{"frobnicate"}, 2},
      {{"import"}, 2},
      {{"export", "a", "b"}, 2},
      {{"--help"}, 0},
  };
  for (const auto& c : cases) {
    ToolRun run = Tool(c.arguments);
    EXPECT_EQ(run.status, c.status) << (c.arguments.empty() ? "" : c.arguments[0]);
    // Help that was asked for goes to standard output, while the same usage text after a mistake
    // goes to standard error.
    EXPECT_NE((run.status == 0 ? run.out : run.err).find("usage: nimbrel-reg export [KEY]"), std::string::npos);
  }
}

}  // namespace
}  // namespace registry_test
