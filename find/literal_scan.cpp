// The literal scan: two rare bytes of the needle tested 32 positions at a
// time, a full compare only where both agree.
//
// The two probes sit at their own positions in the needle, so one round
// loads the bytes under the first probe for 32 candidate starts and the
// bytes under the second probe for the same starts; a candidate survives
// only when both compares hold. With two bytes rare in text the survivors
// are few, and the loop runs at the speed of the loads. The AVX2 loop takes
// 64 candidates a round and leaves the round at once when none survives;
// the backward loop is the same loop run from the end, taking the highest
// surviving bit first. Candidates that do not fill a round are tested one
// by one, so no byte outside [first, last + size - 1) is ever read. The
// rarer probe alone is tested first, 64 candidates a round: when it holds
// nowhere (nearly always) the round costs two loads and two compares.
//
// The frequency table is a rough profile of English prose and machine logs:
// lower-case letters in their usual order, spaces, digits and the
// punctuation of timestamps and key=value pairs common, capitals and rarer
// punctuation less so, control bytes and bytes above 0x7F rarest. It only
// has to rank, not to be exact.
#include "find/internal/literal_scan.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

#if defined(__x86_64__)
#include <immintrin.h>
#define NIMBREL_FIND_X86_64 1
#endif

namespace find_internal {

namespace {

struct FoldTable {
  std::uint8_t lower[256];
  std::uint8_t other[256];  // a letter's other case; every other byte itself
};

// The letters of Western text (Windows-1252) whose two cases lie outside the
// Latin-1 pattern: capital, small.
constexpr std::uint8_t kWesternPairs[][2] = {{0x8A, 0x9A}, {0x8C, 0x9C}, {0x8E, 0x9E}, {0x9F, 0xFF}};

// western: the other Western capitals fold too (a document of single
// bytes): Latin-1's 0xC0-0xDE (but 0xD7) and the four of kWesternPairs;
// otherwise only A-Z (in UTF-8 every byte above 0x7F is part of a sequence).
constexpr FoldTable MakeFoldTable(bool western) {
  FoldTable table{};
  for (int b = 0; b < 256; ++b) {
    int folded = b;
    if (b >= 'A' && b <= 'Z') folded = b + 0x20;
    if (western && b >= 0xC0 && b <= 0xDE && b != 0xD7) folded = b + 0x20;
    table.lower[b] = static_cast<std::uint8_t>(folded);
    table.other[b] = static_cast<std::uint8_t>(b);
  }
  if (western) {
    for (const auto& pair : kWesternPairs) table.lower[pair[0]] = pair[1];
  }
  for (int b = 0; b < 256; ++b) {
    if (table.lower[b] != b) {
      table.other[b] = table.lower[b];
      table.other[table.lower[b]] = static_cast<std::uint8_t>(b);
    }
  }
  return table;
}

constexpr FoldTable kFold = MakeFoldTable(true);
constexpr FoldTable kAsciiFold = MakeFoldTable(false);

// A letter that has another case.
bool HasOtherCase(const FoldTable& table, std::uint8_t b) { return table.other[b] != b; }

struct FrequencyTable {
  std::uint32_t rank[256];
};

constexpr FrequencyTable MakeFrequencyTable() {
  FrequencyTable table{};
  for (int b = 0; b < 256; ++b) table.rank[b] = b >= 0x80 ? 3 : 1;  // controls, then high bytes
  // Lower-case letters, most frequent first, with rough weights.
  const char* letters = "etaoinsrhldcumfpgwybvkxjqz";
  const std::uint32_t letterWeights[] = {560, 400, 360, 350, 330, 320, 300, 290, 200, 190, 180, 150, 130,
                                         120, 100, 100, 90,  80,  80,  70,  50,  40,  15,  8,   6,   6};
  for (int i = 0; letters[i]; ++i) {
    auto lower = static_cast<unsigned char>(letters[i]);
    table.rank[lower] = letterWeights[i];
    table.rank[lower - 0x20] = letterWeights[i] / 8 + 4;  // capitals
  }
  table.rank[' '] = 1000;
  table.rank['\n'] = 90;
  table.rank['\r'] = 20;
  table.rank['\t'] = 25;
  const char* digits = "0123456789";
  const std::uint32_t digitWeights[] = {220, 200, 180, 130, 120, 120, 110, 110, 110, 110};
  for (int i = 0; digits[i]; ++i) table.rank[static_cast<unsigned char>(digits[i])] = digitWeights[i];
  struct Punctuation {
    char c;
    std::uint32_t weight;
  };
  const Punctuation punctuation[] = {
      {'.', 150}, {':', 110}, {'-', 90}, {',', 60}, {'/', 60}, {'_', 40}, {'=', 40}, {'"', 30},
      {'[', 22},  {']', 22},  {'(', 20}, {')', 20}, {'\'', 20}, {';', 14}, {'+', 8},  {'>', 6},
      {'<', 6},   {'#', 5},   {'@', 5},  {'%', 5},  {'&', 5},  {'*', 5},  {'?', 5},  {'!', 5},
      {'{', 5},   {'}', 5},   {'$', 3},  {'|', 3},  {'\\', 3}, {'^', 2},  {'`', 2},  {'~', 2}};
  for (const Punctuation& p : punctuation) table.rank[static_cast<unsigned char>(p.c)] = p.weight;
  return table;
}

constexpr FrequencyTable kFrequency = MakeFrequencyTable();

// The frequency of a needle byte as the scan sees it, from a table of 256
// weights: without case, a letter stands for both of its cases.
std::uint64_t ProbeFrequency(const std::uint64_t* weights, const FoldTable* fold, std::uint8_t b) {
  if (fold && HasOtherCase(*fold, b)) return weights[b] + weights[fold->other[b]];
  return weights[b];
}

// ---- the loops ------------------------------------------------------------

using FindFunction = const std::uint8_t* (*)(const LiteralNeedle&, const std::uint8_t*, const std::uint8_t*);

inline bool ProbesHold(const LiteralNeedle& n, const std::uint8_t* p) {
  const auto& a = n.First();
  const auto& b = n.Second();
  return (p[a.position] | a.orMask) == a.target && (p[b.position] | b.orMask) == b.target;
}

const std::uint8_t* ForwardPortable(const LiteralNeedle& n, const std::uint8_t* first, const std::uint8_t* last) {
  for (const std::uint8_t* p = first; p < last; ++p) {
    if (ProbesHold(n, p) && n.MatchesAt(p)) return p;
  }
  return nullptr;
}

const std::uint8_t* BackwardPortable(const LiteralNeedle& n, const std::uint8_t* first, const std::uint8_t* last) {
  for (const std::uint8_t* p = last; p > first;) {
    --p;
    if (ProbesHold(n, p) && n.MatchesAt(p)) return p;
  }
  return nullptr;
}

#if NIMBREL_FIND_X86_64

#define NIMBREL_FIND_AVX2 __attribute__((target("avx2,bmi,bmi2,popcnt,lzcnt")))

struct Avx2Probes {
  __m256i target1, or1, target2, or2;
  std::uint32_t at1, at2;
  bool firstRarer;  // the first probe's byte is the rarer of the two
  bool earlyOut;    // the rarer probe alone is tested first
};

NIMBREL_FIND_AVX2 inline Avx2Probes MakeAvx2Probes(const LiteralNeedle& n) {
  const bool firstRarer = n.FirstRarer();
  return {_mm256_set1_epi8(static_cast<char>(n.First().target)), _mm256_set1_epi8(static_cast<char>(n.First().orMask)),
          _mm256_set1_epi8(static_cast<char>(n.Second().target)),
          _mm256_set1_epi8(static_cast<char>(n.Second().orMask)), n.First().position, n.Second().position, firstRarer,
          !n.RarerIsCommon()};
}

// The starts among the 32 from p where the rarer probe holds, and where the
// other one does, one byte of all ones each.
NIMBREL_FIND_AVX2 inline __m256i Avx2Rare(const Avx2Probes& probes, const std::uint8_t* p) {
  const bool first = probes.firstRarer;
  __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + (first ? probes.at1 : probes.at2)));
  return _mm256_cmpeq_epi8(_mm256_or_si256(a, first ? probes.or1 : probes.or2), first ? probes.target1 : probes.target2);
}

NIMBREL_FIND_AVX2 inline __m256i Avx2Other(const Avx2Probes& probes, const std::uint8_t* p) {
  const bool first = probes.firstRarer;
  __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + (first ? probes.at2 : probes.at1)));
  return _mm256_cmpeq_epi8(_mm256_or_si256(b, first ? probes.or2 : probes.or1), first ? probes.target2 : probes.target1);
}

// The candidates among the 32 starts from p: both probes hold.
NIMBREL_FIND_AVX2 inline __m256i Avx2Candidates(const Avx2Probes& probes, const std::uint8_t* p) {
  return _mm256_and_si256(Avx2Rare(probes, p), Avx2Other(probes, p));
}

// The candidates among the 64 starts from p as bits, or 0 at once when the
// rarer probe holds nowhere (the common case, which costs two loads).
// When even the rarer probe holds in most rounds (both bytes common in the
// text scanned), leaving early would be a branch taken at random: then both
// are tested at once and the round leaves when no candidate survives.
NIMBREL_FIND_AVX2 inline std::uint64_t Avx2Mask64(const Avx2Probes& probes, const std::uint8_t* p) {
  __m256i r0 = Avx2Rare(probes, p);
  __m256i r1 = Avx2Rare(probes, p + 32);
  if (probes.earlyOut) {
    __m256i any = _mm256_or_si256(r0, r1);
    if (_mm256_testz_si256(any, any)) return 0;
  }
  __m256i c0 = _mm256_and_si256(r0, Avx2Other(probes, p));
  __m256i c1 = _mm256_and_si256(r1, Avx2Other(probes, p + 32));
  if (!probes.earlyOut) {
    __m256i any = _mm256_or_si256(c0, c1);
    if (_mm256_testz_si256(any, any)) return 0;
  }
  return static_cast<std::uint32_t>(_mm256_movemask_epi8(c0)) |
         (static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(c1))) << 32);
}

NIMBREL_FIND_AVX2 const std::uint8_t* ForwardAvx2(const LiteralNeedle& n, const std::uint8_t* first,
                                                   const std::uint8_t* last) {
  const Avx2Probes probes = MakeAvx2Probes(n);
  const std::uint8_t* p = first;
  while (last - p >= 64) {
    std::uint64_t mask = Avx2Mask64(probes, p);
    while (mask) {
      const std::uint8_t* q = p + std::countr_zero(mask);
      if (n.MatchesAt(q)) return q;
      mask &= mask - 1;
    }
    p += 64;
  }
  if (last - p >= 32) {
    auto mask = static_cast<std::uint32_t>(_mm256_movemask_epi8(Avx2Candidates(probes, p)));
    while (mask) {
      const std::uint8_t* q = p + std::countr_zero(mask);
      if (n.MatchesAt(q)) return q;
      mask &= mask - 1;
    }
    p += 32;
  }
  return ForwardPortable(n, p, last);
}

NIMBREL_FIND_AVX2 const std::uint8_t* BackwardAvx2(const LiteralNeedle& n, const std::uint8_t* first,
                                                    const std::uint8_t* last) {
  const Avx2Probes probes = MakeAvx2Probes(n);
  const std::uint8_t* p = last;  // candidates below p remain
  while (p - first >= 64) {
    std::uint64_t mask = Avx2Mask64(probes, p - 64);
    while (mask) {
      int bit = 63 - std::countl_zero(mask);
      const std::uint8_t* q = p - 64 + bit;
      if (n.MatchesAt(q)) return q;
      mask &= ~(std::uint64_t{1} << bit);
    }
    p -= 64;
  }
  if (p - first >= 32) {
    auto mask = static_cast<std::uint32_t>(_mm256_movemask_epi8(Avx2Candidates(probes, p - 32)));
    while (mask) {
      int bit = 31 - std::countl_zero(mask);
      const std::uint8_t* q = p - 32 + bit;
      if (n.MatchesAt(q)) return q;
      mask &= ~(std::uint32_t{1} << bit);
    }
    p -= 32;
  }
  return BackwardPortable(n, first, p);
}

struct Sse2Probes {
  __m128i target1, or1, target2, or2;
  std::uint32_t at1, at2;
};

inline Sse2Probes MakeSse2Probes(const LiteralNeedle& n) {
  return {_mm_set1_epi8(static_cast<char>(n.First().target)), _mm_set1_epi8(static_cast<char>(n.First().orMask)),
          _mm_set1_epi8(static_cast<char>(n.Second().target)), _mm_set1_epi8(static_cast<char>(n.Second().orMask)),
          n.First().position, n.Second().position};
}

inline std::uint32_t Sse2Mask(const Sse2Probes& probes, const std::uint8_t* p) {
  __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + probes.at1));
  __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + probes.at2));
  __m128i c = _mm_and_si128(_mm_cmpeq_epi8(_mm_or_si128(a, probes.or1), probes.target1),
                            _mm_cmpeq_epi8(_mm_or_si128(b, probes.or2), probes.target2));
  return static_cast<std::uint32_t>(_mm_movemask_epi8(c));
}

const std::uint8_t* ForwardSse2(const LiteralNeedle& n, const std::uint8_t* first, const std::uint8_t* last) {
  const Sse2Probes probes = MakeSse2Probes(n);
  const std::uint8_t* p = first;
  for (; last - p >= 16; p += 16) {
    std::uint32_t mask = Sse2Mask(probes, p);
    while (mask) {
      const std::uint8_t* q = p + std::countr_zero(mask);
      if (n.MatchesAt(q)) return q;
      mask &= mask - 1;
    }
  }
  return ForwardPortable(n, p, last);
}

const std::uint8_t* BackwardSse2(const LiteralNeedle& n, const std::uint8_t* first, const std::uint8_t* last) {
  const Sse2Probes probes = MakeSse2Probes(n);
  const std::uint8_t* p = last;
  for (; p - first >= 16; p -= 16) {
    std::uint32_t mask = Sse2Mask(probes, p - 16);
    while (mask) {
      int bit = 31 - std::countl_zero(mask);
      const std::uint8_t* q = p - 16 + bit;
      if (n.MatchesAt(q)) return q;
      mask &= ~(std::uint32_t{1} << bit);
    }
  }
  return BackwardPortable(n, first, p);
}

#endif  // NIMBREL_FIND_X86_64

struct ScanFunctions {
  FindFunction forward;
  FindFunction backward;
};

ScanFunctions FunctionsFor(ScanKind kind) {
  switch (kind) {
#if NIMBREL_FIND_X86_64
    case ScanKind::kAvx2:
      return {ForwardAvx2, BackwardAvx2};
    case ScanKind::kSse2:
      return {ForwardSse2, BackwardSse2};
#endif
    default:
      return {ForwardPortable, BackwardPortable};
  }
}

ScanKind BestKind() {
  if (ScanKindSupported(ScanKind::kAvx2)) return ScanKind::kAvx2;
  if (ScanKindSupported(ScanKind::kSse2)) return ScanKind::kSse2;
  return ScanKind::kPortable;
}

// The scan in use: chosen once, changed only by tests.
struct ActiveScan {
  ScanKind kind;
  ScanFunctions functions;
};

ActiveScan& Active() {
  static ActiveScan active{BestKind(), FunctionsFor(BestKind())};
  return active;
}

}  // namespace

std::uint8_t FoldByte(std::uint8_t b) { return kFold.lower[b]; }

std::string WithWesternPairsFolded(const std::string& pattern) {
  auto partner = [](unsigned char c) -> int {
    for (const auto& pair : kWesternPairs) {
      if (c == pair[0]) return pair[1];
      if (c == pair[1]) return pair[0];
    }
    return -1;
  };
  std::string out;
  out.reserve(pattern.size() + 8);
  bool quoted = false;   // inside \Q...\E
  bool inClass = false;  // inside [...]
  std::string partners;  // of the class's letters, added before its ']'
  // A letter and its other case as a class of their own.
  auto both = [&out](char c, int other) {
    out += '[';
    out += c;
    out += static_cast<char>(other);
    out += ']';
  };
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    const int other = partner(static_cast<unsigned char>(c));
    if (quoted) {
      if (c == '\\' && i + 1 < pattern.size() && pattern[i + 1] == 'E') {
        quoted = false;
        out += "\\E";
        ++i;
      } else if (other >= 0 && !inClass) {
        out += "\\E";
        both(c, other);
        out += "\\Q";
      } else {
        out += c;
        if (other >= 0) partners += static_cast<char>(other);
      }
      continue;
    }
    if (c == '\\' && i + 1 < pattern.size()) {
      if (pattern[i + 1] == 'Q') quoted = true;
      out += c;
      out += pattern[++i];
      continue;
    }
    if (inClass) {
      if (c == '[' && i + 1 < pattern.size() && pattern[i + 1] == ':') {
        // A POSIX class name, up to its ":]".
        const std::size_t end = pattern.find(":]", i + 2);
        if (end != std::string::npos) {
          out.append(pattern, i, end + 2 - i);
          i = end + 1;
          continue;
        }
      }
      if (c == ']') {
        out += partners;
        partners.clear();
        inClass = false;
      } else if (other >= 0) {
        partners += static_cast<char>(other);
      }
      out += c;
      continue;
    }
    if (c == '[') {
      inClass = true;
      out += c;
      // A ']' first in the class (after a '^') is one of its characters.
      if (i + 1 < pattern.size() && pattern[i + 1] == '^') out += pattern[++i];
      if (i + 1 < pattern.size() && pattern[i + 1] == ']') out += pattern[++i];
      continue;
    }
    if (other >= 0) {
      both(c, other);
    } else {
      out += c;
    }
  }
  return out;
}

LiteralNeedle::LiteralNeedle(std::string bytes, bool fold, bool asciiFold)
    : bytes_(std::move(bytes)), fold_(fold), lower_(asciiFold ? kAsciiFold.lower : kFold.lower) {
  folded_ = bytes_;
  if (fold_) {
    for (char& c : folded_) c = static_cast<char>(lower_[static_cast<std::uint8_t>(c)]);
  }
  std::uint64_t weights[256];
  for (int b = 0; b < 256; ++b) weights[b] = kFrequency.rank[b];
  ChooseProbes(weights);
  const std::size_t size = folded_.size();
  cost_ = static_cast<double>(probeWeight1_) * (size == 1 ? 1000.0 : static_cast<double>(probeWeight2_));
}

void LiteralNeedle::ChooseProbes(const std::uint64_t* weights) {
  const FoldTable* table = fold_ ? (lower_ == kAsciiFold.lower ? &kAsciiFold : &kFold) : nullptr;
  // The two rarest bytes at distinct positions (one position for a needle of
  // one byte); on a tie the later position, whose loads stay closer to the
  // end of the candidate's bytes.
  const std::size_t size = folded_.size();
  std::size_t best = 0, second = 0;
  auto frequencyAt = [&](std::size_t i) {
    return ProbeFrequency(weights, table, static_cast<std::uint8_t>(folded_[i]));
  };
  for (std::size_t i = 1; i < size; ++i) {
    if (frequencyAt(i) <= frequencyAt(best)) best = i;
  }
  second = best;
  for (std::size_t i = 0; i < size; ++i) {
    if (i == best) continue;
    if (second == best || frequencyAt(i) <= frequencyAt(second)) second = i;
  }
  auto probeAt = [&](std::size_t i) {
    Probe probe;
    probe.position = static_cast<std::uint32_t>(i);
    auto b = static_cast<std::uint8_t>(folded_[i]);
    if (table && HasOtherCase(*table, b)) {
      // The bits in which the two cases differ are set on both sides: 0x20
      // for ASCII and Latin-1, another for the rest (a byte of the same
      // bits elsewhere passes the probe and fails the full compare).
      probe.orMask = static_cast<std::uint8_t>(b ^ table->other[b]);
      probe.target = static_cast<std::uint8_t>(b | probe.orMask);
    } else {
      probe.target = b;
    }
    return probe;
  };
  probe1_ = probeAt(std::min(best, second));
  probe2_ = probeAt(std::max(best, second));
  probeWeight1_ = frequencyAt(best);
  probeWeight2_ = frequencyAt(second);
  firstRarer_ = best <= second;
}

void LiteralNeedle::AdaptTo(const std::uint8_t* sample, std::size_t size) {
  if (folded_.size() < 2 || size == 0) return;  // no other choice to make
  std::uint64_t weights[256] = {};
  for (std::size_t i = 0; i < size; ++i) ++weights[sample[i]];
  // The table's rank breaks ties among bytes the sample lacks or holds as
  // often: measured counts first, scaled far above the rank.
  constexpr std::uint64_t kScale = 4096;
  for (int b = 0; b < 256; ++b) weights[b] = weights[b] * kScale + kFrequency.rank[b];
  ChooseProbes(weights);
  // Common: met once in 256 bytes or more often, in a round of 64 a
  // quarter of the time.
  rarerIsCommon_ = probeWeight1_ / kScale * 256 >= size;
}

bool LiteralNeedle::MatchesAt(const std::uint8_t* p) const {
  const std::size_t size = folded_.size();
  const auto* needle = reinterpret_cast<const std::uint8_t*>(folded_.data());
  if (!fold_) return std::memcmp(p, needle, size) == 0;
  for (std::size_t i = 0; i < size; ++i) {
    if (lower_[p[i]] != needle[i]) return false;
  }
  return true;
}

const std::uint8_t* LiteralNeedle::FindForward(const std::uint8_t* first, const std::uint8_t* last) const {
  if (first >= last) return nullptr;
  return Active().functions.forward(*this, first, last);
}

const std::uint8_t* LiteralNeedle::FindBackward(const std::uint8_t* first, const std::uint8_t* last) const {
  if (first >= last) return nullptr;
  return Active().functions.backward(*this, first, last);
}

bool ScanKindSupported(ScanKind kind) {
  switch (kind) {
    case ScanKind::kPortable:
      return true;
#if NIMBREL_FIND_X86_64
    case ScanKind::kSse2:
      return true;
    case ScanKind::kAvx2:
      __builtin_cpu_init();
      return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2") &&
             __builtin_cpu_supports("popcnt") && __builtin_cpu_supports("lzcnt");
#endif
    default:
      return false;
  }
}

ScanKind ActiveScanKind() { return Active().kind; }

void ForceScanKind(ScanKind kind) { Active() = {kind, FunctionsFor(kind)}; }

}  // namespace find_internal
