// What a regular expression allows the search to do faster.
//
// Running the expression on every text line of a multi-GB log costs a call
// per line. Most expressions people type contain plain text that every match
// must contain ("ERROR .*timeout=[0-9]{4}" cannot match a line without
// "ERROR " and "timeout="); the literal scan finds the few lines holding such
// text at memory speed, and only those lines go to the expression. When no
// such text can be found, the expression may still be run over many lines at
// once (multi-line mode), each hit then checked within its own line; that is
// only sound when every match the expression has within a line is also a
// match over the lines around it, which features such as negative
// lookaround, atomic groups, possessive quantifiers and subject anchors
// break.
//
// The reading of the expression here is deliberately shallow: it follows
// only the top level of the expression, skips every group and class whole,
// and gives up (no literal, no multi-line mode) at anything it does not know
// for certain. The expression has already been compiled by PCRE2, so the
// text is known to be well formed.
#pragma once

#include <string>
#include <vector>

namespace find_internal {

struct RegexPlan {
  // Byte strings of which every match holds each one (in the matched text
  // itself, not in a lookaround), longest runs of plain characters of the
  // top level. Empty when none is known.
  std::vector<std::string> requiredLiterals;
  // Whether running the expression over many lines and checking each hit
  // within its line finds every match (see above).
  bool multiLineSafe = false;
};

// The plan for an expression compiled without extended mode; with utf8 the
// expression is UTF-8 and a quantifier takes a whole character.
RegexPlan PlanRegex(const std::string& pattern, bool utf8 = false);

}  // namespace find_internal
