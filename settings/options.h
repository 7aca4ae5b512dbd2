// The fifteen user settings ("options"), how they are stored, and the
// options panel that changes them while the user reads.
//
// The values are plain members of the main window (its view's part of the
// record, view/view.h) and of its font; the Parts
// that use a value read the member whenever they need it, so nothing is
// notified when one changes. An option object knows its member (its
// target), the label the panel lists it under, the registry value it is
// stored as and the choices the panel offers. The options live in
// OptionsWindow, itself the MainWindow member `options`, for the whole run;
// only the panel's window comes and goes.
//
// The stored settings are read once, in the MainWindow constructor
// (LoadAll), and written only by "&Save As Default" (SaveAll), under
// HKEY_CURRENT_USER\Software\Harvoln\Nimbrel\Settings: fourteen REG_DWORD
// values and "FontFace" as REG_SZ. A stored value is taken as it is, except
// that an option with bounds (the four margins) keeps it within them; what
// the program does with another extreme value is the business of the part
// that uses it (the font's size is kept within what the gdi service can
// render, for one).
#pragma once

#include <climits>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/window.h"
#include "platform/registry.h"

class TextView;

// The key under HKEY_CURRENT_USER that holds the settings (and the find
// panel's remembered query).
inline constexpr char kSettingsKey[] = "Software\\Harvoln\\Nimbrel\\Settings";

// One setting: its label, its registry value name and its value's member.
class Option {
 public:
  std::string label;      // the text the panel lists it under
  std::string valueName;  // the registry value it is stored as

  Option(std::string valueName, std::string label);
  Option(const Option&) = delete;
  Option& operator=(const Option&) = delete;

  // The texts the panel offers.
  virtual std::vector<std::string> GetChoices() = 0;
  // Sets the value from one choice text.
  virtual void SetFromText(const std::string& text) = 0;
  // The value as text.
  virtual std::string GetText() = 0;
  // Stores the value under valueName in an open key; the registry's result.
  virtual LONG WriteValue(HKEY key) = 0;
  // Takes the value from an open key when it is there with the right type.
  virtual void ReadValue(HKEY key) = 0;
  virtual ~Option() = default;
};

// A 32-bit integer setting with a fixed list of choices; a choice's value is
// the decimal number it starts with, the rest is description. A value read
// or set from text is kept between least and most.
class IntOption : public Option {
 public:
  std::int32_t& target;              // the member that holds the value
  std::vector<std::string> choices;  // copied from a null-ended constant list
  std::int32_t least = INT32_MIN;    // the smallest value kept
  std::int32_t most = INT32_MAX;     // the largest value kept

  IntOption(std::string valueName, std::string label, std::int32_t& target, const char* const* choices,
            std::int32_t least = INT32_MIN, std::int32_t most = INT32_MAX);

  std::vector<std::string> GetChoices() override;
  // The number at the start of text, read as atoi reads it (white space,
  // an optional sign, digits); 0 when there is none. A number beyond the
  // bounds stops at the nearer one.
  void SetFromText(const std::string& text) override;
  std::string GetText() override;
  // REG_DWORD, the 4 bytes least significant first.
  LONG WriteValue(HKEY key) override;
  // Only a REG_DWORD of 4 bytes is taken, within the bounds.
  void ReadValue(HKEY key) override;
};

// A text setting whose choices are the installed font families.
class StringOption : public Option {
 public:
  std::string& target;  // the member that holds the value

  StringOption(std::string valueName, std::string label, std::string& target);

  // Enumerated afresh at every call, in the order the system reports them.
  // A face that is not installed (the default "Tahoma" on most systems)
  // comes first, marked with the face drawn in its place:
  // "Tahoma (not installed: DejaVu Sans)", so that the list shows the face
  // in use and picking it keeps the value.
  std::vector<std::string> GetChoices() override;
  // The marked entry sets the value it stands for.
  void SetFromText(const std::string& text) override;
  std::string GetText() override;
  // REG_SZ: UTF-16 with its terminator, 2 x (units + 1) bytes.
  LONG WriteValue(HKEY key) override;
  // A REG_SZ of at most 256 units with its terminator; the text up to the
  // terminator, never beyond the data returned.
  void ReadValue(HKEY key) override;

 private:
  std::string substituted_;  // the marked entry of the last GetChoices, if any
};

// The option table and the options panel: a borderless child window along
// the top of the main window holding two drop-down lists, the options above
// and the selected option's choices below. A choice picked below applies at
// once; nothing is written to the registry.
class OptionsWindow : public Window {
 public:
  // hwnd (from Window): the panel; null while it is closed
  std::vector<std::unique_ptr<Option>> optionList;  // in table order, owned
  HWND optionCombo = nullptr;      // upper box: the option labels
  HWND valueCombo = nullptr;       // lower box: the selected option's choices
  std::int32_t width = 0;          // of the panel and both boxes, pixels
  std::int32_t gap = 1;            // above, between and below the boxes, pixels
  std::int32_t dropHeight = 250;   // each box's height with its dropped list, pixels
  std::int32_t comboHeight = 0;    // the closed upper box's height, pixels
  std::int32_t height = 0;         // the panel's: 3 x gap + 2 x comboHeight
  TextView* mainWindow = nullptr;  // the owner, as the view sees it

  OptionsWindow() = default;
  ~OptionsWindow() override;

  // The option table and its storage.
  void BuildOptions(TextView* owner);
  void AddOption(std::unique_ptr<Option> option);
  // Reads every option from the settings key; nothing changes without it.
  void LoadAll();
  // Writes every option to the settings key, made when missing; a key that
  // cannot be made writes nothing and says nothing.
  void SaveAll();

  // Zoom (Ctrl+Plus, Ctrl+Minus, Ctrl+wheel, Ctrl+0) goes through the
  // "FontSize" option as a choice made in the panel does: the value applies
  // at once, the panel shows it when the option is selected there, and only
  // "Save As Default" stores it. StepFontSize moves to the next larger
  // (steps > 0) or smaller choice, staying at the last one; ResetFontSize
  // goes back to the size the program starts with (the stored one, else
  // the program's own).
  void StepFontSize(int steps);
  void ResetFontSize();

  // The panel.
  void RegisterWindowClass();
  // Opens the panel; when it returns, height holds the panel's height.
  void Create();
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  void FillValueCombo();
  void ApplyValue();
  // The main window's new client width for the panel and both boxes.
  void FitToParent();
  // Moves window to its present place with a new size; a height or width of
  // 0 or less keeps that one.
  void ResizeChild(HWND window, std::int32_t height, std::int32_t width);

 private:
  void OnCreate();
  // After option's value changed outside the panel: the panel's lower box
  // shows it when the option is selected, and the view applies it.
  void ShowChangedValue(Option& option);
  // The option selected in optionCombo; a fatal error when its item value
  // is not an index into optionList.
  Option& SelectedOption();
};

// How well a choice text matches an option's value text: the length n of
// their common prefix, plus one when the choice ends there and the value
// ends or has a space there, or the choice goes on and the value has a
// space there.
std::int32_t ChoiceMatchScore(const std::string& choice, const std::string& value);
