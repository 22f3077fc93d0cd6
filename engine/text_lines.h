#pragma once

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "byte_buffer.h"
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
/// All lines live in one buffer, each followed by its line end as it was
/// read (CR LF, CR or LF; the last line may have none), so a file read is
/// held in the bytes it came in. An index of line starts and the length of
/// each line end are the only other storage: adding a line allocates
/// nothing of its own.
///
/// The lines of a UTF-16 file are held in UTF-8 and written back in the
/// file's own encoding; the lines of a binary file are written back byte
/// for byte, their own line ends included.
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
  /// FromText for the bytes of a file: valid UTF-16 with its mark is decoded.
  static TLines FromFileBytes(std::string_view bytes);

  /// How the lines are written: 8-bit text for lines made in memory.
  TTextKind Kind() const { return kind_; }
  /// The file that ReadLines read these lines from, as it was then; empty
  /// for lines made in memory.
  const TFileStamp& Stamp() const { return stamp_; }

  size_t size() const { return ends_.size(); }
  bool empty() const { return ends_.empty(); }
  std::string_view operator[](size_t i) const {
    return {data_.data() + starts_[i], starts_[i + 1] - starts_[i] - ends_[i]};
  }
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
  /// Hands the file image to `put` in pieces, in order; false as soon as
  /// `put` returns false.
  bool WriteText(const std::function<bool(std::string_view)>& put) const;
  /// The same for the `count` lines from line `first` on.
  bool WriteText(const std::function<bool(std::string_view)>& put, size_t first, size_t count) const;
  /// The size of that part of the file image.
  size_t TextSize(size_t first, size_t count) const;
  /// The file image as one text.
  std::string Text() const;

  /// Same lines, whatever their line ends were.
  bool operator==(const TLines& other) const;

 private:
  friend TLines ReadLines(const std::string& path);
  friend void RestoreFile(const std::string& from, const std::string& to);
  static TLines FromBuffer(TByteBuffer bytes);
  static TLines FromFileBuffer(TByteBuffer bytes);
  /// The file image of the lines as 8-bit text, or raw for binary lines.
  bool WriteBytes(const std::function<bool(std::string_view)>& put, size_t first, size_t count) const;
  /// ReplaceAll for a longer replacement whose matches are all known.
  void ExpandInPlace(const std::vector<size_t>& matches, std::string_view search, std::string_view replace);

  TByteBuffer data_;
  std::vector<size_t> starts_{0};    // start of each line, then data_.size()
  std::vector<unsigned char> ends_;  // length of each line's end: 0, 1 or 2
  size_t endBytes_ = 0;              // the sum of ends_
  TTextKind kind_ = TTextKind::k8Bit;
  TFileStamp stamp_;
};

/// Reads the whole file as lines (see TLines::FromFileBytes). Takes a shared
/// advisory lock for the read: a file that another process holds
/// write-locked cannot be read. Throws TFileError("Datei <path> kann nicht
/// geöffnet werden"), or the out-of-memory error.
TLines ReadLines(const std::string& path);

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

  /// WriteLines for the `count` lines from line `first` on.
  void Write(const std::string& path, const TLines& lines, size_t first, size_t count);
  /// Throws TFileError("Datei <last path> kann nicht erstellt werden")
  /// when the files written cannot all be stored.
  void Commit();

 private:
  int directory_ = -1;  // opened before the first file, for its error state
  unsigned mode_;
  std::string lastPath_;
  bool unsynced_ = false;
};

/// "Nicht genügend Arbeitsspeicher für Datei <path>".
std::string OutOfMemoryText(const std::string& path);
