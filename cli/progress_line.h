#pragma once

// The one-line progress display of a terminal run, as pure functions.

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

/// The number of characters (UTF-8 code points) of `text`: the columns it
/// takes on a terminal, near enough.
size_t Columns(const std::string& text);

/// `text` cut to at most `columns` characters by leaving out its middle
/// ("anfang…ende"), never inside a UTF-8 sequence.
std::string ShortenMiddle(const std::string& text, size_t columns);

/// "Datei 3 / 20  Datei: name  [#####.....]  12 MB geschrieben" for a
/// terminal `width` columns wide: the name is shortened in its middle so
/// that the bar and the rest stay on screen; `done` from 0 to 1.
std::string ProgressLine(const std::string& count, const std::string& file, double done,
                         const std::string& written, size_t width);

/// How far a run is, by the bytes of its files: the files before the
/// current one count whole, the current one as far as it has been written
/// (its backup copy and its new content both count).
class TRunBytes {
 public:
  /// The run's files in the order it takes them, with their sizes;
  /// `copies`: each is written twice (a backup copy first).
  TRunBytes(std::vector<std::pair<std::string, uint64_t>> files, bool copies);

  /// The next file starts; `written` is the bytes written so far by the
  /// process. Its name, or empty past the end.
  const std::string& Next(uint64_t written);
  /// From 0 to 1.
  double Done(uint64_t written) const;

 private:
  std::vector<std::pair<std::string, uint64_t>> files_;
  uint64_t total_ = 0;
  uint64_t before_ = 0;     // the bytes of the files before the current one
  uint64_t startedAt_ = 0;  // the process's written bytes when it started
  size_t current_ = 0;      // one past the current file
  unsigned times_;          // how often each file's bytes are written
};
