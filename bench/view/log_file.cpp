// The generator of log documents (a 64 MB chunk, written repeatedly) and the
// environment of an in-process benchmark run.
#include "bench/view/log_file.h"

#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <vector>

namespace view_bench {

namespace {

// Upper bound on the text generated for one body, whatever the file size; beyond it the same lines
// repeat.
constexpr std::size_t kChunkBytes = std::size_t{64} << 20;

// INFO fills three of six slots, so about half the lines carry it. MakeLogChunk hard-codes the
// lengths of these three tables (6, 7 and 10) in its modulos, so change both together.
const char* const kLevels[] = {"INFO ", "INFO ", "INFO ", "DEBUG", "WARN ", "ERROR"};
const char* const kComponents[] = {"http", "db.pool", "scheduler", "auth", "cache", "worker", "mailer"};
const char* const kMessages[] = {
    "request completed",
    "connection acquired from pool",
    "job finished, next run scheduled",
    "token refreshed for session",
    "cache miss, loading from backing store",
    "retrying after transient failure",
    "slow query detected, consider an index on the filter columns",
    "user logged in",
    "payload validated against schema v3",
    "queue depth above soft limit, throttling producers",
};

// Messages in several scripts, for the UTF-8 documents: Latin with
// accents, Greek, Cyrillic, CJK, kana, emoji and a combining mark.
const char* const kMixedMessages[] = {
    "requ\xC3\xAAte termin\xC3\xA9" "e, d\xC3\xA9j\xC3\xA0 en cache",
    "Verbindung zur Datenbank hergestellt, Gr\xC3\xB6\xC3\x9F" "e ok",
    "\xCE\xB7 \xCE\xB5\xCF\x81\xCE\xB3\xCE\xB1\xCF\x83\xCE\xAF\xCE\xB1 \xCE\xBF\xCE\xBB\xCE\xBF\xCE\xBA\xCE\xBB\xCE\xB7\xCF\x81\xCF\x8E\xCE\xB8\xCE\xB7\xCE\xBA\xCE\xB5",
    "\xD0\xB7\xD0\xB0\xD0\xBF\xD1\x80\xD0\xBE\xD1\x81 \xD0\xB2\xD1\x8B\xD0\xBF\xD0\xBE\xD0\xBB\xD0\xBD\xD0\xB5\xD0\xBD",
    "\xE8\xAF\xB7\xE6\xB1\x82\xE5\xB7\xB2\xE5\xAE\x8C\xE6\x88\x90\xEF\xBC\x8C\xE7\xBC\x93\xE5\xAD\x98\xE5\x91\xBD\xE4\xB8\xAD",
    "\xE3\x83\xAA\xE3\x82\xAF\xE3\x82\xA8\xE3\x82\xB9\xE3\x83\x88\xE5\xAE\x8C\xE4\xBA\x86 \xE3\x81\x97\xE3\x81\xBE\xE3\x81\x97\xE3\x81\x9F",
    "job finished \xE2\x9C\x85 next run \xF0\x9F\x95\x92 scheduled",
    "cache miss, loading from backing store",
    "user logged in: Jos\x65\xCC\x81 from M\xC3\xBCnchen",
    "payload validated against schema v3",
};

bool WriteAll(std::FILE* out, const char* data, std::size_t size) {
  return std::fwrite(data, 1, size, out) == size;
}

}  // namespace

std::string MakeLogChunk(std::size_t bytes, std::uint32_t seed, bool mixedScripts) {
  std::mt19937 random(seed);
  std::string chunk;
  chunk.reserve(bytes + 256);
  unsigned second = 0;
  char line[512];
  while (chunk.size() < bytes) {
    second += random() % 3;
    const unsigned ms = random() % 1000;
    const char* level = kLevels[random() % 6];
    const char* component = kComponents[random() % 7];
    const char* message = mixedScripts ? kMixedMessages[random() % 10] : kMessages[random() % 10];
    const unsigned worker = random() % 32;
    const unsigned id = random();
    const unsigned elapsed = random() % 2500;
    const unsigned item = random() % 100000;
    int n = std::snprintf(line, sizeof line,
                          "2024-06-%02u %02u:%02u:%02u.%03u %s [%s-%02u] %s id=%08x elapsed=%ums path=/api/v1/items/%u",
                          11 + second / 86400 % 18, second / 3600 % 24, second / 60 % 60, second % 60, ms, level,
                          component, worker, message, id, elapsed, item);
    // Some lines carry a longer tail, as stack traces and dumps do.
    if (random() % 8 == 0) {
      n += std::snprintf(line + n, sizeof line - static_cast<std::size_t>(n),
                         " detail=\"upstream returned 503 after %u attempts; circuit half-open\"", static_cast<unsigned>(random() % 9));
    }
    chunk.append(line, static_cast<std::size_t>(n));
    chunk += '\n';
  }
  return chunk;
}

bool WriteLogFile(const std::string& path, std::uint64_t size, bool mixedScripts) {
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) return false;
  const std::string chunk =
      MakeLogChunk(static_cast<std::size_t>(std::min<std::uint64_t>(size, kChunkBytes)), 1, mixedScripts);
  bool ok = true;
  std::uint64_t written = 0;
  while (ok && written + chunk.size() <= size) {
    ok = WriteAll(out, chunk.data(), chunk.size());
    written += chunk.size();
  }
  if (ok && written < size) {
    // The rest, cut after the last line break that fits.
    const std::size_t rest = static_cast<std::size_t>(size - written);
    const std::size_t cut = chunk.rfind('\n', rest - 1);
    if (cut != std::string::npos) ok = WriteAll(out, chunk.data(), cut + 1);
  }
  return std::fclose(out) == 0 && ok;
}

bool WriteUnbrokenFile(const std::string& path, std::uint64_t size, bool mixedScripts) {
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) return false;
  std::string chunk =
      MakeLogChunk(std::min<std::size_t>(kChunkBytes, static_cast<std::size_t>(size) + 1), 2, mixedScripts);
  const std::size_t firstBreak = chunk.find('\n');
  bool ok = WriteAll(out, chunk.data(), firstBreak + 1);
  for (char& c : chunk) {
    if (c == '\n') c = ' ';
  }
  std::uint64_t written = 0;
  while (ok && written < size) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), size - written));
    ok = WriteAll(out, chunk.data(), n);
    written += n;
  }
  return std::fclose(out) == 0 && ok;
}

// The reverse layout: size bytes without a break, then a break and at least tailBytes of ordinary
// lines.
bool WriteLongFirstLineFile(const std::string& path, std::uint64_t size, std::size_t tailBytes) {
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) return false;
  std::string chunk = MakeLogChunk(std::min<std::size_t>(kChunkBytes, static_cast<std::size_t>(size) + 1), 3);
  for (char& c : chunk) {
    if (c == '\n') c = ' ';
  }
  bool ok = true;
  std::uint64_t written = 0;
  while (ok && written < size) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), size - written));
    ok = WriteAll(out, chunk.data(), n);
    written += n;
  }
  const std::string tail = "\n" + MakeLogChunk(tailBytes, 4);
  ok = ok && WriteAll(out, tail.data(), tail.size());
  return std::fclose(out) == 0 && ok;
}

std::string PrepareBenchEnvironment(const std::string& name) {
  const char* base = std::getenv("NIMBREL_BENCH_DIR");
  std::string pattern = std::string(base != nullptr ? base : std::filesystem::temp_directory_path().c_str()) +
                        "/nimbrel-bench-" + name + "-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) std::abort();
  const std::string runtime = pattern + "/runtime";
  std::filesystem::create_directory(runtime);
  std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  setenv("NIMBREL_REGISTRY", (pattern + "/registry.sqlite3").c_str(), 1);
  setenv("NIMBREL_DISPLAY", "headless", 1);
  setenv("FONTCONFIG_FILE", NIMBREL_TEST_FONT_CONFIG, 1);
  return pattern;
}

}  // namespace view_bench
