// A shallow reading of a regular expression: its required plain text and
// whether multi-line running is sound.
//
// One walk over the expression keeps the nesting depth. At the top level
// (depth 0) it collects runs of plain characters: a character joins the
// current run, anything else (a class, a group, an escape such as \d, a dot,
// an anchor) ends it. A quantifier that allows zero repeats takes its
// character back out of the run; one that demands at least one repeat keeps
// it and ends the run. A top-level alternation means no text is required at
// all. At every depth the walk looks for the features that make a reading
// unsound: backtracking verbs and option settings such as (*ACCEPT) or
// (*CR), and \K, change what "the match" is, so no literal is trusted; (?i)
// and similar inline options change case, so no literal either; negative
// lookaround, atomic groups, possessive quantifiers, conditionals and the
// subject anchors \A \z \Z \G behave differently over many lines than over
// one, so no multi-line running. Whatever the walk does not recognise is
// taken as the unsound case.
#include "find/internal/regex_plan.h"

#include <cctype>
#include <cstddef>

namespace find_internal {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsAlnum(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }

class Reader {
 public:
  Reader(const std::string& pattern, bool utf8) : p_(pattern), n_(pattern.size()), utf8_(utf8) {}

  RegexPlan Read() {
    while (i_ < n_ && !givenUp_) Step();
    EndRun();
    RegexPlan plan;
    if (!givenUp_) {
      plan.multiLineSafe = multiLineSafe_;
      if (literalsTrusted_) plan.requiredLiterals = runs_;
    }
    return plan;
  }

 private:
  char At(std::size_t k) const { return k < n_ ? p_[k] : '\0'; }
  bool TopLevel() const { return depth_ == 0; }

  void EndRun() {
    if (!run_.empty()) runs_.push_back(run_);
    run_.clear();
  }

  // An atom that is not a plain character.
  void OtherAtom() {
    if (TopLevel()) EndRun();
    lastWasRunChar_ = false;
    afterQuantifier_ = false;
  }

  void PlainChar(char c) {
    afterQuantifier_ = false;
    if (!TopLevel()) return;
    if (c == '\n') {  // a line feed in the expression can never match inside a line
      EndRun();
      lastWasRunChar_ = false;
      return;
    }
    run_ += c;
    lastWasRunChar_ = true;
  }

  // A quantifier whose least count is min, then its lazy or possessive mark.
  void Quantifier(bool zeroAllowed, std::size_t length) {
    if (afterQuantifier_) literalsTrusted_ = false;  // a quantified quantifier: read no further
    if (TopLevel() && lastWasRunChar_) {
      if (zeroAllowed) {
        // The whole character: in UTF-8 its continuation bytes and its lead.
        while (utf8_ && !run_.empty() && (static_cast<unsigned char>(run_.back()) & 0xC0) == 0x80) run_.pop_back();
        if (!run_.empty()) run_.pop_back();
      }
      EndRun();
    }
    lastWasRunChar_ = false;
    i_ += length;
    if (At(i_) == '+') {
      multiLineSafe_ = false;  // possessive
      ++i_;
    } else if (At(i_) == '?') {
      ++i_;
    }
    afterQuantifier_ = true;
  }

  // At '{': the length of a counted quantifier and whether it allows zero,
  // or 0 when the brace is a plain character. Spaces and a missing least
  // count are read as a quantifier, since some versions take them so.
  std::size_t CountedQuantifier(bool* zeroAllowed) const {
    std::size_t k = i_ + 1;
    bool digitsBeforeComma = false, seenComma = false;
    std::size_t least = 0;
    for (; k < n_ && p_[k] != '}'; ++k) {
      char c = p_[k];
      if (IsDigit(c)) {
        if (!seenComma) {
          digitsBeforeComma = true;
          least = least * 10 + static_cast<std::size_t>(c - '0');
          if (least > 1000000) least = 1000000;
        }
      } else if (c == ',' && !seenComma) {
        seenComma = true;
      } else if (c != ' ') {
        return 0;
      }
    }
    if (k >= n_ || (!digitsBeforeComma && !seenComma)) return 0;
    *zeroAllowed = !digitsBeforeComma || least == 0;
    return k + 1 - i_;
  }

  // Skips to just past the closing character, or gives up at the end.
  void SkipPast(char close) {
    while (i_ < n_ && p_[i_] != close) ++i_;
    if (i_ >= n_) {
      givenUp_ = true;
      return;
    }
    ++i_;
  }

  // At '[': skips the whole class.
  void SkipClass() {
    ++i_;
    if (At(i_) == '^') ++i_;
    if (At(i_) == ']') ++i_;
    while (i_ < n_ && p_[i_] != ']') {
      if (p_[i_] == '\\') {
        if (At(i_ + 1) == 'Q') {
          i_ += 2;
          while (i_ < n_ && !(p_[i_] == '\\' && At(i_ + 1) == 'E')) ++i_;
          i_ += 2;
          continue;
        }
        i_ += 2;
        continue;
      }
      if (p_[i_] == '[' && (At(i_ + 1) == ':' || At(i_ + 1) == '.' || At(i_ + 1) == '=')) {
        char kind = At(i_ + 1);
        std::size_t k = i_ + 2;
        while (k + 1 < n_ && !(p_[k] == kind && p_[k + 1] == ']')) ++k;
        if (k + 1 < n_) {
          i_ = k + 2;
          continue;
        }
      }
      ++i_;
    }
    if (i_ >= n_) {
      givenUp_ = true;
      return;
    }
    ++i_;
  }

  // At '\\'.
  void Escape() {
    char d = At(i_ + 1);
    if (i_ + 1 >= n_) {
      givenUp_ = true;
      return;
    }
    if (d == 'Q') {  // quoted text up to \E or the end
      i_ += 2;
      while (i_ < n_ && !(p_[i_] == '\\' && At(i_ + 1) == 'E')) PlainChar(p_[i_++]);
      if (i_ < n_) i_ += 2;
      return;
    }
    if (d == 'E') {
      i_ += 2;
      return;
    }
    if (!IsAlnum(d)) {
      i_ += 2;
      PlainChar(d);
      return;
    }
    if (d == 'K') {
      literalsTrusted_ = false;
      multiLineSafe_ = false;
    }
    if (d == 'A' || d == 'z' || d == 'Z' || d == 'G') multiLineSafe_ = false;
    i_ += 2;
    switch (d) {
      case 'x':
        if (At(i_) == '{') {
          SkipPast('}');
        } else {
          for (int k = 0; k < 2 && std::isxdigit(static_cast<unsigned char>(At(i_))); ++k) ++i_;
        }
        break;
      case 'o':
      case 'N':
        if (At(i_) == '{') SkipPast('}');
        break;
      case 'p':
      case 'P':
        if (At(i_) == '{') {
          SkipPast('}');
        } else if (i_ < n_) {
          ++i_;
        }
        break;
      case 'c':
        if (i_ < n_) ++i_;
        break;
      case 'g':
      case 'k':
        if (At(i_) == '{') {
          SkipPast('}');
        } else if (At(i_) == '<') {
          SkipPast('>');
        } else if (At(i_) == '\'') {
          ++i_;
          SkipPast('\'');
        } else {
          if (At(i_) == '+' || At(i_) == '-') ++i_;
          while (IsDigit(At(i_))) ++i_;
        }
        break;
      default:
        if (IsDigit(d)) {
          while (IsDigit(At(i_))) ++i_;
        }
        break;
    }
    OtherAtom();
  }

  // At '('.
  void OpenGroup() {
    char a = At(i_ + 1);
    if (a == '*') {  // a verb or a start-of-pattern setting
      literalsTrusted_ = false;
      multiLineSafe_ = false;
      ++depth_;
      ++i_;
      return;
    }
    if (a != '?') {
      ++depth_;
      ++i_;
      return;
    }
    char b = At(i_ + 2);
    char c = At(i_ + 3);
    if (b == '#') {  // a comment
      SkipPast(')');
      OtherAtom();
      return;
    }
    bool lookbehind = b == '<' && (c == '=' || c == '!');
    bool named = (b == '<' && !lookbehind) || b == '\'' || (b == 'P' && c == '<');
    if (b == ':' || named || b == '=' || (lookbehind && c == '=')) {
      // plain, named and positive lookaround groups: sound either way
    } else if (b == '!' || (lookbehind && c == '!') || b == '>') {
      multiLineSafe_ = false;
    } else {
      // inline options, conditionals, recursion, callouts, branch resets
      literalsTrusted_ = false;
      multiLineSafe_ = false;
    }
    ++depth_;
    ++i_;
  }

  void Step() {
    char c = p_[i_];
    switch (c) {
      case '\\':
        Escape();
        return;
      case '[':
        SkipClass();
        OtherAtom();
        return;
      case '(':
        if (TopLevel()) EndRun();
        lastWasRunChar_ = false;
        afterQuantifier_ = false;
        OpenGroup();
        return;
      case ')':
        if (depth_ == 0) {
          givenUp_ = true;
          return;
        }
        --depth_;
        ++i_;
        OtherAtom();
        return;
      case '|':
        if (TopLevel()) literalsTrusted_ = false;
        ++i_;
        OtherAtom();
        return;
      case '.':
      case '^':
      case '$':
        ++i_;
        OtherAtom();
        return;
      case '*':
      case '?':
        Quantifier(true, 1);
        return;
      case '+':
        Quantifier(false, 1);
        return;
      case '{': {
        bool zeroAllowed = false;
        std::size_t length = CountedQuantifier(&zeroAllowed);
        if (length > 0) {
          Quantifier(zeroAllowed, length);
        } else {
          ++i_;
          OtherAtom();  // a plain brace, but no need to keep it
        }
        return;
      }
      default:
        ++i_;
        PlainChar(c);
        return;
    }
  }

  const std::string& p_;
  const std::size_t n_;
  const bool utf8_;
  std::size_t i_ = 0;
  int depth_ = 0;
  bool givenUp_ = false;
  bool literalsTrusted_ = true;
  bool multiLineSafe_ = true;
  bool lastWasRunChar_ = false;
  bool afterQuantifier_ = false;
  std::string run_;
  std::vector<std::string> runs_;
};

}  // namespace

RegexPlan PlanRegex(const std::string& pattern, bool utf8) { return Reader(pattern, utf8).Read(); }

}  // namespace find_internal
