// A search or a count on worker threads.
//
// The job cuts its range into chunks in the order of the search (forward:
// rising offsets; backward: falling; after the wrap, the other range) and
// its threads take the chunks in that order, each through a short-lived
// view of its own, mapped on a mapping object that the job made for itself
// from the document's file handle. So the document may be closed, or the
// file cut short (its pages then read as zeros), while the job runs: its
// threads never touch the document's own handles or its window.
//
// A search ends with the match of the earliest chunk, in the search's
// order, that found one (or failed), once every chunk before it is done;
// later chunks are then left or stopped at their next step. A count counts
// the matches of every cell of the file (cells of a fixed size, at most
// kMostCells of them), so that the number of a match is the sum of the
// cells before its own and a count within its own cell.
//
// Memory per thread: one view of at most a chunk (kLargestChunk) and the
// matcher's reach on either side, and the matcher's own working state. The
// threads end when the job ends (found, not found, failed, cancelled); the
// window's thread never waits for them except at Join, which a job whose
// threads ended answers at once.
#pragma once

#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "find/internal/matcher.h"
#include "platform/win_types.h"

namespace find_internal {

constexpr FileOffset kLargestChunk = FileOffset{16} << 20;

// A read-only view of [begin, end) of a mapping (begin rounded down to a
// block), released when it goes; Ok() false when it could not be mapped.
class RangeView {
 public:
  RangeView(HANDLE mapping, FileOffset fileSize, FileOffset begin, FileOffset end);
  ~RangeView();
  RangeView(const RangeView&) = delete;
  RangeView& operator=(const RangeView&) = delete;

  bool Ok() const { return address_ != nullptr; }
  const TextWindow& Window() const { return window_; }

 private:
  void* address_ = nullptr;
  TextWindow window_;
};
constexpr std::size_t kMostCells = 4096;

struct SearchRange {
  FileOffset lo = 0;
  FileOffset hi = 0;
};

// Where a search is, as the one-thread steps leave it for the job.
struct SearchPlace {
  bool forward = true;
  SearchRange ranges[2];
  int rangeCount = 1;
  int rangeIndex = 0;     // the range being searched
  FileOffset cursor = 0;  // forward: the next start; backward: one past it
  FileOffset slice = 0;   // the size of the next chunk
  FileOffset largest = kLargestChunk;  // chunks double up to this size
};

enum class JobEnd { kRunning, kFound, kNotFound, kFailed, kCancelled };

struct JobState {
  JobEnd end = JobEnd::kRunning;
  Match match;                // kFound
  int matchRange = 0;         // the range it lies in
  FileOffset done = 0;        // bytes of the chunks searched so far
  std::string failure;        // kFailed
};

class SearchJob {
 public:
  // A search from place, or (place null) a count of the whole file in
  // cells of cellSize (0: the smallest multiple of 64 KB, at least
  // kLargestChunk, that makes at most kMostCells), on exactly threads
  // threads. The job maps file (a file handle) itself; notify is called on
  // a worker thread when the job has ended and when its last thread ends.
  // Started() is false when the file could not be mapped.
  SearchJob(HANDLE file, FileOffset fileSize, const SearchPlace* place, const Matcher& prototype, int threads,
            std::function<void()> notify, FileOffset cellSize = 0);
  ~SearchJob();  // cancels and joins
  SearchJob(const SearchJob&) = delete;
  SearchJob& operator=(const SearchJob&) = delete;

  bool Started() const { return mapping_ != nullptr; }
  void Cancel();
  JobState State();
  // Waits until the job has ended or until deadline; true when it ended.
  bool WaitUntil(std::chrono::steady_clock::time_point deadline);
  // Whether every thread has returned (Join then costs nothing).
  bool ThreadsEnded();
  void Join();

  // Count: the size of a cell, and the count of each cell (-1: not yet).
  FileOffset CellSize() const { return cellSize_; }
  std::vector<std::int64_t> CellCounts();

 private:
  struct Chunk {
    std::int64_t index = 0;
    int range = 0;
    FileOffset lo = 0, hi = 0;
  };

  // The next chunk to search; false when none is left (*ended: the job
  // ended just now, since the chunks are all done).
  bool Claim(Chunk* chunk, bool* ended);
  bool EndIfAllDoneLocked();
  void Work(std::unique_ptr<Matcher> matcher);
  void Finish(const Chunk& chunk, MatchResult result, const Match& match, std::uint64_t count,
              const std::string& failure, bool complete);
  void EndLocked(JobEnd end);

  HANDLE mapping_ = nullptr;
  FileOffset fileSize_ = 0;
  bool counting_ = false;
  SearchPlace place_;
  FileOffset cellSize_ = 0;
  FileOffset reach_ = 0;
  std::function<void()> notify_;

  std::mutex lock_;
  std::condition_variable ended_;
  std::int64_t nextIndex_ = 0;            // the next chunk to hand out
  std::int64_t decisive_ = -1;            // the earliest chunk that found or failed
  Match decisiveMatch_;
  int decisiveRange_ = 0;
  MatchResult decisiveResult_ = MatchResult::kNone;
  std::string decisiveFailure_;
  std::int64_t donePrefix_ = 0;           // chunks [0, donePrefix_) are all done
  std::set<std::int64_t> doneBeyond_;     // done chunks past the prefix
  bool exhausted_ = false;                // every chunk has been handed out
  FileOffset done_ = 0;
  JobEnd end_ = JobEnd::kRunning;
  std::vector<std::int64_t> cells_;       // count: per cell
  int running_ = 0;                       // threads that have not returned
  std::atomic<bool> stop_{false};         // threads leave at their next step
  std::atomic<std::int64_t> stopAbove_{INT64_MAX};  // chunks past this are not needed

  std::vector<std::thread> threads_;
};

// The threads a search uses on this machine: one per core, at most
// kMostThreads, and one for every kBytesPerThread left to search.
constexpr int kMostThreads = 8;
constexpr FileOffset kBytesPerThread = FileOffset{4} << 20;
int DefaultThreadCount(FileOffset left);

}  // namespace find_internal
