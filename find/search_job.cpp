// The worker threads of a search or a count (find/internal/search_job.h).
//
// Chunks are handed out under the job's lock in the search's order, one at
// a time, which costs a lock per chunk (megabytes); within a chunk a thread
// works in steps of kStep and looks between steps whether the job still
// needs its chunk, so a cancel or a match found earlier in the order stops
// it within a step. The chunks done are kept as a prefix of the order and
// a set of those done beyond it, at most one per thread.
#include "find/internal/search_job.h"

#include <algorithm>
#include <exception>

#include "platform/files.h"

namespace find_internal {

namespace {

constexpr FileOffset kStep = FileOffset{2} << 20;

DWORD High(FileOffset offset) { return static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32); }
DWORD Low(FileOffset offset) { return static_cast<DWORD>(static_cast<std::uint64_t>(offset)); }

}  // namespace

int DefaultThreadCount(FileOffset left) {
  const auto cores = static_cast<FileOffset>(std::clamp<unsigned>(std::thread::hardware_concurrency(), 1, kMostThreads));
  return static_cast<int>(std::clamp<FileOffset>(left / kBytesPerThread, 1, cores));
}

RangeView::RangeView(HANDLE mapping, FileOffset fileSize, FileOffset begin, FileOffset end) {
  begin -= begin % FileReadBlockSize;
  address_ = MapViewOfFile(mapping, FILE_MAP_READ, High(begin), Low(begin), static_cast<SIZE_T>(end - begin));
  window_ = {static_cast<const std::uint8_t*>(address_), begin, end, fileSize};
}

RangeView::~RangeView() {
  if (address_) UnmapViewOfFile(address_);
}

SearchJob::SearchJob(HANDLE file, FileOffset fileSize, const SearchPlace* place, const Matcher& prototype,
                     int threads, std::function<void()> notify, FileOffset cellSize)
    : fileSize_(fileSize), counting_(place == nullptr), reach_(prototype.Reach()), notify_(std::move(notify)) {
  mapping_ = CreateFileMappingW(file, nullptr, PAGE_READONLY, High(fileSize), Low(fileSize), nullptr);
  if (!mapping_) return;
  if (counting_) {
    const auto cells = static_cast<FileOffset>(kMostCells);
    cellSize_ = cellSize;
    if (cellSize_ <= 0) {
      cellSize_ = std::max(kLargestChunk, (fileSize + cells - 1) / cells);
      cellSize_ += (FileReadBlockSize - cellSize_ % FileReadBlockSize) % FileReadBlockSize;
    }
    cells_.assign(static_cast<std::size_t>((fileSize + cellSize_ - 1) / cellSize_), -1);
  } else {
    place_ = *place;
  }
  const int count = std::max(1, threads);
  std::lock_guard<std::mutex> hold(lock_);  // the threads wait here until running_ is right
  for (int i = 0; i < count; ++i) {
    try {
      threads_.emplace_back(&SearchJob::Work, this, prototype.Clone());
    } catch (const std::exception&) {
      break;  // no more threads to be had: the ones started do the work
    }
    ++running_;
  }
  if (running_ == 0) {
    // Not one: the caller searches in steps instead.
    CloseHandle(mapping_);
    mapping_ = nullptr;
  }
}

SearchJob::~SearchJob() {
  Cancel();
  Join();
  if (mapping_) CloseHandle(mapping_);
}

void SearchJob::Cancel() {
  std::lock_guard<std::mutex> hold(lock_);
  EndLocked(JobEnd::kCancelled);
}

void SearchJob::EndLocked(JobEnd end) {
  if (end_ != JobEnd::kRunning) return;
  end_ = end;
  stop_ = true;
  ended_.notify_all();
}

JobState SearchJob::State() {
  std::lock_guard<std::mutex> hold(lock_);
  JobState state;
  state.end = end_;
  state.done = done_;
  if (end_ == JobEnd::kFound) {
    state.match = decisiveMatch_;
    state.matchRange = decisiveRange_;
  }
  if (end_ == JobEnd::kFailed) state.failure = decisiveFailure_;
  return state;
}

bool SearchJob::WaitUntil(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock<std::mutex> hold(lock_);
  return ended_.wait_until(hold, deadline, [&] { return end_ != JobEnd::kRunning; });
}

bool SearchJob::ThreadsEnded() {
  std::lock_guard<std::mutex> hold(lock_);
  return running_ == 0;
}

void SearchJob::Join() {
  for (std::thread& t : threads_) {
    if (t.joinable()) t.join();
  }
}

std::vector<std::int64_t> SearchJob::CellCounts() {
  std::lock_guard<std::mutex> hold(lock_);
  return cells_;
}

bool SearchJob::EndIfAllDoneLocked() {
  if (end_ != JobEnd::kRunning) return false;
  if (decisive_ >= 0 && donePrefix_ > decisive_) {
    EndLocked(decisiveResult_ == MatchResult::kFound ? JobEnd::kFound : JobEnd::kFailed);
    return true;
  }
  if (decisive_ < 0 && exhausted_ && donePrefix_ == nextIndex_) {
    EndLocked(JobEnd::kNotFound);
    return true;
  }
  return false;
}

bool SearchJob::Claim(Chunk* chunk, bool* ended) {
  std::lock_guard<std::mutex> hold(lock_);
  *ended = false;
  if (end_ != JobEnd::kRunning || exhausted_ || decisive_ >= 0) return false;
  if (counting_) {
    const FileOffset lo = nextIndex_ * cellSize_;
    if (lo >= fileSize_) {
      exhausted_ = true;
      *ended = EndIfAllDoneLocked();
      return false;
    }
    *chunk = {nextIndex_++, 0, lo, std::min(fileSize_, lo + cellSize_)};
    return true;
  }
  SearchPlace& p = place_;
  while (true) {
    const SearchRange& range = p.ranges[p.rangeIndex];
    const FileOffset remaining = p.forward ? range.hi - p.cursor : p.cursor - range.lo;
    if (remaining > 0) {
      const FileOffset size = std::min(remaining, p.slice);
      const FileOffset lo = p.forward ? p.cursor : p.cursor - size;
      *chunk = {nextIndex_++, p.rangeIndex, lo, lo + size};
      p.cursor = p.forward ? lo + size : lo;
      p.slice = std::min(p.slice * 2, p.largest);
      return true;
    }
    if (++p.rangeIndex >= p.rangeCount) {
      p.rangeIndex = p.rangeCount - 1;
      exhausted_ = true;
      *ended = EndIfAllDoneLocked();
      return false;
    }
    const SearchRange& next = p.ranges[p.rangeIndex];
    p.cursor = p.forward ? next.lo : next.hi;
  }
}

void SearchJob::Work(std::unique_ptr<Matcher> matcher) {
  Chunk chunk;
  bool ended = false;
  while (Claim(&chunk, &ended)) {
    MatchResult result = MatchResult::kNone;
    Match match;
    std::uint64_t count = 0;
    std::string failure;
    bool complete = true;
    RangeView view(mapping_, fileSize_, std::max<FileOffset>(0, chunk.lo - reach_),
                   std::min(fileSize_, chunk.hi + reach_));
    if (!view.Ok()) {
      result = MatchResult::kFailed;
      failure = "The file cannot be read.";
    } else {
      const TextWindow& w = view.Window();
      const bool backward = !counting_ && !place_.forward;
      for (FileOffset done = 0; done < chunk.hi - chunk.lo && result == MatchResult::kNone;) {
        if (stop_ || chunk.index > stopAbove_) {
          complete = false;
          break;
        }
        const FileOffset size = std::min(kStep, chunk.hi - chunk.lo - done);
        const FileOffset lo = backward ? chunk.hi - done - size : chunk.lo + done;
        if (counting_) {
          result = matcher->Count(w, lo, lo + size, &count);
        } else if (backward) {
          result = matcher->Last(w, lo, lo + size, &match);
        } else {
          result = matcher->First(w, lo, lo + size, &match);
        }
        done += size;
      }
      if (result == MatchResult::kFailed) failure = matcher->Failure();
    }
    Finish(chunk, result, match, count, failure, complete);
  }
  bool last = false;
  {
    std::lock_guard<std::mutex> hold(lock_);
    last = --running_ == 0;
  }
  if ((ended || last) && notify_) notify_();
}

void SearchJob::Finish(const Chunk& chunk, MatchResult result, const Match& match, std::uint64_t count,
                       const std::string& failure, bool complete) {
  bool ended = false;
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (!complete || end_ != JobEnd::kRunning) return;
    done_ += chunk.hi - chunk.lo;
    if (counting_) cells_[static_cast<std::size_t>(chunk.index)] = static_cast<std::int64_t>(count);
    if (result != MatchResult::kNone && (decisive_ < 0 || chunk.index < decisive_)) {
      decisive_ = chunk.index;
      decisiveResult_ = result;
      decisiveMatch_ = match;
      decisiveRange_ = chunk.range;
      decisiveFailure_ = failure;
      stopAbove_ = chunk.index;
    }
    if (chunk.index == donePrefix_) {
      ++donePrefix_;
      while (!doneBeyond_.empty() && *doneBeyond_.begin() == donePrefix_) {
        doneBeyond_.erase(doneBeyond_.begin());
        ++donePrefix_;
      }
    } else {
      doneBeyond_.insert(chunk.index);
    }
    ended = EndIfAllDoneLocked();
  }
  if (ended && notify_) notify_();
}

}  // namespace find_internal
