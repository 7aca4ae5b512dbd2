// Read access to one file of any size through a single mapped window.
//
// A document may be far larger than memory, so it is never read whole. The
// file is mapped read-only and looked at through one view over a run of
// consecutive 64 KB blocks; when a caller needs a block that is not in the
// view, the view is replaced by exactly the blocks asked for. Each block is
// scanned for line breaks (LF) when a caller first maps it or a search first
// reaches it, and the offsets are stored in that block's entry of the index.
// Everything that looks for lines asks this index by position; nothing
// counts lines from the start of the file.
//
// The index has one entry per block of the file, but costs only what was
// visited, and of that no more than a fixed budget: its array is zero-filled
// memory in which an entry is an empty entry without being written
// (zero_filled_allocator.h); a block's breaks are kept as 16-bit offsets
// inside the block in one allocation of exactly their size (2 bytes a
// break); and when the lists outgrow the budget, those of the blocks
// farthest from the window are dropped, to be scanned again (a 64 KB block
// takes about 2 us) when a search next reaches them. A rescan gives the same
// list, so a search or an iterator cannot tell a dropped block from one that
// was kept. The numbers of the blocks that hold a list are kept so that the
// next Open frees exactly those. Opening, and closing, a 100 GB file costs
// what a 1 KB file costs, and reading one through holds what reading the
// first screen holds plus the budget.
//
// A file that changes while it is open (a log being written) is followed
// by Refresh: growth scans only the new bytes (the last block that was
// partial is scanned on, new blocks when they are reached), a shrink reads
// again from the start, since the bytes before the new end may have been
// written anew.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "file/internal/zero_filled_allocator.h"
#include "file/line_counts.h"
#include "platform/win_types.h"

// Signed 64-bit byte offset into the document; compared as unsigned in block
// arithmetic. The block of an offset is the offset shifted right by 16.
using FileOffset = std::int64_t;

constexpr FileOffset FileReadBlockSize = 65536;

// What the index may take, the lists of the window's own blocks aside: the
// break lists (a log has some 21 MB of them per GB) and the pages of the
// array of entries that have been written (16 bytes per 64 KB block).
// Past it, the lists of the blocks farthest from the window are dropped.
constexpr std::size_t kIndexBudgetBytes = std::size_t{32} << 20;

// The array of entries is counted by the page; its memory starts on a page.
constexpr std::size_t kIndexPageBytes = 4096;

struct MappedFile;

// The line breaks of one block: their offsets inside the block, ascending,
// 16 bits each, in one allocation of exactly their size that also holds the
// block's number. Empty, it holds nothing (and is zero bytes). Owned: moved,
// never copied.
class BreakList {
 public:
  BreakList() = default;
  // The list of offsets[0] to offsets[count - 1], which lie in one block, in
  // ascending order.
  BreakList(const FileOffset* offsets, std::size_t count);
  BreakList(BreakList&& other) noexcept;
  BreakList& operator=(BreakList&& other) noexcept;
  BreakList(const BreakList&) = delete;
  BreakList& operator=(const BreakList&) = delete;
  ~BreakList() { Release(); }

  std::size_t size() const { return data_ ? data_->count : 0; }
  bool empty() const { return data_ == nullptr; }
  // Offsets inside the block.
  const std::uint16_t* begin() const { return data_ ? Breaks() : nullptr; }
  const std::uint16_t* end() const { return data_ ? Breaks() + data_->count : nullptr; }
  std::uint16_t operator[](std::size_t i) const { return Breaks()[i]; }
  // The block of the breaks; only for a list that is not empty.
  std::uint32_t Block() const { return data_->block; }
  // The offset in the file of break i.
  FileOffset Offset(std::size_t i) const {
    return static_cast<FileOffset>((static_cast<std::uint64_t>(data_->block) << 16) | Breaks()[i]);
  }
  // Bytes of the list's allocation (0 when empty).
  std::size_t HeapBytes() const;
  // Frees the list; it is empty afterwards.
  void Release();

 private:
  struct Header {
    std::uint32_t block;
    std::uint32_t count;
  };
  const std::uint16_t* Breaks() const { return reinterpret_cast<const std::uint16_t*>(data_ + 1); }
  Header* data_ = nullptr;
};

// One block's line breaks.
struct BlockIndex {
  bool valid = false;        // the block has been scanned, and its breaks are held
  bool pageCharged = false;  // kept in the first entry of each page of the array:
                             // the page has been written, and counts against the budget
  BreakList breaks;          // every LF of the block, ascending

  // The offset in the file of the break at position.
  FileOffset BreakAt(std::int32_t position) const { return breaks.Offset(static_cast<std::size_t>(position)); }
  // Position of the first break at or after target; false when there is none.
  bool FirstAtOrAfter(FileOffset target, std::int32_t* position) const;
  // Position of the last break at or before target; false when there is none.
  bool LastAtOrBefore(FileOffset target, std::int32_t* position) const;
};

// The index: entry b describes block b. Zero bytes are an empty entry, so
// an entry that is never used is never written (its memory stays untouched).
using BlockIndexArray = std::vector<BlockIndex, ZeroFilledAllocator<BlockIndex>>;

// A cursor on one line break; a plain value that callers copy and may set.
struct LineBreakIterator {
  bool valid = false;              // stands on a line break
  FileOffset offset = 0;           // offset of the LF it stands on
  std::uint32_t block = 0;         // block holding that LF
  std::int32_t index = 0;          // position of the LF in the block's breaks; -1 before the first
  MappedFile* mappedFile = nullptr;  // the file walked; not owned

  // To the following line break of the file, or not valid past the last.
  void Next();
  // To the preceding line break of the file, or not valid before the first.
  void Previous();
};

struct MappedFile {
  HANDLE fileHandle = nullptr;        // open file; INVALID_HANDLE_VALUE after a failed Open
  std::string path;                   // the path last given to Open
  FileOffset fileSize = 0;            // size read by Open
  FileOffset loadedStart = 0;         // first byte of the window
  FileOffset loadedEnd = 0;           // one past the last byte of the window
  std::uint32_t firstBlock = 0;       // first block of the window
  std::uint32_t lastBlock = 0;        // last block of the window, inclusive
  std::int32_t loadedSize = 0;        // loadedEnd - loadedStart
  HANDLE mappingHandle = nullptr;     // read-only mapping of the whole file
  const std::uint8_t* view = nullptr; // address of the byte at loadedStart
  BlockIndexArray blockIndex;         // entry b describes block b
  std::vector<std::uint32_t> scannedBlocks;  // the blocks whose entries hold a list of breaks
  std::size_t indexBytes = 0;                // what those lists cost (IndexCost), and the pages of
                                             // blockIndex written
  std::size_t indexBudget = kIndexBudgetBytes;  // what the index may cost, the window's lists aside
  LineCounts lineCounts;              // line feeds of each block counted so far (file/lines.h)
  std::uint64_t generation = 0;       // counts the Opens: what is kept about one opening tells it from the next

  MappedFile() = default;
  ~MappedFile();
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  // Opens the file and maps its first block. False, holding nothing, with
  // the reason as the last error, when the file cannot be opened, is empty
  // or cannot be mapped (the system refuses some regular files, those of
  // /sys for one). With emptyToo, an empty file opens too: it is held with
  // no mapping, no window and no block, as after a Refresh that found it
  // emptied, and Refresh follows it when it grows.
  bool Open(const std::string& path, bool emptyToo = false);
  void Close();

  // What Refresh found the open file to have done since it was opened or
  // last refreshed.
  enum class SizeChange { kSame, kGrown, kShrunk };
  // Reads the size of the open file again (the file open, whatever its path
  // names now) and follows it. Grown: the mapping covers the new bytes, the
  // index gains an entry for each new block, to be scanned when it is first
  // reached, and the block that was the last, partial one is scanned on
  // from where its scan stopped when it is in the window (dropped, to be
  // scanned again, otherwise); no other byte is read again. Shrunk: bytes
  // that were read may have changed too (a log truncated and written
  // again), so the index starts again as after Open, with the window on
  // block 0; shrunk to nothing, the file stays open with no mapping, no
  // window and no block until it grows. kSame also when the size cannot be
  // read or the new mapping is refused: nothing changed then.
  SizeChange Refresh();
  void MapBlocks(std::uint32_t first, std::uint32_t last);
  bool IsBlockMapped(std::uint32_t block) const;
  void EnsureMapped(FileOffset start, FileOffset end);
  const std::uint8_t* PointerAt(FileOffset offset) const;
  std::uint32_t BlockCount() const;

  LineBreakIterator FindBreakBefore(FileOffset target);
  LineBreakIterator FindBreakAfter(FileOffset target);
  // The first line break at or after target and before limit, or not valid
  // when there is none there: a search that reads only the blocks from
  // target's to limit - 1's (limit may lie past the end of the file), so a
  // caller that needs an answer only so far never crosses a stretch without
  // line breaks to its end. Nothing at all is read when limit <= target.
  LineBreakIterator FindBreakAfter(FileOffset target, FileOffset limit);

  // What the index counts for a list of count breaks: 2 bytes a break, and
  // for a list that is not empty a fixed share for the allocation's header,
  // the heap's own bookkeeping and the block's place in scannedBlocks.
  static std::size_t IndexCost(std::size_t count);

 private:
  // Closes what a failing Open got as far as holding; fileHandle then says
  // that the last Open failed. Returns false, Open's result.
  bool ReleaseFailedOpen();
};
