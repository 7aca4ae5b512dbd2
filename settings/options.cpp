// The option classes, the table of the thirteen options with their choice
// lists, and the reading and writing of the settings key.
//
// The table is the whole of the settings' knowledge: each row binds a
// registry value name and a label to the member that holds the value and to
// one of the constant choice lists below, whose texts are shown and stored
// exactly as written. BuildOptions turns the rows into option objects in
// table order, which is also the order of the panel's list and of reading
// and writing. Reading passes over, one value at a time, whatever is
// missing, of another type or too large for its buffer, so one damaged value
// never costs the others; writing stores all thirteen, changed or not.
#include "settings/options.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "core/save_failure.h"
#include "core/text_conversion.h"
#include "platform/gdi.h"
#include "view/view.h"

namespace {


// The choice lists, each ended by a null entry.
constexpr const char* WrapChoices[] = {"0 Off : No wrapping", "1 On : Wrap text to fit screen.", nullptr};
constexpr const char* LineNumberChoices[] = {"0 Off : No line numbers", "1 On : Each line's number at its left",
                                             nullptr};
constexpr const char* FontSizeChoices[] = {"5",  "6",  "7",  "8",  "9",  "10", "11", "12", "14", "16",
                                           "18", "20", "22", "24", "26", "28", "36", "48", "72", nullptr};
constexpr const char* QualityChoices[] = {"0 - DEFAULT_QUALITY", "1 - DRAFT_QUALITY", "2 - PROOF_QUALITY",
                                          "3 - NONANTIALIASED_QUALITY", "4 - ANTIALIASED_QUALITY", nullptr};
constexpr const char* WeightChoices[] = {"0 DONTCARE",
                                         "100 THIN",
                                         "200 EXTRA/ULTRA LIGHT",
                                         "300 LIGHT",
                                         "400 NORMAL/REGULAR",
                                         "500 MEDIUM",
                                         "600 SEMI/DEMI BOLD",
                                         "700 BOLD",
                                         "800 EXTRA/ULTRA BOLD",
                                         "900 HEAVY/BLACK",
                                         nullptr};
constexpr const char* MarginChoices[] = {"0", "1",  "2",  "3",  "4",  "5",  "6",  "7",  "8",  "9",
                                         "10", "12", "14", "16", "18", "20", "25", "30", nullptr};
// A margin is kept within the widest screen the host opens (8192 pixels a
// side), so that no stored value puts the text outside every window or
// overflows the view's pixel arithmetic.
constexpr std::int32_t kMostMargin = 8192;
constexpr const char* ScrollModeChoices[] = {"0 - Scroll by line", "1 - Scroll by page", nullptr};
constexpr const char* AutoSaveChoices[] = {"0 - No - Don't save position when you scroll",
                                           "1 - Yes - Save position every scroll", nullptr};
constexpr const char* AutoLoadChoices[] = {"0 - No - Don't go to previos document on startup.",
                                           "1 - Yes - Load go to previous document on startup.", nullptr};
constexpr const char* ScrollLinesChoices[] = {"1   Notes:",
                                              "2    If ScrollMode is \"Scroll by line\":",
                                              "3        Number of lines to scroll when you press down",
                                              "4",
                                              "5    If ScrollMode is \"Scroll by page\":",
                                              "6        Number of lines that will be shared between pages.",
                                              "7",
                                              "8",
                                              "9",
                                              "10    TODO: Put this text in a tooltip :-)",
                                              nullptr};

// A REG_DWORD's data, and the largest REG_SZ read: 256 units with the
// terminator.
constexpr DWORD kDwordSize = 4;
constexpr DWORD kStringDataSize = 512;

// The names at the registry calls.
LONG QueryValue(HKEY key, const std::string& name, DWORD* type, BYTE* data, DWORD* size) {
  return RegQueryValueExW(key, NarrowToWide(name).get(), nullptr, type, data, size);
}

LONG SetValue(HKEY key, const std::string& name, DWORD type, const BYTE* data, DWORD size) {
  return RegSetValueExW(key, NarrowToWide(name).get(), 0, type, data, size);
}

// Collects the family names EnumFontFamiliesW reports.
int AppendFamily(const LOGFONTW* logFont, const TEXTMETRICW* /*metrics*/, DWORD /*fontType*/, LPARAM param) {
  auto* families = reinterpret_cast<std::vector<std::string>*>(param);
  families->push_back(WideToNarrow(logFont->lfFaceName));
  return 1;
}

}  // namespace

// ---- Option ---------------------------------------------------------------

Option::Option(std::string valueName_, std::string label_) : label(std::move(label_)), valueName(std::move(valueName_)) {}

// ---- IntOption --------------------------------------------------------------

IntOption::IntOption(std::string valueName_, std::string label_, std::int32_t& target_, const char* const* list,
                     std::int32_t least_, std::int32_t most_)
    : Option(std::move(valueName_), std::move(label_)), target(target_), least(least_), most(most_) {
  for (const char* const* choice = list; *choice != nullptr; ++choice) choices.emplace_back(*choice);
}

std::vector<std::string> IntOption::GetChoices() { return choices; }

void IntOption::SetFromText(const std::string& text) {
  // strtol reads what atoi reads, and says where a number too long for its
  // type stops instead of leaving it undefined.
  const long value = std::strtol(text.c_str(), nullptr, 10);
  target = static_cast<std::int32_t>(std::clamp<long>(value, least, most));
}

std::string IntOption::GetText() {
  std::array<char, 16> text{};
  std::snprintf(text.data(), text.size(), "%d", static_cast<int>(target));
  return text.data();
}

LONG IntOption::WriteValue(HKEY key) {
  const auto bits = static_cast<std::uint32_t>(target);
  const std::array<BYTE, kDwordSize> data{static_cast<BYTE>(bits), static_cast<BYTE>(bits >> 8),
                                          static_cast<BYTE>(bits >> 16), static_cast<BYTE>(bits >> 24)};
  return SetValue(key, valueName, REG_DWORD, data.data(), kDwordSize);
}

void IntOption::ReadValue(HKEY key) {
  std::array<BYTE, kDwordSize> data{};
  DWORD type = REG_NONE;
  DWORD size = kDwordSize;
  if (QueryValue(key, valueName, &type, data.data(), &size) != ERROR_SUCCESS) return;
  // A REG_DWORD of another length is as unusable as another type.
  if (type != REG_DWORD || size != kDwordSize) return;
  const std::uint32_t bits = static_cast<std::uint32_t>(data[0]) | (static_cast<std::uint32_t>(data[1]) << 8) |
                             (static_cast<std::uint32_t>(data[2]) << 16) |
                             (static_cast<std::uint32_t>(data[3]) << 24);
  target = std::clamp(static_cast<std::int32_t>(bits), least, most);
}

// ---- StringOption -----------------------------------------------------------

StringOption::StringOption(std::string valueName_, std::string label_, std::string& target_)
    : Option(std::move(valueName_), std::move(label_)), target(target_) {}

std::vector<std::string> StringOption::GetChoices() {
  std::vector<std::string> families;
  HDC dc = GetDC(nullptr);
  EnumFontFamiliesW(dc, nullptr, &AppendFamily, reinterpret_cast<LPARAM>(&families));
  ReleaseDC(nullptr, dc);
  return families;
}

void StringOption::SetFromText(const std::string& text) { target = text; }

std::string StringOption::GetText() { return target; }

LONG StringOption::WriteValue(HKEY key) {
  auto text = NarrowToWide(target);
  std::size_t units = 0;
  while (text[units] != 0) ++units;
  const auto size = static_cast<DWORD>(2 * (units + 1));
  return SetValue(key, valueName, REG_SZ, reinterpret_cast<const BYTE*>(text.get()), size);
}

void StringOption::ReadValue(HKEY key) {
  // One unit more than the registry may fill, for a terminator of our own.
  std::array<WCHAR, kStringDataSize / 2 + 1> text{};
  DWORD type = REG_NONE;
  DWORD size = kStringDataSize;
  if (QueryValue(key, valueName, &type, reinterpret_cast<BYTE*>(text.data()), &size) != ERROR_SUCCESS) return;
  if (type != REG_SZ) return;
  text[std::min<std::size_t>(size / 2, kStringDataSize / 2)] = 0;
  target = WideToNarrow(text.data());
}

// ---- OptionsWindow: the table and its storage --------------------------------

OptionsWindow::~OptionsWindow() = default;

void OptionsWindow::BuildOptions(TextView* owner) {
  mainWindow = owner;
  TextView& w = *owner;
  auto number = [this](const char* name, const char* label, std::int32_t& target, const char* const* choices) {
    AddOption(std::make_unique<IntOption>(name, label, target, choices));
  };
  auto margin = [this](const char* name, const char* label, std::int32_t& target) {
    AddOption(std::make_unique<IntOption>(name, label, target, MarginChoices, 0, kMostMargin));
  };
  number("WordWrap", "Word Wrap", w.wordWrap, WrapChoices);
  AddOption(std::make_unique<StringOption>("FontFace", "Font Face", w.font.fontFace));
  number("FontSize", "Font Size", w.font.fontSize, FontSizeChoices);
  number("FontQuality", "Font Quality", w.font.fontQuality, QualityChoices);
  number("FontWeight", "Font Weight", w.font.fontWeight, WeightChoices);
  margin("BufferLeft", "Buffer Left", w.bufferLeft);
  margin("BufferRight", "Buffer Right", w.bufferRight);
  margin("BufferTop", "Buffer Top", w.bufferTop);
  margin("BufferBottom", "Buffer Bottom", w.bufferBottom);
  number("ScrollMode", "Vertical Scroll Mode", w.scrollMode, ScrollModeChoices);
  number("AutoSavePos", "Automatically save file & offset", w.autoSavePos, AutoSaveChoices);
  number("AutoLoadPos", "Automatically load file & offset on startup", w.autoLoadPos, AutoLoadChoices);
  number("ScrollLines", "Scroll Lines", w.scrollLines, ScrollLinesChoices);
  number("LineNumbers", "Line Numbers", w.lineNumbers, LineNumberChoices);
}

void OptionsWindow::AddOption(std::unique_ptr<Option> option) { optionList.push_back(std::move(option)); }

void OptionsWindow::LoadAll() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, NarrowToWide(kSettingsKey).get(), 0, 0, &key) != ERROR_SUCCESS) return;
  for (const auto& option : optionList) option->ReadValue(key);
  RegCloseKey(key);
}

// All thirteen values in one registry transaction, which waits a moment for
// another program that is writing: every value is stored, or none, and a
// failure (a registry held too long, damaged, read-only, a full disk) is
// said in a box rather than passed over.
void OptionsWindow::SaveAll() {
  LONG error = host::BeginRegistryTransaction(kAskedSaveWaitMs);
  if (error == ERROR_SUCCESS) {
    HKEY key = nullptr;
    DWORD disposition = 0;
    error = RegCreateKeyExW(HKEY_CURRENT_USER, NarrowToWide(kSettingsKey).get(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                            0, nullptr, &key, &disposition);
    for (std::size_t i = 0; error == ERROR_SUCCESS && i < optionList.size(); ++i) error = optionList[i]->WriteValue(key);
    if (key != nullptr) RegCloseKey(key);
    const LONG ended = host::EndRegistryTransaction(error == ERROR_SUCCESS);
    if (error == ERROR_SUCCESS) error = ended;
  }
  if (error != ERROR_SUCCESS) ReportSaveFailure(mainWindow ? mainWindow->hwnd : nullptr, "Can't save the settings.", error);
}

// ---- Matching a value against the choices ------------------------------------

std::int32_t ChoiceMatchScore(const std::string& choice, const std::string& value) {
  const char* c = choice.c_str();
  const char* t = value.c_str();
  std::int32_t n = 0;
  while (c[n] != '\0' && t[n] != '\0' && c[n] == t[n]) ++n;
  if (c[n] == '\0') return (t[n] == '\0' || t[n] == ' ') ? n + 1 : n;
  return t[n] == ' ' ? n + 1 : n;
}
