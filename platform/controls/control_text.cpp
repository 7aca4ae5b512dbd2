// Labels and text measured in the control font.
//
// Text is measured one character at a time with GetTextExtentExPointW, the
// same advances ExtTextOutW steps by, so the controls' text is measured with
// the advances it is drawn with. The advances and the row height are kept by
// one ControlFontMeasure, created on first use and owned by this file; a
// failed measurement (no screen context yet) is not kept, so it is tried
// again next time.
#include "platform/controls/control_text.h"

#include <unordered_map>

#include "platform/gdi.h"
#include "platform/internal/gdi_internal.h"
#include "platform/text.h"
#include "platform/utf.h"

namespace host {
namespace {

constexpr int kFallbackTextHeight = 12;

class ControlFontMeasure {
 public:
  int Width(std::u16string_view text) {
    MeasureMissing(text);
    int width = 0;
    for (char16_t c : text) {
      auto it = advances_.find(c);
      if (it != advances_.end()) width += it->second;
    }
    return width;
  }

  int Height() {
    if (height_ > 0) return height_;
    HDC dc = GetDC(nullptr);
    if (dc == nullptr) return kFallbackTextHeight;
    HGDIOBJ previous = SelectObject(dc, ControlFont());
    TEXTMETRICW metrics{};
    if (GetTextMetricsW(dc, &metrics) && metrics.tmHeight > 0) height_ = metrics.tmHeight;
    SelectObject(dc, previous);
    ReleaseDC(nullptr, dc);
    return height_ > 0 ? height_ : kFallbackTextHeight;
  }

 private:
  // Measures the characters of text that are not known yet.
  void MeasureMissing(std::u16string_view text) {
    HDC dc = nullptr;
    HGDIOBJ previous = nullptr;
    for (char16_t c : text) {
      if (advances_.count(c) != 0) continue;
      if (dc == nullptr) {
        dc = GetDC(nullptr);
        if (dc == nullptr) return;
        previous = SelectObject(dc, ControlFont());
      }
      SIZE size{};
      int advance = 0;
      if (GetTextExtentExPointW(dc, &c, 1, 0, nullptr, nullptr, &size)) advance = size.cx;
      advances_[c] = advance;
    }
    if (dc != nullptr) {
      SelectObject(dc, previous);
      ReleaseDC(nullptr, dc);
    }
  }

  std::unordered_map<char16_t, int> advances_;
  int height_ = 0;
};

ControlFontMeasure& Measure() {
  static ControlFontMeasure measure;
  return measure;
}

}  // namespace

std::u16string StripMnemonics(std::u16string_view label) {
  std::u16string shown;
  shown.reserve(label.size());
  for (std::size_t i = 0; i < label.size(); ++i) {
    if (label[i] == u'&') {
      if (i + 1 < label.size()) shown.push_back(label[++i]);
      continue;
    }
    shown.push_back(label[i]);
  }
  return shown;
}

bool LabelMatches(std::string_view wanted, std::u16string_view label) {
  std::u16string w = ToUtf16(wanted);
  return w == label || w == StripMnemonics(label);
}

int UiTextWidth(std::u16string_view text) { return Measure().Width(text); }

int UiTextHeight() { return Measure().Height(); }

std::vector<std::u16string> WrapText(std::u16string_view text, int width,
                                     const std::function<int(std::u16string_view)>& measure) {
  std::vector<std::u16string> rows;
  std::size_t start = 0;
  while (true) {
    std::size_t end = text.find(u'\n', start);
    std::u16string_view paragraph = text.substr(start, end == std::u16string_view::npos ? std::u16string_view::npos
                                                                                        : end - start);
    if (!paragraph.empty() && paragraph.back() == u'\r') paragraph.remove_suffix(1);
    std::u16string row;
    std::size_t i = 0;
    bool any = false;
    while (i < paragraph.size()) {
      std::size_t spaceEnd = i;
      while (spaceEnd < paragraph.size() && paragraph[spaceEnd] == u' ') ++spaceEnd;
      std::size_t wordEnd = paragraph.find(u' ', spaceEnd);
      if (wordEnd == std::u16string_view::npos) wordEnd = paragraph.size();
      std::u16string_view spaces = paragraph.substr(i, spaceEnd - i);
      std::u16string_view word = paragraph.substr(spaceEnd, wordEnd - spaceEnd);
      std::u16string candidate = row;
      candidate.append(spaces);
      candidate.append(word);
      if (row.empty() || measure(candidate) <= width) {
        row = std::move(candidate);
      } else {
        rows.push_back(std::move(row));
        any = true;
        row.assign(word);
      }
      // A word wider than a whole row is cut where it must be.
      while (measure(row) > width && row.size() > 1) {
        std::size_t fit = 1;
        while (fit < row.size() && measure(std::u16string_view(row).substr(0, fit + 1)) <= width) ++fit;
        rows.push_back(row.substr(0, fit));
        any = true;
        row.erase(0, fit);
      }
      i = wordEnd;
    }
    if (!row.empty() || !any) rows.push_back(std::move(row));
    if (end == std::u16string_view::npos) break;
    start = end + 1;
  }
  return rows;
}

std::u16string FitTail(std::u16string_view text, int width,
                       const std::function<int(std::u16string_view)>& measure) {
  if (measure(text) <= width) return std::u16string(text);
  const std::u16string dots = u"...";
  for (std::size_t start = 1; start < text.size(); ++start) {
    std::u16string candidate = dots + std::u16string(text.substr(start));
    if (measure(candidate) <= width) return candidate;
  }
  return dots;
}

std::u16string FitHead(std::u16string_view text, int width,
                       const std::function<int(std::u16string_view)>& measure) {
  if (measure(text) <= width) return std::u16string(text);
  const std::u16string dots = u"...";
  auto shortened = [&](std::size_t length) {
    return std::u16string(text.substr(0, utf::HeadLength(text, length))) + dots;
  };
  // The widths grow with the length, so the longest head that fits is found
  // by halving: heads of length `fits` fit, of length `tooLong` do not.
  std::size_t fits = 0;
  std::size_t tooLong = text.size();
  while (tooLong - fits > 1) {
    std::size_t middle = fits + (tooLong - fits) / 2;
    if (measure(shortened(middle)) <= width) {
      fits = middle;
    } else {
      tooLong = middle;
    }
  }
  return shortened(fits);
}

}  // namespace host
