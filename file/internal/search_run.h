// How a search or a walk over the index reaches an entry, shared by the
// window (which maps and scans) and the searches (which only read entries).
//
// An entry that is valid is read as it stands, wherever the window is: its
// bytes are not needed. An entry that is not valid yet needs its block in
// the window to be scanned. A search that meets one may stand at the start
// of a long stretch without line breaks, which it would cross block after
// block, and a walk goes on to the next blocks anyway, so the window it maps
// is a run of up to kSearchRunBlocks blocks from there on in the direction
// of travel (one view instead of one per block), ending before the first
// block that is valid already. Only the blocks the search reaches are
// scanned, one at a time, so it stops where the answer is: the rest of the
// run stays in the window, not scanned, until a search reaches it
// (EnsureMapped of bytes already in the window scans nothing).
#pragma once

#include <cstdint>

#include "file/mapped_file.h"

enum class Travel { kForward, kBackward };

// 1 MB. Every page of a run that a walk reaches stays resident until the
// window moves on, so a longer run adds its length to the peak memory of a
// walk through a file (16 MB at 256 blocks, half the index's budget); a
// shorter one adds an mmap per run (some 6 us per MB crossed, against the
// 100 us it takes to scan that MB).
constexpr std::uint32_t kSearchRunBlocks = 16;

// A search that has crossed a whole run without meeting a line break is
// crossing a long stretch without any: each further run is twice as long as
// the one before, up to 16 MB, so that the system reads the stretch ahead in
// large pieces (crossing a GB that is not in memory takes a third longer in
// runs of 1 MB). A walk through text, which meets breaks in every block,
// keeps to kSearchRunBlocks.
constexpr std::uint32_t kLongestSearchRunBlocks = 256;

// The entry of block, valid: scanned first if it was not (never scanned, or
// its list dropped to keep the index within its budget), with the window
// moved to a run from block on in the direction of travel when block is not
// in the window. A block outside the file ends the program as MapBlocks does.
// The entry's list stays as it is until the next call that may scan, which
// may drop it: read it before asking for another entry.
const BlockIndex& IndexedEntry(MappedFile& file, std::uint32_t block, Travel travel);
