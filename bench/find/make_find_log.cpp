// Logs of several shapes for the find benchmarks, written as one block of
// varied lines repeated to the size asked (the page cache holds it, so the
// shape, not the randomness, is what the searches see):
//   make_find_log kv|json|prose|hex PATH SIZE_BYTES
//   kv     key=value lines (ts=... level=... lat=812us ...), where = and
//          the letters of "lat" are everywhere
//   json   one JSON object per line
//   prose  English-like text in lines of about 70 characters
//   hex    hex dumps: 16 bytes a line as digits a-f, dense in few bytes
// Every shape holds the text ZEBRAFOX nowhere; kv holds lat=NNNNus (four
// digits) on about one line in 200.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

namespace {

// The next 32 random bits.
unsigned U(std::mt19937& r) { return static_cast<unsigned>(r()); }

std::string KeyValueLine(std::mt19937& r) {
  static const char* levels[] = {"info", "info", "info", "debug", "warn", "error"};
  static const char* services[] = {"auth", "billing", "search", "gateway", "scheduler"};
  static const char* messages[] = {"request completed", "token refreshed", "cache miss", "retrying upstream",
                                   "slow query detected"};
  char line[512];
  // lat: mostly 1-3 digits, now and then 4.
  const unsigned lat = U(r) % 200 == 0 ? 1000 + U(r) % 9000 : U(r) % 1000;
  std::snprintf(line, sizeof line,
                "ts=2024-06-11T%02u:%02u:%02u.%03uZ level=%s svc=%s-%02u msg=\"%s\" id=%08x lat=%uus "
                "alloc=%ukb path=/api/v1/items/%u status=%u\n",
                U(r) % 24, U(r) % 60, U(r) % 60, U(r) % 1000, levels[U(r) % 6], services[U(r) % 5], U(r) % 30,
                messages[U(r) % 5], static_cast<unsigned>(U(r)), lat, U(r) % 5000, U(r) % 100000,
                U(r) % 10 ? 200u : 503u);
  return line;
}

std::string JsonLine(std::mt19937& r) {
  char line[512];
  std::snprintf(line, sizeof line,
                "{\"ts\":\"2024-06-11T%02u:%02u:%02u.%03uZ\",\"level\":\"%s\",\"user\":%u,\"latency_ms\":%u,"
                "\"path\":\"/api/v1/items/%u\",\"ok\":%s}\n",
                U(r) % 24, U(r) % 60, U(r) % 60, U(r) % 1000, U(r) % 4 ? "info" : "warn", U(r) % 100000, U(r) % 3000,
                U(r) % 100000, U(r) % 10 ? "true" : "false");
  return line;
}

std::string ProseLine(std::mt19937& r) {
  static const char* words[] = {"the",  "of",     "and",   "to",      "in",     "that",  "was",   "he",
                                "with", "as",     "for",   "his",     "on",     "be",    "at",    "by",
                                "had",  "not",    "but",   "from",    "they",   "which", "there", "would",
                                "river", "window", "morning", "quietly", "letters", "garden", "station", "evening"};
  std::string line;
  while (line.size() < 60 + U(r) % 20) {
    if (!line.empty()) line += ' ';
    line += words[U(r) % (sizeof words / sizeof words[0])];
  }
  line[0] = static_cast<char>(line[0] - 32);
  return line + ".\n";
}

std::string HexLine(std::mt19937& r, unsigned long long at) {
  char line[128];
  int n = std::snprintf(line, sizeof line, "%08llx ", at);
  for (int i = 0; i < 16; ++i) n += std::snprintf(line + n, sizeof line - n, " %02x", U(r) % 256);
  line[n++] = '\n';
  return std::string(line, static_cast<std::size_t>(n));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s kv|json|prose|hex PATH SIZE_BYTES\n", argv[0]);
    return 2;
  }
  const std::string shape = argv[1];
  const unsigned long long size = std::strtoull(argv[3], nullptr, 10);
  std::mt19937 r(7);
  std::string block;
  unsigned long long at = 0;
  while (block.size() < (std::size_t{8} << 20)) {
    if (shape == "kv") {
      block += KeyValueLine(r);
    } else if (shape == "json") {
      block += JsonLine(r);
    } else if (shape == "prose") {
      block += ProseLine(r);
    } else if (shape == "hex") {
      block += HexLine(r, at);
      at += 16;
    } else {
      std::fprintf(stderr, "unknown shape %s\n", shape.c_str());
      return 2;
    }
  }
  std::FILE* out = std::fopen(argv[2], "wb");
  if (!out) {
    std::perror(argv[2]);
    return 1;
  }
  for (unsigned long long written = 0; written < size;) {
    const std::size_t n = static_cast<std::size_t>(std::min<unsigned long long>(block.size(), size - written));
    if (std::fwrite(block.data(), 1, n, out) != n) {
      std::perror(argv[2]);
      return 1;
    }
    written += n;
  }
  return std::fclose(out) == 0 ? 0 : 1;
}
