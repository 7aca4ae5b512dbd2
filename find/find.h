// Finding text in the open document, at the speed of memory and in slices.
//
// A search may have gigabytes to read, and the window has one thread, so a
// search never runs to its end in one call: the caller starts it and then
// gives it a budget of bytes at a time (between messages), and each step
// says whether it is still running, found a match, or reached the end. It
// can be cancelled between any two steps.
//
// The search reads the document through short-lived views of its own on
// the file's mapping, one slice at a time, and not through the window of
// MappedFile: the blocks searched are never scanned for line breaks and no
// index grows, so memory stays flat however far the search goes. The
// mapped file's window is left where it was.
//
// What matches is a property of the document alone, never of where a
// search started or how it was cut into steps:
//  - a literal matches at every offset where its bytes occur, overlapping
//    occurrences included; without match case, ASCII and Latin-1 letters
//    match either case (each byte is one character, as the view shows it);
//  - a regular expression (PCRE2, with the JIT) matches within text lines:
//    each line's matches are found from its start, the leftmost one, then
//    the leftmost from where that one ended, and so on; matches are never
//    empty. A line longer than 1 MB is taken as pieces of 1 MB on a grid of
//    file offsets (^ and $ do not match where it was cut), so a match never
//    crosses such a cut.
// A search forward finds the first match starting at or after its offset,
// a search backward the last match starting before it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "file/mapped_file.h"

struct FindQuery {
  std::string text;        // the bytes to find, or the expression
  bool matchCase = false;  // letters must match in case
  bool regex = false;      // text is a regular expression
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
  // opened again since Start ends as cancelled.
  FindStatus Step(FileOffset budget);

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

  // The matches of the query that overlap [start, end) of file, in the order
  // of their starts, at most limit of them (for highlighting a screen).
  // False (and *matches as far as found) when matching failed.
  bool MatchesIn(MappedFile& file, FileOffset start, FileOffset end, std::size_t limit,
                 std::vector<FindMatch>* matches);

 private:
  struct State;
  std::unique_ptr<State> state_;
};
