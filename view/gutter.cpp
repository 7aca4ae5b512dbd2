// The line numbers' gutter, left of the text ("LineNumbers").
//
// Each text line's number is drawn right-aligned in a gutter between the
// left margin and the text, on the display line where the text line
// begins; wrapped continuation rows have none. The numbers come from the
// file layer's line counts (file/lines.h): a row whose line the count has
// not reached yet shows no number until it has (the background count
// repaints then). The gutter is as wide as the largest number the page can
// show, measured before each layout from the line at the top, so the text
// keeps its place while the numbers keep their digit count.
#include <algorithm>
#include <string>

#include "core/fatal.h"
#include "file/lines.h"
#include "view/view.h"

namespace {

constexpr COLORREF kNumberColour = 0x00808080;
constexpr std::int32_t kFewestDigits = 2;

std::int32_t DigitsOf(std::uint64_t n) {
  std::int32_t digits = 1;
  while (n >= 10) {
    n /= 10;
    ++digits;
  }
  return digits;
}

std::int32_t DigitWidth(const FontState& font) {
  std::int32_t width = 0;
  for (char c = '0'; c <= '9'; ++c) width = std::max(width, font.charWidths[static_cast<unsigned char>(c)]);
  return width;
}

std::int32_t GutterPad(std::int32_t digitWidth) { return std::max(2, digitWidth / 2); }

}  // namespace

void TextView::MeasureGutter() {
  if (gutterKept) return;
  if (lineNumbers == 0 || !documentLoaded || file.fileSize <= 0) {
    gutterWidth = 0;
    return;
  }
  const FileOffset top = std::clamp<FileOffset>(topOffset, 0, file.fileSize - 1);
  // Exact once the count has reached the top (the top's block is scanned
  // for the layout anyway), an estimate before.
  const std::uint64_t line = LineOf(file, top).value_or(EstimatedLineOf(file, top));
  const std::uint64_t largest = line + PageCapacity();
  const std::int32_t digitWidth = DigitWidth(font);
  gutterWidth = std::max(kFewestDigits, DigitsOf(largest)) * digitWidth + 2 * GutterPad(digitWidth);
}

void TextView::PaintLineNumbers() {
  if (gutterWidth == 0 || lines.empty()) return;
  const std::int32_t digitWidth = DigitWidth(font);
  const std::int32_t right = static_cast<std::int32_t>(TextLeft()) - GutterPad(digitWidth);
  SetTextColor(paintDC, kNumberColour);
  std::uint64_t previous = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const auto number = KnownLineOf(file, lines[i].start);
    if (!number) break;  // not counted yet: nor are the rows below
    // A row begins its text line when its number is new; the top row when
    // the top is not inside a wrapped line (a top inside one is the row's
    // own start, see TopForRow).
    const bool begins = i == 0 ? topOffset == 0 || topOffset != lines[0].start : *number != previous;
    previous = *number;
    if (!begins) continue;
    const std::string digits = std::to_string(*number);
    std::int32_t x = right - static_cast<std::int32_t>(digits.size()) * digitWidth;
    const std::int32_t y =
        ClampPixels(std::int64_t{panelHeight} + bufferTop + static_cast<std::int64_t>(i) * lineHeight);
    for (char c : digits) {
      const WCHAR unit = static_cast<WCHAR>(c);
      // Each digit in a cell of the widest digit's width, right-aligned in it.
      const std::int32_t w = font.charWidths[static_cast<unsigned char>(c)];
      ExtTextOutW(paintDC, x + (digitWidth - w), y, 0, nullptr, &unit, 1, nullptr);
      x += digitWidth;
    }
  }
  SetTextColor(paintDC, 0x00000000);
}
