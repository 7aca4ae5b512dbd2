// Reading the script's lines as they arrive.
//
// A descriptor is read only when poll says data are there, so a script
// arriving on a pipe never blocks the layer and the descriptor's flags,
// which the shell shares, are never changed. A file named as the script is
// read the same way rather than whole at the start: the name may be a
// device or a pipe, or a file larger than memory. Reading stops as soon as
// the next line is complete, so what is held is the line being read and one
// chunk; a line that grows past the bound ends the script before it can
// take more. A failure is written to standard error at once, in the form of
// every other script error, because nothing above the reader knows why the
// script stopped.
#include "platform/window/script_reader.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "platform/text.h"

namespace host {
namespace {

constexpr std::size_t kReadChunk = 16384;
// Handed-out lines are dropped from the buffer once they take this much.
constexpr std::size_t kCompactAfter = 65536;

std::string TooLong() { return "the line is longer than " + std::to_string(kMaxScriptLineBytes) + " bytes"; }

bool& AnyScriptFailed() {
  static bool failed = false;
  return failed;
}

}  // namespace

bool ScriptFailed() { return AnyScriptFailed(); }

ScriptReader::~ScriptReader() {
  if (ownsFd_ && fd_ >= 0) ::close(fd_);
}

ScriptReader::ScriptReader(ScriptReader&& other) noexcept { *this = std::move(other); }

ScriptReader& ScriptReader::operator=(ScriptReader&& other) noexcept {
  if (this == &other) return *this;
  if (ownsFd_ && fd_ >= 0) ::close(fd_);
  buffer_ = std::move(other.buffer_);
  start_ = other.start_;
  searched_ = other.searched_;
  fd_ = other.fd_;
  ownsFd_ = other.ownsFd_;
  eof_ = other.eof_;
  failed_ = other.failed_;
  lineNumber_ = other.lineNumber_;
  other.buffer_.clear();
  other.start_ = 0;
  other.searched_ = 0;
  other.fd_ = -1;
  other.ownsFd_ = false;
  other.eof_ = true;
  other.failed_ = false;
  other.lineNumber_ = 0;
  return *this;
}

ScriptReader ScriptReader::FromText(std::string text) {
  ScriptReader r;
  r.buffer_ = std::move(text);
  return r;
}

ScriptReader ScriptReader::FromDescriptor(int fd) {
  ScriptReader r;
  r.fd_ = fd;
  r.eof_ = false;
  return r;
}

bool ScriptReader::FromFile(const std::string& path, ScriptReader* reader, std::string* error) {
  auto refuse = [&](int err) {
    *error = "cannot read the script \"" + path + "\": " + std::strerror(err);
    return false;
  };
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return refuse(errno);
  struct stat st {};
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    int err = S_ISDIR(st.st_mode) ? EISDIR : errno;
    ::close(fd);
    return refuse(err);
  }
  *reader = FromDescriptor(fd);
  reader->ownsFd_ = true;
  return true;
}

bool ScriptReader::HasCompleteLine() {
  if (buffer_.find('\n', start_ + searched_) != std::string::npos) return true;
  searched_ = buffer_.size() - start_;
  return false;
}

void ScriptReader::Fail(std::string_view why) {
  std::string message = "nimbrel script: line " + std::to_string(lineNumber_ + 1) + ": ";
  message.append(why);
  message += "; the rest of the script is not read\n";
  WriteForTerminal(stderr, message);
  std::fflush(stderr);
  buffer_.clear();
  start_ = 0;
  searched_ = 0;
  eof_ = true;
  failed_ = true;
  AnyScriptFailed() = true;
}

bool ScriptReader::CheckLineLength() {
  // One byte more may still be the carriage return of the line's end.
  if (failed_ || HasCompleteLine() || buffer_.size() - start_ <= kMaxScriptLineBytes + 1) return true;
  Fail(TooLong());
  return false;
}

bool ScriptReader::NextLine(std::string* line) {
  if (start_ >= buffer_.size()) return false;
  std::size_t end = buffer_.find('\n', start_ + searched_);
  if (end == std::string::npos) {
    searched_ = buffer_.size() - start_;
    if (!CheckLineLength() || !eof_) return false;
    end = buffer_.size();
  }
  std::size_t length = end - start_;
  if (length > 0 && buffer_[end - 1] == '\r') --length;  // part of the line end
  if (length > kMaxScriptLineBytes) {
    Fail(TooLong());
    return false;
  }
  line->assign(buffer_, start_, length);
  start_ = std::min(end + 1, buffer_.size());
  searched_ = 0;
  ++lineNumber_;
  if (start_ > kCompactAfter) {
    buffer_.erase(0, start_);
    start_ = 0;
  }
  return true;
}

bool ScriptReader::AtEnd() const { return eof_ && start_ >= buffer_.size(); }

void ScriptReader::ReadAvailable() {
  while (!eof_ && fd_ >= 0 && !HasCompleteLine()) {
    pollfd p{fd_, POLLIN, 0};
    int ready = ::poll(&p, 1, 0);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) {
      if (ready < 0) Fail(std::string("cannot read the script: ") + std::strerror(errno));
      return;
    }
    char chunk[kReadChunk];
    ssize_t n = ::read(fd_, chunk, sizeof chunk);
    if (n > 0) {
      buffer_.append(chunk, static_cast<std::size_t>(n));
      if (!CheckLineLength()) return;
      continue;
    }
    if (n == 0) {
      eof_ = true;  // the end of the script
      return;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return;
    Fail(std::string("cannot read the script: ") + std::strerror(errno));
    return;
  }
}

void ScriptReader::Feed(std::string_view text) {
  buffer_.append(text);
  if (!text.empty() && text.back() != '\n') buffer_.push_back('\n');
}

}  // namespace host
