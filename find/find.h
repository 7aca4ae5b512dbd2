// Finding text in the open document, at the speed of memory, without ever
// blocking the window.
//
// A search may have gigabytes to read. The caller starts it and then either
// gives it a budget of bytes at a time on its own thread (Step: each step
// says whether it is still running, found a match, or reached the end), or
// hands the rest of it to worker threads (RunInBackground), after which a
// Step only says what the threads have found and never waits. Either way it
// can be cancelled between any two steps, and a search started afresh ends
// the one before.
//
// The search reads the document through short-lived views of its own on
// the file's mapping, one slice at a time, and not through the window of
// MappedFile: the blocks searched are never scanned for line breaks and no
// index grows, so memory stays flat however far the search goes. The
// mapped file's window is left where it was. Worker threads map the file
// through a mapping object of their own, so closing the document while they
// run is safe; they end with the search.
//
// What matches is a property of the document alone, never of where a
// search started, how it was cut into steps or how many threads ran it:
//  - a literal matches at every offset where its bytes occur, overlapping
//    occurrences included; without match case, ASCII and Western letters
//    match either case (each byte is one character, as the view shows it);
//  - a regular expression (PCRE2, with the JIT) matches within text lines:
//    each line's matches are found from its start, the leftmost one, then
//    the leftmost from where that one ended, and so on; matches are never
//    empty. A line longer than 1 MiB is matched in pieces that start at
//    the multiples of 1 MiB of the file's offsets and read 64 KiB on past
//    the next one, so a match of up to 64 KiB is found across such a cut
//    (^ and $ do not match at a cut; a long match across a cut may overlap
//    the first match after it);
//  - in a UTF-8 document (FindQuery::utf8) the query is UTF-8, letters
//    fold as PCRE2's caseless UTF mode folds them, and expressions run in
//    UTF mode (\w, . and classes take characters; a byte that is not UTF-8
//    is no character); a caseless literal with letters beyond ASCII then
//    matches within a line, as an expression does.
// A search forward finds the first match starting at or after its offset,
// a search backward the last match starting before it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "file/mapped_file.h"

struct FindQuery {
  std::string text;        // the bytes to find, or the expression
  bool matchCase = false;  // letters must match in case
  bool regex = false;      // text is a regular expression
  bool utf8 = false;       // the document is UTF-8 (and so is text); else one byte per character

  bool operator==(const FindQuery&) const = default;
};

struct FindMatch {
  FileOffset start = 0;  // first byte of the match
  FileOffset end = 0;    // one past its last byte
};

enum class FindDirection { kForward, kBackward };

enum class FindStatus {
  kIdle,       // no search started, or the query changed
  kRunning,    // more steps are needed
  kFound,      // Match() holds the match
  kNotFound,   // the whole range was searched
  kCancelled,  // Cancel was called
  kFailed,     // the expression could not be matched (FailureText says why)
};

class TextSearch {
 public:
  TextSearch();
  ~TextSearch();
  TextSearch(const TextSearch&) = delete;
  TextSearch& operator=(const TextSearch&) = delete;

  // Makes query the one searched for; false with *error set when it cannot
  // be searched for (empty text, an expression that does not compile).
  // Any running search ends (status kIdle).
  bool SetQuery(const FindQuery& query, std::string* error);
  const FindQuery& Query() const;
  bool HasQuery() const;

  // Begins a search of file (open, not empty) for the query: forward for
  // the first match starting at or after from, backward for the last match
  // starting before from. With wrap, a search that reaches the end of the
  // file (the start, backward) goes on from the other end up to from.
  // Nothing is searched until Step.
  void Start(MappedFile& file, FindDirection direction, FileOffset from, bool wrap);

  // Searches on for about budget bytes (at least a little when budget is
  // smaller) and returns the status. A search whose file was closed or
  // opened again since Start ends as cancelled, and so does one whose file
  // grew or shrank on disk while it ran.
  FindStatus Step(FileOffset budget);

  // Hands the rest of the search started by Start (after any Steps) to
  // worker threads: threads of them, or with 0 one per 4 MB left up to
  // DefaultThreads(). From
  // then on Step searches nothing itself: it says what the threads found,
  // never waiting for them. notify is called on a worker thread (so it must
  // only wake the caller's thread, as posting a message does) when the
  // search has ended and when its threads are all gone.
  void RunInBackground(int threads, std::function<void()> notify);
  // Waits up to timeout for a search running on worker threads to end (a
  // virtual clock's slice of time); its status, as Step gives it.
  FindStatus WaitFor(std::chrono::milliseconds timeout);
  // The threads a background search uses unless told: the cores, up to 8.
  static int DefaultThreads();
  // Whether the search running was handed to worker threads.
  bool InBackground() const;

  // Ends a running search; its status becomes kCancelled.
  void Cancel();

  FindStatus Status() const;
  // The match found (status kFound).
  FindMatch Match() const;
  // Whether the match found lies past the wrap (in the part searched after
  // reaching the end or the start of the file).
  bool Wrapped() const;
  // The share of the search's range searched so far, 0 to 1.
  double Progress() const;
  // After kFailed: what went wrong, for the user.
  const std::string& FailureText() const;

  // Counting every match of the query in file, on worker threads; a new
  // query or another count ends it. notify as for RunInBackground.
  void StartCount(MappedFile& file, int threads, std::function<void()> notify);
  struct MatchCount {
    bool running = false;     // the count goes on
    bool complete = false;    // counted is the number of matches in the file
    bool failed = false;      // the expression could not be matched somewhere
    std::uint64_t counted = 0;  // the matches counted so far
  };
  // The count as far as it got, never waiting (nothing when no count runs
  // for this query and this document).
  MatchCount Count(const MappedFile& file);
  // The same after waiting up to timeout for the count to end.
  MatchCount WaitForCount(const MappedFile& file, std::chrono::milliseconds timeout);
  // The number of match in the file (1 for the first) once the count has
  // counted every part of the file before it; 0 until then. Costs a count
  // within the part that holds it (16 MB or a 4096th of the file).
  std::uint64_t NumberOf(MappedFile& file, const FindMatch& match);
  void CancelCount();

  // The matches of the query that overlap [start, end) of file, in the order
  // of their starts, at most limit of them (for highlighting a screen).
  // False (and *matches as far as found) when matching failed.
  bool MatchesIn(MappedFile& file, FileOffset start, FileOffset end, std::size_t limit,
                 std::vector<FindMatch>* matches);

 private:
  FindStatus StepOn(FileOffset budget);

  struct State;
  std::unique_ptr<State> state_;
};
