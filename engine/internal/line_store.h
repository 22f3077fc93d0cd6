#pragma once

// The bytes of a list of lines, where its lines are, and the pairs still to
// be applied to them.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "byte_buffer.h"
#include "disk.h"
#include "file_stamp.h"
#include "text_encoding.h"

class TLineRewriter;

/// A line that the pending pairs change: its number (from 1), its text and
/// line end as they are, and its text as it will be written (followed by
/// CR LF).
using TLineChange =
    std::function<void(size_t number, std::string_view before, std::string_view end, std::string_view after)>;

/// The sizes at which the text path changes its strategy. Tests make them
/// tiny so that a few bytes of text cross every boundary.
struct TLineTuning {
  /// A text of this many bytes or more is counted in two halves at once.
  size_t halveCountFrom = size_t{8} << 20;
  /// A block of the block pipeline ends behind the first line end from
  /// this many bytes on.
  size_t block = size_t{256} << 10;
  /// A text longer than this goes through the block pipeline with the help
  /// of a side thread.
  size_t sideThreadFrom = size_t{1} << 20;
  /// The blocks made at most ahead of the writing.
  size_t slots = 6;
  /// A copy made by a replacement has its pages made this many bytes at a
  /// time ahead, while the old ones are given back behind.
  size_t copyWindow = size_t{32} << 20;
};

/// All lines in one buffer as they were read, each followed by its own line
/// end (CR LF, CR or LF; the last line may have none). While every CR and
/// LF in the buffer is a line end (`plain`), the lines are found by
/// scanning; an index of line starts (8 bytes a line) is built only when it
/// is needed. The pairs given to the lines wait in `pending` until the
/// lines are next looked at or written.
///
/// The strategies that work on the lines (pair_apply, line_writer,
/// block_pipeline) read and change these fields directly.
class TLineStore {
 public:
  TLineStore() = default;
  explicit TLineStore(const TLineTuning& tuning) : tuning(tuning) {}
  /// Takes the bytes and counts their lines; bytes holding a NUL make a
  /// binary list.
  static TLineStore FromBuffer(TByteBuffer bytes, const TLineTuning& tuning = {});

  /// Line `i`, its line end left out. Builds the index.
  std::string_view Line(size_t i);
  /// Appends a line that ends with CR LF.
  void PushBack(std::string_view line);
  /// Where line `line` starts in the buffer.
  size_t LineStart(size_t line);
  /// Keeps the start of `line` as the latest one known, and the one before.
  void Remember(size_t line, size_t offset);
  /// Forgets the line starts kept, once the bytes have moved.
  void ForgetStarts() { cursorLine_ = cursorOffset_ = earlierLine_ = earlierOffset_ = 0; }
  /// The end of the `count` lines from the one at `start`: the offset
  /// behind their last line end, and the bytes of their line ends.
  void LinesEnd(size_t start, size_t count, size_t& end, size_t& endBytes) const;
  /// Builds `starts` and `ends`; only for plain text.
  void BuildIndex();
  /// The size of the file image of the `count` lines from line `first` on:
  /// each line with CR LF, in the list's encoding (binary lines, and lines
  /// that keep their ends: with their own line ends).
  size_t TextSize(size_t first, size_t count);

  TLineTuning tuning;
  TByteBuffer data;
  bool plain = true;                // every CR and LF in data ends a line
  bool indexed = false;             // starts and ends are there
  std::vector<size_t> starts;       // start of each line, then data.size()
  std::vector<unsigned char> ends;  // length of each line's end: 0, 1 or 2

  size_t count = 0;
  size_t endBytes = 0;    // the bytes of all line ends
  size_t loneCRs = 0;     // CRs that end a line by themselves
  bool lastOpen = false;  // the last line has no line end
  TTextKind kind = TTextKind::k8Bit;
  bool keepEnds = false;            // each line is written with its own line end, as binary lines are
  bool highBytes = false;           // a byte from 0x80 on: not ASCII
  bool asMade = true;               // data holds the bytes the lines were made from, unchanged
  std::optional<TCharset> charset;  // of the bytes as made, once worked out
  TFileStamp stamp;                 // the file read, as it was then
  std::string source;               // the path read, for its open error
  TDisk* disk = nullptr;            // it was read from (the real one where none)

  // Replacements not applied yet, in order.
  std::vector<std::pair<std::string, std::string>> pending;
  std::shared_ptr<TLineRewriter> rewriter;  // applied after them, if given
  bool rewriteUnwritable = false;           // the last rewriter left a line it could not write
  size_t settledCount = 0;                  // replacements made by applying pairs
  size_t writtenCount = 0;                  // replacements of pending made by the last whole write...
  bool writtenKnown = false;                // ...if there was one since
  bool givesFile = false;  // the pending pairs were found to leave the file's bytes as they are

 private:
  size_t cursorLine_ = 0;     // a line whose start is known...
  size_t cursorOffset_ = 0;   // ...and that start
  size_t earlierLine_ = 0;    // the one known before it...
  size_t earlierOffset_ = 0;  // ...and its start
};
