// Child processes of the viewer for the integration tests.
//
// A run is a fork and exec of the program with an environment built from the
// test's own, minus everything that could tie it to the user's session (home,
// configuration, runtime folder, display settings), plus the sandbox's
// paths and the test font configuration. Standard output and error are read
// together with poll() until both close, so that neither pipe can fill up and
// stall the program; the hang guard is the only clock involved.
#include "tests/support/viewer_harness.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <png.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>

// Starts a program with a controlled environment, collects what it writes through pipes and turns
// its end into a RunResult. RunViewer() and ViewerProcess share one path: StartChild() forks and
// execs, Pump() reads both pipes, TakeLines() sorts standard output into dumps and other lines,
// and Reap() fills in the status. The pipes are drained to their end before the process is waited
// for, so the result holds the whole output. The Sandbox supplies the paths that
// BuildEnvironment() passes to the program, so it must outlive the run. The functions at the end
// pick values out of parsed dumps and decode PNG files.
extern char** environ;

namespace viewer_test {
namespace {

namespace fs = std::filesystem;

const char kProgram[] = NIMBREL_BINARY_DIR "/app/nimbrel";
const char kFontConfig[] = NIMBREL_TEST_FONT_CONFIG;

// Variables of the test's environment that a run never inherits.
const char* const kDroppedVariables[] = {
    "NIMBREL_DISPLAY", "NIMBREL_SCREEN", "NIMBREL_SCALE", "NIMBREL_SCRIPT", "NIMBREL_REGISTRY",
    "XDG_RUNTIME_DIR", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "FONTCONFIG_FILE", "FONTCONFIG_PATH", "HOME",
};

// One counter serves all stems and sandboxes of the test process, so names differ even across
// stems: program-0 may be followed by script-1. It is atomic so that two threads cannot draw the
// same number.
std::atomic<int> uniqueCounter{0};

// Reports a failed system call as an exception whose text ends in the reason taken from errno.
[[noreturn]] void Fail(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

std::string UniqueName(std::string_view stem) {
  return std::string(stem) + "-" + std::to_string(uniqueCounter.fetch_add(1));
}

// Layers the variables in a map, where a later assignment replaces an earlier one: the inherited
// ones, the removals, the sandbox's values, then options.env. That order lets a test override or
// remove even the sandbox's settings.
std::vector<std::string> BuildEnvironment(const Sandbox& sandbox, const RunOptions& options,
                                          const std::string& scriptPath) {
  std::map<std::string, std::string> vars;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry(*e);
    // The split is at the first equals sign, so a value may contain more of them: A=b=c gives the
    // name A and the value b=c. An entry without the sign is skipped.
    auto eq = entry.find('=');
    if (eq == std::string::npos) continue;
    vars[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  // This must come before the assignments below. Names that are not set again, such as
  // XDG_CACHE_HOME, stay absent unless options.env brings them back.
  for (const char* name : kDroppedVariables) vars.erase(name);

  vars["NIMBREL_DISPLAY"] = options.display;
  vars["NIMBREL_REGISTRY"] = sandbox.Registry();
  vars["XDG_RUNTIME_DIR"] = sandbox.RuntimeDir();
  vars["XDG_CONFIG_HOME"] = sandbox.PathOf("config");
  vars["HOME"] = sandbox.Root();
  vars["FONTCONFIG_FILE"] = kFontConfig;
  // With an empty path the variable stays unset, since the inherited one was dropped above; the
  // script then comes through standard input.
  if (!scriptPath.empty()) vars["NIMBREL_SCRIPT"] = scriptPath;
  if (!options.screen.empty()) vars["NIMBREL_SCREEN"] = options.screen;
  for (const auto& [name, value] : options.env) {
    if (value.empty()) {
      vars.erase(name);
    } else {
      vars[name] = value;
    }
  }

  std::vector<std::string> env;
  env.reserve(vars.size());
  for (const auto& [name, value] : vars) env.push_back(name + "=" + value);
  return env;
}

struct Child {
  pid_t pid = -1;
  int input = -1;   // write end of the child's standard input; -1 for /dev/null
  int output = -1;  // read end of its standard output
  int errors = -1;  // read end of its standard error
};

// Starts the program. With a script path the child reads /dev/null as its
// standard input; without, it reads a pipe whose write end is returned.
Child StartChild(const Sandbox& sandbox, const RunOptions& options, const std::string& scriptPath) {
  const std::string program = options.program.empty() ? kProgram : options.program;
  std::vector<std::string> env = BuildEnvironment(sandbox, options, scriptPath);

  // Both arrays are built before the fork because allocating memory is not async-signal-safe. They
  // hold pointers into program, options.args and env, which must stay unchanged until execve has
  // used them. The null pointer at the end of each is required by execve.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : options.args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  // With a script file in[1] stays -1, which becomes Child::input and tells the users of Child
  // that there is no pipe to write to.
  int in[2] = {-1, -1};
  int out[2];
  int err[2];
  if (scriptPath.empty()) {
    if (pipe2(in, O_CLOEXEC) != 0) Fail("pipe");
  } else {
    in[0] = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (in[0] < 0) Fail("open /dev/null");
  }
  // Close-on-exec keeps these descriptors out of the started program and of other children that
  // exec later. A stray copy of a write end would hold back the end of file its reader waits for.
  // The copies dup2 makes below do not carry the flag, so 0, 1 and 2 survive the exec.
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) Fail("pipe");

  pid_t pid = fork();
  if (pid < 0) Fail("fork");
  if (pid == 0) {
    // Only async-signal-safe calls from here to exec.
    if (dup2(in[0], 0) < 0 || dup2(out[1], 1) < 0 || dup2(err[1], 2) < 0) _exit(126);
    if (!options.folder.empty() && chdir(options.folder.c_str()) != 0) _exit(126);
    // On success this does not return. A failure shows up as exit status 127, while failed
    // redirection or a bad folder gives 126; the test sees either one as an ordinary exit status.
    execve(program.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  // The parent gives up the child's ends. If it kept out[1] or err[1] open, Pump() would not see
  // the end of the output even after the child had gone.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  Child child;
  child.pid = pid;
  child.input = in[1];
  child.output = out[0];
  child.errors = err[0];
  return child;
}

// Moves every complete line of buffer into result (dumps or other output).
void TakeLines(std::string& buffer, RunResult& result, bool final) {
  std::size_t start = 0;
  while (true) {
    auto nl = buffer.find('\n', start);
    if (nl == std::string::npos) break;
    std::string line = buffer.substr(start, nl - start);
    start = nl + 1;
    Json parsed;
    if (line.starts_with("{")) {
      try {
        parsed = Json::parse(line);
      } catch (const std::invalid_argument&) {
        // not a dump: other output
      }
    }
    if (parsed.is_object()) {
      result.dumps.push_back(std::move(parsed));
    } else {
      result.otherOutput.push_back(line);
    }
  }
  buffer.erase(0, start);
  if (final && !buffer.empty()) {
    result.otherOutput.push_back(buffer);
    buffer.clear();
  }
}

// Reads what is ready on the two pipes, waiting at most timeoutMs. Closes a
// pipe (and sets it to -1) at its end. False when both are closed.
bool Pump(int& output, int& errors, std::string& outputBuffer, RunResult& result, int timeoutMs) {
  // poll ignores a negative descriptor, so a pipe that was already closed can stay in the array
  // while the other is still read.
  pollfd fds[2] = {{output, POLLIN, 0}, {errors, POLLIN, 0}};
  if (output < 0 && errors < 0) return false;
  int n = poll(fds, 2, timeoutMs);
  if (n < 0 && errno != EINTR) Fail("poll");
  char chunk[65536];
  // After a timeout (0) or an interrupted poll (-1) nothing is read, and the caller simply comes
  // round again with its deadline recomputed.
  for (int i = 0; i < 2 && n > 0; ++i) {
    int& fd = i == 0 ? output : errors;
    // Any event leads to a read, not just POLLIN: a hang-up may be reported alone, and the read
    // that returns 0 is what closes the pipe.
    if (fd < 0 || fds[i].revents == 0) continue;
    ssize_t got = read(fd, chunk, sizeof chunk);
    if (got > 0) {
      if (i == 0) {
        outputBuffer.append(chunk, static_cast<std::size_t>(got));
        TakeLines(outputBuffer, result, false);
      } else {
        result.errorText.append(chunk, static_cast<std::size_t>(got));
      }
    } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
      close(fd);
      fd = -1;
    }
  }
  return output >= 0 || errors >= 0;
}

// Waits without a time limit, so it is called after both pipes have ended. A normal exit gives its
// status, 3 for exit 3; a SIGKILL gives exitStatus -1 and signal 9.
void Reap(pid_t pid, RunResult& result) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) Fail("waitpid");
  }
  if (WIFEXITED(status)) {
    result.exitStatus = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.exitStatus = -1;
    result.signal = WTERMSIG(status);
  }
}

using Clock = std::chrono::steady_clock;

// Never returns a negative number, because poll would take that as waiting forever. A fraction of
// a millisecond counts as 0, which the callers treat as the deadline having passed.
int MillisecondsLeft(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

}  // namespace

// ---- Sandbox -------------------------------------------------------------

Sandbox::Sandbox() {
  // mkdtemp replaces the six X characters in place, so pattern holds the real folder name
  // afterwards.
  std::string pattern = (fs::temp_directory_path() / "nimbrel-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) Fail("mkdtemp");
  root_ = pattern;
  runtimeDir_ = root_ + "/run";
  if (mkdir(runtimeDir_.c_str(), 0700) != 0) Fail("mkdir " + runtimeDir_);
  registry_ = root_ + "/registry.sqlite3";
}

Sandbox::~Sandbox() {
  // The error_code overload reports a failed removal through ec instead of throwing, which matters
  // in a destructor.
  std::error_code ec;
  fs::remove_all(root_, ec);
}

std::string Sandbox::PathOf(std::string_view name) const { return root_ + "/" + std::string(name); }

std::string Sandbox::WriteFile(std::string_view name, std::string_view bytes) const {
  std::string path = PathOf(name);
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) Fail("write " + path);
  return path;
}

std::string Sandbox::MakeSparseFile(std::string_view name, std::uint64_t size, std::string_view head,
                                    std::string_view tail) const {
  // This keeps head and tail from overlapping and the unsigned size - tail.size() below from
  // wrapping around. A head of 6 bytes and a tail of 5 do not fit in a size of 10.
  if (head.size() + tail.size() > size) throw std::invalid_argument("sparse file smaller than its contents");
  std::string path = PathOf(name);
  fs::create_directories(fs::path(path).parent_path());
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) Fail("open " + path);
  // Setting the length first creates the hole; the two writes then fill just its ends. For a size
  // of 2147483649 and a tail of 4 bytes the tail starts at offset 2147483645.
  bool ok = ftruncate(fd, static_cast<off_t>(size)) == 0 &&
            pwrite(fd, head.data(), head.size(), 0) == static_cast<ssize_t>(head.size()) &&
            pwrite(fd, tail.data(), tail.size(), static_cast<off_t>(size - tail.size())) ==
                static_cast<ssize_t>(tail.size());
  close(fd);
  if (!ok) Fail("write " + path);
  return path;
}

std::string Sandbox::InstallProgram(const std::optional<std::string>& readme) const {
  std::string dir = PathOf(UniqueName("program"));
  fs::create_directories(dir);
  std::string copy = dir + "/nimbrel";
  fs::copy_file(kProgram, copy, fs::copy_options::overwrite_existing);
  fs::permissions(copy, fs::perms::owner_all, fs::perm_options::add);
  // WriteFile() takes names relative to the sandbox root, so the folder's last component is passed
  // rather than the full path in dir.
  if (readme) WriteFile(fs::path(dir).filename().string() + "/readme.txt", *readme);
  return copy;
}

// ---- Runs ----------------------------------------------------------------

RunResult RunViewer(const Sandbox& sandbox, const RunOptions& options) {
  std::string script;
  for (const auto& line : options.script) script += line + "\n";
  // The unique name lets several runs share a sandbox without overwriting one another's scripts.
  std::string scriptPath = sandbox.WriteFile(UniqueName("script") + ".txt", script);

  Child child = StartChild(sandbox, options, scriptPath);
  RunResult result;
  std::string outputBuffer;
  auto deadline = Clock::now() + std::chrono::seconds(options.killAfterSeconds);
  // The loop goes on after a kill, to collect what the program wrote before it died. The killed
  // flag keeps the signal from being sent again while the pipes drain.
  while (Pump(child.output, child.errors, outputBuffer, result, MillisecondsLeft(deadline))) {
    if (MillisecondsLeft(deadline) == 0 && !result.killed) {
      kill(child.pid, SIGKILL);
      result.killed = true;
    }
  }
  TakeLines(outputBuffer, result, true);
  // The child is not reaped before this point, so the pid used by the kill above still belongs to
  // it even if it had already exited.
  Reap(child.pid, result);
  return result;
}

// The empty script path makes StartChild() open a pipe for standard input, which Send() writes to.
// killAfterSeconds_ is applied afresh to each Dump() and to Finish(), not to the process's whole
// life.
ViewerProcess::ViewerProcess(const Sandbox& sandbox, const RunOptions& options)
    : killAfterSeconds_(options.killAfterSeconds) {
  // A copy that ended early must not take the test with it through SIGPIPE.
  signal(SIGPIPE, SIG_IGN);
  Child child = StartChild(sandbox, options, std::string());
  pid_ = child.pid;
  input_ = child.input;
  output_ = child.output;
  errors_ = child.errors;
  for (const auto& line : options.script) Send(line);
}

// After Finish() pid_ is -1 and nothing is left to do. Otherwise Finish() closes the pipes and
// reaps the killed process, so no zombie remains.
ViewerProcess::~ViewerProcess() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    Finish();
  }
}

void ViewerProcess::Send(const std::string& line) {
  if (input_ < 0) return;
  std::string text = line + "\n";
  std::size_t done = 0;
  while (done < text.size()) {
    // A pipe may take just part of the text, so done advances by what was written and the rest is
    // sent in the next round.
    ssize_t n = write(input_, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // the program has ended; Finish() tells the rest
    done += static_cast<std::size_t>(n);
  }
}

bool ViewerProcess::ReadSome(int timeoutMs) { return Pump(output_, errors_, outputBuffer_, result_, timeoutMs); }

Json ViewerProcess::Dump() {
  // The count is taken before sending, so a dump already received is not mistaken for the answer.
  // With one dump stored, the loop ends when a second arrives or standard output closes.
  std::size_t before = result_.dumps.size();
  Send("dump");
  auto deadline = Clock::now() + std::chrono::seconds(killAfterSeconds_);
  while (result_.dumps.size() == before && output_ >= 0) {
    int left = MillisecondsLeft(deadline);
    if (left == 0) {
      // The process is killed but not reaped here; Finish() or the destructor still has to do
      // that.
      kill(pid_, SIGKILL);
      result_.killed = true;
      break;
    }
    ReadSome(left);
  }
  return result_.dumps.size() > before ? result_.dumps.back() : Json();
}

RunResult ViewerProcess::Finish() {
  // A repeated call returns the stored result, since the process has already been waited for.
  if (pid_ <= 0) return result_;
  if (input_ >= 0) {
    // Closing the write end gives the program end of file on its standard input. This has to
    // precede the loop below, which waits for the program to close its output.
    close(input_);
    input_ = -1;
  }
  auto deadline = Clock::now() + std::chrono::seconds(killAfterSeconds_);
  while (ReadSome(MillisecondsLeft(deadline))) {
    if (MillisecondsLeft(deadline) == 0 && !result_.killed) {
      kill(pid_, SIGKILL);
      result_.killed = true;
    }
  }
  TakeLines(outputBuffer_, result_, true);
  Reap(pid_, result_);
  pid_ = -1;
  return result_;
}

// ---- Reading dumps -------------------------------------------------------

const Json* FindWindowOfClass(const Json& dump, std::string_view className) {
  // A null dump, as Dump() returns for an ended program, contains no keys and gives a null pointer
  // here. The pointer returned otherwise points into dump and is valid only as long as dump lives
  // unchanged.
  if (!dump.contains("windows")) return nullptr;
  for (const auto& w : dump["windows"]) {
    if (w.value("class", std::string()) == className) return &w;
  }
  return nullptr;
}

std::vector<std::string> RowTexts(const Json& dump) {
  std::vector<std::string> texts;
  if (!dump.contains("rows")) return texts;
  // A row without text adds an empty string, so the indexes of the result match those of the rows.
  for (const auto& row : dump["rows"]) texts.push_back(row.value("text", std::string()));
  return texts;
}

std::vector<std::string> MessageTexts(const Json& dump) {
  std::vector<std::string> texts;
  if (!dump.contains("messages")) return texts;
  for (const auto& box : dump["messages"]) texts.push_back(box.value("text", std::string()));
  return texts;
}

bool ReadPng(const std::string& path, Image* image) {
  png_image png;
  // libpng's simplified interface expects a zeroed structure with its version set before the first
  // call.
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&png, path.c_str())) return false;
  // Choosing the format after the header is read makes libpng convert the pixels to three bytes
  // each, whatever the file stores. PNG_IMAGE_SIZE below depends on it.
  png.format = PNG_FORMAT_RGB;
  std::vector<std::uint8_t> rgb(PNG_IMAGE_SIZE(png));
  if (!png_image_finish_read(&png, nullptr, rgb.data(), 0, nullptr)) {
    png_image_free(&png);
    return false;
  }
  image->width = static_cast<int>(png.width);
  image->height = static_cast<int>(png.height);
  image->pixels.resize(static_cast<std::size_t>(image->width) * image->height);
  for (std::size_t i = 0; i < image->pixels.size(); ++i) {
    // The bytes 0x12, 0x34, 0x56 become 0x00123456. Pixel i starts at byte 3 * i because the rows
    // are read without padding.
    image->pixels[i] = (std::uint32_t{rgb[3 * i]} << 16) | (std::uint32_t{rgb[3 * i + 1]} << 8) | rgb[3 * i + 2];
  }
  return true;
}

}  // namespace viewer_test
