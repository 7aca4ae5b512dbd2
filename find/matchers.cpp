// The two matchers: a literal, scanned for directly, and a regular
// expression, run by PCRE2 on the units of text (lines, or cells of a long
// line) that can hold a match.
//
// The literal is the easy one: its matches are the occurrences of its
// bytes, found by the two-probe scan of literal_scan.cpp; a window that
// reaches the literal's length beyond a range holds every occurrence that
// starts in it.
//
// The expression costs a call of the matcher per unit, which on a log of
// short lines is a call per line. Most expressions contain plain text that
// every match must hold (regex_plan.cpp), so the literal scan looks for the
// rarest of those texts at memory speed and only the units that hold it,
// and every other required text, go to PCRE2. Units are visited in order
// (backward: in reverse order), and each unit's matches are found from its
// start, so the answer is the same whatever range the question was cut
// into. An expression without required text goes through every unit.
//
// Without match case the expression is compiled caseless with Unicode
// properties: in PCRE2's 8-bit mode without UTF each byte is the character
// of the same number, so Latin-1 letters then fold as ASCII ones do, which
// is what the literal scan's fold table does as well (and what the view
// shows: byte b as character b). UTF is refused, since the document is
// bytes.
#include "find/internal/matcher.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include "find/internal/literal_scan.h"
#include "find/internal/regex_plan.h"

namespace find_internal {

namespace {

// ---- the literal ------------------------------------------------------------

class LiteralMatcher : public Matcher {
 public:
  LiteralMatcher(const std::string& text, bool matchCase)
      : needle_(text, !matchCase), size_(static_cast<FileOffset>(text.size())) {}

  FileOffset Reach() const override { return size_; }

  MatchResult First(const TextWindow& w, FileOffset from, FileOffset limit, Match* match) override {
    const FileOffset last = std::min(limit, w.end - size_ + 1);
    if (from >= last) return MatchResult::kNone;
    const std::uint8_t* p = needle_.FindForward(w.At(from), w.At(last));
    if (!p) return MatchResult::kNone;
    *match = At(w, p);
    return MatchResult::kFound;
  }

  MatchResult Last(const TextWindow& w, FileOffset lo, FileOffset before, Match* match) override {
    const FileOffset last = std::min(before, w.end - size_ + 1);
    if (lo >= last) return MatchResult::kNone;
    const std::uint8_t* p = needle_.FindBackward(w.At(lo), w.At(last));
    if (!p) return MatchResult::kNone;
    *match = At(w, p);
    return MatchResult::kFound;
  }

  MatchResult Collect(const TextWindow& w, FileOffset from, FileOffset limit, FileOffset endAfter, std::size_t max,
                      std::vector<Match>* matches) override {
    Match m;
    from = std::max(from, endAfter - size_ + 1);
    while (matches->size() < max && First(w, from, limit, &m) == MatchResult::kFound) {
      matches->push_back(m);
      from = m.start + 1;
    }
    return MatchResult::kNone;
  }

  FileOffset EarliestStartReaching(const TextWindow&, FileOffset offset) override {
    return std::max<FileOffset>(0, offset - size_ + 1);
  }

 private:
  Match At(const TextWindow& w, const std::uint8_t* p) const {
    const FileOffset start = w.begin + (p - w.bytes);
    return {start, start + size_};
  }

  LiteralNeedle needle_;
  FileOffset size_;
};

// ---- the regular expression -------------------------------------------------

// Limits that keep one unit's matching bounded: an expression that
// backtracks without end fails with a message instead of hanging the window.
constexpr std::uint32_t kMatchLimit = 50'000'000;
constexpr std::size_t kJitStackMax = std::size_t{4} << 20;
// Units that lacked another required text before that one is scanned for.
constexpr std::uint64_t kMissesToSwap = 64;

// One unit of text for the expression.
struct Unit {
  FileOffset start = 0;
  FileOffset end = 0;
  bool lineStart = false;  // start is where its text line starts
  bool lineEnd = false;    // end is where its text line ends
};

// What a visitor of units tells the walk.
enum class Visit { kGoOn, kStop };

std::string PcreMessage(int code) {
  PCRE2_UCHAR buffer[256];
  if (pcre2_get_error_message(code, buffer, sizeof buffer) < 0) return "error " + std::to_string(code);
  return reinterpret_cast<const char*>(buffer);
}

class RegexMatcher : public Matcher {
 public:
  RegexMatcher(pcre2_code* code, bool matchCase, bool usePrefilter, const std::string& pattern) : code_(code) {
    jit_ = pcre2_jit_compile(code_, PCRE2_JIT_COMPLETE) == 0;
    data_ = pcre2_match_data_create_from_pattern(code_, nullptr);
    context_ = pcre2_match_context_create(nullptr);
    pcre2_set_match_limit(context_, kMatchLimit);
    if (jit_) {
      stack_ = pcre2_jit_stack_create(32 * 1024, kJitStackMax, nullptr);
      pcre2_jit_stack_assign(context_, nullptr, stack_);
    }
    if (usePrefilter) {
      for (const std::string& text : PlanRegex(pattern).requiredLiterals) {
        required_.emplace_back(text, !matchCase);
      }
      // The cheapest to scan for first; the others are checked per unit.
      std::stable_sort(required_.begin(), required_.end(), [](const LiteralNeedle& a, const LiteralNeedle& b) {
        return a.Cost() < b.Cost() || (a.Cost() == b.Cost() && a.Size() > b.Size());
      });
      misses_.assign(required_.size(), 0);
    }
  }

  ~RegexMatcher() override {
    if (stack_) pcre2_jit_stack_free(stack_);
    pcre2_match_context_free(context_);
    pcre2_match_data_free(data_);
    pcre2_code_free(code_);
  }

  std::string Prefilter() const { return required_.empty() ? std::string() : required_.front().Bytes(); }

  FileOffset Reach() const override { return kLongLine + 4096; }

  MatchResult First(const TextWindow& w, FileOffset from, FileOffset limit, Match* match) override {
    bool found = false;
    bool ok = WalkForward(w, from, limit, [&](const Unit& u) {
      bool unitOk = MatchesOf(w, u, [&](const Match& m) {
        if (m.start >= limit) return Visit::kStop;
        if (m.start < from) return Visit::kGoOn;
        *match = m;
        found = true;
        return Visit::kStop;
      });
      return !unitOk || found ? Visit::kStop : Visit::kGoOn;
    });
    if (!ok) return MatchResult::kFailed;
    return found ? MatchResult::kFound : MatchResult::kNone;
  }

  MatchResult Last(const TextWindow& w, FileOffset lo, FileOffset before, Match* match) override {
    bool found = false;
    bool ok = WalkBackward(w, lo, before, [&](const Unit& u) {
      bool unitOk = MatchesOf(w, u, [&](const Match& m) {
        if (m.start >= before) return Visit::kStop;
        if (m.start >= lo) {
          *match = m;
          found = true;
        }
        return Visit::kGoOn;
      });
      return !unitOk || found ? Visit::kStop : Visit::kGoOn;
    });
    if (!ok) return MatchResult::kFailed;
    return found ? MatchResult::kFound : MatchResult::kNone;
  }

  MatchResult Collect(const TextWindow& w, FileOffset from, FileOffset limit, FileOffset endAfter, std::size_t max,
                      std::vector<Match>* matches) override {
    bool ok = WalkForward(w, from, limit, [&](const Unit& u) {
      bool unitOk = MatchesOf(w, u, [&](const Match& m) {
        if (m.start >= limit || matches->size() >= max) return Visit::kStop;
        if (m.start >= from && m.end > endAfter) matches->push_back(m);
        return Visit::kGoOn;
      });
      return !unitOk || matches->size() >= max ? Visit::kStop : Visit::kGoOn;
    });
    return ok ? MatchResult::kNone : MatchResult::kFailed;
  }

  FileOffset EarliestStartReaching(const TextWindow& w, FileOffset offset) override {
    if (offset >= w.end || *w.At(offset) == '\n') return offset;
    return UnitAt(w, offset).start;
  }

 private:
  // The unit that holds p, which is not a line feed. The window holds
  // kLongLine + 1 bytes on either side of p, or reaches the file's ends.
  static Unit UnitAt(const TextWindow& w, FileOffset p) {
    bool startKnown = false, endKnown = false;
    FileOffset lineStart = 0, lineEnd = 0;
    const FileOffset back = std::max(w.begin, p - kLongLine);
    if (const void* lf = memrchr(w.At(back), '\n', static_cast<std::size_t>(p - back))) {
      lineStart = w.begin + (static_cast<const std::uint8_t*>(lf) - w.bytes) + 1;
      startKnown = true;
    } else if (back == 0) {
      startKnown = true;
    }
    const FileOffset ahead = std::min(w.end, p + kLongLine + 1);
    if (const void* lf = std::memchr(w.At(p), '\n', static_cast<std::size_t>(ahead - p))) {
      lineEnd = w.begin + (static_cast<const std::uint8_t*>(lf) - w.bytes);
      endKnown = true;
    } else if (ahead == w.fileSize) {
      lineEnd = w.fileSize;
      endKnown = true;
    }
    if (startKnown && endKnown && lineEnd - lineStart <= kLongLine) return {lineStart, lineEnd, true, true};
    const FileOffset cell = p - p % kLongLine;
    Unit u{cell, cell + kLongLine, false, false};
    if (startKnown && lineStart >= cell) u = {lineStart, u.end, true, false};
    if (endKnown && lineEnd <= cell + kLongLine) {
      u.end = lineEnd;
      u.lineEnd = true;
    }
    return u;
  }

  // Whether every required text but the first occurs in u (the first was
  // found by the scan that led there). A text found missing is counted.
  bool HoldsOtherLiterals(const TextWindow& w, const Unit& u) {
    for (std::size_t i = 1; i < required_.size(); ++i) {
      const FileOffset last = u.end - static_cast<FileOffset>(required_[i].Size()) + 1;
      if (u.start >= last || !required_[i].FindForward(w.At(u.start), w.At(last))) {
        ++misses_[i];
        return false;
      }
    }
    return true;
  }

  // The frequency table only guesses which required text is rarest in this
  // document ("ERROR " is common in some logs). A text that is often
  // missing from the units the scan stops at is rarer than the one scanned
  // for, so it is scanned for from the next walk on. Any required text
  // finds the same units holding all of them, so the answers do not change.
  void ChooseScannedLiteral() {
    if (required_.size() < 2) return;
    const auto most = std::max_element(misses_.begin() + 1, misses_.end());
    if (*most < kMissesToSwap) return;
    std::swap(required_.front(), required_[static_cast<std::size_t>(most - misses_.begin())]);
    std::fill(misses_.begin(), misses_.end(), 0);
  }

  // Calls visit for each unit that may hold a match starting in [from,
  // limit), in order; false when a visit failed (failure_ says why).
  template <class Visitor>
  bool WalkForward(const TextWindow& w, FileOffset from, FileOffset limit, Visitor visit) {
    failed_ = false;
    ChooseScannedLiteral();
    if (required_.empty()) {
      for (FileOffset p = from; p < limit;) {
        if (*w.At(p) == '\n') {
          ++p;
          continue;
        }
        Unit u = UnitAt(w, p);
        if (visit(u) == Visit::kStop) break;
        p = u.end;
      }
      return !failed_;
    }
    const LiteralNeedle& scan = required_.front();
    const FileOffset size = static_cast<FileOffset>(scan.Size());
    FileOffset cur = from;
    while (cur < limit) {
      const FileOffset last = std::min(limit, w.end - size + 1);
      const std::uint8_t* q = cur < last ? scan.FindForward(w.At(cur), w.At(last)) : nullptr;
      if (!q) break;
      Unit u = UnitAt(w, w.begin + (q - w.bytes));
      if (HoldsOtherLiterals(w, u) && visit(u) == Visit::kStop) return !failed_;
      cur = u.end;
    }
    // The unit that holds limit - 1 may have its required text at or past
    // limit, where the scan did not look.
    if (cur < limit && *w.At(limit - 1) != '\n') {
      Unit u = UnitAt(w, limit - 1);
      const FileOffset first = std::max(cur, limit);
      const FileOffset last = u.end - size + 1;
      if (u.end > limit && first < last && scan.FindForward(w.At(first), w.At(last)) && HoldsOtherLiterals(w, u)) {
        visit(u);
      }
    }
    return !failed_;
  }

  // Calls visit for each unit that may hold a match starting in [lo,
  // before), in reverse order.
  template <class Visitor>
  bool WalkBackward(const TextWindow& w, FileOffset lo, FileOffset before, Visitor visit) {
    failed_ = false;
    ChooseScannedLiteral();
    if (required_.empty()) {
      for (FileOffset p = before - 1; p >= lo;) {
        if (*w.At(p) == '\n') {
          --p;
          continue;
        }
        Unit u = UnitAt(w, p);
        if (visit(u) == Visit::kStop) break;
        p = u.start - 1;
      }
      return !failed_;
    }
    const LiteralNeedle& scan = required_.front();
    const FileOffset size = static_cast<FileOffset>(scan.Size());
    FileOffset high = before;  // required texts starting below high are left
    // The unit that holds before - 1 may have its required text at or past
    // before.
    if (before > lo && *w.At(before - 1) != '\n') {
      Unit u = UnitAt(w, before - 1);
      if (u.end > before) {
        const FileOffset first = std::max(lo, u.start);
        const FileOffset last = u.end - size + 1;
        if (first < last && scan.FindForward(w.At(first), w.At(last)) && HoldsOtherLiterals(w, u) &&
            visit(u) == Visit::kStop) {
          return !failed_;
        }
        high = u.start;
      }
    }
    while (true) {
      const FileOffset last = std::min(high, w.end - size + 1);
      const std::uint8_t* q = lo < last ? scan.FindBackward(w.At(lo), w.At(last)) : nullptr;
      if (!q) break;
      Unit u = UnitAt(w, w.begin + (q - w.bytes));
      if (HoldsOtherLiterals(w, u) && visit(u) == Visit::kStop) break;
      high = u.start;
    }
    return !failed_;
  }

  // Calls each for the matches of u in order until it says stop; false
  // when matching failed.
  template <class Each>
  bool MatchesOf(const TextWindow& w, const Unit& u, Each each) {
    const auto* subject = reinterpret_cast<PCRE2_SPTR>(w.At(u.start));
    const auto length = static_cast<PCRE2_SIZE>(u.end - u.start);
    std::uint32_t options = PCRE2_NOTEMPTY;
    if (!u.lineStart) options |= PCRE2_NOTBOL;
    if (!u.lineEnd) options |= PCRE2_NOTEOL;
    PCRE2_SIZE offset = 0;
    while (offset < length) {
      int rc = jit_ ? pcre2_jit_match(code_, subject, length, offset, options, data_, context_)
                    : pcre2_match(code_, subject, length, offset, options, data_, context_);
      if (rc == PCRE2_ERROR_NOMATCH) break;
      if (rc < 0) {
        failure_ = "The expression cannot be matched at offset " + std::to_string(u.start + offset) + ": " +
                   PcreMessage(rc);
        failed_ = true;
        return false;
      }
      const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data_);
      const PCRE2_SIZE start = ovector[0], end = ovector[1];
      if (end > start && each(Match{u.start + static_cast<FileOffset>(start), u.start + static_cast<FileOffset>(end)}) ==
                             Visit::kStop) {
        break;
      }
      offset = std::max(end, offset + 1);
    }
    return true;
  }

  pcre2_code* code_;
  pcre2_match_data* data_ = nullptr;
  pcre2_match_context* context_ = nullptr;
  pcre2_jit_stack* stack_ = nullptr;
  bool jit_ = false;
  bool failed_ = false;
  std::vector<LiteralNeedle> required_;  // the texts every match holds, the one to scan for first
  std::vector<std::uint64_t> misses_;    // per text: units the scan stopped at that lacked it
};

}  // namespace

std::unique_ptr<Matcher> MakeLiteralMatcher(const std::string& text, bool matchCase) {
  return std::make_unique<LiteralMatcher>(text, matchCase);
}

std::unique_ptr<Matcher> MakeRegexMatcher(const std::string& pattern, bool matchCase, bool usePrefilter,
                                          std::string* error) {
  std::uint32_t options = PCRE2_UCP | PCRE2_NEVER_UTF;
  if (!matchCase) options |= PCRE2_CASELESS;
  int code = 0;
  PCRE2_SIZE at = 0;
  pcre2_code* compiled = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), options, &code,
                                       &at, nullptr);
  if (!compiled) {
    std::string message = PcreMessage(code);
    if (!message.empty()) message[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(message[0])));
    *error = message + " (at character " + std::to_string(at + 1) + ")";
    return nullptr;
  }
  return std::make_unique<RegexMatcher>(compiled, matchCase, usePrefilter, pattern);
}

std::string PrefilterOf(const Matcher& matcher) {
  if (const auto* regex = dynamic_cast<const RegexMatcher*>(&matcher)) return regex->Prefilter();
  return {};
}

}  // namespace find_internal
