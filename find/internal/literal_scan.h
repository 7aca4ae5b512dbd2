// The scan for a literal byte string, the heart of every search.
//
// A search over a multi-GB log reads every byte once, so the loop that looks
// at them decides whether the search runs at memory speed. Comparing the
// whole needle at every position is slow, and scanning for its first byte
// stops at every common letter. So the needle is reduced to two of its bytes
// that are rare in typical text (from a table of byte frequencies), at their
// positions in the needle; 32 positions at a time are tested for both bytes
// at once (AVX2, chosen at run time; SSE2 otherwise, which every x86-64 has; a
// plain loop on other processors), and only a position where both agree is
// compared in full. Without match case, a letter and its other case differ
// only in bit 0x20 (ASCII and Latin-1 alike; in the few Windows-1252 pairs in
// other bits), so the byte is compared with those bits set on both sides and
// the full compare goes through a fold table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace find_internal {

// Byte b folded to lower case as Western (Windows-1252) text: A-Z to a-z,
// the Latin-1 capitals 0xC0-0xDE (except 0xD7, the multiplication sign) to
// 0xE0-0xFE, and Š Œ Ž Ÿ (0x8A 0x8C 0x8E 0x9F) to š œ ž ÿ (0x9A 0x9C 0x9E
// 0xFF). Every other byte is itself.
std::uint8_t FoldByte(std::uint8_t b);

// A regular expression for Western text, to be matched without case, in
// which each of the four Windows-1252 letters that FoldByte folds outside
// Latin-1 (whose characters PCRE2 does not know as letters in 8-bit mode)
// stands for both of its cases: "\x8A" alone becomes "[\x8A\x9A]", one in a
// class takes its partner into the class. Letters written as escapes are
// left as written.
std::string WithWesternPairsFolded(const std::string& pattern);

// A needle prepared for scanning.
class LiteralNeedle {
 public:
  LiteralNeedle() = default;
  // bytes must not be empty. With fold, letters match either case: ASCII
  // and Western letters (FoldByte), or with asciiFold only A-Z and a-z (in UTF-8 text,
  // where a byte above 0x7F is part of a sequence).
  LiteralNeedle(std::string bytes, bool fold, bool asciiFold = false);

  std::size_t Size() const { return bytes_.size(); }
  bool Folded() const { return fold_; }
  const std::string& Bytes() const { return bytes_; }
  // How often the two chosen bytes meet by chance in typical text; lower is
  // better. Used to choose among several literals.
  double Cost() const { return cost_; }

  // Chooses the probes again from the byte counts of a sample of the text
  // to be scanned: the frequency table is only a guess, and in some text its
  // two rarest bytes of the needle are everywhere ('=' and 'l' in key=value
  // logs, for "lat="). The matches found never change, only the speed.
  void AdaptTo(const std::uint8_t* sample, std::size_t size);

  // Whether the needle matches at p (p[0, Size()) readable).
  bool MatchesAt(const std::uint8_t* p) const;

  // The first p in [first, last) where the needle matches, or null. The
  // bytes [first, last + Size() - 1) must be readable.
  const std::uint8_t* FindForward(const std::uint8_t* first, const std::uint8_t* last) const;
  // The last p in [first, last) where the needle matches, or null; the same
  // bytes must be readable.
  const std::uint8_t* FindBackward(const std::uint8_t* first, const std::uint8_t* last) const;

  // The chosen positions in the needle and their compares:
  // (byte | orMask) == target.
  struct Probe {
    std::uint32_t position = 0;
    std::uint8_t target = 0;
    std::uint8_t orMask = 0;
  };
  const Probe& First() const { return probe1_; }
  const Probe& Second() const { return probe2_; }
  // Whether First is the rarer of the two (tested alone first).
  bool FirstRarer() const { return firstRarer_; }
  // Whether the text sampled by AdaptTo holds even the rarer probe's byte
  // often (so that testing it alone first does not pay).
  bool RarerIsCommon() const { return rarerIsCommon_; }

 private:
  void ChooseProbes(const std::uint64_t* weights);

  std::string bytes_;   // as given
  std::string folded_;  // folded when fold_, else as given
  bool fold_ = false;
  const std::uint8_t* lower_ = nullptr;  // the fold table
  Probe probe1_, probe2_;
  std::uint64_t probeWeight1_ = 0, probeWeight2_ = 0;  // the rarer's and the other's
  bool firstRarer_ = true;
  bool rarerIsCommon_ = false;
  double cost_ = 0;
};

// The implementations, for tests and benchmarks.
enum class ScanKind { kPortable, kSse2, kAvx2 };
bool ScanKindSupported(ScanKind kind);
// Which one FindForward and FindBackward use (the best supported), and a way
// to force another (for tests; kind must be supported).
ScanKind ActiveScanKind();
void ForceScanKind(ScanKind kind);

}  // namespace find_internal
