// The program as a user installs it: `cmake --install` into a temporary
// prefix (and into a staging root under DESTDIR), and the Debian package
// unpacked into a temporary root. Each test checks the files where a
// desktop, man and the program itself look for them, and runs the installed
// viewer headless from there: it must find its bundled readme.txt in
// ../share/nimbrel and show a file named on its command line.
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "resources/resource_ids.h"
#include "resources/resources.h"
#include "tests/support/viewer_harness.h"

namespace viewer_test {
namespace {

namespace fs = std::filesystem;

std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A command's exit status and what it wrote to each stream.
struct CommandResult {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs command (a shell command line) with its output in files of sandbox.
CommandResult RunCommand(const Sandbox& sandbox, const std::string& command) {
  std::string out = sandbox.PathOf("command.out");
  std::string err = sandbox.PathOf("command.err");
  int raw = std::system((command + " >'" + out + "' 2>'" + err + "' </dev/null").c_str());
  CommandResult r;
  r.status = raw != -1 && WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  r.out = ReadWhole(out);
  r.err = ReadWhole(err);
  return r;
}

std::string Quoted(const std::string& s) { return "'" + s + "'"; }

// `cmake --install` of this build into prefix, under destdir when one is
// given (DESTDIR never comes from the test's own environment).
std::string InstallCommand(const std::string& prefix, const std::string& destdir = "") {
  std::string env = destdir.empty() ? "env -u DESTDIR " : "env DESTDIR=" + Quoted(destdir) + " ";
  return env + Quoted(NIMBREL_CMAKE_COMMAND) + " --install " + Quoted(NIMBREL_BINARY_DIR) + " --prefix " +
         Quoted(prefix);
}

// The sizes of the hicolor theme's folders that desktops ask for.
constexpr int kIconSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};

// Checks the installed files under root (the prefix as seen on disk).
void ExpectInstalledFiles(const std::string& root) {
  for (const char* program : {"bin/nimbrel", "bin/nimbrel-reg"}) {
    struct stat info {};
    ASSERT_EQ(::stat((root + "/" + program).c_str(), &info), 0) << program;
    EXPECT_TRUE(S_ISREG(info.st_mode) && (info.st_mode & S_IXOTH)) << program << " is not an executable file";
  }
  EXPECT_EQ(ReadWhole(root + "/share/nimbrel/readme.txt"), ReadWhole(NIMBREL_SOURCE_DIR "/resources/readme.txt"));
  // Debian's places: the manual pages compressed, the copyright file and
  // the changelog (compressed) in share/doc/nimbrel.
  for (const char* file : {"share/man/man1/nimbrel.1.gz", "share/man/man1/nimbrel-reg.1.gz",
                           "share/doc/nimbrel/copyright", "share/doc/nimbrel/changelog.gz"}) {
    EXPECT_TRUE(fs::is_regular_file(root + "/" + file)) << file;
  }
  EXPECT_EQ(ReadWhole(root + "/share/doc/nimbrel/copyright"), ReadWhole(NIMBREL_SOURCE_DIR "/packaging/copyright"));

  std::string entry = ReadWhole(root + "/share/applications/nimbrel.desktop");
  std::vector<std::string> lines = Lines(entry);
  for (const char* wanted : {"Type=Application", "Exec=nimbrel %f", "Icon=nimbrel", "Terminal=false"}) {
    EXPECT_NE(std::find(lines.begin(), lines.end(), wanted), lines.end()) << wanted << " missing from\n" << entry;
  }
  EXPECT_NE(entry.find("\nMimeType=text/plain;"), std::string::npos) << entry;
  EXPECT_NE(entry.find(";text/x-log;"), std::string::npos) << entry;
  EXPECT_NE(entry.find("\nCategories="), std::string::npos) << entry;

  // Every size is a square PNG of that size; the ones the program draws
  // itself carry its pixels exactly (where they are opaque: the reader
  // drops the alpha channel).
  for (int size : kIconSizes) {
    SCOPED_TRACE("icon " + std::to_string(size));
    std::string path = root + "/share/icons/hicolor/" + std::to_string(size) + "x" + std::to_string(size) +
                       "/apps/nimbrel.png";
    Image image;
    ASSERT_TRUE(ReadPng(path, &image)) << path;
    EXPECT_EQ(image.width, size);
    EXPECT_EQ(image.height, size);
    for (const host::IconResource& icon : ProgramResourceTable().icons) {
      if (icon.id != IDI_NIMBREL || icon.width != size || icon.height != size) continue;
      int opaque = 0;
      for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
          std::uint32_t drawn = icon.pixels[static_cast<std::size_t>(y * size + x)];
          if ((drawn >> 24) != 0xFF) continue;
          ++opaque;
          ASSERT_EQ(image.At(x, y), drawn & 0xFFFFFF) << "at " << x << ", " << y;
        }
      }
      EXPECT_GT(opaque, size * size / 2);
    }
  }
}

// Runs the installed viewer headless: alone it shows the bundled readme
// (found in ../share/nimbrel), with a path that file; --help and --version
// answer with no display at all.
void ExpectInstalledViewerRuns(const Sandbox& sandbox, const std::string& program) {
  RunResult alone = RunViewer(sandbox, Options({"dump"}).WithProgram(program));
  ASSERT_EQ(alone.exitStatus, 0) << alone.errorText;
  ASSERT_EQ(alone.dumps.size(), 1u);
  EXPECT_TRUE(MessageTexts(alone.dumps[0]).empty()) << alone.dumps[0].dump();
  std::vector<std::string> readme = RowTexts(alone.dumps[0]);
  ASSERT_FALSE(readme.empty());
  EXPECT_EQ(readme[0], "Nimbrel");

  std::string doc = sandbox.WriteFile("docs/notes.log", "first entry\nsecond entry\n");
  RunResult shown = RunViewer(sandbox, Options({"dump"}, {doc}).WithProgram(program));
  ASSERT_EQ(shown.exitStatus, 0) << shown.errorText;
  ASSERT_EQ(shown.dumps.size(), 1u);
  EXPECT_EQ(RowTexts(shown.dumps[0]), (std::vector<std::string>{"first entry", "second entry"}));

  // An SDL display with nowhere to show a window: the answers need none.
  std::string helpCommand = "env -u DISPLAY -u WAYLAND_DISPLAY NIMBREL_DISPLAY=sdl " + Quoted(program);
  CommandResult help = RunCommand(sandbox, helpCommand + " --help");
  EXPECT_EQ(help.status, 0) << help.err;
  std::vector<std::string> helpLines = Lines(help.out);
  EXPECT_LE(helpLines.size(), 23u) << help.out;  // one screen of 24 rows, the prompt on the last
  for (const std::string& line : helpLines) EXPECT_LE(line.size(), 80u) << line;
  for (const char* topic : {"Usage: nimbrel [-f] [FILE]", "Page Down", "Ctrl+Q", "Ctrl+T", "F5", "NIMBREL_DISPLAY", "nimbrel(1)"}) {
    EXPECT_NE(help.out.find(topic), std::string::npos) << topic << " missing from\n" << help.out;
  }
  CommandResult version = RunCommand(sandbox, helpCommand + " --version");
  EXPECT_EQ(version.status, 0) << version.err;
  EXPECT_EQ(version.out, "Nimbrel 0.1.0\n");
}

TEST(Install, CmakeInstallIntoAPrefixAndAStagingRoot) {
  struct Case {
    const char* name;
    std::string destdir;  // relative to the sandbox; empty: none
    std::string prefix;   // --prefix; relative to the sandbox unless it starts with '/'
  } cases[] = {
      {"a prefix of its own", "", "opt/nimbrel"},
      {"a staging root for /usr", "root", "/usr"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sandbox sandbox;
    std::string prefix = c.prefix[0] == '/' ? c.prefix : sandbox.PathOf(c.prefix);
    std::string destdir = c.destdir.empty() ? "" : sandbox.PathOf(c.destdir);
    CommandResult install = RunCommand(sandbox, InstallCommand(prefix, destdir));
    ASSERT_EQ(install.status, 0) << install.out << install.err;
    std::string root = c.destdir.empty() ? prefix : sandbox.PathOf(c.destdir) + prefix;
    ExpectInstalledFiles(root);
    if (HasFatalFailure()) return;
    // Nothing else: no test, benchmark or build tool is installed.
    std::vector<std::string> programs;
    for (const auto& entry : fs::directory_iterator(root + "/bin")) programs.push_back(entry.path().filename());
    std::sort(programs.begin(), programs.end());
    EXPECT_EQ(programs, (std::vector<std::string>{"nimbrel", "nimbrel-reg"}));
    ExpectInstalledViewerRuns(sandbox, root + "/bin/nimbrel");
  }
}

TEST(Install, DesktopEntryIsValidAndTheManualPageRendersCleanly) {
  Sandbox sandbox;
  std::string prefix = sandbox.PathOf("usr");
  CommandResult install = RunCommand(sandbox, InstallCommand(prefix));
  ASSERT_EQ(install.status, 0) << install.out << install.err;

  CommandResult validate =
      RunCommand(sandbox, "desktop-file-validate " + Quoted(prefix + "/share/applications/nimbrel.desktop"));
  EXPECT_EQ(validate.status, 0) << validate.out << validate.err;
  EXPECT_EQ(validate.out + validate.err, "");  // no warnings or hints either

  // man's own warnings and groff's (bad requests, unknown escapes) go to
  // standard error.
  const std::string pages = prefix + "/share/man/man1/";
  CommandResult reg = RunCommand(sandbox, "MANWIDTH=80 LC_ALL=C.UTF-8 man --warnings -E UTF-8 -l " +
                                       Quoted(pages + "nimbrel-reg.1.gz"));
  EXPECT_EQ(reg.status, 0) << reg.err;
  EXPECT_EQ(reg.err, "");
  for (const char* topic : {"export", "import", "NIMBREL_REGISTRY", "EXIT STATUS", "nimbrel(1)"}) {
    EXPECT_NE(reg.out.find(topic), std::string::npos) << topic << " missing from nimbrel-reg's manual page";
  }
  CommandResult man = RunCommand(sandbox, "MANWIDTH=80 LC_ALL=C.UTF-8 man --warnings -E UTF-8 -l " +
                                       Quoted(pages + "nimbrel.1.gz"));
  EXPECT_EQ(man.status, 0) << man.err;
  EXPECT_EQ(man.err, "");
  EXPECT_EQ(man.out.find('@'), std::string::npos) << "a placeholder was left:\n" << man.out;
  for (const char* topic : {"NAME", "SYNOPSIS", "KEYS", "MOUSE", "MENUS", "SETTINGS", "ENVIRONMENT", "FILES",
                            "EXIT STATUS", "Nimbrel 0.1.0", "Ctrl+Q", "Ctrl+O", "Page Down", "Save As Default",
                            "Edit Options", "Save Bookmark", "WordWrap", "FontFace", "FontSize", "FontQuality",
                            "FontWeight", "BufferLeft", "BufferRight", "BufferTop", "BufferBottom", "ScrollMode",
                            "AutoSavePos", "AutoLoadPos", "ScrollLines", "NIMBREL_DISPLAY", "NIMBREL_SCREEN",
                            "NIMBREL_SCALE", "NIMBREL_SCRIPT", "NIMBREL_REGISTRY", "registry.sqlite3",
                            "share/nimbrel/readme.txt", "255"}) {
    EXPECT_NE(man.out.find(topic), std::string::npos) << topic << " missing from the manual page";
  }
}

// A key's name as the documentation writes it ("Ctrl+Q", "Shift+F3"); empty
// for a key this test cannot name yet.
std::string ShortcutName(const ACCEL& shortcut) {
  std::string name;
  if (shortcut.fVirt & FCONTROL) name += "Ctrl+";
  if (shortcut.fVirt & FALT) name += "Alt+";
  if (shortcut.fVirt & FSHIFT) name += "Shift+";
  const WORD key = shortcut.key;
  if ((key >= 'A' && key <= 'Z') || (key >= '0' && key <= '9')) return name + static_cast<char>(key);
  if (key >= VK_F1 && key <= VK_F12) return name + "F" + std::to_string(key - VK_F1 + 1);
  return "";
}

// Every shortcut of the program's accelerator table is named in the three
// places a user reads: --help, the manual page and the bundled readme.
TEST(Install, EveryShortcutIsDocumented) {
  Sandbox sandbox;
  const std::string program = NIMBREL_BINARY_DIR "/app/nimbrel";
  CommandResult help = RunCommand(sandbox, "env -u DISPLAY NIMBREL_DISPLAY=sdl " + Quoted(program) + " --help");
  ASSERT_EQ(help.status, 0) << help.err;
  const std::string manual = ReadWhole(NIMBREL_SOURCE_DIR "/packaging/nimbrel.1");
  const std::string readme = ReadWhole(NIMBREL_SOURCE_DIR "/resources/readme.txt");
  ASSERT_FALSE(manual.empty());
  ASSERT_FALSE(readme.empty());
  int shortcuts = 0;
  for (const host::AcceleratorTableResource& table : ProgramResourceTable().accelerators) {
    for (const ACCEL& shortcut : table.entries) {
      const std::string name = ShortcutName(shortcut);
      ASSERT_FALSE(name.empty()) << "key " << shortcut.key << ": give ShortcutName its name";
      ++shortcuts;
      EXPECT_NE(help.out.find(name), std::string::npos) << name << " missing from --help";
      EXPECT_NE(manual.find(name), std::string::npos) << name << " missing from the manual page";
      EXPECT_NE(readme.find(name), std::string::npos) << name << " missing from readme.txt";
    }
  }
  EXPECT_GE(shortcuts, 8);
}

TEST(Install, DebianPackageCarriesTheFilesAndTheirDependencies) {
  Sandbox sandbox;
  std::string out = sandbox.PathOf("package");
  CommandResult pack = RunCommand(sandbox, Quoted(NIMBREL_CPACK_COMMAND) + " -G DEB --config " +
                                        Quoted(NIMBREL_BINARY_DIR "/CPackConfig.cmake") + " -B " + Quoted(out));
  ASSERT_EQ(pack.status, 0) << pack.out << pack.err;
  std::string deb;
  for (const auto& entry : fs::directory_iterator(out)) {
    if (entry.path().extension() == ".deb") deb = entry.path();
  }
  ASSERT_FALSE(deb.empty()) << pack.out;

  CommandResult control = RunCommand(sandbox, "dpkg-deb -f " + Quoted(deb) + " Package Depends");
  ASSERT_EQ(control.status, 0) << control.err;
  EXPECT_NE(control.out.find("Package: nimbrel\n"), std::string::npos) << control.out;
  // From the programs' links (dpkg-shlibdeps: the C library; the font, image
  // and database libraries are linked in), SDL2, which the window opens at run
  // time, a font, and the configuration the linked fontconfig reads.
  for (const char* dependency : {"libc6", "libsdl2-2.0-0", "fonts-dejavu-core", "fontconfig-config"}) {
    EXPECT_NE(control.out.find(dependency), std::string::npos) << dependency << " missing from\n" << control.out;
  }
  // A CJK face for the characters the default face lacks is recommended.
  CommandResult recommends = RunCommand(sandbox, "dpkg-deb -f " + Quoted(deb) + " Recommends");
  ASSERT_EQ(recommends.status, 0) << recommends.err;
  EXPECT_NE(recommends.out.find("fonts-wqy-microhei"), std::string::npos) << recommends.out;

  // Debian's policy as lintian checks it: no errors. The test's build links
  // the font, image and compression libraries statically, which lintian
  // reports as embedded copies; scripts/package.sh builds the package with
  // the system's shared libraries, so that report does not apply to it.
  CommandResult lint = RunCommand(sandbox, "lintian --no-tag-display-limit " + Quoted(deb));
  std::string errors;
  for (const std::string& line : Lines(lint.out)) {
    if (line.rfind("E: ", 0) != 0) continue;
    if (NIMBREL_STATIC_LINK && line.find(": embedded-library ") != std::string::npos) continue;
    errors += line + "\n";
  }
  EXPECT_EQ(errors, "") << lint.out << lint.err;
  EXPECT_NE(lint.status, -1) << lint.err;

  std::string root = sandbox.PathOf("root");
  CommandResult unpack = RunCommand(sandbox, "dpkg-deb -x " + Quoted(deb) + " " + Quoted(root));
  ASSERT_EQ(unpack.status, 0) << unpack.err;
  ExpectInstalledFiles(root + "/usr");
  if (HasFatalFailure()) return;
  ExpectInstalledViewerRuns(sandbox, root + "/usr/bin/nimbrel");
}

}  // namespace
}  // namespace viewer_test
