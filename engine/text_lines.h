#pragma once

#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

/// The error of the text-file operations; what() is the German text shown
/// to the user.
class TFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// A list of 8-bit text lines without their line ends.
///
/// All lines live in one buffer, each followed by CR LF, so the buffer is at
/// the same time the image of the file that WriteLines writes; an index of
/// line starts is the only other storage. Adding a line allocates nothing of
/// its own.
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
  /// belongs to its line.
  static TLines FromText(std::string bytes);

  size_t size() const { return starts_.size() - 1; }
  bool empty() const { return starts_.size() == 1; }
  std::string_view operator[](size_t i) const {
    return {data_.data() + starts_[i], starts_[i + 1] - starts_[i] - 2};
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

  /// The file image: every line followed by CR LF.
  std::string_view Bytes() const { return data_; }

  bool operator==(const TLines& other) const { return data_ == other.data_ && starts_ == other.starts_; }

 private:
  std::string data_;
  std::vector<size_t> starts_{0};  // start of each line, then data_.size()
};

/// Reads the whole file as lines. Takes a shared advisory lock for the read:
/// a file that another process holds write-locked cannot be read. Throws
/// TFileError("Datei <path> kann nicht geöffnet werden").
TLines ReadLines(const std::string& path);

/// Writes every line followed by CR LF, replacing the file as a whole: on
/// any failure the old file stays as it was. Throws
/// TFileError("Datei <path> kann nicht erstellt werden").
void WriteLines(const std::string& path, const TLines& lines);
