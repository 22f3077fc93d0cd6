#pragma once

// The new content of a file on its way in, the names it may carry, and the
// sweep of those a crash left behind.

#include <fcntl.h>
#include <sys/types.h>

#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "disk.h"
#include "unique_fd.h"

/// The temporary files of a run whose removal failed, twice: the run
/// reports them rather than leave them unsaid.
class TLeftovers {
 public:
  void Add(std::string path) {
    const std::lock_guard<std::mutex> hold(lock_);
    paths_.push_back(std::move(path));
  }
  std::vector<std::string> Take() {
    const std::lock_guard<std::mutex> hold(lock_);
    return std::exchange(paths_, {});
  }

 private:
  std::mutex lock_;
  std::vector<std::string> paths_;
};

/// The new content of a file on its way in. Where the file system allows, it
/// is an unnamed file (O_TMPFILE) that gets a name only just before it takes
/// its place, so a crash while writing leaves nothing; else a hidden named
/// file, removed again on every failure. Either way the file is locked while
/// this object lives, so no sweep takes it for a crash's leftover.
class TTemporary {
 public:
  /// A new file in `dir` on `disk`, with the bits `unnamedBits` where it
  /// is unnamed, else `namedBits` (a named file can be opened by others
  /// before it is done); `dir` and every name are taken relative to the
  /// open folder `at` (AT_FDCWD: as paths). A name that cannot be removed
  /// is told to `leftovers`, if given. Test with operator bool; errno
  /// tells why it failed.
  TTemporary(TDisk& disk, const std::string& dir, mode_t unnamedBits, mode_t namedBits, int at = AT_FDCWD,
             TLeftovers* leftovers = nullptr);
  ~TTemporary() { Remove(); }
  TTemporary(const TTemporary&) = delete;
  TTemporary& operator=(const TTemporary&) = delete;

  explicit operator bool() const { return bool(fd_); }
  int fd() const { return fd_.get(); }

  /// Gives the content a hidden temporary name (for an unnamed file); the
  /// path (relative to the folder it was made in), or empty on failure.
  std::string Name();
  /// Gives the content the final name `path`, which must be free (false
  /// with EEXIST where it is not), on any file system: by moving its name
  /// without replacing, by a second name, or, where the file system has
  /// neither (FAT), by a rename after a look.
  bool NameAs(const std::string& path);
  /// The temporary name was consumed by a rename.
  void Renamed() { path_.clear(); }
  void Remove();

 private:
  bool LinkUnnamed(const std::string& path);

  TDisk& disk_;
  std::string dir_;
  int at_;
  TLeftovers* leftovers_;
  TUniqueFd fd_;
  std::string path_;  // the name, once it has one
};

/// Whether unnamed files can be named, or open files linked, through
/// /proc: a process without /proc writes hidden named files instead.
bool CanNameUnnamedFiles();

/// Links the file open as `fd` (a file with a name, which keeps it) as
/// `name` in the open folder `folder`, replacing whatever file or link
/// stands there: through a temporary name where the name is taken, so that
/// the name is never missing. False, with nothing left, when it could not.
bool LinkOpenFileAs(TDisk& disk, int fd, int folder, const std::string& name);

/// Whether `name` is a temporary file of this tool.
bool IsTemporaryName(std::string_view name);

/// Removes the temporary files of this tool in `directory` that no running
/// write holds (left by a crash).
void RemoveStaleTemporaries(TDisk& disk, const std::string& directory);
/// The same in the open folder `folder`.
void RemoveStaleTemporaries(TDisk& disk, int folder);

/// Clears each folder that a run writes into of what a crashed write left
/// there, once per folder and run: temporary files are removed, and the
/// files whose rollback copies are found get their old bytes back
/// (PutBackRollbacks).
class TTemporarySweep {
 public:
  explicit TTemporarySweep(TDisk& disk) : disk_(disk) {}
  /// The paths of the files put back.
  std::vector<std::string> Folder(const std::string& directory);

 private:
  TDisk& disk_;
  std::set<std::string> done_;
};
