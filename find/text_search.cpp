// The search in slices: its range, its own views of the file, its steps,
// and the hand-over to worker threads.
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
//
// RunInBackground hands the place where the steps stopped to a SearchJob
// (search_job.cpp), whose threads go on from there in the same order with
// the same slices; Step then only reads the job's state. A job that ended
// while some of its threads still finish a step is kept among the retired
// ones and joined once they are gone, so the window's thread never waits.
#include "find/find.h"

#include <algorithm>

#include "core/fatal.h"
#include "find/internal/matcher.h"
#include "find/internal/search_job.h"
#include "platform/errors.h"
#include "platform/files.h"

namespace {

constexpr FileOffset kFirstSlice = FileOffset{64} << 10;
constexpr FileOffset kLargestSlice = find_internal::kLargestChunk;
// A step searches at least this much, whatever its budget.
constexpr FileOffset kSmallestStep = 4096;

using find_internal::Matcher;
using find_internal::MatchResult;
using find_internal::SearchJob;
using find_internal::TextWindow;

// A view of [begin, end) of the document's own mapping, for the window's
// thread: a view that cannot be mapped ends the program, as any view of the
// document does.
class SearchView {
 public:
  SearchView(const MappedFile& file, FileOffset begin, FileOffset end)
      : view_(file.mappingHandle, file.fileSize, begin, end) {
    if (!view_.Ok()) ReportFatalError("MapViewOfFile failed");
  }
  const TextWindow& Window() const { return view_.Window(); }

 private:
  find_internal::RangeView view_;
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

// Which document a search or a count was started on.
struct DocumentId {
  const MappedFile* file = nullptr;
  HANDLE mapping = nullptr;
  FileOffset size = 0;
  std::uint64_t generation = 0;

  static DocumentId Of(const MappedFile& f) { return {&f, f.mappingHandle, f.fileSize, f.generation}; }
  // The document was closed, or another one opened on the same object, or
  // it changed size: what was counted over it is no count of it now.
  bool Gone() const { return file->mappingHandle != mapping || file->fileSize != size; }
  // The document was closed, another one opened on the same object, or it
  // got shorter. Growth leaves the bytes a search covers as they were (a
  // log written on), so a search goes on over them.
  bool Spoiled() const {
    return file->generation != generation || !file->fileHandle || file->fileHandle == INVALID_HANDLE_VALUE ||
           file->fileSize < size;
  }
  // The file on disk is shorter than when the search started: what it
  // found may have been cut away or written again.
  bool ShrunkOnDisk() const {
    DWORD high = 0;
    const DWORD low = GetFileSize(file->fileHandle, &high);
    if (low == INVALID_FILE_SIZE && GetLastError() != ERROR_SUCCESS) return true;
    return ((static_cast<FileOffset>(high) << 32) | low) < size;
  }
};

}  // namespace

struct TextSearch::State {
  FindQuery query;
  std::unique_ptr<Matcher> matcher;  // null without a query

  MappedFile* file = nullptr;
  DocumentId document;
  find_internal::SearchPlace place;
  FindStatus status = FindStatus::kIdle;
  FileOffset searched = 0;  // bytes of the ranges done
  FileOffset total = 0;     // bytes of all ranges
  FindMatch match;
  bool wrapped = false;
  std::string failure;

  std::unique_ptr<SearchJob> job;      // the search's threads, after RunInBackground
  FileOffset searchedBeforeJob = 0;    // searched when they took over
  std::unique_ptr<SearchJob> counter;  // the count's threads
  DocumentId counted;                  // the count's document
  // Jobs that ended while some of their threads were still finishing.
  std::vector<std::unique_ptr<SearchJob>> retired;

  // Keeps a job that ended: joined now when its threads are gone, else later.
  void Retire(std::unique_ptr<SearchJob> ended) {
    if (!ended) return;
    ended->Cancel();
    if (ended->ThreadsEnded()) {
      ended->Join();
    } else {
      retired.push_back(std::move(ended));
    }
  }
  void Reap() {
    std::erase_if(retired, [](const std::unique_ptr<SearchJob>& j) {
      if (!j->ThreadsEnded()) return false;
      j->Join();
      return true;
    });
  }
  // Takes the job's state over into the search's.
  void Absorb();
};

TextSearch::TextSearch() : state_(std::make_unique<State>()) {}

TextSearch::~TextSearch() = default;

int TextSearch::DefaultThreads() {
  return find_internal::DefaultThreadCount(find_internal::kMostThreads * find_internal::kBytesPerThread);
}

bool TextSearch::SetQuery(const FindQuery& query, std::string* error) {
  State& s = *state_;
  s.status = FindStatus::kIdle;
  s.Retire(std::move(s.job));
  s.Retire(std::move(s.counter));
  s.matcher.reset();
  s.query = query;
  if (query.text.empty()) {
    *error = "Type the text to find.";
    return false;
  }
  if (query.regex) {
    s.matcher = find_internal::MakeRegexMatcher(query.text, query.matchCase, query.utf8, true, error);
    if (!s.matcher) return false;
  } else {
    s.matcher = find_internal::MakeLiteralMatcher(query.text, query.matchCase, query.utf8);
    if (!s.matcher) {
      *error = "The text cannot be searched for.";
      return false;
    }
  }
  return true;
}

const FindQuery& TextSearch::Query() const { return state_->query; }

bool TextSearch::HasQuery() const { return state_->matcher != nullptr; }

void TextSearch::Start(MappedFile& file, FindDirection direction, FileOffset from, bool wrap) {
  State& s = *state_;
  s.Retire(std::move(s.job));
  s.Reap();
  s.file = &file;
  s.document = DocumentId::Of(file);
  s.wrapped = false;
  s.failure.clear();
  s.searched = 0;
  if (!s.matcher) {
    s.status = FindStatus::kIdle;
    return;
  }
  find_internal::SearchPlace& p = s.place;
  p.forward = direction == FindDirection::kForward;
  p.slice = kFirstSlice;
  p.rangeIndex = 0;
  const FileOffset size = file.fileSize;
  from = std::clamp<FileOffset>(from, 0, size);
  const find_internal::SearchRange after{from, size}, below{0, from};
  p.ranges[0] = p.forward ? after : below;
  p.ranges[1] = p.forward ? below : after;
  p.rangeCount = wrap ? 2 : 1;
  s.total = 0;
  for (int i = 0; i < p.rangeCount; ++i) s.total += p.ranges[i].hi - p.ranges[i].lo;
  p.cursor = p.forward ? p.ranges[0].lo : p.ranges[0].hi;
  s.status = FindStatus::kRunning;
}

void TextSearch::State::Absorb() {
  const find_internal::JobState state = job->State();
  searched = std::min(total, searchedBeforeJob + state.done);
  switch (state.end) {
    case find_internal::JobEnd::kRunning:
      return;
    case find_internal::JobEnd::kFound:
      match = {state.match.start, state.match.end};
      wrapped = state.matchRange > 0;
      status = FindStatus::kFound;
      break;
    case find_internal::JobEnd::kNotFound:
      searched = total;
      status = FindStatus::kNotFound;
      break;
    case find_internal::JobEnd::kFailed:
      failure = state.failure;
      status = FindStatus::kFailed;
      break;
    case find_internal::JobEnd::kCancelled:
      status = FindStatus::kCancelled;
      break;
  }
  Retire(std::move(job));
}

FindStatus TextSearch::Step(FileOffset budget) {
  State& s = *state_;
  const bool running = s.status == FindStatus::kRunning;
  const FindStatus status = StepOn(budget);
  // What a search of a file that was cut short while it ran found is no
  // answer about the file as it is (the reload that follows ends it as
  // well). A file that only grew keeps the bytes that were searched.
  if (running && (status == FindStatus::kFound || status == FindStatus::kNotFound) && s.document.ShrunkOnDisk()) {
    s.status = FindStatus::kCancelled;
  }
  return s.status;
}

FindStatus TextSearch::StepOn(FileOffset budget) {
  State& s = *state_;
  s.Reap();
  if (s.status != FindStatus::kRunning) return s.status;
  // A search of a document that was closed, replaced by another one on the
  // same object or cut short ends there.
  if (s.document.Spoiled()) {
    s.Retire(std::move(s.job));
    s.status = FindStatus::kCancelled;
    return s.status;
  }
  if (s.job) {
    s.Absorb();
    return s.status;
  }
  find_internal::SearchPlace& p = s.place;
  FileOffset left = std::max(budget, kSmallestStep);
  while (true) {
    const find_internal::SearchRange& range = p.ranges[p.rangeIndex];
    const FileOffset remaining = p.forward ? range.hi - p.cursor : p.cursor - range.lo;
    if (remaining <= 0) {
      if (++p.rangeIndex >= p.rangeCount) {
        p.rangeIndex = p.rangeCount - 1;
        s.status = FindStatus::kNotFound;
        return s.status;
      }
      const find_internal::SearchRange& next = p.ranges[p.rangeIndex];
      p.cursor = p.forward ? next.lo : next.hi;
      continue;
    }
    if (left <= 0) return s.status;
    const FileOffset size = std::min({remaining, p.slice, left});
    const FileOffset lo = p.forward ? p.cursor : p.cursor - size;
    const FileOffset hi = lo + size;
    find_internal::Match m;
    MatchResult result;
    {
      const Around around = WindowFor(*s.file, *s.matcher, lo, hi);
      SearchView view(*s.file, around.begin, around.end);
      result = p.forward ? s.matcher->First(view.Window(), lo, hi, &m) : s.matcher->Last(view.Window(), lo, hi, &m);
    }
    s.searched += size;
    left -= size;
    p.slice = std::min(p.slice * 2, kLargestSlice);
    p.cursor = p.forward ? hi : lo;
    if (result == MatchResult::kFound) {
      s.match = {m.start, m.end};
      s.wrapped = p.rangeIndex > 0;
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

void TextSearch::RunInBackground(int threads, std::function<void()> notify) {
  State& s = *state_;
  if (s.status != FindStatus::kRunning || s.job || s.document.Spoiled()) return;
  if (threads <= 0) threads = find_internal::DefaultThreadCount(s.total - s.searched);
  auto job = std::make_unique<SearchJob>(s.file->fileHandle, s.file->fileSize, &s.place, *s.matcher, threads,
                                         std::move(notify));
  // Without a mapping of its own the search goes on in steps.
  if (!job->Started()) return;
  s.searchedBeforeJob = s.searched;
  s.job = std::move(job);
}

FindStatus TextSearch::WaitFor(std::chrono::milliseconds timeout) {
  State& s = *state_;
  if (s.job && s.status == FindStatus::kRunning) s.job->WaitUntil(std::chrono::steady_clock::now() + timeout);
  return Step(0);
}

bool TextSearch::InBackground() const { return state_->job != nullptr; }

void TextSearch::Cancel() {
  State& s = *state_;
  if (s.status != FindStatus::kRunning) return;
  s.Retire(std::move(s.job));
  s.status = FindStatus::kCancelled;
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

void TextSearch::StartCount(MappedFile& file, int threads, std::function<void()> notify) {
  State& s = *state_;
  s.Retire(std::move(s.counter));
  s.Reap();
  if (!s.matcher || file.fileSize <= 0) return;
  if (threads <= 0) threads = find_internal::DefaultThreadCount(file.fileSize);
  auto job = std::make_unique<SearchJob>(file.fileHandle, file.fileSize, nullptr, *s.matcher, threads,
                                         std::move(notify));
  if (!job->Started()) return;
  s.counter = std::move(job);
  s.counted = DocumentId::Of(file);
}

TextSearch::MatchCount TextSearch::Count(const MappedFile& file) {
  State& s = *state_;
  s.Reap();
  MatchCount count;
  if (!s.counter) return count;
  if (s.counted.file != &file || s.counted.Gone()) {
    s.Retire(std::move(s.counter));
    return count;
  }
  const find_internal::JobState state = s.counter->State();
  for (std::int64_t cell : s.counter->CellCounts()) {
    if (cell > 0) count.counted += static_cast<std::uint64_t>(cell);
  }
  count.running = state.end == find_internal::JobEnd::kRunning;
  count.complete = state.end == find_internal::JobEnd::kNotFound;
  count.failed = state.end == find_internal::JobEnd::kFailed;
  return count;
}

TextSearch::MatchCount TextSearch::WaitForCount(const MappedFile& file, std::chrono::milliseconds timeout) {
  State& s = *state_;
  if (s.counter && s.counted.file == &file && !s.counted.Gone()) {
    s.counter->WaitUntil(std::chrono::steady_clock::now() + timeout);
  }
  return Count(file);
}

std::uint64_t TextSearch::NumberOf(MappedFile& file, const FindMatch& match) {
  State& s = *state_;
  if (!s.counter || s.counted.file != &file || s.counted.Gone() || !s.matcher) return 0;
  if (match.start < 0 || match.start >= file.fileSize) return 0;
  const FileOffset cellSize = s.counter->CellSize();
  const auto cell = static_cast<std::size_t>(match.start / cellSize);
  const std::vector<std::int64_t> cells = s.counter->CellCounts();
  std::uint64_t before = 0;
  for (std::size_t i = 0; i < cell; ++i) {
    if (cells[i] < 0) return 0;
    before += static_cast<std::uint64_t>(cells[i]);
  }
  const FileOffset lo = static_cast<FileOffset>(cell) * cellSize;
  if (lo < match.start) {
    const Around around = WindowFor(file, *s.matcher, lo, match.start);
    SearchView view(file, around.begin, around.end);
    if (s.matcher->Count(view.Window(), lo, match.start, &before) == MatchResult::kFailed) return 0;
  }
  return before + 1;
}

void TextSearch::CancelCount() {
  State& s = *state_;
  s.Retire(std::move(s.counter));
}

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
