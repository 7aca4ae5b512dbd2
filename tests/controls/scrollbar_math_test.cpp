// The scroll bar's arithmetic: clamping with unsigned 32-bit ranges (a 2 GiB
// document sets nMax to the bit pattern 0x80000000), where the parts lie,
// what a point hits, and the position a dragged thumb stands for.
#include <gtest/gtest.h>

#include <cstdint>

#include "platform/controls/scrollbar_internal.h"

namespace host {
namespace {

constexpr std::uint32_t k2GiB = 0x80000000u;

TEST(ScrollBarMath, MaxAndClampTreatValuesAsUnsigned) {
  struct Case {
    ScrollRange range;
    std::uint32_t pos;
    std::uint32_t maxPos;
    std::uint32_t clamped;
  } cases[] = {
      {{0, 100, 0}, 50, 100, 50},
      {{0, 100, 0}, 200, 100, 100},
      {{0, 100, 10}, 95, 91, 91},          // the page's first unit stays in range
      {{0, 100, 500}, 7, 0, 0},            // a page larger than the range
      {{10, 20, 0}, 3, 20, 10},            // below min
      {{0, k2GiB, 0}, k2GiB, k2GiB, k2GiB},  // 2^31 is a valid last position
      {{0, k2GiB, 0}, 0x7FFFFFFFu, k2GiB, 0x7FFFFFFFu},
      {{0, k2GiB, 0}, 0xFFFFFFFFu, k2GiB, k2GiB},  // "-1" is far above, not below
      {{0, 0xFFFFFFFFu, 0}, 0xFFFFFFFEu, 0xFFFFFFFFu, 0xFFFFFFFEu},
      {{5, 5, 0}, 9, 5, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "range " << c.range.min << ".." << c.range.max << " page "
                                      << c.range.page << " pos " << c.pos);
    EXPECT_EQ(MaxScrollPos(c.range), c.maxPos);
    EXPECT_EQ(ClampScrollPos(c.range, c.pos), c.clamped);
  }
}

// A bar 13 wide and 200 high: arrows are 13 x 13 squares, the trough is
// 174 long; with no page the thumb is a 13-pixel square.
constexpr RECT kBar{100, 0, 113, 200};

TEST(ScrollBarMath, LayoutPlacesArrowsTroughAndThumb) {
  ScrollRange range{0, k2GiB, 0};
  ScrollBarLayout top = LayoutScrollBar(kBar, range, 0);
  EXPECT_EQ(top.up.top, 0);
  EXPECT_EQ(top.up.bottom, 13);
  EXPECT_EQ(top.down.top, 187);
  EXPECT_EQ(top.down.bottom, 200);
  EXPECT_EQ(top.trough.top, 13);
  EXPECT_EQ(top.trough.bottom, 187);
  EXPECT_EQ(top.thumb.top, 13);
  EXPECT_EQ(top.thumb.bottom - top.thumb.top, 13);

  ScrollBarLayout bottom = LayoutScrollBar(kBar, range, k2GiB);
  EXPECT_EQ(bottom.thumb.bottom, 187) << "the last position puts the thumb at the bottom";
  ScrollBarLayout middle = LayoutScrollBar(kBar, range, k2GiB / 2);
  EXPECT_EQ(middle.thumb.top, 13 + (174 - 13) / 2);

  // A page makes the thumb proportional, but never shorter than the minimum.
  ScrollBarLayout paged = LayoutScrollBar(kBar, ScrollRange{0, 99, 50}, 0);
  EXPECT_EQ(paged.thumb.bottom - paged.thumb.top, 87);
  ScrollBarLayout tiny = LayoutScrollBar(kBar, ScrollRange{0, 1000000, 1}, 0);
  EXPECT_EQ(tiny.thumb.bottom - tiny.thumb.top, kMinThumbLength);
}

TEST(ScrollBarMath, HitTestFindsEachPart) {
  ScrollBarLayout layout = LayoutScrollBar(kBar, ScrollRange{0, 1000, 0}, 500);
  int thumbMiddle = (layout.thumb.top + layout.thumb.bottom) / 2;
  struct Case {
    POINT p;
    ScrollBarPart part;
  } cases[] = {
      {{105, 0}, ScrollBarPart::UpArrow},
      {{112, 12}, ScrollBarPart::UpArrow},
      {{105, 13}, ScrollBarPart::PageUp},
      {{105, layout.thumb.top - 1}, ScrollBarPart::PageUp},
      {{105, layout.thumb.top}, ScrollBarPart::Thumb},
      {{105, thumbMiddle}, ScrollBarPart::Thumb},
      {{105, layout.thumb.bottom}, ScrollBarPart::PageDown},
      {{105, 186}, ScrollBarPart::PageDown},
      {{105, 187}, ScrollBarPart::DownArrow},
      {{105, 199}, ScrollBarPart::DownArrow},
      {{105, 200}, ScrollBarPart::None},
      {{99, 100}, ScrollBarPart::None},
      {{113, 100}, ScrollBarPart::None},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "point " << c.p.x << "," << c.p.y);
    EXPECT_EQ(HitScrollBar(layout, c.p), c.part);
  }
}

TEST(ScrollBarMath, ThumbPositionMapsBackToTheRange) {
  struct Case {
    ScrollRange range;
  } cases[] = {{{0, 100, 0}}, {{0, k2GiB, 0}}, {{0, 0xFFFFFFFFu, 0}}, {{0, 999, 100}}, {{1000, 5000, 0}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "range " << c.range.min << ".." << c.range.max);
    ScrollBarLayout layout = LayoutScrollBar(kBar, c.range, c.range.min);
    int lowest = layout.trough.bottom - (layout.thumb.bottom - layout.thumb.top);
    EXPECT_EQ(PosFromThumbTop(layout, c.range, layout.trough.top), c.range.min);
    EXPECT_EQ(PosFromThumbTop(layout, c.range, lowest), MaxScrollPos(c.range));
    EXPECT_EQ(PosFromThumbTop(layout, c.range, lowest + 40), MaxScrollPos(c.range)) << "dragged past the end";
    EXPECT_EQ(PosFromThumbTop(layout, c.range, -50), c.range.min) << "dragged above the top";
    // Moving the thumb by pixels moves the position the same way, and a
    // thumb drawn for a position stands for (nearly) that position.
    std::uint32_t previous = c.range.min;
    for (int top = layout.trough.top; top <= lowest; ++top) {
      std::uint32_t pos = PosFromThumbTop(layout, c.range, top);
      EXPECT_GE(pos, previous);
      previous = pos;
      ScrollBarLayout drawn = LayoutScrollBar(kBar, c.range, pos);
      EXPECT_NEAR(drawn.thumb.top, top, 1);
    }
  }
}

TEST(ScrollBarMath, ShortBarHasNoThumbButStillHits) {
  RECT bar{0, 0, 13, 30};  // arrows take 26 of 30 pixels
  ScrollBarLayout layout = LayoutScrollBar(bar, ScrollRange{0, 10, 0}, 5);
  EXPECT_EQ(layout.thumb.bottom - layout.thumb.top, 0);
  EXPECT_EQ(HitScrollBar(layout, POINT{5, 14}), ScrollBarPart::PageUp);
  EXPECT_EQ(HitScrollBar(layout, POINT{5, 16}), ScrollBarPart::PageDown);
  EXPECT_EQ(PosFromThumbTop(layout, ScrollRange{0, 10, 0}, 15), 0u);
}

}  // namespace
}  // namespace host
