// Read access to one file of any size through a single mapped window.
//
// A document may be far larger than memory, so it is never read whole. The
// file is mapped read-only and looked at through one view over a run of
// consecutive 64 KB blocks; when a caller needs a block that is not in the
// view, the view is replaced by exactly the blocks asked for. Each block is
// scanned for line breaks (LF) once, when a caller first maps it or a search
// first reaches it, and the offsets are stored in that block's entry of the
// index, which lasts until the next file is opened.
// Everything that looks for lines asks this index by position; nothing
// counts lines from the start of the file.
//
// The index has one entry per block of the file, but costs only what was
// visited: its array is zero-filled memory in which an entry is an empty
// entry without being written (zero_filled_allocator.h), and the numbers of
// the scanned blocks are kept so that the next Open frees exactly their
// breaks. Opening, and closing, a 100 GB file costs what a 1 KB file costs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "file/internal/zero_filled_allocator.h"
#include "platform/win_types.h"

// Signed 64-bit byte offset into the document; compared as unsigned in block
// arithmetic. The block of an offset is the offset shifted right by 16.
using FileOffset = std::int64_t;

constexpr FileOffset FileReadBlockSize = 65536;

struct MappedFile;

// One block's line breaks.
struct BlockIndex {
  bool valid = false;               // the block has been scanned since the file was opened
  std::vector<FileOffset> breaks;   // offsets of every LF in the block, ascending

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
  std::vector<std::uint32_t> scannedBlocks;  // the blocks whose entries are valid, in the order scanned

  MappedFile() = default;
  ~MappedFile();
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  bool Open(const std::string& path);
  void Close();
  void MapBlocks(std::uint32_t first, std::uint32_t last);
  bool IsBlockMapped(std::uint32_t block) const;
  void EnsureMapped(FileOffset start, FileOffset end);
  const std::uint8_t* PointerAt(FileOffset offset) const;
  std::uint32_t BlockCount() const;

  LineBreakIterator FindBreakBefore(FileOffset target);
  LineBreakIterator FindBreakAfter(FileOffset target);

 private:
  // Closes what a failing Open got as far as holding; fileHandle then says
  // that the last Open failed. Returns false, Open's result.
  bool ReleaseFailedOpen();
};
