// An X server of a test's own (Xvfb on a free display number), for tests
// that take the server away from a program while it runs: the shared
// server of the test run (xvfb-run) must stay up for the other tests.
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

class OwnXServer {
 public:
  // Starts Xvfb with a screen of screen ("WxHxDEPTH") at dpi dots per inch
  // and waits until it takes connections (it writes its display number
  // then); Name() is empty when it could not start. The server keeps what a
  // client set (the root window's properties) after that client leaves.
  explicit OwnXServer(const std::string& screen = "800x600x24", int dpi = 96) {
    const std::string resolution = std::to_string(dpi);
    int ready[2];
    if (::pipe(ready) != 0) return;
    const std::string fd = std::to_string(ready[1]);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-dpi", resolution.c_str(),
               "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(ready[1]);
    std::string number;
    for (;;) {
      pollfd p{ready[0], POLLIN, 0};
      char c;
      if (::poll(&p, 1, 20000) <= 0 || ::read(ready[0], &c, 1) != 1 || c == '\n') break;
      number.push_back(c);
    }
    ::close(ready[0]);
    if (!number.empty()) name_ = ":" + number;
  }
  ~OwnXServer() { Kill(); }
  OwnXServer(const OwnXServer&) = delete;
  OwnXServer& operator=(const OwnXServer&) = delete;

  // ":N", or empty.
  const std::string& Name() const { return name_; }

  // Ends the server at once, as a crash or the end of a session would.
  void Kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  std::string name_;
};
