// Reading the script's lines as they arrive.
//
// Standard input is read only when poll says data are there, so a script
// arriving on a pipe never blocks the layer and the descriptor's flags,
// which the shell shares, are never changed.
#include "platform/window/script_reader.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace host {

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

bool ScriptReader::NextLine(std::string* line) {
  if (start_ >= buffer_.size()) return false;
  std::size_t end = buffer_.find('\n', start_);
  if (end == std::string::npos) {
    if (!eof_) return false;
    end = buffer_.size();
  }
  line->assign(buffer_, start_, end - start_);
  if (!line->empty() && line->back() == '\r') line->pop_back();
  start_ = std::min(end + 1, buffer_.size());
  ++lineNumber_;
  if (start_ > 65536) {
    buffer_.erase(0, start_);
    start_ = 0;
  }
  return true;
}

bool ScriptReader::AtEnd() const { return eof_ && start_ >= buffer_.size(); }

void ScriptReader::ReadAvailable() {
  if (eof_ || fd_ < 0) return;
  pollfd p{fd_, POLLIN, 0};
  while (::poll(&p, 1, 0) == 1 && (p.revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL))) {
    char chunk[4096];
    ssize_t n = ::read(fd_, chunk, sizeof chunk);
    if (n > 0) {
      buffer_.append(chunk, static_cast<std::size_t>(n));
      if (static_cast<std::size_t>(n) < sizeof chunk) return;
      continue;
    }
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
    eof_ = true;  // end of the script, or a descriptor that cannot be read
    return;
  }
}

void ScriptReader::Feed(std::string_view text) {
  buffer_.append(text);
  if (!text.empty() && text.back() != '\n') buffer_.push_back('\n');
}

}  // namespace host
