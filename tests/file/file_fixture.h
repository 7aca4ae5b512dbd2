// What the tests of the file layer share: a temporary folder, one MappedFile
// that is closed after each test, files built from lists of LF offsets, and
// the reference answers computed from those lists.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "file/mapped_file.h"
#include "tests/base/fatal_guard.h"
#include "tests/support/temp_dir.h"

// size bytes of lower-case letters ('a' + offset % 26), with LF and CR
// bytes at the given offsets.
inline std::string Content(std::size_t size, const std::set<std::int64_t>& lfs, const std::set<std::int64_t>& crs) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('a' + i % 26);
  for (std::int64_t at : crs) bytes[static_cast<std::size_t>(at)] = '\r';
  for (std::int64_t at : lfs) bytes[static_cast<std::size_t>(at)] = '\n';
  return bytes;
}

// The LF offsets that lie in block b.
inline std::vector<FileOffset> BreaksOfBlock(const std::set<std::int64_t>& lfs, std::uint32_t b) {
  auto from = lfs.lower_bound(static_cast<std::int64_t>(b) * 65536);
  auto to = lfs.lower_bound((static_cast<std::int64_t>(b) + 1) * 65536);
  return std::vector<FileOffset>(from, to);
}

// The regular expression of the fatal box for message (any code when
// codeLine is empty).
inline std::string BoxFor(const std::string& message, const std::string& codeLine = {}) {
  return FatalBoxRegex(message, codeLine);
}

// Bytes of address space the process uses now.
inline std::uint64_t VirtualMemoryInUse() {
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    if (key == "VmSize:") {
      std::uint64_t kib = 0;
      status >> kib;
      return kib * 1024;
    }
    status.ignore(1 << 20, '\n');
  }
  return 0;
}

class FileFixture : public testing::Test {
 protected:
  void TearDown() override { file.Close(); }

  TempDir dir;
  MappedFile file;
};
