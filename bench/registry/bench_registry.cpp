// Benchmarks of the registry: what saving the position costs at every
// scroll step (an 8-byte REG_BINARY that changes and a REG_SZ path that does
// not, in an open key, and the whole save with the key opened by its path
// and closed again), a value read, the enumeration of 1000 bookmark keys as
// the bookmark menu walks them, one enumeration step at a random index, and
// the first call of a process, which opens and checks the database.
//
// The database lies in a fresh temporary folder ($NIMBREL_BENCH_DIR or the
// system's), never in the user's configuration.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/registry.h"
#include "platform/registry/store.h"

namespace {

constexpr const char16_t* kBookmark = u"Software\\Harvoln\\Nimbrel\\Bookmarks\\(default)";
constexpr const char16_t* kBookmarks = u"Software\\Harvoln\\Nimbrel\\Bookmarks";
const std::u16string kPath = u"/var/log/nimbrel/big.log";

std::string benchDir;

// A fresh, empty database for one benchmark.
void FreshDatabase(const char* name) {
  host::registry::Store::Get().Close();
  std::string path = benchDir + "/" + name + ".sqlite3";
  for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path + suffix);
  setenv("NIMBREL_REGISTRY", path.c_str(), 1);
}

HKEY Create(const char16_t* path) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, path, 0, nullptr, 0, 0, nullptr, &key, nullptr) != ERROR_SUCCESS) {
    std::abort();
  }
  return key;
}

LONG SetOffset(HKEY key, std::int64_t offset) {
  return RegSetValueExW(key, u"Offset", 0, REG_BINARY, reinterpret_cast<const BYTE*>(&offset), 8);
}

LONG SetFilename(HKEY key, const std::u16string& path) {
  return RegSetValueExW(key, u"Filename", 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                        static_cast<DWORD>(2 * (path.size() + 1)));
}

void BM_SetBinary8Changing(benchmark::State& state) {
  FreshDatabase("set_binary");
  HKEY key = Create(kBookmark);
  std::int64_t offset = 0;
  for (auto _ : state) {
    if (SetOffset(key, offset += 100) != ERROR_SUCCESS) state.SkipWithError("write failed");
  }
  RegCloseKey(key);
}
BENCHMARK(BM_SetBinary8Changing)->Unit(benchmark::kMicrosecond);

void BM_SetStringUnchanged(benchmark::State& state) {
  FreshDatabase("set_string_same");
  HKEY key = Create(kBookmark);
  for (auto _ : state) {
    if (SetFilename(key, kPath) != ERROR_SUCCESS) state.SkipWithError("write failed");
  }
  RegCloseKey(key);
}
BENCHMARK(BM_SetStringUnchanged)->Unit(benchmark::kMicrosecond);

void BM_SetStringChanging(benchmark::State& state) {
  FreshDatabase("set_string");
  HKEY key = Create(kBookmark);
  std::u16string other = kPath + u"x";
  bool flip = false;
  for (auto _ : state) {
    if (SetFilename(key, (flip = !flip) ? kPath : other) != ERROR_SUCCESS) state.SkipWithError("write failed");
  }
  RegCloseKey(key);
}
BENCHMARK(BM_SetStringChanging)->Unit(benchmark::kMicrosecond);

// What one scroll step adds: the position saved as the bookmarks save it.
void BM_SavePositionByPath(benchmark::State& state) {
  FreshDatabase("save_position");
  std::int64_t offset = 0;
  for (auto _ : state) {
    HKEY key = Create(kBookmark);
    if (SetOffset(key, offset += 100) != ERROR_SUCCESS || SetFilename(key, kPath) != ERROR_SUCCESS) {
      state.SkipWithError("write failed");
    }
    RegCloseKey(key);
  }
}
BENCHMARK(BM_SavePositionByPath)->Unit(benchmark::kMicrosecond);

void BM_QueryValue(benchmark::State& state) {
  FreshDatabase("query");
  HKEY key = Create(kBookmark);
  SetOffset(key, 300);
  for (auto _ : state) {
    std::int64_t offset = 0;
    DWORD type = 0, size = 8;
    if (RegQueryValueExW(key, u"Offset", nullptr, &type, reinterpret_cast<BYTE*>(&offset), &size) !=
        ERROR_SUCCESS) {
      state.SkipWithError("read failed");
    }
    benchmark::DoNotOptimize(offset);
  }
  RegCloseKey(key);
}
BENCHMARK(BM_QueryValue)->Unit(benchmark::kMicrosecond);

// 1000 bookmark keys named like paths.
void FillBookmarks(const char* name) {
  FreshDatabase(name);
  for (int i = 0; i < 1000; ++i) {
    std::string path = "/home/user/logs/server-" + std::to_string(i * 7919 % 1000) + ".log";
    std::u16string key = std::u16string(kBookmarks) + u"\\" + std::u16string(path.begin(), path.end());
    HKEY bookmark = Create(key.c_str());
    SetOffset(bookmark, i);
    RegCloseKey(bookmark);
  }
}

void BM_EnumerateThousandKeys(benchmark::State& state) {
  FillBookmarks("enumerate");
  HKEY key = nullptr;
  RegOpenKeyExW(HKEY_CURRENT_USER, kBookmarks, 0, 0, &key);
  for (auto _ : state) {
    DWORD index = 0;
    for (;; ++index) {
      WCHAR name[512];
      DWORD size = 512;
      if (RegEnumKeyExW(key, index, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
      benchmark::DoNotOptimize(name);
    }
    if (index != 1000) state.SkipWithError("not 1000 keys");
  }
  state.SetItemsProcessed(state.iterations() * 1000);
  RegCloseKey(key);
}
BENCHMARK(BM_EnumerateThousandKeys)->Unit(benchmark::kMillisecond);

void BM_EnumerateAtIndex(benchmark::State& state) {
  FillBookmarks("enumerate_index");
  HKEY key = nullptr;
  RegOpenKeyExW(HKEY_CURRENT_USER, kBookmarks, 0, 0, &key);
  DWORD index = 0;
  for (auto _ : state) {
    WCHAR name[512];
    DWORD size = 512;
    index = (index + 389) % 1000;  // never the one after the last asked
    if (RegEnumKeyExW(key, index, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
      state.SkipWithError("enumeration failed");
    }
  }
  RegCloseKey(key);
}
BENCHMARK(BM_EnumerateAtIndex)->Unit(benchmark::kMicrosecond);

// The first registry call of a process with 1000 bookmarks stored: the
// database opened, checked and its settings key opened.
void BM_FirstCallWithThousandBookmarks(benchmark::State& state) {
  FillBookmarks("first_call");
  for (auto _ : state) {
    host::registry::Store::Get().Close();
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kBookmarks, 0, 0, &key) != ERROR_SUCCESS) {
      state.SkipWithError("open failed");
    }
    RegCloseKey(key);
  }
}
BENCHMARK(BM_FirstCallWithThousandBookmarks)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  const char* base = std::getenv("NIMBREL_BENCH_DIR");
  std::string pattern =
      std::string(base ? base : std::filesystem::temp_directory_path().c_str()) + "/nimbrel-bench-registry-XXXXXX";
  if (!mkdtemp(pattern.data())) return 1;
  benchDir = pattern;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  host::registry::Store::Get().Close();
  std::filesystem::remove_all(benchDir);
  return 0;
}
