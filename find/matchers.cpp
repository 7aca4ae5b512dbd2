// The two matchers: a literal, scanned for directly, and a regular
// expression, run by PCRE2 on the units of text (lines, or pieces of a long
// line) that can hold a match.
//
// The literal is the easy one: its matches are the occurrences of its
// bytes, found by the two-probe scan of literal_scan.cpp; a window that
// reaches the literal's length beyond a range holds every occurrence that
// starts in it. Before a long range the scan's probes are chosen again
// from the bytes about to be read (LiteralNeedle::AdaptTo).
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
// A line longer than kLongLine is matched in pieces: piece k begins at the
// cut k * kLongLine (moved on to the next character in UTF-8), owns the
// matches that start before the next cut, and reads kPieceOverlap bytes
// past that cut, so a match of up to kPieceOverlap bytes is found across a
// cut just as within a line. The subject handed to PCRE2 starts up to the
// expression's lookbehind before the cut, so \b and lookbehind see the text
// before it; ^ never matches at a cut, $ never at a piece's end inside the
// line.
//
// Western documents (one byte, one character): without match case the
// expression is compiled caseless with Unicode properties in PCRE2's 8-bit
// mode without UTF, where each byte is the character of the same number, so
// Latin-1 letters fold as ASCII ones do, which is what the literal scan's
// fold table does as well; the four Windows-1252 pairs the view shows at
// 0x8A-0x9F (Š/š, Œ/œ, Ž/ž, Ÿ/ÿ), which PCRE2 sees as C1 controls, are
// folded in the expression itself (WithWesternPairsFolded).
// UTF-8 documents: expressions run in UTF mode with PCRE2_MATCH_INVALID_UTF
// (a byte that is not UTF-8 is no character and never ends a search), and a
// caseless literal that holds a letter outside ASCII goes to PCRE2 as a
// literal expression, so that it folds as PCRE2 folds; its prefilter is the
// part of it that no folding changes beyond ASCII's bit 0x20.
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

// A range at least this long gets probes chosen from its own bytes, from a
// sample of kAdaptSample bytes at its start.
constexpr FileOffset kAdaptRange = FileOffset{1} << 20;
constexpr std::size_t kAdaptSample = 16384;

void Adapt(LiteralNeedle* needle, const TextWindow& w, FileOffset from, FileOffset limit) {
  if (limit - from < kAdaptRange) return;
  const FileOffset end = std::min<FileOffset>(w.end, from + static_cast<FileOffset>(kAdaptSample));
  needle->AdaptTo(w.At(from), static_cast<std::size_t>(end - from));
}

// The length of the UTF-8 sequence that lead starts (1 for a byte that
// starts none).
int SequenceLength(std::uint8_t lead) {
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  if (lead >= 0xE0) return lead <= 0xEF ? 3 : 1;
  if (lead >= 0xC2) return 2;
  return 1;
}

bool IsContinuation(std::uint8_t b) { return (b & 0xC0) == 0x80; }

// The runs of a UTF-8 text that every caseless match holds byte for byte
// (up to ASCII's case bit): ASCII characters other than the letters k and s
// (which fold to U+212A KELVIN SIGN and U+017F LONG S as well) and
// characters of scripts without case (CJK, kana, Hangul). Every other
// character ends a run.
std::vector<std::string> CaselessSafeRuns(const std::string& text) {
  std::vector<std::string> runs;
  std::string run;
  auto end = [&] {
    if (!run.empty()) runs.push_back(run);
    run.clear();
  };
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<std::uint8_t>(text[i]);
    if (lead < 0x80) {
      const char lower = static_cast<char>(std::tolower(lead));
      if (lower == 'k' || lower == 's') {
        end();
      } else {
        run += static_cast<char>(lead);
      }
      ++i;
      continue;
    }
    const int length = SequenceLength(lead);
    char32_t c = 0;
    bool valid = length > 1 && i + static_cast<std::size_t>(length) <= text.size();
    if (valid) {
      c = lead & (0x7F >> length);
      for (int k = 1; k < length && valid; ++k) {
        const auto b = static_cast<std::uint8_t>(text[i + static_cast<std::size_t>(k)]);
        valid = IsContinuation(b);
        c = (c << 6) | (b & 0x3F);
      }
    }
    const bool caseless = valid && ((c >= 0x3000 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7A3) ||
                                    (c >= 0x20000 && c <= 0x3FFFF));
    if (caseless) {
      run.append(text, i, static_cast<std::size_t>(length));
    } else {
      end();
    }
    i += valid ? static_cast<std::size_t>(length) : 1;
  }
  end();
  return runs;
}

// ---- the literal ------------------------------------------------------------

class LiteralMatcher : public Matcher {
 public:
  LiteralMatcher(const std::string& text, bool matchCase, bool asciiFold)
      : needle_(text, !matchCase, asciiFold), size_(static_cast<FileOffset>(text.size())) {}

  FileOffset Reach() const override { return size_; }

  MatchResult First(const TextWindow& w, FileOffset from, FileOffset limit, Match* match) override {
    const FileOffset last = std::min(limit, w.end - size_ + 1);
    if (from >= last) return MatchResult::kNone;
    Adapt(&needle_, w, from, last);
    const std::uint8_t* p = needle_.FindForward(w.At(from), w.At(last));
    if (!p) return MatchResult::kNone;
    *match = At(w, p);
    return MatchResult::kFound;
  }

  MatchResult Last(const TextWindow& w, FileOffset lo, FileOffset before, Match* match) override {
    const FileOffset last = std::min(before, w.end - size_ + 1);
    if (lo >= last) return MatchResult::kNone;
    if (last - lo >= kAdaptRange) {
      const FileOffset from = std::max<FileOffset>(lo, last - static_cast<FileOffset>(kAdaptSample));
      needle_.AdaptTo(w.At(from), static_cast<std::size_t>(last - from));
    }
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

  MatchResult Count(const TextWindow& w, FileOffset from, FileOffset limit, std::uint64_t* count) override {
    const FileOffset last = std::min(limit, w.end - size_ + 1);
    if (from >= last) return MatchResult::kNone;
    Adapt(&needle_, w, from, last);
    const std::uint8_t* p = w.At(from);
    const std::uint8_t* end = w.At(last);
    while ((p = needle_.FindForward(p, end)) != nullptr) {
      ++*count;
      ++p;
    }
    return MatchResult::kNone;
  }

  FileOffset EarliestStartReaching(const TextWindow&, FileOffset offset) override {
    return std::max<FileOffset>(0, offset - size_ + 1);
  }

  std::unique_ptr<Matcher> Clone() const override { return std::make_unique<LiteralMatcher>(*this); }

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
// The most bytes before a cut that the subject of a piece begins with.
constexpr FileOffset kMostContext = FileOffset{1} << 16;

// One unit of text for the expression.
struct Unit {
  FileOffset start = 0;    // matching begins here: its line's start, or a cut
  FileOffset ownEnd = 0;   // matches starting here or later belong to the next unit
  FileOffset end = 0;      // the subject ends here (ownEnd, or past the next cut)
  FileOffset context = 0;  // the subject starts here (start, or before a cut)
  bool lineStart = false;  // start is where its text line starts
  bool lineEnd = false;    // end is where its text line ends
  // A piece after the first of a long line: the piece before it reads into
  // this one's first kPieceOverlap bytes.
  bool AfterCut() const { return !lineStart; }
};

// What a visitor of units tells the walk.
enum class Visit { kGoOn, kStop };

std::string PcreMessage(int code) {
  PCRE2_UCHAR buffer[256];
  if (pcre2_get_error_message(code, buffer, sizeof buffer) < 0) return "error " + std::to_string(code);
  return reinterpret_cast<const char*>(buffer);
}

// The compiled expression, shared by the matchers of all threads (PCRE2
// allows one compiled and JIT-compiled code to be matched from several
// threads, each with its own match data and JIT stack).
struct Compiled {
  pcre2_code* code = nullptr;
  bool jit = false;
  bool utf8 = false;
  bool literal = false;       // a literal's matches: every start, overlapping ones too
  FileOffset context = 0;     // bytes before a cut the subject begins with
  std::vector<std::string> required;
  ~Compiled() { pcre2_code_free(code); }
};

class RegexMatcher : public Matcher {
 public:
  RegexMatcher(std::shared_ptr<const Compiled> compiled, bool matchCase) : compiled_(std::move(compiled)) {
    data_ = pcre2_match_data_create_from_pattern(compiled_->code, nullptr);
    context_ = pcre2_match_context_create(nullptr);
    pcre2_set_match_limit(context_, kMatchLimit);
    if (compiled_->jit) {
      stack_ = pcre2_jit_stack_create(32 * 1024, kJitStackMax, nullptr);
      pcre2_jit_stack_assign(context_, nullptr, stack_);
    }
    for (const std::string& text : compiled_->required) {
      required_.emplace_back(text, !matchCase, compiled_->utf8);
    }
    // The cheapest to scan for first; the others are checked per unit.
    std::stable_sort(required_.begin(), required_.end(), [](const LiteralNeedle& a, const LiteralNeedle& b) {
      return a.Cost() < b.Cost() || (a.Cost() == b.Cost() && a.Size() > b.Size());
    });
    misses_.assign(required_.size(), 0);
    matchCase_ = matchCase;
  }

  ~RegexMatcher() override {
    if (stack_) pcre2_jit_stack_free(stack_);
    pcre2_match_context_free(context_);
    pcre2_match_data_free(data_);
  }

  std::string Prefilter() const { return required_.empty() ? std::string() : required_.front().Bytes(); }

  FileOffset Reach() const override { return kLongLine + kPieceOverlap + compiled_->context + 4096; }

  std::unique_ptr<Matcher> Clone() const override { return std::make_unique<RegexMatcher>(compiled_, matchCase_); }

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

  MatchResult Count(const TextWindow& w, FileOffset from, FileOffset limit, std::uint64_t* count) override {
    bool ok = WalkForward(w, from, limit, [&](const Unit& u) {
      bool unitOk = MatchesOf(w, u, [&](const Match& m) {
        if (m.start >= limit) return Visit::kStop;
        if (m.start >= from) ++*count;
        return Visit::kGoOn;
      });
      return unitOk ? Visit::kGoOn : Visit::kStop;
    });
    return ok ? MatchResult::kNone : MatchResult::kFailed;
  }

  FileOffset EarliestStartReaching(const TextWindow& w, FileOffset offset) override {
    if (offset >= w.end || *w.At(offset) == '\n') return offset;
    const Unit u = UnitAt(w, offset);
    // The piece before a cut reads on past it.
    if (u.AfterCut() && offset < u.start + kPieceOverlap) return PieceBefore(w, u).start;
    return u.start;
  }

 private:
  // In UTF-8, a cut inside a character moves on to the character's end.
  FileOffset CutAt(const TextWindow& w, FileOffset cell) const {
    FileOffset cut = cell;
    if (compiled_->utf8 && cell > 0) {
      while (cut < cell + 3 && cut < w.end && IsContinuation(*w.At(cut))) ++cut;
    }
    return cut;
  }

  // The unit that holds p, which is not a line feed. The window holds
  // Reach() bytes on either side of p, or reaches the file's ends.
  Unit UnitAt(const TextWindow& w, FileOffset p) const {
    bool startKnown = false, endKnown = false;
    FileOffset lineStart = 0, lineEnd = 0;
    const FileOffset back = std::max(w.begin, p - kLongLine - 4);
    if (const void* lf = memrchr(w.At(back), '\n', static_cast<std::size_t>(p - back))) {
      lineStart = w.begin + (static_cast<const std::uint8_t*>(lf) - w.bytes) + 1;
      startKnown = true;
    } else if (back == 0) {
      startKnown = true;
    }
    const FileOffset ahead = std::min(w.end, p + kLongLine + kPieceOverlap + 8);
    if (const void* lf = std::memchr(w.At(p), '\n', static_cast<std::size_t>(ahead - p))) {
      lineEnd = w.begin + (static_cast<const std::uint8_t*>(lf) - w.bytes);
      endKnown = true;
    } else if (ahead == w.fileSize) {
      lineEnd = w.fileSize;
      endKnown = true;
    }
    if (startKnown && endKnown && lineEnd - lineStart <= kLongLine) {
      return {lineStart, lineEnd, lineEnd, lineStart, true, true};
    }
    // A long line: the piece whose own part holds p.
    FileOffset cell = p - p % kLongLine;
    if (p < CutAt(w, cell)) cell -= kLongLine;
    return Piece(w, cell, startKnown ? lineStart : -1, endKnown ? lineEnd : -1);
  }

  // The piece of a long line from the cut at cell; lineStart and lineEnd
  // where known within reach (-1 otherwise: beyond it).
  Unit Piece(const TextWindow& w, FileOffset cell, FileOffset lineStart, FileOffset lineEnd) const {
    Unit u;
    const FileOffset cut = CutAt(w, cell);
    if (lineStart >= 0 && lineStart >= cut) {
      u.start = lineStart;
      u.lineStart = true;
    } else {
      u.start = cut;
    }
    u.ownEnd = CutAt(w, cell + kLongLine);
    u.end = u.ownEnd + kPieceOverlap;
    if (lineEnd >= 0 && lineEnd <= u.ownEnd) u.ownEnd = lineEnd;
    if (lineEnd >= 0 && lineEnd <= u.end) {
      u.end = lineEnd;
      u.lineEnd = true;
    }
    u.end = std::min(u.end, w.fileSize);
    u.context = u.start;
    if (!u.lineStart) {
      u.context = std::max(u.start - compiled_->context, std::max<FileOffset>(w.begin, lineStart));
    }
    return u;
  }

  // The piece before u, which follows a cut.
  Unit PieceBefore(const TextWindow& w, const Unit& u) const { return UnitAt(w, u.start - 1); }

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
        p = u.ownEnd;
      }
      return !failed_;
    }
    LiteralNeedle& scan = required_.front();
    const FileOffset size = static_cast<FileOffset>(scan.Size());
    Adapt(&scan, w, from, limit);
    FileOffset visitedTo = -1;  // units owning starts below this were visited
    // Visits the units a text found at q can lie in: its own, and the
    // piece before when q lies where that one reads past its cut.
    auto visitAround = [&](FileOffset q, Unit u) {
      if (u.AfterCut() && q + size <= u.start + kPieceOverlap) {
        Unit before = PieceBefore(w, u);
        if (before.ownEnd > visitedTo && before.ownEnd > from) {
          visitedTo = before.ownEnd;
          if (HoldsOtherLiterals(w, before) && visit(before) == Visit::kStop) return Visit::kStop;
        }
      }
      if (u.ownEnd > visitedTo && u.start < limit) {
        visitedTo = u.ownEnd;
        if (HoldsOtherLiterals(w, u) && visit(u) == Visit::kStop) return Visit::kStop;
      }
      return Visit::kGoOn;
    };
    FileOffset cur = from;
    while (cur < limit) {
      const FileOffset last = std::min(limit, w.end - size + 1);
      const std::uint8_t* q = cur < last ? scan.FindForward(w.At(cur), w.At(last)) : nullptr;
      if (!q) break;
      const FileOffset at = w.begin + (q - w.bytes);
      Unit u = UnitAt(w, at);
      if (visitAround(at, u) == Visit::kStop || failed_) return !failed_;
      cur = std::max(at + 1, u.ownEnd);
    }
    // The units that own starts below limit may have their required text at
    // or past limit, where the scan did not look.
    if (limit > from && *w.At(limit - 1) != '\n') {
      Unit u = UnitAt(w, limit - 1);
      const FileOffset first = std::max(cur, limit);
      const FileOffset last = u.end - size + 1;
      const std::uint8_t* q = first < last ? scan.FindForward(w.At(first), w.At(last)) : nullptr;
      if (q) visitAround(w.begin + (q - w.bytes), u);
      // The piece before u reads past limit only when u follows a cut
      // within reach of limit; visitAround saw to it.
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
    LiteralNeedle& scan = required_.front();
    const FileOffset size = static_cast<FileOffset>(scan.Size());
    if (before - lo >= kAdaptRange) {
      const FileOffset from = std::max<FileOffset>(lo, before - static_cast<FileOffset>(kAdaptSample));
      scan.AdaptTo(w.At(from), static_cast<std::size_t>(before - from));
    }
    FileOffset visitedFrom = before + 1;  // units owning starts at or above this were visited
    auto visitOne = [&](const Unit& u) {
      if (u.start >= visitedFrom || u.ownEnd <= lo) return Visit::kGoOn;
      visitedFrom = u.start;
      if (HoldsOtherLiterals(w, u) && visit(u) == Visit::kStop) return Visit::kStop;
      return Visit::kGoOn;
    };
    // Visits the units a text found at q can lie in, the later first.
    auto visitAround = [&](FileOffset q, const Unit& u) {
      if (u.start < before && visitOne(u) == Visit::kStop) return Visit::kStop;
      if (u.AfterCut() && q + size <= u.start + kPieceOverlap) return visitOne(PieceBefore(w, u));
      return Visit::kGoOn;
    };
    FileOffset high = before;  // required texts starting below high are left
    // The units that own starts below before may have their required text
    // at or past before.
    if (before > lo && *w.At(before - 1) != '\n') {
      Unit u = UnitAt(w, before - 1);
      if (u.end > before) {
        const FileOffset first = std::max(before, u.start);
        const FileOffset last = u.end - size + 1;
        const std::uint8_t* q = first < last ? scan.FindForward(w.At(first), w.At(last)) : nullptr;
        if (q && visitAround(w.begin + (q - w.bytes), u) == Visit::kStop) return !failed_;
      }
    }
    while (!failed_) {
      const FileOffset last = std::min(high, w.end - size + 1);
      const std::uint8_t* q = lo < last ? scan.FindBackward(w.At(lo), w.At(last)) : nullptr;
      if (!q) break;
      const FileOffset at = w.begin + (q - w.bytes);
      Unit u = UnitAt(w, at);
      if (visitAround(at, u) == Visit::kStop) break;
      // The texts below at within u lie in u, which was visited, or, within
      // its first kPieceOverlap bytes, in the piece before it too, which
      // may still be to visit.
      if (!u.AfterCut() || visitedFrom < u.start) {
        high = u.start;
      } else {
        high = std::max(u.start, std::min(at, u.start + kPieceOverlap - size + 1));
      }
    }
    return !failed_;
  }

  // Calls each for the matches of u in order until it says stop; false
  // when matching failed.
  template <class Each>
  bool MatchesOf(const TextWindow& w, const Unit& u, Each each) {
    const auto* subject = reinterpret_cast<PCRE2_SPTR>(w.At(u.context));
    const auto length = static_cast<PCRE2_SIZE>(u.end - u.context);
    std::uint32_t options = PCRE2_NOTEMPTY;
    if (u.context != u.start || !u.lineStart) options |= PCRE2_NOTBOL;
    if (!u.lineEnd) options |= PCRE2_NOTEOL;
    const auto ownEnd = static_cast<PCRE2_SIZE>(u.ownEnd - u.context);
    PCRE2_SIZE offset = static_cast<PCRE2_SIZE>(u.start - u.context);
    while (offset < ownEnd) {
      int rc = compiled_->jit ? pcre2_jit_match(compiled_->code, subject, length, offset, options, data_, context_)
                              : pcre2_match(compiled_->code, subject, length, offset, options, data_, context_);
      if (rc == PCRE2_ERROR_NOMATCH) break;
      if (rc < 0) {
        failure_ = "The expression cannot be matched at offset " + std::to_string(u.context + offset) + ": " +
                   PcreMessage(rc);
        failed_ = true;
        return false;
      }
      const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data_);
      const PCRE2_SIZE start = ovector[0], end = ovector[1];
      if (start >= ownEnd) break;
      if (end > start && each(Match{u.context + static_cast<FileOffset>(start),
                                    u.context + static_cast<FileOffset>(end)}) == Visit::kStop) {
        break;
      }
      if (compiled_->literal) {
        // Every start: the next match may begin inside this one.
        offset = start + (compiled_->utf8 ? static_cast<PCRE2_SIZE>(SequenceLength(subject[start])) : 1);
      } else {
        offset = std::max(end, offset + 1);
      }
    }
    return true;
  }

  std::shared_ptr<const Compiled> compiled_;
  bool matchCase_ = false;
  pcre2_match_data* data_ = nullptr;
  pcre2_match_context* context_ = nullptr;
  pcre2_jit_stack* stack_ = nullptr;
  bool failed_ = false;
  std::vector<LiteralNeedle> required_;  // the texts every match holds, the one to scan for first
  std::vector<std::uint64_t> misses_;    // per text: units the scan stopped at that lacked it
};

// Compiles pattern with options; null with *error set when it does not.
std::shared_ptr<Compiled> Compile(const std::string& pattern, std::uint32_t options, std::string* error) {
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
  auto result = std::make_shared<Compiled>();
  result->code = compiled;
  result->jit = pcre2_jit_compile(compiled, PCRE2_JIT_COMPLETE) == 0;
  result->utf8 = (options & PCRE2_UTF) != 0;
  std::uint32_t lookbehind = 0;
  pcre2_pattern_info(compiled, PCRE2_INFO_MAXLOOKBEHIND, &lookbehind);
  // A character is up to 4 bytes in UTF-8; \b looks one character back.
  const FileOffset perCharacter = result->utf8 ? 4 : 1;
  result->context = std::min(kMostContext, (static_cast<FileOffset>(lookbehind) + 1) * perCharacter);
  return result;
}

}  // namespace

std::unique_ptr<Matcher> MakeLiteralMatcher(const std::string& text, bool matchCase, bool utf8) {
  if (!utf8 || matchCase) return std::make_unique<LiteralMatcher>(text, matchCase, utf8);
  std::vector<std::string> runs = CaselessSafeRuns(text);
  if (runs.size() == 1 && runs.front() == text) return std::make_unique<LiteralMatcher>(text, false, true);
  std::string error;
  auto compiled = Compile(text, PCRE2_LITERAL | PCRE2_CASELESS | PCRE2_UTF | PCRE2_MATCH_INVALID_UTF,
                          &error);
  if (!compiled) return nullptr;
  compiled->literal = true;
  compiled->required = std::move(runs);
  return std::make_unique<RegexMatcher>(std::move(compiled), false);
}

std::unique_ptr<Matcher> MakeRegexMatcher(const std::string& pattern, bool matchCase, bool utf8, bool usePrefilter,
                                          std::string* error) {
  std::uint32_t options = PCRE2_UCP;
  options |= utf8 ? PCRE2_UTF | PCRE2_MATCH_INVALID_UTF : PCRE2_NEVER_UTF;
  if (!matchCase) options |= PCRE2_CASELESS;
  auto compiled = Compile(utf8 || matchCase ? pattern : WithWesternPairsFolded(pattern), options, error);
  if (!compiled) return nullptr;
  if (usePrefilter) {
    for (const std::string& text : PlanRegex(pattern, utf8).requiredLiterals) {
      if (utf8 && !matchCase) {
        for (std::string& run : CaselessSafeRuns(text)) compiled->required.push_back(std::move(run));
      } else {
        compiled->required.push_back(text);
      }
    }
  }
  return std::make_unique<RegexMatcher>(std::move(compiled), matchCase);
}

std::string PrefilterOf(const Matcher& matcher) {
  if (const auto* regex = dynamic_cast<const RegexMatcher*>(&matcher)) return regex->Prefilter();
  return {};
}

}  // namespace find_internal
