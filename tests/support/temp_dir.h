// A temporary folder for one test, removed with everything in it when the
// test ends, and helpers to make the files the tests open. Every test
// program of the project uses this one (it needs only GoogleTest).
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

class TempDir {
 public:
  TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/nimbrel-test-XXXXXX";
    if (!mkdtemp(pattern.data())) ADD_FAILURE() << "mkdtemp failed for " << pattern;
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // The folder itself, and a name inside it.
  const std::string& Path() const { return path_; }
  std::string Path(std::string_view name) const { return path_ + "/" + std::string(name); }

  // A file holding exactly bytes.
  std::string WriteFile(std::string_view name, std::string_view bytes) const {
    std::string file = Path(name);
    int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    EXPECT_GE(fd, 0) << file;
    std::size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
      if (n <= 0) {
        ADD_FAILURE() << "write failed for " << file;
        break;
      }
      done += static_cast<std::size_t>(n);
    }
    close(fd);
    return file;
  }

  // A sparse file of size bytes (zeros) with the given bytes at their offsets.
  std::string WriteSparseFile(std::string_view name, std::int64_t size,
                              const std::map<std::int64_t, char>& bytes) const {
    std::string file = Path(name);
    int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    EXPECT_GE(fd, 0) << file;
    EXPECT_EQ(ftruncate(fd, size), 0) << file;
    for (const auto& [offset, byte] : bytes) {
      EXPECT_EQ(pwrite(fd, &byte, 1, offset), 1) << file << " at " << offset;
    }
    close(fd);
    return file;
  }

 private:
  std::string path_;
};
