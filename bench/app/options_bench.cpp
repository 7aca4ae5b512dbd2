// The options as a user works them, timed on the in-process headless
// display with a real MainWindow and a real document: opening the options
// panel (the window and its two boxes built, the view laid out again and
// repainted below it), a choice applied (the option set, then the font
// rebuilt, the layout and the scroll bar redone and the window repainted),
// filling the lower box for "Font Face" (the installed families enumerated),
// "Save As Default" (thirteen values written to the registry, one transaction
// each), and reading the stored settings as the window's construction does,
// from an empty and from a populated registry.
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <benchmark/benchmark.h>

#include "app/main_window.h"
#include "platform/combobox.h"
#include "platform/internal/controls_internal.h"
#include "platform/internal/headless_testing.h"
#include "platform/registry/store.h"

namespace {

namespace ht = host::testing;

std::string& BenchDir() {
  static std::string dir = [] {
    char pattern[] = "/tmp/nimbrel-options-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) std::abort();
    return std::string(pattern);
  }();
  return dir;
}

// The registry the window uses from now on.
void UseRegistry(const std::string& name) {
  host::registry::Store::Get().Close();
  setenv("NIMBREL_REGISTRY", (BenchDir() + "/" + name).c_str(), 1);
}

struct Viewer {
  MainWindow* window = nullptr;

  Viewer() {
    setenv("FONTCONFIG_FILE", NIMBREL_TEST_FONT_CONFIG, 0);
    UseRegistry("empty.sqlite3");
    const std::string doc = BenchDir() + "/app.log";
    {
      std::ofstream out(doc);
      for (int i = 0; i < 20000; ++i) {
        char line[160];
        std::snprintf(line, sizeof line,
                      "2024-03-%02d 12:%02d:%02d.%03d INFO  [worker-%d] request %d served in %d ms, status 200\n",
                      1 + i % 28, i % 60, (i * 7) % 60, i % 1000, i % 16, i, 3 + i % 97);
        out << line;
      }
    }
    window = new MainWindow;  // lives until the process ends
    ht::StartHeadless();
    window->RegisterWindowClass();
    window->Create();
    if (!window->OpenDocument(doc)) std::abort();
    window->Refresh();
    ht::RunUntilIdle();
  }
};

MainWindow& TheWindow() {
  static Viewer viewer;
  return *viewer.window;
}

void OpenPanel(MainWindow& w) {
  if (w.options.hwnd == nullptr) w.OnCommand(40008);
  ht::RunUntilIdle();
}

void ClosePanel(MainWindow& w) {
  if (w.options.hwnd != nullptr) w.OnCommand(40008);
  ht::RunUntilIdle();
}

// Selects option i in the upper box as a pick there does.
void SelectOption(MainWindow& w, int i) {
  SendMessageW(w.options.optionCombo, CB_SETCURSEL, static_cast<WPARAM>(i), 0);
  w.options.FillValueCombo();
}

void BM_OpenOptionsPanel(benchmark::State& state) {
  MainWindow& w = TheWindow();
  ClosePanel(w);
  for (auto _ : state) {
    OpenPanel(w);  // built, laid out again and repainted
    state.PauseTiming();
    ClosePanel(w);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_OpenOptionsPanel)->Unit(benchmark::kMicrosecond);

void BM_CloseOptionsPanel(benchmark::State& state) {
  MainWindow& w = TheWindow();
  for (auto _ : state) {
    state.PauseTiming();
    OpenPanel(w);
    state.ResumeTiming();
    ClosePanel(w);
  }
}
BENCHMARK(BM_CloseOptionsPanel)->Unit(benchmark::kMicrosecond);

// A choice applied and painted. Option 2 is "Font Size" (choices "12" at 7
// and "14" at 8: the font is rebuilt each time), option 0 "Word Wrap".
void BM_ApplyChoice(benchmark::State& state) {
  MainWindow& w = TheWindow();
  OpenPanel(w);
  const int option = static_cast<int>(state.range(0));
  const int choices[2] = {static_cast<int>(state.range(1)), static_cast<int>(state.range(2))};
  SelectOption(w, option);
  int n = 0;
  for (auto _ : state) {
    SendMessageW(w.options.valueCombo, CB_SETCURSEL, static_cast<WPARAM>(choices[n++ & 1]), 0);
    w.options.ApplyValue();
    ht::RunUntilIdle();  // the repaint
  }
  SelectOption(w, option);
  SendMessageW(w.options.valueCombo, CB_SETCURSEL, static_cast<WPARAM>(option == 2 ? 7 : 1), 0);
  w.options.ApplyValue();
  ClosePanel(w);
}
BENCHMARK(BM_ApplyChoice)
    ->ArgNames({"option", "a", "b"})
    ->Args({2, 7, 8})
    ->Args({0, 0, 1})
    ->Unit(benchmark::kMicrosecond);

// The lower box filled for an option: "Font Face" enumerates the families.
void BM_FillValueBox(benchmark::State& state) {
  MainWindow& w = TheWindow();
  OpenPanel(w);
  const int option = static_cast<int>(state.range(0));
  for (auto _ : state) SelectOption(w, option);
  host::ComboBoxReport box;
  host::ComboBoxState(w.options.valueCombo, &box);
  state.counters["choices"] = static_cast<double>(box.items.size());
  ClosePanel(w);
}
// Option 1 "Font Face", option 2 "Font Size".
BENCHMARK(BM_FillValueBox)->ArgNames({"option"})->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

void BM_SaveAsDefault(benchmark::State& state) {
  MainWindow& w = TheWindow();
  UseRegistry("saved.sqlite3");
  for (auto _ : state) w.options.SaveAll();
  UseRegistry("empty.sqlite3");
}
BENCHMARK(BM_SaveAsDefault)->Unit(benchmark::kMicrosecond);

// What the window's construction does with the settings: the option table
// built and the stored values read. The registry is opened afresh each
// time, as at a start; range(0) 1: all thirteen values stored.
void BM_LoadSettings(benchmark::State& state) {
  MainWindow& w = TheWindow();
  const bool populated = state.range(0) != 0;
  if (populated) {
    UseRegistry("populated.sqlite3");
    w.options.SaveAll();
  }
  const std::string name = populated ? "populated.sqlite3" : "missing/registry.sqlite3";
  for (auto _ : state) {
    state.PauseTiming();
    UseRegistry(name);
    state.ResumeTiming();
    OptionsWindow options;
    options.BuildOptions(&w);
    options.LoadAll();
    benchmark::DoNotOptimize(options.optionList.data());
  }
  UseRegistry("empty.sqlite3");
}
BENCHMARK(BM_LoadSettings)->ArgNames({"stored"})->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
