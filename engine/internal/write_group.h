#pragma once

// The files of a run made durable together: written without a flush each,
// flushed in one go, then put in place in order.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "disk.h"
#include "pending_replace.h"
#include "side_worker.h"
#include "temporary_file.h"
#include "unique_fd.h"

class TFolderFlushes;

/// A group of files that a run replaces (HandToGroupOrThrow, through
/// TRunWrites): each one's new content goes into an unnamed file
/// without waiting for the disk; Commit makes all of them durable at once,
/// with one syncfs on each folder they go into (opened before the group's
/// first write into it, so that every write-back error since is reported),
/// then puts them in place in the order added, backup copies first (those
/// written and the old files kept as copies by a link, TKeepOld; their
/// folders flushed) so that each copy is stored before the file it keeps
/// is replaced. After a crash every file is old or new, every copy a
/// replaced file relies on is there, and nothing is left, since the new
/// contents have no name until they take their place.
///
/// A group is full at `maxFiles` files or `maxBytes` bytes (measured: the
/// fewer groups, the fewer journal commits a run waits for); with few file
/// descriptors it takes fewer files (each holds two or three open, and two
/// groups may be open at once).
class TWriteGroup {
 public:
  TWriteGroup(TDisk& disk, TFolderFlushes& flushes, size_t maxFiles = 1024,
              size_t maxBytes = size_t{64} << 20);
  /// Files not committed are dropped: they were never named.
  ~TWriteGroup();
  TWriteGroup(const TWriteGroup&) = delete;
  TWriteGroup& operator=(const TWriteGroup&) = delete;

  /// Before new content is written into the folder `dir` (relative to the
  /// open folder `at`, or AT_FDCWD): opens it for the group's flush, once.
  void Opening(int at, const std::string& dir);
  /// Takes a file; its ticket is the number of files added before it.
  void Add(std::unique_ptr<TPendingReplace> file);
  /// Called on the caller's thread every few tens of milliseconds while the
  /// group waits for the disk (a flush, the files put in place), which then
  /// happens beside it: for a window that must keep answering. Without
  /// one, the caller's thread does that work itself.
  void WhileWaiting(std::function<void()> idle) { idle_ = std::move(idle); }
  /// Runs `job` as the group's own waits run: beside the caller while
  /// calling the idle function, if there is one, else in place. Throws
  /// what the job threw. Not while a group is in flight.
  void Beside(std::function<void()> job);

  /// The number of files added so far: a write that handed its file to the
  /// group raised it, and its file's ticket is the number less one.
  size_t Added() const { return added_; }

  /// A file (not a backup copy) whose fate is known: in place, or dropped
  /// (never named) with the error that tells why.
  struct TSettled {
    size_t ticket = 0;
    bool placed = false;
    std::string error;
  };
  /// The files settled since the last call, in order: exactly those now in
  /// place and those that never will be.
  std::vector<TSettled> TakeSettled() { return std::exchange(settled_, {}); }
  bool Full() const { return group_.files.size() >= maxFiles_ || bytes_ >= maxBytes_; }
  bool Empty() const { return group_.files.empty(); }

  /// Makes the group's files durable and puts them in place (the group
  /// whose flush runs beside the caller first). When a flush fails, none of
  /// its group is put in place and the creation error of its first file (of
  /// the copy it keeps by a link, where it does) is thrown. A file that
  /// cannot take its place (changed meanwhile, its source changed) is
  /// dropped and the others are put in place, then the first such error is
  /// thrown; a copy's error drops its file and those after it.
  void Commit();
  /// Commit, except that a failed flush is told by false (none of the
  /// failed group's files in place, all files not yet in place dropped)
  /// rather than thrown.
  bool TryCommit();
  /// For a full group while more files follow: the group flushed before is
  /// put in place (errors as Commit), and this one's flush starts beside the
  /// caller, which goes on with the next group meanwhile; it is put in place
  /// by the next Commit or CommitLater. At most one group is in flight.
  void CommitLater();
  /// CommitLater, with a failed flush told by false as TryCommit tells it.
  bool TryCommitLater();

  /// The run's folder flushes, for the folders of what it puts in place.
  TFolderFlushes& Flushes() { return flushes_; }
  /// The disk its files go to.
  TDisk& Disk() { return disk_; }
  /// The temporary names of its files that could not be removed.
  TLeftovers& Leftovers() { return leftovers_; }

 private:
  using TIdentity = std::pair<uint64_t, uint64_t>;
  struct TFiles {
    std::vector<std::unique_ptr<TPendingReplace>> files;
    std::vector<size_t> tickets;                           // of each file
    std::vector<std::pair<TIdentity, TUniqueFd>> folders;  // opened for the flush, by identity
  };
  TFiles Take();
  // Makes the files durable: one syncfs per file system. Safe beside the
  // caller's thread.
  bool Store(const TFiles& group);
  // Puts the stored files in place, copies first, and flushes their
  // folders; then throws the first error of a file or copy that could not
  // be, or of the folders' flush (its files then settled as not placed:
  // they may not be on the disk).
  void Place(TFiles& group);
  // Drops the files of `group` from file `from` on (never named), each
  // settled with its own creation error.
  void Drop(TFiles& group, size_t from = 0);
  // Waits for the group in flight and puts it in place; false (nothing of
  // it placed, its first file named in failedFirst_) when its flush failed.
  bool Settle();

  TDisk& disk_;
  TLeftovers leftovers_;  // before the files: they tell it as they go
  TFolderFlushes& flushes_;
  size_t maxFiles_;
  size_t maxBytes_;
  TFiles group_;
  size_t bytes_ = 0;
  std::unique_ptr<TFiles> inFlight_;
  bool inFlightStored_ = false;
  std::string failedFirst_;
  size_t added_ = 0;
  std::vector<TSettled> settled_;
  std::function<void()> idle_;           // while waiting, where set
  std::unique_ptr<TSideWorker> worker_;  // last: it ends before the group it flushes goes
};
