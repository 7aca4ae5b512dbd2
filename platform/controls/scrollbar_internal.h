// The arithmetic of the vertical scroll bar, apart from any window: where
// its parts lie for a range and a position, which part a point hits, and the
// position a dragged thumb stands for. Not part of the platform's interface.
//
// Positions are unsigned 32-bit values: a program may set a range up to
// 2^31 (the bit pattern 0x80000000), and every computation here is done in
// 64 bits on the unsigned values.
#pragma once

#include <cstdint>

#include "platform/win_types.h"

namespace host {

struct ScrollRange {
  std::uint32_t min = 0;   // first position
  std::uint32_t max = 100; // last position (the platform's default range is 0 to 100)
  std::uint32_t page = 0;  // page size, 0 for none
};

// The largest position the thumb can take: max, less the page size beyond
// its first unit; never below min.
std::uint32_t MaxScrollPos(const ScrollRange& range);
// pos moved into [min, MaxScrollPos].
std::uint32_t ClampScrollPos(const ScrollRange& range, std::uint32_t pos);

constexpr int kMinThumbLength = 8;

enum class ScrollBarPart { None, UpArrow, PageUp, Thumb, PageDown, DownArrow };

struct ScrollBarLayout {
  RECT bar{};     // the whole bar
  RECT up{};      // up arrow square
  RECT down{};    // down arrow square
  RECT trough{};  // between the arrows
  RECT thumb{};   // inside the trough; empty when the trough is too short for one
};

// The parts of the bar at rectangle bar for the range and a position.
ScrollBarLayout LayoutScrollBar(const RECT& bar, const ScrollRange& range, std::uint32_t pos);
// The layout with the thumb's top at thumbTop (kept inside the trough).
ScrollBarLayout MoveThumb(const ScrollBarLayout& layout, int thumbTop);
ScrollBarPart HitScrollBar(const ScrollBarLayout& layout, POINT point);
// The position that a thumb with its top at thumbTop stands for: min at the
// top of the trough, MaxScrollPos at the bottom, in proportion between.
std::uint32_t PosFromThumbTop(const ScrollBarLayout& layout, const ScrollRange& range, int thumbTop);

}  // namespace host
