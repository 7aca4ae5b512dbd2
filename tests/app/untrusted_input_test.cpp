// The viewer meeting what it cannot trust, run as a user runs it: a fatal
// end that a shell must see as a failure, file names that are not UTF-8,
// scripts that cannot be read or never end, and texts on standard error that
// carry control characters.
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/app/app_fixture.h"
#include "tests/support/viewer_harness.h"

namespace viewer_test {
namespace {

constexpr char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD in UTF-8

bool HasRawControl(const std::string& text) {
  for (char c : text) {
    auto u = static_cast<unsigned char>(c);
    if ((u < 0x20 && c != '\n') || u == 0x7F) return true;
  }
  return false;
}

// When the address space runs out while the document is mapped, the fatal
// box ends the program with its own code, never with 0. Which limit gives
// which end depends on the build, so a range is tried: every run ends either
// normally (a document whose first mapping fails is a "Can't open file"),
// out of memory (1), without fonts (2) or fatally (3), each with its own
// message (a fatal box that runs out of memory itself ends out of memory),
// and at least one of them through "MapViewOfFile failed".
TEST(UntrustedInput, TheFatalEndUnderAnAddressSpaceLimitIsNotASuccess) {
#if defined(NIMBREL_SANITIZED)
  GTEST_SKIP() << "the sanitizers' shadow memory needs more address space than any limit here";
#else
  Sandbox sandbox;
  // One line of 256 MB: End wraps all of it, mapping long runs of blocks.
  const std::string doc = sandbox.MakeSparseFile("big.txt", std::uint64_t{256} << 20, "head\n");
  const std::string program = sandbox.InstallProgram(std::nullopt);
  // The fonts as the other tests have them, but without a font cache: a
  // fontconfig short of memory at a small limit would otherwise write an
  // empty cache that every later run (and every later test sharing the
  // working directory) would take for the truth.
  const std::string fonts = sandbox.WriteFile(
      "fonts.conf", "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n"
                    "<fontconfig><dir>" NIMBREL_TEST_FONT_DIR "</dir>"
                    "<cachedir>/proc/nimbrel-no-font-cache</cachedir></fontconfig>\n");
  // One run without a limit first, with a box up, remembers every face the
  // runs need in the sandbox's face cache, so that the runs under a limit
  // never parse the font configuration: fontconfig itself may crash when
  // memory runs out in the middle of its parse.
  RunOptions warm = Options({"dump"}, {sandbox.PathOf("missing.txt")}).WithProgram(program);
  warm.env.emplace_back("FONTCONFIG_FILE", fonts);
  ASSERT_EQ(RunViewer(sandbox, warm).exitStatus, 0);
  int mapFailures = 0;
  for (int megabytes = 8; megabytes <= 64; megabytes += 2) {
    SCOPED_TRACE(std::to_string(megabytes) + " MB");
    RunOptions options = Options({"key End", "dump"}, {"--as=" + std::to_string(megabytes * 1000 * 1000), program, doc});
    options.program = "/usr/bin/prlimit";
    options.env.emplace_back("FONTCONFIG_FILE", fonts);
    RunResult r = RunViewer(sandbox, options);
    ASSERT_FALSE(r.killed);
    // Too small for the loader to start the program at all.
    if (r.exitStatus == 127 && r.errorText.find("error while loading shared libraries") != std::string::npos) continue;
    const bool fatal = r.errorText.find("Nimbrel - Scary Error: Error:\n") != std::string::npos;
    // The program's own box, not a library's complaint on its way.
    const bool outOfMemory = r.errorText.find("Error: out of memory\n") != std::string::npos;
    // Too little for the fonts: the start says so and ends with code 2.
    const bool noFont = r.errorText.find("nimbrel: no font can be found") != std::string::npos;
    if (fatal && r.errorText.find("MapViewOfFile failed") != std::string::npos) ++mapFailures;
    if (outOfMemory) {
      // Also after a fatal box that ran out of memory on its way: the end
      // is then the out-of-memory one.
      EXPECT_EQ(r.exitStatus, 1) << r.errorText;
    } else if (fatal) {
      EXPECT_EQ(r.exitStatus, 3) << r.errorText;
    } else if (noFont) {
      EXPECT_EQ(r.exitStatus, 2) << r.errorText;
    } else {
      EXPECT_EQ(r.exitStatus, 0) << r.errorText;
      EXPECT_EQ(r.dumps.size(), 1u);
    }
  }
  EXPECT_GT(mapFailures, 0) << "no limit made the mapping fail";
#endif
}

// A file whose name is not UTF-8 opens from the command line and from the
// Open dialog; where the name is shown, its stray bytes are U+FFFD.
TEST(UntrustedInput, FileNamesThatAreNotUtf8OpenAndAreShownWithReplacements) {
  Sandbox sandbox;
  const std::string doc = sandbox.WriteFile("bad\xFF\xFE.txt", "hello\nworld\n");
  const std::string shown = sandbox.Root() + "/bad" + kReplacement + kReplacement + ".txt";

  RunResult fromCommandLine = RunViewer(sandbox, Options({"dump"}, {doc}));
  ASSERT_EQ(fromCommandLine.exitStatus, 0) << fromCommandLine.errorText;
  ASSERT_EQ(fromCommandLine.dumps.size(), 1u);
  EXPECT_EQ(RowTexts(fromCommandLine.dumps[0]), (std::vector<std::string>{"hello", "world"}));
  EXPECT_TRUE(MessageTexts(fromCommandLine.dumps[0]).empty());

  RunResult fromDialog = RunViewer(sandbox, Options({"menu File / Open...", "type " + doc, "ok", "dump"}));
  ASSERT_EQ(fromDialog.exitStatus, 0) << fromDialog.errorText;
  ASSERT_EQ(fromDialog.dumps.size(), 1u);
  EXPECT_EQ(fromDialog.dumps[0]["title"], "Nimbrel - " + shown);
  EXPECT_EQ(RowTexts(fromDialog.dumps[0]), (std::vector<std::string>{"hello", "world"}));
  EXPECT_TRUE(MessageTexts(fromDialog.dumps[0]).empty());

  // One that cannot be opened is named with the replacement in the box,
  // and so on standard error.
  const std::string empty = sandbox.WriteFile("empty\xE9.txt", "");
  RunResult failed = RunViewer(sandbox, Options({"menu File / Open...", "type " + empty, "ok", "dump", "ok"}));
  ASSERT_EQ(failed.exitStatus, 0) << failed.errorText;
  ASSERT_EQ(failed.dumps.size(), 1u);
  EXPECT_EQ(MessageTexts(failed.dumps[0]),
            std::vector<std::string>{"Can't open file " + sandbox.Root() + "/empty" + kReplacement +
                                     ".txt.\nThe file is empty."});
  EXPECT_NE(failed.errorText.find("Nimbrel: Can't open file " + sandbox.Root() + "/empty" + kReplacement +
                                  ".txt.\nThe file is empty.\n"),
            std::string::npos)
      << failed.errorText;
}

// A script that cannot be read is not an empty script: the program ends
// with code 2 and says why.
TEST(UntrustedInput, AScriptThatCannotBeReadEndsWithCode2) {
  Sandbox sandbox;
  const std::string folder = sandbox.PathOf("scripts");
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  struct Case {
    const char* name;
    std::string script;
    std::string said;
  };
  std::vector<Case> cases = {
      {"folder", folder, "nimbrel: cannot read the script \"" + folder + "\": Is a directory\n"},
      {"missing", sandbox.PathOf("missing.txt"),
       "nimbrel: cannot read the script \"" + sandbox.PathOf("missing.txt") + "\": No such file or directory\n"},
  };
  if (geteuid() != 0) {  // permissions do not hold for root
    std::string locked = sandbox.WriteFile("locked.txt", "dump\n");
    ASSERT_EQ(chmod(locked.c_str(), 0), 0);
    cases.push_back({"no permission", locked, "nimbrel: cannot read the script \"" + locked + "\": Permission denied\n"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunResult r = RunViewer(sandbox, Options({"dump"}).WithEnv("NIMBREL_SCRIPT", c.script));
    EXPECT_EQ(r.exitStatus, 2);
    EXPECT_TRUE(r.dumps.empty());
    EXPECT_EQ(r.errorText, c.said);
  }
}

// A line longer than 64 KB ends the script with an error that names its
// line, and the program with code 2; what came before it has run. A script
// that never ends (/dev/zero) is not read until memory runs out.
TEST(UntrustedInput, AScriptLineBeyondTheBoundEndsTheRunWithCode2) {
  Sandbox sandbox;
  const std::string doc = sandbox.WriteFile("doc.txt", NumberedLines(100));
  struct Case {
    const char* name;
    std::vector<std::string> script;
    std::string scriptPath;  // NIMBREL_SCRIPT instead of the script's file, when set
    std::size_t dumps;
    std::string said;
  } cases[] = {
      {"third line too long", {"dump", "key Down", std::string(70000, 'x'), "dump"}, "", 1,
       "nimbrel script: line 3: the line is longer than 65536 bytes; the rest of the script is not read\n"},
      {"endless", {}, "/dev/zero", 0,
       "nimbrel script: line 1: the line is longer than 65536 bytes; the rest of the script is not read\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunOptions options = Options(c.script, {doc});
    if (!c.scriptPath.empty()) options.WithEnv("NIMBREL_SCRIPT", c.scriptPath);
    RunResult r = RunViewer(sandbox, options);
    EXPECT_FALSE(r.killed);
    EXPECT_EQ(r.exitStatus, 2) << r.errorText;
    EXPECT_EQ(r.dumps.size(), c.dumps);
    EXPECT_EQ(r.errorText, c.said);
  }
}

// Standard error never receives a raw control character from a file name or
// a script (an escape sequence would drive the terminal), and a zero byte
// does not cut a text short: both are spelled out.
TEST(UntrustedInput, TextsOnStandardErrorSpellOutControlCharacters) {
  Sandbox sandbox;
  const std::string trap = sandbox.PathOf("trap\x1B]0;owned\x07\x1B[2J.txt");
  const std::string line = std::string("dump\x1B[31m", 9) + std::string(1, '\0') + "rest";
  RunResult r = RunViewer(sandbox, Options({"ok", line, "dump"}, {trap}));
  ASSERT_EQ(r.exitStatus, 0) << r.errorText;
  EXPECT_FALSE(HasRawControl(r.errorText)) << r.errorText;
  EXPECT_NE(r.errorText.find("Nimbrel: Can't open file " + sandbox.PathOf("trap\\x1b]0;owned\\x07\\x1b[2J.txt") +
                             ".\nNo such file or directory\n"),
            std::string::npos)
      << r.errorText;
  EXPECT_NE(r.errorText.find("nimbrel script: line 2: unknown command \"dump\\x1b[31m\\x00rest\"\n"), std::string::npos)
      << r.errorText;
  // A wrong line is skipped; the script goes on.
  EXPECT_EQ(r.dumps.size(), 1u);

  // A setting that the start refuses is quoted the same way.
  RunResult refused = RunViewer(sandbox, Options({"dump"}).WithEnv("NIMBREL_SCREEN", "\x1B[2J"));
  EXPECT_EQ(refused.exitStatus, 2);
  EXPECT_EQ(refused.errorText, "nimbrel: NIMBREL_SCREEN must be WIDTHxHEIGHT (1 to 8192 each), not \"\\x1b[2J\"\n");
}

}  // namespace
}  // namespace viewer_test
