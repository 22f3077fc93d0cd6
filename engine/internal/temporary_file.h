#pragma once

// The new content of a file on its way in, the names it may carry, and the
// sweep of those a crash left behind.

#include <fcntl.h>
#include <sys/types.h>

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "unique_fd.h"

/// The new content of a file on its way in. Where the file system allows, it
/// is an unnamed file (O_TMPFILE) that gets a name only just before it takes
/// its place, so a crash while writing leaves nothing; else a hidden named
/// file, removed again on every failure. Either way the file is locked while
/// this object lives, so no sweep takes it for a crash's leftover.
class TTemporary {
 public:
  /// A new file in `dir` with the bits `mode`; `dir` and every name are
  /// taken relative to the open folder `at` (AT_FDCWD: as paths). Test
  /// with operator bool; errno tells why it failed.
  TTemporary(const std::string& dir, mode_t mode, int at = AT_FDCWD);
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

  std::string dir_;
  int at_;
  TUniqueFd fd_;
  std::string path_;  // the name, once it has one
};

/// Whether new content goes to unnamed files: the file system and /proc
/// allow it, and no test has turned it off.
bool CanNameUnnamedFiles();

/// Whether new content may go to unnamed files; false takes the path of
/// file systems without them (hidden named files). For tests.
void SetUnnamedFilesAllowed(bool allowed);

/// Links the file open as `fd` (a file with a name, which keeps it) as
/// `name` in the open folder `folder`, replacing whatever file or link
/// stands there: through a temporary name where the name is taken, so that
/// the name is never missing. False, with nothing left, when it could not.
bool LinkOpenFileAs(int fd, int folder, const std::string& name);

/// The path through /proc of the file open as `fd`.
std::string ProcPath(int fd);

/// The temporary files (as paths) whose removal failed, twice, since the
/// last call: a run reports them rather than leave them unsaid.
std::vector<std::string> TakeUnremovedTemporaries();

/// Whether `name` is a temporary file of this tool.
bool IsTemporaryName(std::string_view name);

/// Removes the temporary files of this tool in `directory` that no running
/// write holds (left by a crash).
void RemoveStaleTemporaries(const std::string& directory);
/// The same in the open folder `folder`.
void RemoveStaleTemporaries(int folder);

/// Clears each folder that a run writes into of the temporary files that
/// a crashed write left there, once per folder and run.
class TTemporarySweep {
 public:
  void Folder(const std::string& directory);

 private:
  std::set<std::string> done_;
};
