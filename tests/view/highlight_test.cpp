// What painting asks of the highlight sources: every source is asked for the
// row's range, their runs come back sorted by start with overlapping and
// touching runs made one, and opening a document makes every source forget
// what it marked.
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/view/view_fixture.h"

namespace view_test {
namespace {

// A source that gives fixed runs and records what it was asked.
class FixedSource : public HighlightSource {
 public:
  explicit FixedSource(std::vector<TextMark> runs) : runs_(std::move(runs)) {}

  void AddMarks(FileOffset start, FileOffset end, std::vector<TextMark>* marks) override {
    asked.push_back(TextMark{start, end});
    marks->insert(marks->end(), runs_.begin(), runs_.end());
  }
  void ForgetDocument() override { ++forgotten; }

  std::vector<TextMark> asked;
  int forgotten = 0;

 private:
  std::vector<TextMark> runs_;
};

std::string Text(const std::vector<TextMark>& marks) {
  std::string text;
  for (const TextMark& m : marks) text += "[" + std::to_string(m.start) + "," + std::to_string(m.end) + ")";
  return text;
}

using HighlightTest = ViewTest;

TEST_F(HighlightTest, TheRunsOfAllSourcesComeBackSortedAndMerged) {
  struct Case {
    const char* name;
    std::vector<TextMark> first, second;
    FileOffset start, length;
    const char* expected;
  } cases[] = {
      {"none", {}, {}, 0, 40, ""},
      {"one source, out of order", {{9, 12}, {1, 3}}, {}, 0, 40, "[1,3)[9,12)"},
      {"overlapping across sources", {{1, 5}}, {{3, 8}}, 0, 40, "[1,8)"},
      {"touching runs become one", {{1, 5}}, {{5, 7}}, 0, 40, "[1,7)"},
      {"one inside another", {{2, 20}}, {{4, 6}, {30, 31}}, 0, 40, "[2,20)[30,31)"},
      {"the same run twice", {{4, 6}}, {{4, 6}}, 0, 40, "[4,6)"},
      {"an empty row asks nobody", {{1, 5}}, {{3, 8}}, 10, 0, ""},
  };
  for (const Case& c : cases) {
    FixedSource first(c.first);
    FixedSource second(c.second);
    MainWindow window;
    window.AddHighlightSource(&first);
    window.AddHighlightSource(&second);
    std::vector<TextMark> marks{{100, 200}};  // left over from another row
    window.RowMarks(c.start, c.length, &marks);
    EXPECT_EQ(Text(marks), c.expected) << c.name;
    if (c.length > 0) {
      EXPECT_EQ(Text(first.asked), Text({{c.start, c.start + c.length}})) << c.name;
      EXPECT_EQ(Text(second.asked), Text({{c.start, c.start + c.length}})) << c.name;
    } else {
      EXPECT_TRUE(first.asked.empty() && second.asked.empty()) << c.name;
    }
  }
}

TEST_F(HighlightTest, OpeningADocumentMakesEverySourceForgetItsMarks) {
  Open("one\ntwo\n");
  FixedSource source({{0, 3}});
  w_->AddHighlightSource(&source);
  w_->selection.Set(1, 5);
  ASSERT_TRUE(w_->selection.haveSelection);
  w_->find.haveMatch = true;

  const std::string other = dir_.Path() + "/other.txt";
  std::ofstream(other, std::ios::binary) << "three\n";
  w_->file.Close();
  ASSERT_TRUE(w_->OpenDocument(other));
  EXPECT_EQ(source.forgotten, 1);
  EXPECT_FALSE(w_->selection.haveSelection);
  EXPECT_FALSE(w_->find.haveMatch);
}

}  // namespace
}  // namespace view_test
