#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "content_sink.h"
#include "file_stamp.h"
#include "text_encoding.h"

/// The error of the text-file operations; what() is the German text shown
/// to the user.
class TFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// A list of 8-bit text lines without their line ends.
///
/// All lines live in one buffer as they were read, each followed by its
/// own line end (CR LF, CR or LF; the last line may have none); a file read
/// is a private view of the file itself, copied only where it is changed.
/// While every CR and LF in the buffer is a line end (the usual case: no
/// replacement brought one in) the lines are found by scanning; an index of
/// line starts (8 bytes a line) is built only when it is needed.
///
/// Replacements are applied when the lines are next looked at; those made
/// before a write are applied on the way out, line by line while the text
/// is copied with CR LF, so a run touches the text once however many pairs
/// it has.
///
/// The lines of a UTF-16 file are held in UTF-8 and written back in the
/// file's own encoding; the lines of a binary file are written back byte
/// for byte, their own line ends included.
class TByteBuffer;

class TLines {
 public:
  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = std::string_view;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = std::string_view;

    const_iterator() = default;
    const_iterator(const TLines* lines, size_t index) : lines_(lines), index_(index) {}
    std::string_view operator*() const { return (*lines_)[index_]; }
    const_iterator& operator++() {
      ++index_;
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator before = *this;
      ++index_;
      return before;
    }
    bool operator==(const const_iterator& other) const { return index_ == other.index_; }

   private:
    const TLines* lines_ = nullptr;
    size_t index_ = 0;
  };

  TLines() = default;
  TLines(std::initializer_list<std::string_view> lines);

  /// Splits file bytes into lines: CR LF, CR and LF each end a line; a line
  /// end at the very end adds no empty line. Every other byte, NUL included,
  /// belongs to its line. Bytes holding a NUL make a binary list.
  static TLines FromText(std::string_view bytes);

  /// How the lines are written: 8-bit text for lines made in memory.
  TTextKind Kind() const { return kind_; }
  /// The file that ReadLines read these lines from, as it was then; empty
  /// for lines made in memory.
  const TFileStamp& Stamp() const { return stamp_; }

  size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  std::string_view operator[](size_t i) const;
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, size()}; }

  void push_back(std::string_view line);
  void clear();

  /// Replaces, in every line, each occurrence of `search` (not empty) by
  /// `replace`: found left to right, never overlapping, and what `replace`
  /// brings in is not searched again. A search text never matches across
  /// the end of a line.
  void ReplaceAll(std::string_view search, std::string_view replace);

  /// The size of the file image: every line followed by CR LF, in the
  /// list's encoding (binary lines: as they were read).
  size_t TextSize() const { return TextSize(0, size()); }
  /// The size of the part of the file image of the `count` lines from
  /// line `first` on.
  size_t TextSize(size_t first, size_t count) const;
  /// Hands the file image to `sink`, in order; false when the sink failed.
  /// Throws the open error of the file the lines were read from when that
  /// file shrank under them, so that nothing made of them is kept.
  bool WriteText(TContentSink& sink) const { return WriteText(sink, 0, size()); }
  /// The same for the `count` lines from line `first` on. Pieces asked for
  /// in order are found without going back to the start.
  bool WriteText(TContentSink& sink, size_t first, size_t count) const;
  /// The file image as one text.
  std::string Text() const;

  /// The number of replacements that the pairs given to ReplaceAll make:
  /// counted while they are applied, on the way out or before. Asked before
  /// a write, it is worked out as a write would do it, without writing.
  size_t Replacements() const;

  /// A line that the pairs given to ReplaceAll change: its number (from 1),
  /// its text and line end as they are, and its text as it will be written
  /// (followed by CR LF).
  using TChangeObserver = std::function<void(size_t number, std::string_view before, std::string_view end,
                                             std::string_view after)>;
  /// Calls `changed` for every line that writing would change, in order,
  /// without writing; the number of replacements, as Replacements().
  size_t ForEachChange(const TChangeObserver& changed) const;

  /// Same lines, whatever their line ends were.
  bool operator==(const TLines& other) const;

 private:
  friend TLines ReadLines(const std::string& path);
  friend void RestoreFile(const std::string& from, const std::string& to);
  static TLines FromBuffer(TByteBuffer bytes);
  static TLines FromFileBuffer(TByteBuffer bytes);

  /// Applies the replacements put off by ReplaceAll.
  void Settle() const;
  void Apply(std::string_view search, std::string_view replace) const;
  /// Apply for a longer replacement whose matches are all known.
  void ExpandInPlace(const std::vector<size_t>& matches, std::string_view search,
                     std::string_view replace) const;
  void BuildIndex() const;
  /// Where line `line` starts in the buffer.
  size_t LineStart(size_t line) const;
  /// Keeps the start of `line` as the latest one known, and the one before.
  void Remember(size_t line, size_t offset) const;
  /// The end of the `count` lines from the one at `start`: the offset
  /// behind their last line end, and the bytes of their line ends.
  void LinesEnd(size_t start, size_t count, size_t& end, size_t& endBytes) const;
  bool WriteEightBit(TContentSink& sink, size_t first, size_t count) const;
  /// `countOnly`: the replacements are counted as a write makes them, and
  /// as little as may be is written.
  bool WriteScanned(TChunkFiller& out, size_t first, size_t count, const TChangeObserver* changed = nullptr,
                    bool countOnly = false) const;
  bool WriteIndexed(TChunkFiller& out, size_t first, size_t count) const;
  /// WriteScanned for the whole text; adds the replacements to `replaced`.
  /// Without `emit` nothing goes out: the replacements are only counted.
  bool WriteInBlocks(TChunkFiller& out, size_t& replaced, bool emit = true) const;
  /// The lines of `text` (each with its line end, the last one without when
  /// `open`) with CR LF, the `matches` of a search text of `searchSize`
  /// replaced on the way.
  bool EmitLines(TChunkFiller& out, const char* text, size_t length, bool open,
                 const std::vector<size_t>& matches, size_t searchSize, std::string_view replace) const;
  void CheckNotFaulted() const;

  /// The bytes of the lines, held by pointer so that users of this header
  /// need not know how a file is read; copied with the lines. Only a list
  /// moved from has none.
  class TBuffer {
   public:
    TBuffer();
    TBuffer(const TBuffer& other);
    TBuffer(TBuffer&& other) noexcept;
    TBuffer& operator=(const TBuffer& other);
    TBuffer& operator=(TBuffer&& other) noexcept;
    ~TBuffer();
    TByteBuffer* operator->() const { return bytes_.get(); }
    TByteBuffer& operator*() const { return *bytes_; }

   private:
    std::unique_ptr<TByteBuffer> bytes_;
  };

  // Changed by a replacement that is applied late, hence mutable.
  mutable TBuffer data_;
  mutable bool plain_ = true;                // every CR and LF in data_ ends a line
  mutable bool indexed_ = false;             // starts_ and ends_ are there
  mutable std::vector<size_t> starts_;       // start of each line, then data_.size()
  mutable std::vector<unsigned char> ends_;  // length of each line's end: 0, 1 or 2
  // Replacements not applied yet, in order.
  mutable std::vector<std::pair<std::string, std::string>> pending_;
  mutable size_t cursorLine_ = 0;      // a line whose start is known...
  mutable size_t cursorOffset_ = 0;    // ...and that start
  mutable size_t earlierLine_ = 0;     // the one known before it...
  mutable size_t earlierOffset_ = 0;   // ...and its start
  mutable size_t settledCount_ = 0;    // replacements made by Apply
  mutable size_t writtenCount_ = 0;    // replacements of pending_ made by the last whole write...
  mutable bool writtenKnown_ = false;  // ...if there was one since

  size_t count_ = 0;
  size_t endBytes_ = 0;    // the bytes of all line ends
  size_t loneCRs_ = 0;     // CRs that end a line by themselves
  bool lastOpen_ = false;  // the last line has no line end
  TTextKind kind_ = TTextKind::k8Bit;
  TFileStamp stamp_;
  std::string source_;  // the path ReadLines read, for its open error
};

/// Reads the whole file as lines; valid UTF-16 with its mark is decoded, and
/// bytes holding a NUL make a binary list. Takes a shared
/// advisory lock for the read: a file that another process holds
/// write-locked cannot be read. Throws TFileError("Datei <path> kann nicht
/// geöffnet werden"), or the out-of-memory error.
TLines ReadLines(const std::string& path);

/// The whole file at `path` as it is, read under a shared advisory lock (a
/// file that another process holds write-locked cannot be read). Throws
/// TFileError("Datei <path> kann nicht geöffnet werden"), or the
/// out-of-memory error.
std::string ReadFileBytes(const std::string& path);

/// The bytes written into files by this process so far, for a progress
/// display on another thread.
uint64_t WrittenBytes();

/// Writes every line followed by CR LF, replacing the file as a whole: on
/// any failure the old file stays as it was. Throws
/// TFileError("Datei <path> kann nicht erstellt werden").
void WriteLines(const std::string& path, const TLines& lines);

/// WriteLines back over the file that `lines` were read from: when another
/// program has changed, replaced or removed it since, its version is kept,
/// nothing is written, and TFileError("Datei <path> wurde während der
/// Bearbeitung geändert") is thrown.
void RewriteLines(const std::string& path, const TLines& lines);

/// Throws the changed error of RewriteLines when the file at `path` is no
/// longer the one `lines` were read from.
void CheckUnchanged(const std::string& path, const TLines& lines);

/// WriteLines of a copy that replaces whatever stands under `path` (a
/// symbolic link or hard link is replaced, never written through, a
/// read-only copy is replaced too) and gets the permission bits `mode`.
void WriteCopy(const std::string& path, const TLines& lines, unsigned mode);

/// Writes the file `from` to `to`: 8-bit text as WriteLines(to,
/// ReadLines(from)) does, a UTF-16 or binary file byte for byte.
void RestoreFile(const std::string& from, const std::string& to);

/// New files of lines written in a row into one folder (the pieces of a
/// split). A file that does not exist yet is written without waiting for
/// the disk, and appears whole or not at all; an existing one is replaced
/// safely as always. Every file gets the permission bits `mode`. Commit
/// waits until all of them are stored, with an error no write-back failure
/// since the batch began can escape.
class TFileBatch {
 public:
  TFileBatch(const std::string& directory, unsigned mode);
  ~TFileBatch();
  TFileBatch(const TFileBatch&) = delete;
  TFileBatch& operator=(const TFileBatch&) = delete;

  /// WriteLines for the `count` lines from line `first` on. With
  /// `following` equal to `count`, the next Writes are likely to be for
  /// the lines behind these, `following` at a time, the last up to the end:
  /// they are made on a side thread meanwhile, so `lines` must not change
  /// until Commit.
  void Write(const std::string& path, const TLines& lines, size_t first, size_t count, size_t following = 0);
  /// Throws TFileError("Datei <last path> kann nicht erstellt werden")
  /// when the files written cannot all be stored.
  void Commit();

 private:
  struct TAhead;
  void Store(const std::string& path, const TContentSize& size, const TContentSource& source);

  int directory_ = -1;  // opened before the first file, for its error state
  unsigned mode_;
  std::string lastPath_;
  bool unsynced_ = false;
  bool replacing_ = false;  // the last file was there already
  std::unique_ptr<TAhead> ahead_;
};

/// "Nicht genügend Arbeitsspeicher für Datei <path>".
std::string OutOfMemoryText(const std::string& path);
