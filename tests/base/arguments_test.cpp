// The command line read into what main() does.
#include "platform/internal/arguments.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using host::Arguments;

TEST(Arguments, EachArgumentIsOnePathAndTheOptionsAreFew) {
  using A = Arguments::Action;
  struct Case {
    std::vector<const char*> argv;  // after the program's name
    A action;
    std::string document;
    std::vector<std::string> notOpened;
    std::string unknownOption;
    bool follow = false;
  } cases[] = {
      {{}, A::kRun, "", {}, ""},
      {{"-f", "a.txt"}, A::kRun, "a.txt", {}, "", true},
      {{"a.txt", "-f"}, A::kRun, "a.txt", {}, "", true},
      {{"--", "-f"}, A::kRun, "-f", {}, ""},
      {{"a.txt"}, A::kRun, "a.txt", {}, ""},
      {{"my notes.txt"}, A::kRun, "my notes.txt", {}, ""},
      {{"a.txt", "b.txt", "c d.txt"}, A::kRun, "a.txt", {"b.txt", "c d.txt"}, ""},
      {{"", "a.txt", ""}, A::kRun, "a.txt", {}, ""},
      {{"-"}, A::kRun, "-", {}, ""},
      {{"--", "-h"}, A::kRun, "-h", {}, ""},
      {{"a.txt", "--", "--version", "--"}, A::kRun, "a.txt", {"--version", "--"}, ""},
      {{"-h"}, A::kHelp, "", {}, ""},
      {{"a.txt", "--help", "-x"}, A::kHelp, "", {}, "-x"},
      {{"--version"}, A::kVersion, "", {}, ""},
      {{"--version", "a.txt"}, A::kVersion, "", {}, ""},
      {{"-x", "--version", "--bad"}, A::kUnknownOption, "", {}, "-x"},
      {{"-help"}, A::kUnknownOption, "", {}, "-help"},
  };
  for (const Case& c : cases) {
    std::vector<const char*> argv = {"nimbrel"};
    argv.insert(argv.end(), c.argv.begin(), c.argv.end());
    std::string trace;
    for (const char* a : c.argv) trace += std::string("[") + a + "]";
    SCOPED_TRACE(trace);
    Arguments r = host::ReadArguments(static_cast<int>(argv.size()), argv.data());
    EXPECT_EQ(r.action, c.action);
    EXPECT_EQ(r.document, c.document);
    EXPECT_EQ(r.notOpened, c.notOpened);
    EXPECT_EQ(r.follow, c.follow);
    if (c.action == A::kUnknownOption) {
      EXPECT_EQ(r.unknownOption, c.unknownOption);
    }
  }
}

}  // namespace
