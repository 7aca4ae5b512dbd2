// The harness itself, run against small shell programs that stand in for the
// viewer, so that a fault in reading output, exit codes or the environment
// shows here and not as a puzzling failure of an integration test.
#include "tests/support/viewer_harness.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

namespace viewer_test {
namespace {

// A shell program in the sandbox.
std::string MakeScriptProgram(const Sandbox& sandbox, const std::string& name, const std::string& body) {
  // The first line names the interpreter, which lets execve start the text file directly as the
  // program.
  std::string path = sandbox.WriteFile(name, "#!/bin/sh\n" + body);
  // WriteFile() does not make the file executable; without this execve would fail and the run
  // would end with status 127.
  chmod(path.c_str(), 0755);
  return path;
}

// Covers the three ways a line can miss being a dump: plain text, a brace followed by broken JSON,
// and valid JSON without a line break at the end of the output. Just the first echo gives a dump.
TEST(ViewerHarness, RunSplitsDumpsFromOtherOutputAndKeepsStatusAndErrors) {
  Sandbox sandbox;
  RunOptions options;
  options.program = MakeScriptProgram(sandbox, "fake.sh",
                                      "echo '{\"title\":\"one\"}'\n"
                                      "echo 'plain line'\n"
                                      "echo '{not json'\n"
                                      "printf '{\"title\":\"two\"}'\n"  // last line without LF
                                      "echo 'box text' >&2\n"
                                      "exit 3\n");
  RunResult r = RunViewer(sandbox, options);
  EXPECT_EQ(r.exitStatus, 3);
  EXPECT_FALSE(r.killed);
  ASSERT_EQ(r.dumps.size(), 1u);
  EXPECT_EQ(r.dumps[0]["title"], "one");
  EXPECT_EQ(r.otherOutput, (std::vector<std::string>{"plain line", "{not json", "{\"title\":\"two\"}"}));
  EXPECT_EQ(r.errorText, "box text\n");
}

TEST(ViewerHarness, RunGivesTheSandboxEnvironmentScriptAndArguments) {
  Sandbox sandbox;
  RunOptions options;
  options.program = MakeScriptProgram(sandbox, "env.sh",
                                      "echo \"display=$NIMBREL_DISPLAY\"\n"
                                      "echo \"registry=$NIMBREL_REGISTRY\"\n"
                                      "echo \"runtime=$XDG_RUNTIME_DIR\"\n"
                                      "echo \"home=$HOME\"\n"
                                      "echo \"screen=$NIMBREL_SCREEN\"\n"
                                      "echo \"extra=$EXTRA\"\n"
                                      "echo \"fonts=${FONTCONFIG_FILE##*/}\"\n"
                                      "echo \"args=$#:$1|$2\"\n"
                                      "cat \"$NIMBREL_SCRIPT\"\n");
  // The program prints the script file back. Neither line starts with a brace, so both appear in
  // otherOutput after the echoed values.
  options.script = {"key Next", "dump"};
  // The quotes are part of the first argument. They arrive unchanged because the arguments go
  // straight to execve, with no shell in between to strip them.
  options.args = {"\"quoted path\"", "b"};
  options.screen = "480x640";
  options.env = {{"EXTRA", "yes"}};
  RunResult r = RunViewer(sandbox, options);
  EXPECT_EQ(r.exitStatus, 0);
  std::vector<std::string> expected = {
      "display=headless", "registry=" + sandbox.Registry(), "runtime=" + sandbox.RuntimeDir(),
      "home=" + sandbox.Root(), "screen=480x640", "extra=yes", "fonts=fonts.conf",
      "args=2:\"quoted path\"|b", "key Next", "dump",
  };
  EXPECT_EQ(r.otherOutput, expected);

  struct stat st {};
  ASSERT_EQ(stat(sandbox.RuntimeDir().c_str(), &st), 0);
  // The mask leaves the permission bits alone, without the file type that st_mode also carries.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(ViewerHarness, ProcessAnswersDumpsWhileAliveAndEndsWhenTheScriptCloses) {
  Sandbox sandbox;
  RunOptions options;
  options.program = MakeScriptProgram(sandbox, "loop.sh",
                                      "n=0\n"
                                      "while read line; do\n"
                                      "  if [ \"$line\" = dump ]; then n=$((n+1)); echo \"{\\\"n\\\":$n}\"; fi\n"
                                      "done\n"
                                      "echo closed >&2\n"
                                      "exit 255\n");
  options.script = {"key End"};
  ViewerProcess process(sandbox, options);
  EXPECT_EQ(process.Dump()["n"], 1);
  // The value 2 shows that the second call waited for a new record and did not hand back the
  // first.
  EXPECT_EQ(process.Dump()["n"], 2);
  RunResult r = process.Finish();
  EXPECT_EQ(r.exitStatus, kExitStatusMinusOne);
  // Both records returned by Dump() are still in the final result; the line key End was sent first
  // and produced none.
  EXPECT_EQ(r.dumps.size(), 2u);
  EXPECT_EQ(r.errorText, "closed\n");
}

// The program may end before or after the dump line is written. Either way standard output closes
// without a record, which ends the wait in Dump() with null.
TEST(ViewerHarness, DumpOfAProgramThatEndedIsNull) {
  Sandbox sandbox;
  RunOptions options;
  options.program = MakeScriptProgram(sandbox, "quit.sh", "exit 0\n");
  ViewerProcess process(sandbox, options);
  EXPECT_TRUE(process.Dump().is_null());
  // Dump() does not reap the process, so its exit status is still there for Finish() to collect.
  EXPECT_EQ(process.Finish().exitStatus, 0);
}

TEST(ViewerHarness, SparseFileHoldsHeadAndTailAtTheirPlaces) {
  Sandbox sandbox;
  // The size is 2147483649, above the largest signed 32-bit number, so an offset cut to 32 bits
  // would show up here.
  const std::uint64_t size = (std::uint64_t{1} << 31) + 1;
  std::string path = sandbox.MakeSparseFile("big.txt", size, "head\n", "tail");
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(static_cast<std::uint64_t>(st.st_size), size);
  // st_blocks counts units of 512 bytes. The file may occupy less than 1 MiB on disk although its
  // length is over 2 GiB.
  EXPECT_LT(static_cast<std::uint64_t>(st.st_blocks) * 512, std::uint64_t{1} << 20) << "the file is not sparse";
  std::ifstream in(path, std::ios::binary);
  char head[5];
  in.read(head, 5);
  EXPECT_EQ(std::string(head, 5), "head\n");
  // The tail is four bytes long, so it begins at size - 4.
  in.seekg(static_cast<std::streamoff>(size - 4));
  char tail[4];
  in.read(tail, 4);
  EXPECT_EQ(std::string(tail, 4), "tail");
}

TEST(ViewerHarness, InstalledProgramHasAReadmeOnlyWhenAskedFor) {
  Sandbox sandbox;
  std::string with = sandbox.InstallProgram(std::string("hello\n"));
  std::string without = sandbox.InstallProgram(std::nullopt);
  auto dir = [](const std::string& p) { return p.substr(0, p.rfind('/')); };
  // Two installations in one sandbox get different folders; in a shared one the readme of the
  // first would also lie beside the second.
  EXPECT_NE(dir(with), dir(without));
  EXPECT_EQ(access(with.c_str(), X_OK), 0);
  EXPECT_EQ(access(without.c_str(), X_OK), 0);
  std::ifstream readme(dir(with) + "/readme.txt");
  std::stringstream text;
  text << readme.rdbuf();
  EXPECT_EQ(text.str(), "hello\n");
  // A nonzero result of access with F_OK means that the file cannot be found.
  EXPECT_NE(access((dir(without) + "/readme.txt").c_str(), F_OK), 0);
}

}  // namespace
}  // namespace viewer_test

namespace viewer_test {
namespace {

// The dumps' value type reads and compares as the tests expect of it.
TEST(JsonValue, ReadsComparesAndPrintsAsTheTestsNeed) {
  const Json d = Json::parse(R"({"rows":[{"text":"caf\u00e9","y":1}],"big":18446744073709551615,)"
                             R"("neg":-2,"on":true,"none":null,"b":[1,2.5]})");
  EXPECT_EQ(d["rows"][0]["text"], "caf\xC3\xA9");
  EXPECT_EQ(d["rows"].size(), 1u);
  EXPECT_EQ(d["rows"][0]["y"], 1u) << "numbers compare by value, signed or not";
  EXPECT_EQ(d["rows"][0]["y"], 1.0);
  EXPECT_NE(d["neg"], Json(static_cast<unsigned>(-2)));
  EXPECT_EQ(d["big"].get<std::uint64_t>(), UINT64_MAX);
  EXPECT_TRUE(d["missing"]["deeper"][3].is_null()) << "a missing member or element reads as null";
  EXPECT_TRUE(d["rows"][-1].is_null());
  EXPECT_THROW(d.at("missing"), std::out_of_range);
  EXPECT_THROW(d["on"].get<int>(), std::domain_error);
  EXPECT_EQ(d.value("neg", 7), -2);
  EXPECT_EQ(d.value("absent", 7), 7);
  EXPECT_EQ(d["b"], Json::array({1, 2.5}));
  EXPECT_EQ(Json::parse(R"({"y":4,"x":3})"), Json::object({{"x", 3}, {"y", 4}})) << "members in any order";
  EXPECT_EQ(d.dump(), R"({"b":[1,2.5],"big":18446744073709551615,"neg":-2,"none":null,"on":true,)"
                      R"("rows":[{"text":"caf)" "\xC3\xA9" R"(","y":1}]})");
  EXPECT_THROW(Json::parse("{\"a\":1"), std::invalid_argument);
  EXPECT_THROW(Json::parse("\"\xFF\""), std::invalid_argument) << "text that is not UTF-8";
}

}  // namespace
}  // namespace viewer_test
