// Line numbers of the open document, from the per-block counts
// (file/line_counts.h, MappedFile::lineCounts), and the background count
// that fills them.
//
// Line n (from 1) begins at offset 0 or just after the (n - 1)-th line feed;
// a final line without a line feed is a line, an empty file has none, so
// the number of lines is what `wc -l` gives, plus one when the last byte is
// not a line feed. A line number is known once every block before it is
// counted; before that it can only be estimated from what is counted.
#pragma once

#include <cstdint>
#include <optional>

#include "file/mapped_file.h"

// The number of the line that holds the byte at offset (0 <= offset <=
// fileSize; at fileSize, the line the end belongs to), when it is known
// without reading a block: every block before offset's is counted and
// offset's block is scanned into the index (as the window's always are).
std::optional<std::uint64_t> KnownLineOf(const MappedFile& file, FileOffset offset);
// The same, scanning offset's block into the index (the window may move)
// when the count alone does not tell.
std::optional<std::uint64_t> LineOf(MappedFile& file, FileOffset offset);
// An estimate of the line of offset from the lines counted so far (the
// counted blocks' average), for showing before the count gets there.
std::uint64_t EstimatedLineOf(const MappedFile& file, FileOffset offset);
// The number of lines of the file, once every block is counted.
std::optional<std::uint64_t> TotalLines(const MappedFile& file);
// The bytes of the counted prefix: the count covers [0, CountedBytes).
FileOffset CountedBytes(const MappedFile& file);

// Where line n begins, when the blocks up to its start are counted: found
// by the group totals and one scan of the block that holds the line feed
// before it (the window may move). Not found: n is 0, or the count has not
// reached it yet, or (past) the file has fewer lines.
struct LineStartResult {
  enum class Found { kYes, kNotCounted, kPastEnd } found = Found::kNotCounted;
  FileOffset offset = 0;
};
LineStartResult LineStart(MappedFile& file, std::uint64_t line);

// The background count: counts up to about maxBytes of the blocks after the
// counted prefix, through views of its own (the window and the index stay
// as they are), and returns the bytes it read; 0 when everything is
// counted (or a view was refused).
FileOffset CountLinesAhead(MappedFile& file, FileOffset maxBytes);
