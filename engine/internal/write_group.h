#pragma once

// The files of a run made durable together: written without a flush each,
// flushed in one go, then put in place in order.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "file_replace.h"
#include "unique_fd.h"

/// A group of files that a run replaces (ReplaceFileContent with
/// TWriteOptions::group): each one's new content goes into an unnamed file
/// without waiting for the disk; Commit makes all of them durable at once,
/// with one syncfs on each folder they go into (opened before the group's
/// first write into it, so that every write-back error since is reported),
/// then puts them in place in the order added, backup copies first (and
/// their folders flushed) so that each copy is stored before the file it
/// keeps is replaced. After a crash every file is old or new, every copy a
/// replaced file relies on is there, and nothing is left, since the new
/// contents have no name until they take their place.
///
/// A group is full at `maxFiles` files or `maxBytes` bytes (measured: the
/// fewer groups, the fewer journal commits a run waits for); with few file
/// descriptors it takes fewer files (each holds two or three open).
class TWriteGroup : public TDeferredWrites {
 public:
  explicit TWriteGroup(TFolderFlushes& flushes, size_t maxFiles = 1024, size_t maxBytes = size_t{64} << 20);
  /// Files not committed are dropped: they were never named.
  ~TWriteGroup() override;
  TWriteGroup(const TWriteGroup&) = delete;
  TWriteGroup& operator=(const TWriteGroup&) = delete;

  /// Before new content is written into the folder `dir` (relative to the
  /// open folder `at`, or AT_FDCWD): opens it for the group's flush, once.
  void Opening(int at, const std::string& dir) override;
  void Add(std::unique_ptr<TPendingReplace> file) override;
  bool Full() const { return files_.size() >= maxFiles_ || bytes_ >= maxBytes_; }
  bool Empty() const { return files_.empty(); }

  /// Makes the group's files durable and puts them in place. When the flush
  /// fails, none is put in place and the creation error of the first is
  /// thrown. A file that cannot take its place (changed meanwhile, its
  /// source changed) throws its error after the files before it are in
  /// place; none after it is (a copy's error stops its file and those after).
  void Commit() override;
  /// Commit, except that a failed flush is told by false (none of the
  /// group's files in place, all of them dropped) rather than thrown.
  bool TryCommit();

  TFolderFlushes& Flushes() override { return flushes_; }

 private:
  TFolderFlushes& flushes_;
  size_t maxFiles_;
  size_t maxBytes_;
  std::vector<std::unique_ptr<TPendingReplace>> files_;
  size_t bytes_ = 0;
  using TIdentity = std::pair<uint64_t, uint64_t>;
  std::vector<std::pair<TIdentity, TUniqueFd>> folders_;  // opened for the flush, by identity
};
