// The text selection: made with the stylus (or mouse) over the laid-out
// rows, drawn inverted like a match, and copied to the clipboard.
//
// The selection runs from an anchor (where the stylus went down) to the
// caret (where it is now), end exclusive. A press starts a possible tap:
// once the stylus moves more than a few pixels from the press, the
// tap-and-hold is cancelled and the selection follows the stylus until it
// is lifted (held past the top or bottom edge, it scrolls the view a line
// a tick); a press and release without such a move (a tap) clears the
// selection and leaves the anchor at the tap. A press with Shift held
// extends the selection from the anchor to the press at once.
//
// The selection belongs to the view it is made in (TextView::selection): it
// reads the laid-out rows, the font's widths and the margins, shares the
// view's tap-and-hold timer (holdTimer) and scrolls the view while a drag is
// held past an edge. Its state shows in the headless dump as `selection`.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/win_types.h"
#include "view/highlight.h"

class TextView;

class Selection : public HighlightSource {
 public:
  explicit Selection(TextView& view);
  Selection(const Selection&) = delete;
  Selection& operator=(const Selection&) = delete;

  bool haveSelection = false;         // bytes are selected: [selectionAnchor, selectionCaret) in either order
  bool haveAnchor = false;            // selectionAnchor was set by a tap or a drag
  FileOffset selectionAnchor = 0;     // where the selection started (a tap leaves it there)
  FileOffset selectionCaret = 0;      // where it ends now
  bool selecting = false;             // the stylus is down on the text
  bool dragging = false;              // and the selection follows it (the hold is cancelled)
  FileOffset pressOffset = 0;         // the boundary under the press
  std::int32_t pressX = 0;            // the press point, client x
  std::int32_t pressY = 0;            // and y
  std::int32_t dragX = 0;             // the last point of the drag, client x
  std::int32_t dragY = 0;             // and y
  std::uint32_t edgeScrollTimer = 0;  // the drag is held past an edge: the scrolling timer; 0 when none

  // The stylus pressed (with the keys of the message), moved and lifted
  // over the text.
  void Press(WPARAM keys, LPARAM point);
  void Drag(LPARAM point);
  void Release(LPARAM point);
  // The selection set, cleared, as a range (start <= end) and published to
  // the dump.
  void Set(FileOffset anchor, FileOffset caret);
  void Clear();
  TextMark Range() const;
  void Publish();
  // Ctrl+C: the selected bytes as the view shows them, on the clipboard.
  void Copy();
  // The selection for a one-line text box (Ctrl+F puts it in the find
  // box): its characters as the view shows them (the document's encoding)
  // up to the first line break, from at most mostBytes bytes; empty when
  // nothing is selected or the selection starts with a line break.
  std::u16string FirstLine(std::size_t mostBytes) const;
  // A tick of timer: true when it is the drag's edge-scrolling timer, whose
  // tick scrolls a line and moves the selection's end along.
  bool EdgeScrollTick(UINT_PTR timer);
  void StopEdgeScroll();

  // HighlightSource: the selection is drawn inverted wherever it is.
  void AddMarks(FileOffset start, FileOffset end, std::vector<TextMark>* marks) override;
  // Nothing is selected in a document just opened.
  void ForgetDocument() override;

 private:
  // Kills the tap-and-hold timer and keeps the capture (a drag goes on).
  void StopHoldTimer();

  TextView& view_;
};
