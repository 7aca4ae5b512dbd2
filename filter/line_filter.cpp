// The line filter's rules, the searches that find passing lines, the count,
// the menu and the remembered filter (filter/line_filter.h).
//
// How a passing line is found. With a show rule, its matches lead: the next
// (previous) match of the first show rule gives a candidate line, which
// passes when every other rule agrees; otherwise the walk goes on from that
// line. With hide rules only, every line is a candidate in turn. Whether a
// line holds a match of a rule is asked as "the first match at or after the
// line's start" walking forward and "the last match before its end" walking
// backward, so that the stretch a search proves free of matches lies on
// the side the walk goes next and the lines there are judged without
// searching again (Scan::Rule: lo, hi).
#include "filter/line_filter.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "core/text_conversion.h"
#include "platform/dump_field.h"
#include "platform/menu.h"
#include "platform/registry.h"
#include "platform/utf.h"
#include "platform/window.h"
#include "settings/options.h"
#include "view/view.h"

namespace {

// Searched at once; a search that goes on past it runs on worker threads.
constexpr FileOffset kFirstStepBytes = FileOffset{1} << 20;
// The most candidate lines one walk judges before it stops and goes on at
// the next tick (a hide rule that hides nearly every line of a huge file).
constexpr std::size_t kWalkBudget = 20000;
// The count's timer, and the most passing lines one tick counts.
constexpr UINT kCountTimerMs = 10;
constexpr std::uint64_t kCountLinesPerTick = 4096;
constexpr auto kCountSliceTime = std::chrono::milliseconds(20);
// The timer that shows a long scan's progress; on the virtual clock each of
// its ticks waits up to kScanWait for the search's threads, as the find
// panel's does, so that a script sees the same scan at the same `wait`.
constexpr UINT kScanTimerMs = 10;
constexpr auto kScanWait = std::chrono::milliseconds(30);

constexpr char kCountValue[] = "FilterRules";
constexpr char kQueryValue[] = "FilterQuery";  // + the rule's number: its bytes
constexpr char kFlagsValue[] = "FilterFlags";  // + the rule's number
constexpr DWORD kFlagCase = 1;
constexpr DWORD kFlagRegex = 2;
constexpr DWORD kFlagShow = 4;
constexpr DWORD kFlagUtf8 = 8;
// At most this many rules are remembered, each of at most this many bytes.
constexpr DWORD kMostRememberedRules = 32;
constexpr DWORD kMostQueryBytes = 4096;

constexpr UINT kMenuFlags = TPM_RETURNCMD | TPM_VCENTERALIGN | TPM_CENTERALIGN;
constexpr UINT kRemoveAll = 1;
constexpr UINT kRestore = 2;
constexpr UINT kRuleBase = 100;

// The text line that holds offset (< the file size).
PassingLine LineHolding(MappedFile& file, FileOffset offset) {
  PassingLine line;
  const LineBreakIterator before = offset > 0 ? file.FindBreakBefore(offset - 1) : LineBreakIterator{};
  line.start = before.valid ? before.offset + 1 : 0;
  const LineBreakIterator after = file.FindBreakAfter(offset);
  line.end = after.valid ? after.offset : file.fileSize;
  return line;
}

// The query's text as the user reads it: UTF-8, or one byte a character.
std::u16string TextOf(const FindQuery& query) {
  std::u16string text;
  if (!query.utf8) {
    for (char c : query.text) text.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
    return text;
  }
  for (std::size_t i = 0; i < query.text.size();) {
    const host::utf::Utf8Char c = host::utf::DecodeUtf8(query.text, i);
    host::utf::AppendUtf16(&text, c.valid ? c.code : 0xFFFD);
    i += c.length > 0 ? c.length : 1;
  }
  return text;
}

std::string Utf8Of(const std::u16string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    const host::utf::Utf16Char c = host::utf::DecodeUtf16(text.data() + i, text.size() - i);
    i += c.length > 0 ? c.length : 1;
    host::utf::AppendUtf8(&out, c.code);
  }
  return out;
}

// "Only: text" or "Hide: text", with what else the rule asks.
std::u16string MenuLabel(const FilterRule& rule) {
  std::u16string label = rule.show ? u"Only: " : u"Hide: ";
  for (char16_t c : TextOf(rule.query)) {
    if (c == u'&') label += u'&';
    label += c;
  }
  if (rule.query.regex) label += u" (regex)";
  if (rule.query.matchCase) label += u" (case)";
  return label;
}

std::string ValueName(const char* stem, std::size_t index) { return stem + std::to_string(index); }

}  // namespace

// ---- Finding passing lines ----------------------------------------------

struct LineFilter::Scan {
  // A stretch of the file where no match of a rule starts: [lo, hi), with
  // the first match at hi and the last one before lo when they were found.
  struct Stretch {
    FileOffset lo = 0;
    FileOffset hi = 0;
    bool haveAtHi = false;
    FindMatch atHi;
    bool haveBelowLo = false;
    FindMatch belowLo;
    std::uint64_t lastUse = 0;
  };
  // A few stretches a rule: the view's neighbourhood, the ends of the file
  // that the last page and Home reach, the place a thumb went to.
  static constexpr std::size_t kMostStretches = 8;
  struct Rule {
    TextSearch search;
    bool show = true;
    bool usable = false;  // the query was taken
    std::vector<Stretch> stretches;
    std::uint64_t uses = 0;
  };
  std::vector<std::unique_ptr<Rule>> rules;
  FileOffset size = -1;
  std::uint64_t generation = 0;
  // The search that went on to worker threads: the walk asked for it and
  // stopped; it is asked again once the threads are done. Until then every
  // walk stops at once (blocked), so none cancels it.
  Rule* pendingRule = nullptr;
  FindDirection pendingDirection = FindDirection::kForward;
  FileOffset pendingFrom = 0;
  bool blocked = false;
  // A search of this walk failed (an expression that could not be matched,
  // a file that changed on disk): what the walk passed over is not known,
  // so none of it is kept.
  bool failed = false;
  // A walk that went through kWalkBudget lines without finding one that
  // passes stops there (walkStopped), what it passed over kept as a stretch
  // where no passing line starts: the next walk goes on from its end.
  bool walkStopped = false;
  FileOffset walkedTo = 0;  // where the stopped walk got to
  // Stretches where no passing line starts: [lo, hi), each bound a line
  // start or the file size; a few, joined where they meet.
  struct Free {
    FileOffset lo = 0;
    FileOffset hi = 0;
    std::uint64_t lastUse = 0;
  };
  std::vector<Free> free;
  std::uint64_t freeUses = 0;
  // Posts the main window the message that a search ended (worker thread).
  std::function<void()> notify;

  void Set(const std::vector<FilterRule>& filter) {
    Stop();
    rules.clear();
    for (const FilterRule& f : filter) {
      auto r = std::make_unique<Rule>();
      r->show = f.show;
      std::string error;
      r->usable = r->search.SetQuery(f.query, &error);
      rules.push_back(std::move(r));
    }
    Forget();
  }

  void Forget() {
    Stop();
    for (auto& r : rules) r->stretches.clear();
    free.clear();
    size = -1;
  }

  // Ends the search on worker threads, if one runs.
  void Stop() {
    if (pendingRule != nullptr && pendingRule->search.Status() == FindStatus::kRunning) pendingRule->search.Cancel();
    pendingRule = nullptr;
    walkStopped = false;
  }

  // A search went on to worker threads and what it found is not yet taken,
  // or a walk stopped at its budget (Wait takes it; the reader then walks
  // again).
  bool Pending() const { return pendingRule != nullptr || walkStopped; }
  double Progress() const {
    if (pendingRule != nullptr) return pendingRule->search.Progress();
    return walkStopped && size > 0 ? static_cast<double>(walkedTo) / static_cast<double>(size) : 1.0;
  }
  // Waits up to timeout for the pending search; true when it has ended.
  bool Wait(std::chrono::milliseconds timeout) {
    walkStopped = false;
    if (pendingRule == nullptr) return true;
    if (pendingRule->search.WaitFor(timeout) == FindStatus::kRunning) return false;
    Settle();
    return true;
  }

  // What was found belongs to one opening of the file at one size. A file
  // that grew keeps what was found before its last text line, which may
  // read differently now that it goes on; one that shrank keeps nothing.
  void Check(MappedFile& file) {
    if (file.fileSize == size && file.generation == generation) return;
    if (file.generation == generation && size > 0 && file.fileSize > size) {
      const LineBreakIterator last = file.FindBreakBefore(size - 1);
      const FileOffset cut = last.valid ? last.offset + 1 : 0;
      for (auto& r : rules) {
        std::vector<Stretch>& list = r->stretches;
        for (Stretch& st : list) {
          if (st.hi >= cut) {
            st.hi = cut;
            st.haveAtHi = false;
          }
        }
        list.erase(std::remove_if(list.begin(), list.end(), [cut](const Stretch& st) { return st.lo > cut; }),
                   list.end());
      }
      for (Free& f : free) f.hi = std::min(f.hi, cut);
      free.erase(std::remove_if(free.begin(), free.end(), [](const Free& f) { return f.lo >= f.hi; }), free.end());
    } else {
      Forget();
    }
    size = file.fileSize;
    generation = file.generation;
  }

  // kPending: the search went on to worker threads; the walk stops and
  // asks again once it has ended (Settle records what it found).
  enum class Found { kMatch, kNone, kFailed, kPending };
  Found Start(Rule& r, MappedFile& file, FindDirection direction, FileOffset from, FindMatch* match) {
    if (!r.usable) return Found::kFailed;
    if (direction == FindDirection::kForward ? from >= file.fileSize : from <= 0) return Found::kNone;
    TextSearch& search = r.search;
    search.Start(file, direction, from, false);
    const FindStatus status = search.Step(kFirstStepBytes);
    if (status == FindStatus::kRunning) {
      search.RunInBackground(0, notify ? notify : std::function<void()>([] {}));
      pendingRule = &r;
      pendingDirection = direction;
      pendingFrom = from;
      return Found::kPending;
    }
    if (status == FindStatus::kFound) {
      *match = search.Match();
      return Found::kMatch;
    }
    return status == FindStatus::kNotFound ? Found::kNone : Found::kFailed;
  }

  // What a search of r from from found, as a stretch of r.
  void Record(Rule& r, FindDirection direction, FileOffset from, Found result, const FindMatch& found) {
    Stretch* st = Begin(r, from);
    if (direction == FindDirection::kForward) {
      st->hi = result == Found::kMatch ? found.start : size;
      st->haveAtHi = result == Found::kMatch;
      st->atHi = found;
    } else {
      st->lo = result == Found::kMatch ? found.start + 1 : 0;
      st->haveBelowLo = result == Found::kMatch;
      st->belowLo = found;
    }
    Merge(r, static_cast<std::size_t>(st - r.stretches.data()));
  }

  // A search on worker threads that has ended: what it found is recorded.
  void Settle() {
    if (pendingRule == nullptr) return;
    TextSearch& search = pendingRule->search;
    const FindStatus status = search.Step(0);
    if (status == FindStatus::kRunning) return;
    Rule& r = *pendingRule;
    pendingRule = nullptr;
    if (status == FindStatus::kFound) {
      Record(r, pendingDirection, pendingFrom, Found::kMatch, search.Match());
    } else if (status == FindStatus::kNotFound) {
      Record(r, pendingDirection, pendingFrom, Found::kNone, FindMatch{});
    }
  }

  // The stretch of r that holds offset (lo <= offset <= hi), reaching
  // furthest forward or backward; null when none does.
  static Stretch* Holding(Rule& r, FileOffset offset, bool forward) {
    Stretch* best = nullptr;
    for (Stretch& st : r.stretches) {
      if (st.lo > offset || offset > st.hi) continue;
      if (best == nullptr || (forward ? st.hi > best->hi : st.lo < best->lo)) best = &st;
    }
    if (best != nullptr) best->lastUse = ++r.uses;
    return best;
  }

  // A new stretch [at, at), the least recently used one giving way.
  static Stretch* Begin(Rule& r, FileOffset at) {
    if (r.stretches.size() >= kMostStretches) {
      auto oldest = std::min_element(r.stretches.begin(), r.stretches.end(),
                                     [](const Stretch& a, const Stretch& b) { return a.lastUse < b.lastUse; });
      r.stretches.erase(oldest);
    }
    Stretch st;
    st.lo = at;
    st.hi = at;
    st.lastUse = ++r.uses;
    r.stretches.push_back(st);
    return &r.stretches.back();
  }

  // Joins the stretch at index with those it meets (no match starts in
  // either, so none in both), keeping what each knows at its own ends.
  static void Merge(Rule& r, std::size_t index) {
    for (std::size_t k = 0; k < r.stretches.size();) {
      Stretch& st = r.stretches[index];
      const Stretch other = r.stretches[k];
      if (k == index || other.lo > st.hi || st.lo > other.hi) {
        ++k;
        continue;
      }
      if (other.lo < st.lo || (other.lo == st.lo && other.haveBelowLo)) {
        st.lo = other.lo;
        st.haveBelowLo = other.haveBelowLo;
        st.belowLo = other.belowLo;
      }
      if (other.hi > st.hi || (other.hi == st.hi && other.haveAtHi)) {
        st.hi = other.hi;
        st.haveAtHi = other.haveAtHi;
        st.atHi = other.atHi;
      }
      st.lastUse = std::max(st.lastUse, other.lastUse);
      r.stretches.erase(r.stretches.begin() + static_cast<std::ptrdiff_t>(k));
      if (k < index) --index;
      k = 0;
    }
  }

  // The first match of r that starts at or after from (forward), or the
  // last that starts before it (backward). False when there is none, or
  // when the search is still going (blocked).
  bool MatchFrom(Rule& r, MappedFile& file, FindDirection direction, FileOffset from, FindMatch* match) {
    Settle();
    const bool forward = direction == FindDirection::kForward;
    FileOffset at = from;
    if (Stretch* st = Holding(r, from, forward)) {
      if (forward ? st->hi >= size : st->lo <= 0) return false;
      if (forward ? st->haveAtHi : st->haveBelowLo) {
        *match = forward ? st->atHi : st->belowLo;
        return true;
      }
      at = forward ? st->hi : st->lo;
    }
    // Another search still runs: nothing else starts until it ends.
    if (pendingRule != nullptr) {
      blocked = true;
      return false;
    }
    FindMatch found;
    const Found result = Start(r, file, direction, at, &found);
    if (result == Found::kPending) {
      blocked = true;
      return false;
    }
    if (result == Found::kFailed) {
      failed = true;
      return false;
    }
    Record(r, direction, at, result, found);
    if (result == Found::kMatch) *match = found;
    return result == Found::kMatch;
  }

  bool NextMatch(Rule& r, MappedFile& file, FileOffset from, FindMatch* match) {
    return MatchFrom(r, file, FindDirection::kForward, from, match);
  }

  bool PreviousMatch(Rule& r, MappedFile& file, FileOffset before, FindMatch* match) {
    return MatchFrom(r, file, FindDirection::kBackward, before, match);
  }

  bool Passes(MappedFile& file, const PassingLine& line, bool forward) {
    for (auto& r : rules) {
      bool holds = false;
      if (line.end > line.start) {
        FindMatch m;
        holds = forward ? NextMatch(*r, file, line.start, &m) && m.start < line.end
                        : PreviousMatch(*r, file, line.end, &m) && m.start >= line.start;
        if (blocked) return false;
      }
      if (holds != r->show) return false;
    }
    return true;
  }

  Rule* Leader() {
    for (auto& r : rules) {
      if (r->show) return r.get();
    }
    return nullptr;
  }

  // No passing line starts in [lo, hi): joined with the stretch known when
  // they meet, else in its place.
  void NoneIn(FileOffset lo, FileOffset hi) {
    if (lo >= hi || failed) return;
    for (std::size_t k = 0; k < free.size();) {
      if (free[k].lo <= hi && lo <= free[k].hi) {
        lo = std::min(lo, free[k].lo);
        hi = std::max(hi, free[k].hi);
        free.erase(free.begin() + static_cast<std::ptrdiff_t>(k));
      } else {
        ++k;
      }
    }
    if (free.size() >= Scan::kMostStretches) {
      free.erase(std::min_element(free.begin(), free.end(),
                                  [](const Free& a, const Free& b) { return a.lastUse < b.lastUse; }));
    }
    free.push_back(Free{lo, hi, ++freeUses});
  }

  // Past the stretch without passing lines that holds at, forward (to its
  // end) or backward (to its start).
  FileOffset PastFree(FileOffset at, bool forward) {
    for (Free& f : free) {
      if (forward ? (f.lo <= at && at < f.hi) : (f.lo < at && at <= f.hi)) {
        f.lastUse = ++freeUses;
        return forward ? f.hi : f.lo;
      }
    }
    return at;
  }

  // Starts a walk over file: false (blocked) while a search or a stopped
  // walk waits to be taken up.
  bool BeginWalk(MappedFile& file) {
    Check(file);
    blocked = false;
    failed = false;
    if (walkStopped || pendingRule != nullptr) Settle();
    blocked = walkStopped || pendingRule != nullptr;
    return !blocked;
  }

  bool Next(MappedFile& file, FileOffset from, PassingLine* line) {
    if (!BeginWalk(file)) return false;
    FileOffset at = from < 0 ? 0 : from;
    // From inside a text line: the next one.
    if (at > 0 && at < size && !file.FindBreakAfter(at - 1, at).valid) {
      const LineBreakIterator e = file.FindBreakAfter(at);
      at = e.valid ? e.offset + 1 : size;
    }
    at = PastFree(at, true);
    const FileOffset walkFrom = at;
    std::size_t walked = 0;
    Rule* leader = Leader();
    while (at < size) {
      if (++walked > kWalkBudget) {
        NoneIn(walkFrom, at);
        walkStopped = true;
        walkedTo = at;
        blocked = true;
        return false;
      }
      PassingLine candidate;
      if (leader != nullptr) {
        FindMatch m;
        if (!NextMatch(*leader, file, at, &m)) {
          if (!blocked) NoneIn(walkFrom, size);
          NoneIn(walkFrom, at);
          return false;  // none, or blocked
        }
        candidate = LineHolding(file, m.start);
        if (candidate.start < at) {
          at = candidate.end + 1;
          continue;
        }
      } else {
        candidate.start = at;
        const LineBreakIterator e = file.FindBreakAfter(at);
        candidate.end = e.valid ? e.offset : size;
      }
      if (Passes(file, candidate, true)) {
        NoneIn(walkFrom, candidate.start);
        *line = candidate;
        return true;
      }
      if (blocked) {
        NoneIn(walkFrom, candidate.start);
        return false;
      }
      at = candidate.end + 1;
    }
    NoneIn(walkFrom, size);
    return false;
  }

  bool Previous(MappedFile& file, FileOffset before, PassingLine* line) {
    if (!BeginWalk(file)) return false;
    FileOffset at = before > size ? size : before;
    at = PastFree(at, false);
    const FileOffset walkFrom = at;
    std::size_t walked = 0;
    Rule* leader = Leader();
    while (at > 0) {
      if (++walked > kWalkBudget) {
        NoneIn(at, walkFrom);
        walkStopped = true;
        walkedTo = at;
        blocked = true;
        return false;
      }
      PassingLine candidate;
      if (leader != nullptr) {
        FindMatch m;
        if (!PreviousMatch(*leader, file, at, &m)) {
          NoneIn(blocked ? at : 0, walkFrom);
          return false;
        }
        candidate = LineHolding(file, m.start);
      } else {
        candidate = LineHolding(file, at - 1);
      }
      if (Passes(file, candidate, false)) {
        // The next line start: a leader's match in candidate may lie past
        // any offset inside it.
        NoneIn(candidate.end + 1, walkFrom);
        *line = candidate;
        return true;
      }
      if (blocked) {
        NoneIn(candidate.end + 1 < walkFrom ? candidate.end + 1 : walkFrom, walkFrom);
        return false;
      }
      at = candidate.start;
    }
    NoneIn(0, walkFrom);
    return false;
  }
};

// ---- The filter ---------------------------------------------------------

LineFilter::LineFilter(TextView& view)
    : view_(view), viewScan_(std::make_unique<Scan>()), countScan_(std::make_unique<Scan>()) {}

LineFilter::~LineFilter() = default;

bool LineFilter::NextLine(MappedFile& file, FileOffset from, PassingLine* line) {
  // Another document, or the same grown or shrunk: counted again.
  if (file.fileSize != countSize_ || file.generation != countGeneration_) StartCount();
  const bool found = viewScan_->Next(file, from, line);
  if (viewScan_->Pending()) WatchScan();
  return found;
}

bool LineFilter::PreviousLine(MappedFile& file, FileOffset before, PassingLine* line) {
  if (file.fileSize != countSize_ || file.generation != countGeneration_) StartCount();
  const bool found = viewScan_->Previous(file, before, line);
  if (viewScan_->Pending()) WatchScan();
  return found;
}

// ---- Long scans -----------------------------------------------------------

std::function<void()> LineFilter::Notifier() const {
  return [window = view_.hwnd] {
    if (window != nullptr) PostMessageW(window, kScanMessage, 0, 0);
  };
}

void LineFilter::WatchScan() {
  if (scanTimerOn_ || view_.hwnd == nullptr) return;
  scanTimerOn_ = SetTimer(view_.hwnd, kScanTimer, kScanTimerMs, nullptr) != 0;
  Publish();
}

void LineFilter::ScanMoved(bool wait) {
  if (!viewScan_->Pending()) return;
  if (!viewScan_->Wait(wait ? kScanWait : std::chrono::milliseconds(0))) {
    Publish();
    return;
  }
  // The search the view waited for has ended: it lays out again, and may
  // start the next one.
  view_.LinesChanged();
  if (!viewScan_->Pending() && scanTimerOn_) {
    KillTimer(view_.hwnd, kScanTimer);
    scanTimerOn_ = false;
  }
  Publish();
}

void LineFilter::OnScanMessage() {
  // On the virtual clock only the ticks of a `wait` move a scan on, so that
  // a script sees the same scan at the same point whatever the machine.
  if (host::ClockIsVirtual()) return;
  ScanMoved(false);
  if (counting_ && countScan_->Pending() && countScan_->Wait(std::chrono::milliseconds(0))) Tick(kCountTimer);
}

bool LineFilter::Scanning() const { return viewScan_->Pending(); }

bool LineFilter::Escape() {
  if (!viewScan_->Pending()) return false;
  viewScan_->Stop();
  if (scanTimerOn_) KillTimer(view_.hwnd, kScanTimer);
  scanTimerOn_ = false;
  Publish();
  return true;
}

bool LineFilter::Add(const FilterRule& rule, std::string* error) {
  {
    TextSearch check;
    if (!check.SetQuery(rule.query, error)) return false;
  }
  for (const FilterRule& r : rules_) {
    if (r == rule) return true;
  }
  Flush();
  rules_.push_back(rule);
  Changed();
  return true;
}

void LineFilter::Remove(std::size_t index) {
  if (index >= rules_.size()) return;
  Flush();
  rules_.erase(rules_.begin() + static_cast<std::ptrdiff_t>(index));
  Changed();
}

void LineFilter::Clear() {
  if (rules_.empty()) return;
  Flush();
  rules_.clear();
  Changed();
}

void LineFilter::Changed() {
  viewScan_->Set(rules_);
  countScan_->Set(rules_);
  viewScan_->notify = Notifier();
  countScan_->notify = Notifier();
  // Written at the next tick, once the screen shows the change: the
  // registry's transaction costs more than the filtered screen itself.
  saveDue_ = !rules_.empty();
  view_.LinesChanged();
  StartCount();
}

// ---- The count ------------------------------------------------------------

void LineFilter::StartCount() {
  count_ = 0;
  countAt_ = 0;
  counted_ = false;
  counting_ = Filtering() && view_.documentLoaded;
  countSize_ = view_.file.fileSize;
  countGeneration_ = view_.file.generation;
  if (view_.hwnd != nullptr) {
    if (counting_) {
      SetTimer(view_.hwnd, kCountTimer, kCountTimerMs, nullptr);
    } else {
      KillTimer(view_.hwnd, kCountTimer);
    }
  }
  Publish();
}

void LineFilter::Flush() {
  if (!saveDue_) return;
  saveDue_ = false;
  Save();
}

bool LineFilter::Tick(UINT_PTR timer) {
  if (timer == kScanTimer || timer == kCountTimer) Flush();
  if (timer == kScanTimer) {
    ScanMoved(host::ClockIsVirtual());
    return true;
  }
  if (timer != kCountTimer) return false;
  if (!counting_ || !view_.documentLoaded) {
    KillTimer(view_.hwnd, kCountTimer);
    counting_ = false;
    return true;
  }
  // A number of lines a tick, and on the real clock no more than a slice of
  // time as well, so that the window answers meanwhile.
  const bool virtualClock = host::ClockIsVirtual();
  // A search of the count that went on to worker threads: nothing more to
  // count until it ends (on the virtual clock, a tick waits for it a while).
  if (countScan_->Pending() && !countScan_->Wait(virtualClock ? kScanWait : std::chrono::milliseconds(0))) {
    Publish();
    return true;
  }
  const auto until = std::chrono::steady_clock::now() + kCountSliceTime;
  MappedFile& file = view_.file;
  for (std::uint64_t n = 0; n < kCountLinesPerTick; ++n) {
    PassingLine line;
    if (countAt_ >= file.fileSize || !countScan_->Next(file, countAt_, &line)) {
      if (countScan_->Pending()) break;  // goes on when the search ends
      counted_ = true;
      counting_ = false;
      KillTimer(view_.hwnd, kCountTimer);
      break;
    }
    ++count_;
    countAt_ = line.end + 1;
    if (!virtualClock && std::chrono::steady_clock::now() >= until) break;
  }
  Publish();
  return true;
}

std::string LineFilter::StatusText() const {
  if (rules_.empty()) return std::string();
  const FileOffset size = view_.file.fileSize > 0 ? view_.file.fileSize : 1;
  if (viewScan_->Pending()) return "filtering... " + std::to_string(static_cast<int>(viewScan_->Progress() * 100)) + "%";
  if (counted_) return count_ == 0 ? "No matching lines" : std::to_string(count_) + " matching lines";
  return "counting... " + std::to_string(countAt_ * 100 / size) + "%";
}

void LineFilter::Publish() {
  const std::string status = StatusText();
  if (status != shownStatus_) {
    shownStatus_ = status;
    if (statusChanged) statusChanged();
  }
  std::string json = "{\"rules\":[";
  for (std::size_t i = 0; i < rules_.size(); ++i) {
    const FilterRule& r = rules_[i];
    if (i > 0) json += ',';
    json += "{\"text\":";
    host::AppendJsonText(&json, Utf8Of(TextOf(r.query)));
    json += ",\"regex\":";
    json += r.query.regex ? "true" : "false";
    json += ",\"case\":";
    json += r.query.matchCase ? "true" : "false";
    json += ",\"show\":";
    json += r.show ? "true" : "false";
    json += '}';
  }
  json += "],\"count\":" + std::to_string(count_);
  // A scan the view waits for: how far it got, in percent.
  json += ",\"scanning\":";
  json += viewScan_->Pending() ? std::to_string(static_cast<int>(viewScan_->Progress() * 100)) : "null";
  json += ",\"counted\":";
  json += counted_ ? "true" : "false";
  json += '}';
  host::SetDumpField("filter", std::move(json));
}

// ---- Remembering ----------------------------------------------------------

void LineFilter::Save() {
  if (rules_.empty()) return;  // the last filter stays remembered
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, NarrowToWide(kSettingsKey).get(), 0, nullptr, REG_OPTION_NON_VOLATILE, 0,
                      nullptr, &key, nullptr) != ERROR_SUCCESS) {
    return;
  }
  const std::size_t kept = rules_.size() < kMostRememberedRules ? rules_.size() : kMostRememberedRules;
  for (std::size_t i = 0; i < kept; ++i) {
    const FilterRule& r = rules_[i];
    const std::string bytes = r.query.text.substr(0, kMostQueryBytes);
    RegSetValueExW(key, NarrowToWide(ValueName(kQueryValue, i)).get(), 0, REG_BINARY,
                   reinterpret_cast<const BYTE*>(bytes.data()), static_cast<DWORD>(bytes.size()));
    const DWORD flags = (r.query.matchCase ? kFlagCase : 0) | (r.query.regex ? kFlagRegex : 0) |
                        (r.show ? kFlagShow : 0) | (r.query.utf8 ? kFlagUtf8 : 0);
    RegSetValueExW(key, NarrowToWide(ValueName(kFlagsValue, i)).get(), 0, REG_DWORD,
                   reinterpret_cast<const BYTE*>(&flags), sizeof flags);
  }
  // The number last: a filter read back is whole.
  const DWORD count = static_cast<DWORD>(kept);
  RegSetValueExW(key, NarrowToWide(kCountValue).get(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&count),
                 sizeof count);
  RegCloseKey(key);
  remembered_ = std::vector<FilterRule>(rules_.begin(), rules_.begin() + static_cast<std::ptrdiff_t>(kept));
  loaded_ = true;
}

const std::vector<FilterRule>& LineFilter::Remembered() {
  if (loaded_) return remembered_;
  loaded_ = true;
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, NarrowToWide(kSettingsKey).get(), 0, 0, &key) != ERROR_SUCCESS) {
    return remembered_;
  }
  auto readDword = [key](const std::string& name, DWORD* value) {
    DWORD type = 0;
    DWORD size = sizeof *value;
    return RegQueryValueExW(key, NarrowToWide(name).get(), nullptr, &type, reinterpret_cast<LPBYTE>(value), &size) ==
               ERROR_SUCCESS &&
           type == REG_DWORD && size == sizeof *value;
  };
  DWORD count = 0;
  if (readDword(kCountValue, &count)) {
    if (count > kMostRememberedRules) count = kMostRememberedRules;
    for (DWORD i = 0; i < count; ++i) {
      DWORD flags = 0;
      if (!readDword(ValueName(kFlagsValue, i), &flags)) break;
      std::string bytes(kMostQueryBytes, '\0');
      DWORD type = 0;
      DWORD size = kMostQueryBytes;
      if (RegQueryValueExW(key, NarrowToWide(ValueName(kQueryValue, i)).get(), nullptr, &type,
                           reinterpret_cast<LPBYTE>(bytes.data()), &size) != ERROR_SUCCESS ||
          type != REG_BINARY || size == 0 || size > kMostQueryBytes) {
        break;
      }
      bytes.resize(size);
      FilterRule rule;
      rule.query.text = std::move(bytes);
      rule.query.matchCase = (flags & kFlagCase) != 0;
      rule.query.regex = (flags & kFlagRegex) != 0;
      rule.query.utf8 = (flags & kFlagUtf8) != 0;
      rule.show = (flags & kFlagShow) != 0;
      remembered_.push_back(std::move(rule));
    }
  }
  RegCloseKey(key);
  return remembered_;
}

void LineFilter::Restore() {
  const std::vector<FilterRule> last = Remembered();
  if (last.empty()) return;
  rules_.clear();
  for (const FilterRule& r : last) {
    TextSearch check;
    std::string error;
    if (check.SetQuery(r.query, &error)) rules_.push_back(r);
  }
  Changed();
}

// ---- The menu -------------------------------------------------------------

void LineFilter::ShowMenu() {
  HMENU menu = CreatePopupMenu();
  if (!rules_.empty()) {
    AppendMenuW(menu, MF_STRING | MF_GRAYED, 0, NarrowToWide(StatusText()).get());
    for (std::size_t i = 0; i < rules_.size(); ++i) {
      AppendMenuW(menu, MF_STRING, kRuleBase + i, MenuLabel(rules_[i]).c_str());
    }
    AppendMenuW(menu, MF_STRING, kRemoveAll, u"Remove all");
  } else if (!Remembered().empty()) {
    std::u16string label = u"Filter again: ";
    for (std::size_t i = 0; i < remembered_.size(); ++i) {
      if (i > 0) label += u", ";
      label += MenuLabel(remembered_[i]);
    }
    AppendMenuW(menu, MF_STRING, kRestore, label.c_str());
  } else {
    AppendMenuW(menu, MF_STRING | MF_GRAYED, 0, u"No filter: Only or Hide in the find panel");
  }
  POINT at{view_.clientWidth / 2, view_.clientHeight / 2};
  ClientToScreen(view_.hwnd, &at);
  const auto chosen = static_cast<UINT>(TrackPopupMenuEx(menu, kMenuFlags, at.x, at.y, view_.hwnd, nullptr));
  DestroyMenu(menu);
  if (chosen == kRemoveAll) {
    Clear();
  } else if (chosen == kRestore) {
    Restore();
  } else if (chosen >= kRuleBase && chosen - kRuleBase < rules_.size()) {
    Remove(chosen - kRuleBase);
  }
}
