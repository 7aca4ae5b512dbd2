// The matchers: where the matches of a query lie in bytes held in memory.
//
// The set of matches is a property of the document alone (find/find.h). A
// matcher answers three questions about it for a window of the document's
// bytes in memory: the first match starting in a range, the last one
// starting in a range, and all matches starting in a range. The caller
// (text_search.cpp) maps the document slice by slice and promises that each
// window reaches Reach() bytes beyond the range asked about on both sides,
// or to the start or end of the file; that is all a matcher needs to see to
// give the same answer that the whole document would.
//
// A regular expression sees one unit of text at a time: a text line (its
// bytes up to the LF, a CR included), or, for a line longer than kLongLine,
// a piece of it: the matches starting in one cell [k * kLongLine, (k + 1) *
// kLongLine) of the file, which may run kPieceOverlap bytes into the next
// cell. To tell the two apart from any byte of the line, the window must
// hold kLongLine bytes and more on either side of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "file/mapped_file.h"

namespace find_internal {

constexpr FileOffset kLongLine = FileOffset{1} << 20;
// How far a match may run past a cut of a long line.
constexpr FileOffset kPieceOverlap = FileOffset{1} << 16;

// Bytes of the document for the offsets [begin, end).
struct TextWindow {
  const std::uint8_t* bytes = nullptr;  // the byte at offset begin
  FileOffset begin = 0;
  FileOffset end = 0;
  FileOffset fileSize = 0;  // the document's size: end == fileSize is its end

  const std::uint8_t* At(FileOffset offset) const { return bytes + (offset - begin); }
};

struct Match {
  FileOffset start = 0;
  FileOffset end = 0;
};

enum class MatchResult { kFound, kNone, kFailed };

class Matcher {
 public:
  virtual ~Matcher() = default;

  // How far a window must reach beyond the range asked about, each side.
  virtual FileOffset Reach() const = 0;

  // The first match with its start in [from, limit).
  virtual MatchResult First(const TextWindow& w, FileOffset from, FileOffset limit, Match* match) = 0;
  // The last match with its start in [lo, before).
  virtual MatchResult Last(const TextWindow& w, FileOffset lo, FileOffset before, Match* match) = 0;
  // The matches with their start in [from, limit) that end after endAfter,
  // in order, until max are in *matches (appended).
  virtual MatchResult Collect(const TextWindow& w, FileOffset from, FileOffset limit, FileOffset endAfter,
                              std::size_t max, std::vector<Match>* matches) = 0;
  // How many matches start in [from, limit) (added to *count).
  virtual MatchResult Count(const TextWindow& w, FileOffset from, FileOffset limit, std::uint64_t* count) = 0;
  // The earliest start of a match that may still reach offset: every match
  // overlapping [offset, ...) starts at or after it.
  virtual FileOffset EarliestStartReaching(const TextWindow& w, FileOffset offset) = 0;

  // A matcher of the same query for another thread: it shares what is
  // read-only (a compiled expression) and has its own working state, so
  // the two may run at the same time.
  virtual std::unique_ptr<Matcher> Clone() const = 0;

  // After kFailed: why, for the user.
  const std::string& Failure() const { return failure_; }

 protected:
  std::string failure_;
};

// A literal byte string (not empty). With utf8, text is UTF-8 and without
// match case it folds as PCRE2's caseless UTF mode does (then a match lies
// within a line, as an expression's).
std::unique_ptr<Matcher> MakeLiteralMatcher(const std::string& text, bool matchCase, bool utf8);

// A regular expression; null with *error set when it does not compile.
// With utf8 it runs in PCRE2's UTF mode, invalid bytes tolerated. With
// usePrefilter false, every line goes to the expression (for tests: the
// plain result the prefilter must agree with).
std::unique_ptr<Matcher> MakeRegexMatcher(const std::string& pattern, bool matchCase, bool utf8, bool usePrefilter,
                                          std::string* error);

// The literal a regex matcher's prefilter scans for (empty when none).
std::string PrefilterOf(const Matcher& matcher);

}  // namespace find_internal
