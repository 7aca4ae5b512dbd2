// The search in slices: its range, its own views of the file, its steps.
//
// A search covers a range of match starts (two when it wraps: from the
// offset to the end of the file, then from the start up to the offset;
// backward the other way round) and walks it slice by slice, forward from
// the low end or backward from the high end. Each slice is searched in one
// view of its own, mapped on the file's mapping object for the slice and
// the matcher's reach on either side and released before the next slice:
// only one view at a time, never more than a slice and its reach, and
// nothing kept. MappedFile's window and its line-break index are not
// touched, so a search of the whole file leaves memory where it was.
//
// The first slice of a search is small, so that a match a few lines away is
// found after mapping and reading a few pages; each following slice is
// twice as large up to kLargestSlice, which keeps the cost of mapping and
// releasing views (microseconds) far below that of reading them. A step
// searches slices until its budget is spent, cutting the last one to fit,
// so a caller's budget bounds the time of a step.
#include "find/find.h"

#include <algorithm>

#include "core/fatal.h"
#include "find/internal/matcher.h"
#include "platform/files.h"

namespace {

constexpr FileOffset kFirstSlice = FileOffset{64} << 10;
constexpr FileOffset kLargestSlice = FileOffset{16} << 20;
// A step searches at least this much, whatever its budget.
constexpr FileOffset kSmallestStep = 4096;


using find_internal::Matcher;
using find_internal::MatchResult;
using find_internal::TextWindow;

// A read-only view of [begin, end) of the file (begin rounded down to a
// block), released when it goes.
class SearchView {
 public:
  SearchView(const MappedFile& file, FileOffset begin, FileOffset end) {
    begin -= begin % FileReadBlockSize;
    const auto offset = static_cast<std::uint64_t>(begin);
    address_ = MapViewOfFile(file.mappingHandle, FILE_MAP_READ, static_cast<DWORD>(offset >> 32),
                             static_cast<DWORD>(offset), static_cast<SIZE_T>(end - begin));
    if (!address_) ReportFatalError("MapViewOfFile failed");
    window_ = {static_cast<const std::uint8_t*>(address_), begin, end, file.fileSize};
  }
  ~SearchView() {
    if (!UnmapViewOfFile(address_)) ReportFatalError("UnmapViewOfFile failed");
  }
  SearchView(const SearchView&) = delete;
  SearchView& operator=(const SearchView&) = delete;

  const TextWindow& Window() const { return window_; }

 private:
  LPVOID address_ = nullptr;
  TextWindow window_;
};

// The window for questions about starts in [lo, hi): the matcher's reach
// on either side, within the file.
struct Around {
  FileOffset begin;
  FileOffset end;
};

Around WindowFor(const MappedFile& file, const Matcher& matcher, FileOffset lo, FileOffset hi) {
  const FileOffset reach = matcher.Reach();
  return {std::max<FileOffset>(0, lo - reach), std::min(file.fileSize, hi + reach)};
}

struct Range {
  FileOffset lo = 0;
  FileOffset hi = 0;
};

}  // namespace

struct TextSearch::State {
  FindQuery query;
  std::unique_ptr<Matcher> matcher;  // null without a query

  MappedFile* file = nullptr;
  HANDLE mapping = nullptr;  // the file's mapping when the search started
  FileOffset fileSize = 0;   // and its size
  FindDirection direction = FindDirection::kForward;
  FindStatus status = FindStatus::kIdle;
  Range ranges[2];          // the starts to search, in the order searched
  int rangeCount = 0;
  int rangeIndex = 0;       // the range being searched
  FileOffset cursor = 0;    // forward: the next start; backward: one past it
  FileOffset searched = 0;  // bytes of the ranges done
  FileOffset total = 0;     // bytes of all ranges
  FileOffset slice = 0;     // the size of the next slice
  FindMatch match;
  bool wrapped = false;
  std::string failure;
};

TextSearch::TextSearch() : state_(std::make_unique<State>()) {}

TextSearch::~TextSearch() = default;

bool TextSearch::SetQuery(const FindQuery& query, std::string* error) {
  State& s = *state_;
  s.status = FindStatus::kIdle;
  s.matcher.reset();
  s.query = query;
  if (query.text.empty()) {
    *error = "Type the text to find.";
    return false;
  }
  if (query.regex) {
    s.matcher = find_internal::MakeRegexMatcher(query.text, query.matchCase, true, error);
    if (!s.matcher) return false;
  } else {
    s.matcher = find_internal::MakeLiteralMatcher(query.text, query.matchCase);
  }
  return true;
}

const FindQuery& TextSearch::Query() const { return state_->query; }

bool TextSearch::HasQuery() const { return state_->matcher != nullptr; }

void TextSearch::Start(MappedFile& file, FindDirection direction, FileOffset from, bool wrap) {
  State& s = *state_;
  s.file = &file;
  s.mapping = file.mappingHandle;
  s.fileSize = file.fileSize;
  s.direction = direction;
  s.wrapped = false;
  s.failure.clear();
  s.searched = 0;
  s.slice = kFirstSlice;
  s.rangeIndex = 0;
  if (!s.matcher) {
    s.status = FindStatus::kIdle;
    return;
  }
  const FileOffset size = file.fileSize;
  from = std::clamp<FileOffset>(from, 0, size);
  const Range after{from, size}, below{0, from};
  if (direction == FindDirection::kForward) {
    s.ranges[0] = after;
    s.ranges[1] = below;
  } else {
    s.ranges[0] = below;
    s.ranges[1] = after;
  }
  s.rangeCount = wrap ? 2 : 1;
  s.total = 0;
  for (int i = 0; i < s.rangeCount; ++i) s.total += s.ranges[i].hi - s.ranges[i].lo;
  s.cursor = direction == FindDirection::kForward ? s.ranges[0].lo : s.ranges[0].hi;
  s.status = FindStatus::kRunning;
}

FindStatus TextSearch::Step(FileOffset budget) {
  State& s = *state_;
  if (s.status != FindStatus::kRunning) return s.status;
  // A search of a document that was closed, or replaced by another one on
  // the same object, ends there.
  if (s.file->mappingHandle != s.mapping || s.file->fileSize != s.fileSize) {
    s.status = FindStatus::kCancelled;
    return s.status;
  }
  const bool forward = s.direction == FindDirection::kForward;
  FileOffset left = std::max(budget, kSmallestStep);
  while (true) {
    Range& range = s.ranges[s.rangeIndex];
    const FileOffset remaining = forward ? range.hi - s.cursor : s.cursor - range.lo;
    if (remaining <= 0) {
      if (++s.rangeIndex >= s.rangeCount) {
        s.status = FindStatus::kNotFound;
        return s.status;
      }
      const Range& next = s.ranges[s.rangeIndex];
      s.cursor = forward ? next.lo : next.hi;
      continue;
    }
    if (left <= 0) return s.status;
    const FileOffset size = std::min({remaining, s.slice, left});
    const FileOffset lo = forward ? s.cursor : s.cursor - size;
    const FileOffset hi = lo + size;
    find_internal::Match m;
    MatchResult result;
    {
      const Around around = WindowFor(*s.file, *s.matcher, lo, hi);
      SearchView view(*s.file, around.begin, around.end);
      result = forward ? s.matcher->First(view.Window(), lo, hi, &m) : s.matcher->Last(view.Window(), lo, hi, &m);
    }
    s.searched += size;
    left -= size;
    s.slice = std::min(s.slice * 2, kLargestSlice);
    s.cursor = forward ? hi : lo;
    if (result == MatchResult::kFound) {
      s.match = {m.start, m.end};
      s.wrapped = s.rangeIndex > 0;
      s.status = FindStatus::kFound;
      return s.status;
    }
    if (result == MatchResult::kFailed) {
      s.failure = s.matcher->Failure();
      s.status = FindStatus::kFailed;
      return s.status;
    }
  }
}

void TextSearch::Cancel() {
  if (state_->status == FindStatus::kRunning) state_->status = FindStatus::kCancelled;
}

FindStatus TextSearch::Status() const { return state_->status; }

FindMatch TextSearch::Match() const { return state_->match; }

bool TextSearch::Wrapped() const { return state_->wrapped; }

double TextSearch::Progress() const {
  const State& s = *state_;
  if (s.status == FindStatus::kNotFound || s.total <= 0) return 1.0;
  return static_cast<double>(s.searched) / static_cast<double>(s.total);
}

const std::string& TextSearch::FailureText() const { return state_->failure; }

bool TextSearch::MatchesIn(MappedFile& file, FileOffset start, FileOffset end, std::size_t limit,
                           std::vector<FindMatch>* matches) {
  matches->clear();
  State& s = *state_;
  start = std::clamp<FileOffset>(start, 0, file.fileSize);
  end = std::clamp<FileOffset>(end, start, file.fileSize);
  if (!s.matcher || start >= end || limit == 0) return true;
  // The earliest start that reaches start needs the reach around start; the
  // matches from there need it again.
  const FileOffset reach = s.matcher->Reach();
  const Around around{std::max<FileOffset>(0, start - 2 * reach), std::min(file.fileSize, end + reach)};
  SearchView view(file, around.begin, around.end);
  const FileOffset from = s.matcher->EarliestStartReaching(view.Window(), start);
  std::vector<find_internal::Match> found;
  MatchResult result = s.matcher->Collect(view.Window(), from, end, start, limit, &found);
  for (const find_internal::Match& m : found) matches->push_back({m.start, m.end});
  if (result == MatchResult::kFailed) {
    s.failure = s.matcher->Failure();
    return false;
  }
  return true;
}
