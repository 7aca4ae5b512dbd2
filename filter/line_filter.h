// The line filter: rules that choose which text lines the view shows.
//
// A rule is a find query (find/find.h: text or expression, match case) and
// what its matches do: a "show" rule lets through only the lines that hold
// a match, a "hide" rule keeps out the lines that hold one. All rules hold
// together: a line passes when it matches every show rule and no hide rule.
// While there is a rule the view (view/line_source.h) shows only passing
// lines, and asks this filter for the next or previous one from an offset.
//
// A search that goes on past its first megabyte runs on the find engine's
// worker threads while the window answers: the view lays out what it has
// (nothing, at first), the dump shows how far the scan got (`scanning`), and
// the view lays out again when the threads are done (kScanMessage, or on the
// virtual clock a tick of kScanTimer); Escape stops the scan there.
//
// No list of passing lines is kept, so nothing grows with the number of
// matches. Each rule keeps a few stretches of the file (at most eight)
// where it is known that no match of it starts, with the matches at both
// ends of each when they were found: a search runs only when the view asks
// beyond them, and the lines inside them are judged without one. Paging through a filtered
// file therefore searches each stretch once, forward or backward. The
// searches are the find engine's: views of their own over the file, worker
// threads past the first megabyte, so the index of the file and its window
// are not touched by what the filter reads.
//
// A count of the passing lines runs in slices on a timer of the main window
// (kCountTimer), through searches of its own so the view's stretches stay;
// it starts again when the view asks about another document or a size the
// file did not have. The dump shows it as `filter`: {rules, count,
// counted, scanning}; the Filter menu as "N matching lines" or "counting...
// P%".
//
// The rules are remembered in the registry under the settings key each time
// they change (just after the screen shows the change); the last filter
// remembered is offered again by the Filter
// menu after a restart, which opens every document unfiltered.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "find/find.h"
#include "platform/win_types.h"
#include "platform/window.h"
#include "view/line_source.h"

class TextView;

struct FilterRule {
  FindQuery query;    // what a line must hold, or must not
  bool show = true;   // true: only lines that match; false: lines that match hidden

  bool operator==(const FilterRule& other) const { return query == other.query && show == other.show; }
};

class LineFilter final : public LineSource {
 public:
  // The main window's timers of the count and of a long scan, and the
  // message the scan's worker threads post it when they are done.
  static constexpr UINT_PTR kCountTimer = 1300;
  static constexpr UINT_PTR kScanTimer = 1301;
  static constexpr UINT kScanMessage = WM_APP + 0x22;

  explicit LineFilter(TextView& view);
  ~LineFilter();
  LineFilter(const LineFilter&) = delete;
  LineFilter& operator=(const LineFilter&) = delete;

  const std::vector<FilterRule>& Rules() const { return rules_; }
  // Adds rule (the same rule twice is one); false with *error set when its
  // query cannot be searched for. The view then shows the passing lines
  // from the nearest one at or after its top.
  bool Add(const FilterRule& rule, std::string* error);
  // Removes rule index, or all of them; the view keeps its top line.
  void Remove(std::size_t index);
  void Clear();
  // The rules remembered from the last run, and setting them again.
  const std::vector<FilterRule>& Remembered();
  void Restore();

  // The Filter menu at the tap point: the active rules (choosing one
  // removes it), "Remove all", or the remembered filter to set again.
  void ShowMenu();
  // A timer ticked: true when it was kCountTimer or kScanTimer.
  bool Tick(UINT_PTR timer);
  // kScanMessage: a search on worker threads ended.
  void OnScanMessage();
  // Escape in the main window: stops the scan the view waits for, which
  // then shows what it found so far; false when none runs.
  bool Escape();
  // Writes the rules to the registry when their last change is not yet
  // written (a change is written at the next tick of a timer, after the
  // screen shows it; the main window's close writes it too).
  void Flush();
  // A scan the view waits for runs (on worker threads).
  bool Scanning() const;
  // What the position line shows while filtering: "filtering... P%" during a
  // long scan, "counting... P%", "N matching lines"; empty without a filter.
  std::string StatusText() const;
  // Set by the owner: the status text changed (the owner shows it again).
  std::function<void()> statusChanged;
  // The state the headless dump shows as `filter`.
  void Publish();

  // LineSource
  bool Filtering() const override { return !rules_.empty(); }
  bool NextLine(MappedFile& file, FileOffset from, PassingLine* line) override;
  bool PreviousLine(MappedFile& file, FileOffset before, PassingLine* line) override;

  struct Scan;  // the searches of one reader of the rules (the view, the count)

 private:
  void Changed();
  void Save();
  void StartCount();
  std::function<void()> Notifier() const;
  // A search the view asked for went on to worker threads: the timer that
  // watches it.
  void WatchScan();
  // Looks at that search (wait: for up to a slice on the virtual clock); once
  // it has ended, the view lays out again.
  void ScanMoved(bool wait);

  TextView& view_;
  std::vector<FilterRule> rules_;
  std::unique_ptr<Scan> viewScan_;
  std::unique_ptr<Scan> countScan_;
  std::vector<FilterRule> remembered_;
  bool loaded_ = false;
  // The count: lines counted before countAt, whether it reached the end.
  std::uint64_t count_ = 0;
  FileOffset countAt_ = 0;
  bool counted_ = false;
  bool counting_ = false;
  bool scanTimerOn_ = false;
  bool saveDue_ = false;  // the rules changed since they were written
  std::string shownStatus_;  // StatusText as last handed to statusChanged
  // The opening and size of the file counted.
  std::uint64_t countGeneration_ = 0;
  FileOffset countSize_ = -1;
};
