// The face cache seen from outside: the built viewer started again and again
// over a font folder and configuration of the sandbox's own, with
// fontconfig's configuration debugging on (FC_DEBUG=1024 prints a line for
// each configuration file it loads), so a run shows whether it parsed the
// configuration. Whatever the cache holds, a start shows exactly what a
// start without it shows: the same rows, widths and pixels.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/gdi/face_match_cache.h"
#include "tests/support/viewer_harness.h"

namespace viewer_test {
namespace {

namespace fs = std::filesystem;

const char kDejaVu[] = NIMBREL_TEST_FONT_DIR "/";

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A sandbox with its own fonts (three DejaVu faces) and configuration.
class FontSandbox {
 public:
  FontSandbox() {
    fs::create_directories(Fonts());
    for (const char* face : {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf", "DejaVuSerif.ttf"}) {
      fs::copy_file(std::string(kDejaVu) + face, Fonts() + "/" + face);
    }
    config_ = sandbox_.WriteFile("fonts.conf", ConfigText(""));
    document_ = sandbox_.WriteFile("doc.txt", "The quick brown fox, 0123456789 (~!@#$%^&*)\nWave & Tip\n");
  }

  const Sandbox& Box() const { return sandbox_; }
  std::string Fonts() const { return sandbox_.PathOf("fonts"); }
  const std::string& Config() const { return config_; }
  std::string CacheFile(const std::string& cache = "cache") const {
    return sandbox_.PathOf(cache) + "/nimbrel/face-matches";
  }

  std::string ConfigText(const std::string& extra) const {
    return "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n<fontconfig>\n"
           "  <dir>" + Fonts() + "</dir>\n  <cachedir>" + sandbox_.PathOf("fc-cache") + "</cachedir>\n"
           "  <alias binding=\"same\"><family>sans-serif</family><prefer><family>DejaVu Sans</family></prefer></alias>\n" +
           extra + "</fontconfig>\n";
  }

  struct Start {
    bool parsedConfiguration = false;
    Json dump;
    std::string pixels;  // the screenshot's bytes
  };

  // One start with the cache in folder `cache` of the sandbox.
  Start Run(const std::string& cache = "cache", std::vector<std::pair<std::string, std::string>> env = {}) const {
    std::string png = sandbox_.PathOf("shot-" + std::to_string(runs_++) + ".png");
    RunOptions options = Options({"screenshot " + png, "dump"}, {document_});
    options.WithEnv("FONTCONFIG_FILE", config_).WithEnv("FC_DEBUG", "1024")
        .WithEnv("XDG_CACHE_HOME", sandbox_.PathOf(cache));
    for (auto& [name, value] : env) options.WithEnv(name, value);
    RunResult r = RunViewer(sandbox_, options);
    Start start;
    EXPECT_EQ(r.exitStatus, 0) << r.errorText;
    EXPECT_EQ(r.dumps.size(), 1u);
    if (!r.dumps.empty()) start.dump = r.dumps[0];
    for (const std::string& line : r.otherOutput) {
      if (line.find("Loading config file") != std::string::npos) start.parsedConfiguration = true;
    }
    start.pixels = ReadAll(png);
    EXPECT_FALSE(start.pixels.empty()) << "no screenshot";
    return start;
  }

  // A start with an empty cache folder of its own: what every start must show.
  Start Fresh(std::vector<std::pair<std::string, std::string>> env = {}) const {
    Start start = Run("fresh-" + std::to_string(runs_), std::move(env));
    EXPECT_TRUE(start.parsedConfiguration) << "a start without a cache must ask fontconfig";
    return start;
  }

 private:
  Sandbox sandbox_;
  std::string config_;
  std::string document_;
  mutable int runs_ = 0;
};

void ExpectSameScreen(const FontSandbox::Start& actual, const FontSandbox::Start& expected) {
  EXPECT_EQ(actual.dump["rows"], expected.dump["rows"]);
  EXPECT_EQ(actual.dump["font"], expected.dump["font"]);
  EXPECT_EQ(actual.dump["windows"], expected.dump["windows"]);
  EXPECT_TRUE(actual.pixels == expected.pixels) << "the screenshots differ";
}

TEST(FaceCache, StartWithUnchangedFontsReadsNoConfigurationAndShowsTheSamePixels) {
  FontSandbox box;
  FontSandbox::Start first = box.Run();
  EXPECT_TRUE(first.parsedConfiguration);
  ASSERT_TRUE(fs::exists(box.CacheFile()));
  struct stat file {}, folder {};
  ASSERT_EQ(stat(box.CacheFile().c_str(), &file), 0);
  ASSERT_EQ(stat(fs::path(box.CacheFile()).parent_path().c_str(), &folder), 0);
  EXPECT_EQ(file.st_mode & 0777, 0600u);
  EXPECT_EQ(folder.st_mode & 0777, 0700u);
  ASSERT_TRUE(first.dump["font"]["widths"].is_array());
  EXPECT_EQ(first.dump["font"]["widths"].size(), 256u);

  for (int i = 0; i < 2; ++i) {
    FontSandbox::Start again = box.Run();
    EXPECT_FALSE(again.parsedConfiguration) << "start " << i + 2 << " parsed the configuration";
    ExpectSameScreen(again, first);
  }
  // No temporary file is left beside the cache.
  int entries = 0;
  for (const auto& e : fs::directory_iterator(fs::path(box.CacheFile()).parent_path())) {
    (void)e;
    ++entries;
  }
  EXPECT_EQ(entries, 1);
}

// Each change to what the answers were drawn from makes the next start ask
// fontconfig again, show what a start without a cache shows, and leave a
// cache that the start after it uses.
TEST(FaceCache, ChangedFontsOrConfigurationAreFoundOnTheNextStart) {
  struct Case {
    const char* what;
    std::function<void(FontSandbox&)> change;
    std::vector<std::pair<std::string, std::string>> env = {};  // of the starts after the change
  } cases[] = {
      {"a font added to the font folder",
       [](FontSandbox& b) { fs::copy_file(std::string(kDejaVu) + "DejaVuSansMono.ttf", b.Fonts() + "/Mono.ttf"); }},
      {"the matched font file removed",
       [](FontSandbox& b) { fs::remove(b.Fonts() + "/DejaVuSans.ttf"); }},
      {"the matched font file rewritten in place by another face",
       [](FontSandbox& b) {
         std::string serif = ReadAll(std::string(kDejaVu) + "DejaVuSerif.ttf");
         std::ofstream(b.Fonts() + "/DejaVuSans.ttf", std::ios::binary | std::ios::trunc) << serif;
       }},
      {"the configuration file changed",
       [](FontSandbox& b) {
         std::ofstream(b.Config(), std::ios::trunc)
             << b.ConfigText("  <alias binding=\"same\"><family>Tahoma</family>"
                             "<prefer><family>DejaVu Serif</family></prefer></alias>\n");
       }},
      {"the user's own configuration created",
       [](FontSandbox& b) {
         b.Box().WriteFile("config/fontconfig/fonts.conf",
                           "<?xml version=\"1.0\"?>\n<fontconfig></fontconfig>\n");
       }},
      {"another language", [](FontSandbox&) {}, {{"LC_ALL", "C"}, {"LANG", "de_DE.UTF-8"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FontSandbox box;
    FontSandbox::Start before = box.Run();
    ASSERT_FALSE(box.Run().parsedConfiguration) << "the cache is not used";
    c.change(box);
    FontSandbox::Start after = box.Run("cache", c.env);
    EXPECT_TRUE(after.parsedConfiguration) << "the change was not noticed";
    ExpectSameScreen(after, box.Fresh(c.env));
    FontSandbox::Start later = box.Run("cache", c.env);
    EXPECT_FALSE(later.parsedConfiguration) << "the new cache is not used";
    ExpectSameScreen(later, after);
  }
}

// A cache file that is not whole, not well formed, not private or not a
// plain file is ignored, the start shows what a start without it shows, and
// leaves a good cache behind.
TEST(FaceCache, DamagedOrForeignCacheFileIsIgnoredAndReplaced) {
  struct Case {
    const char* what;
    std::function<void(const std::string& file, const std::string& good)> damage;
  } cases[] = {
      {"garbage", [](const std::string& f, const std::string&) { std::ofstream(f, std::ios::trunc) << "\x01\x02 \xff"; }},
      {"empty", [](const std::string& f, const std::string&) { std::ofstream(f, std::ios::trunc); }},
      {"cut before its end",
       [](const std::string& f, const std::string& good) {
         std::ofstream(f, std::ios::trunc) << good.substr(0, good.size() * 2 / 3);
       }},
      {"without its closing line",
       [](const std::string& f, const std::string& good) {
         std::ofstream(f, std::ios::trunc) << good.substr(0, good.rfind("end\n"));
       }},
      {"another format's header",
       [](const std::string& f, const std::string& good) {
         std::ofstream(f, std::ios::trunc) << "nimbrel face matches 999" << good.substr(good.find('\n'));
       }},
      {"an advance out of range",
       [](const std::string& f, const std::string& good) {
         std::string text = good;
         std::size_t metrics = text.find("\nmetrics ");
         std::size_t comma = text.find(',', metrics);
         text.insert(comma, "99999999999");
         std::ofstream(f, std::ios::trunc) << text;
       }},
      {"a line with a field too many",
       [](const std::string& f, const std::string& good) {
         std::string text = good;
         text.insert(text.find('\n', text.find("\nface ") + 1), " 7");
         std::ofstream(f, std::ios::trunc) << text;
       }},
      {"writable by others",
       [](const std::string& f, const std::string&) { ASSERT_EQ(chmod(f.c_str(), 0666), 0); }},
      {"a symbolic link to a good copy",
       [](const std::string& f, const std::string& good) {
         std::string copy = f + "-copy";
         std::ofstream(copy, std::ios::trunc) << good;
         ASSERT_EQ(chmod(copy.c_str(), 0600), 0);
         fs::remove(f);
         fs::create_symlink(copy, f);
       }},
      {"a FIFO, which must not be waited on",
       [](const std::string& f, const std::string&) {
         fs::remove(f);
         ASSERT_EQ(mkfifo(f.c_str(), 0600), 0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FontSandbox box;
    FontSandbox::Start reference = box.Run();
    const std::string good = ReadAll(box.CacheFile());
    ASSERT_FALSE(good.empty());
    c.damage(box.CacheFile(), good);
    FontSandbox::Start damaged = box.Run();
    EXPECT_TRUE(damaged.parsedConfiguration) << "the damaged cache was used";
    ExpectSameScreen(damaged, reference);
    EXPECT_FALSE(fs::is_symlink(box.CacheFile()));
    EXPECT_EQ(ReadAll(box.CacheFile()), good) << "the cache was not written anew";
    EXPECT_FALSE(box.Run().parsedConfiguration) << "the rewritten cache is not used";
  }
}

// A cache that is well formed but names a file that is no font, in the state
// the file is in, cannot be told from a good one until FreeType opens the
// file: that start draws no text with the face, and the next one asks
// fontconfig again and shows the right screen.
TEST(FaceCache, CachedFileThatIsNoFontIsForgottenForTheNextStart) {
  FontSandbox box;
  FontSandbox::Start reference = box.Run();
  std::string text = ReadAll(box.CacheFile());
  const std::string real = box.Fonts() + "/DejaVuSans.ttf";
  const std::string fake = box.Box().WriteFile("fake.ttf", "not a font at all");
  auto replaceAll = [&text](const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
      text.replace(at, from.size(), to);
    }
  };
  replaceAll("s:" + real + " ", "s:" + fake + " ");
  replaceAll(host::gdi::PathState(real), host::gdi::PathState(fake));
  ASSERT_EQ(text.find(real), std::string::npos);
  std::ofstream(box.CacheFile(), std::ios::trunc) << text;

  // The view's first measure opens the face (the Western characters above
  // U+00FF have no advances in the cache), so this start may ask fontconfig
  // for the faces it makes after that; its own face stays the broken one.
  FontSandbox::Start forged = box.Run();
  EXPECT_EQ(forged.dump["rows"], reference.dump["rows"]);
  FontSandbox::Start healed = box.Run();
  EXPECT_TRUE(healed.parsedConfiguration);
  ExpectSameScreen(healed, reference);
  EXPECT_FALSE(box.Run().parsedConfiguration);
}

// A start whose cache folder cannot be made still shows its screen.
TEST(FaceCache, StartWithoutAPlaceForTheCacheShowsTheSameScreen) {
  FontSandbox box;
  FontSandbox::Start reference = box.Fresh();
  box.Box().WriteFile("blocked", "a file where the cache folder would be");
  FontSandbox::Start blocked = box.Run("blocked");
  EXPECT_TRUE(blocked.parsedConfiguration);
  ExpectSameScreen(blocked, reference);
  EXPECT_TRUE(box.Run("blocked").parsedConfiguration);
}

}  // namespace
}  // namespace viewer_test
