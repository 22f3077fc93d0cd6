#pragma once

// A list of text lines, with the pairs to replace in them.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class TDisk;

#include "content_sink.h"
#include "file_stamp.h"
#include "line_rewriter.h"
#include "text_encoding.h"

class TLineStore;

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
  TTextKind Kind() const;
  /// The character set of 8-bit lines as they were made: UTF-8 when their
  /// bytes are valid UTF-8 (ASCII included), else Windows-1252. Lines of a
  /// UTF-16 file are held in UTF-8.
  TCharset Charset() const;
  /// Whether the lines are written each with its own line end, as read (a
  /// last line without one stays so), instead of CR LF. Off by default.
  void KeepLineEnds(bool on);
  bool KeepsLineEnds() const;
  /// The line end of the first line as read ("\r\n", "\n" or "\r"), or
  /// empty where the text has none: the line end a file has for its own.
  std::string_view FirstLineEnd() const;
  /// The file that ReadLines read these lines from, as it was then; empty
  /// for lines made in memory.
  const TFileStamp& Stamp() const;

  size_t size() const;
  bool empty() const { return size() == 0; }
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

  /// Gives every line to `rewriter` (after the pairs given before), in
  /// order; like the pairs, it is applied when the lines are next looked
  /// at. A line end it brings in is not one, as with ReplaceAll.
  void Rewrite(std::shared_ptr<TLineRewriter> rewriter);
  /// Whether the rewriter given last left a line as it was because the
  /// file's character set cannot hold its replacement; applies it.
  bool RewriteUnwritable() const;

  /// The size of the file image: every line followed by CR LF, in the
  /// list's encoding (binary lines: as they were read).
  size_t TextSize() const { return TextSize(0, size()); }
  /// The size of the part of the file image of the `count` lines from
  /// line `first` on.
  size_t TextSize(size_t first, size_t count) const;
  /// Hands the file image to `sink`, in order; false when the sink failed.
  /// Throws the changed error of the file the lines were read from when that
  /// file shrank under them, so that nothing made of them is kept.
  bool WriteText(TContentSink& sink) const { return WriteText(sink, 0, size()); }
  /// The same for the `count` lines from line `first` on. Pieces asked for
  /// in order are found without going back to the start.
  bool WriteText(TContentSink& sink, size_t first, size_t count) const;
  /// The file image as one text.
  std::string Text() const;

  /// Whether writing the lines would give other bytes than those they were
  /// made from (a file's, for lines read from one): true unless nothing
  /// changed them and every line ends in CR LF, the last one too (or the
  /// lines are binary or keep their ends), and either no pair given to
  /// ReplaceAll matches or (for lines read from a file that is still the
  /// version read) the pairs leave its bytes as they are. Worked out by
  /// looking for the pairs, and where one matches by making the file image
  /// up to its first byte that differs from the file's.
  bool ChangesBytes() const;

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
  friend TLines ReadLines(const std::string& path, TDisk& disk);

  /// The store of the lines, held by pointer so that users of this header
  /// need not know how lines are kept; copied with the lines. Only a list
  /// moved from has none. The pairs are applied late, so the lines change
  /// under const members: the store is reached through a pointer.
  class TStore {
   public:
    TStore();
    explicit TStore(std::unique_ptr<TLineStore> store);
    TStore(const TStore& other);
    TStore(TStore&& other) noexcept;
    TStore& operator=(const TStore& other);
    TStore& operator=(TStore&& other) noexcept;
    ~TStore();
    TLineStore* operator->() const { return store_.get(); }
    TLineStore& operator*() const { return *store_; }

   private:
    std::unique_ptr<TLineStore> store_;
  };

  explicit TLines(TStore store) : store_(std::move(store)) {}

  TStore store_;
};
