#pragma once

#include <sys/types.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "byte_buffer.h"
#include "content_sink.h"
#include "file_stamp.h"

/// An owned file descriptor, closed when it goes out of scope.
class TUniqueFd {
 public:
  TUniqueFd() = default;
  explicit TUniqueFd(int fd) : fd_(fd) {}
  TUniqueFd(TUniqueFd&& other) noexcept : fd_(other.release()) {}
  TUniqueFd& operator=(TUniqueFd&& other) noexcept;
  TUniqueFd(const TUniqueFd&) = delete;
  TUniqueFd& operator=(const TUniqueFd&) = delete;
  ~TUniqueFd();

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_ = -1;
};

/// The stamp of what `fd` refers to.
TFileStamp StampOf(int fd);
/// The stamp of the file at `path` (links followed); unknown when missing.
TFileStamp StampOf(const std::string& path);

/// Opens a file for ReadOpenFile (a FIFO does not block the open).
TUniqueFd OpenForReading(const std::string& path);
/// Reads the regular file open as `fd` whole into `bytes` while holding a
/// shared advisory lock on it, and gives its stamp as it was when the read
/// began; with `mapLarge`, a large file is mapped (TByteBuffer::MapFile)
/// rather than read. False when the file is not a regular file, is
/// write-locked by another process, or a read fails.
bool ReadOpenFile(int fd, TByteBuffer& bytes, TFileStamp* stamp, bool mapLarge);

struct TWriteOptions {
  /// When set, the file must still be this version of it up to the moment
  /// the new content takes its place; else it is left alone (kChanged).
  const TFileStamp* unchangedSince = nullptr;
  /// The permission bits of the new file, in place of the old file's.
  std::optional<mode_t> mode;
  /// Replaces the name itself: a symbolic link, a hard-linked or a
  /// read-only file under it is replaced by the new file, never written
  /// through or refused.
  bool replaceEntry = false;
  /// Flushes the folder at once, even inside a TFolderFlushes: for a copy
  /// that must be stored before the file it keeps is replaced.
  bool flushFolderNow = false;
};

enum class TWriteResult { kWritten, kFailed, kChanged };

/// Replaces the content of the file at `path` (or creates it) so that a
/// failure at any point leaves the old file exactly as it was:
///  - the bytes go to an unnamed file in the same folder (a hidden
///    temporary one where the file system cannot make unnamed files), are
///    flushed, named and renamed over the file; permission bits, owner
///    (where allowed) and extended attributes are carried over. A crash
///    before the rename leaves the old file and no new name;
///  - a symbolic link is followed, so the link stays and its target changes;
///  - a file with several hard links, or one in a folder where no temporary
///    file may be created, is rewritten in place once the space it needs is
///    reserved. That path is safe against full disks and I/O errors, not
///    against a crash in the middle of the write.
/// kFailed, with the old file untouched, for a missing folder, a file
/// without any write permission bit or not writable by this user, a file
/// that another process holds locked, and any failure to write.
/// `size` gives the number of bytes `source` produces.
TWriteResult ReplaceFileContent(const std::string& path, const TContentSize& size,
                                const TContentSource& source, const TWriteOptions& options = {});

/// The same for content that is at hand as one piece.
TWriteResult ReplaceFileContent(const std::string& path, std::string_view bytes,
                                const TWriteOptions& options = {});

/// Creates the file at `path`, which must not exist yet, with the content
/// and the permission bits `mode`, without waiting for the disk: the folder
/// must be flushed (FlushFileSystem) before anything relies on the file
/// being stored. The file appears whole or not at all. kExists when the
/// name is taken (a dangling link included).
enum class TCreateResult { kCreated, kExists, kFailed };
TCreateResult CreateNewFile(const std::string& path, mode_t mode, const TContentSource& source);

/// While one lives, the flush of a folder after a file in it was replaced is
/// put off to the end of its life (or Flush): one flush per folder for a
/// whole run. Every file still reaches the disk before it is renamed, so
/// after a crash each file is old or new, never mixed.
///
/// While a replaced file's content is flushed, the unnamed file for the
/// next one in that folder is made on a side thread (MakeSpare), so the
/// making of a new inode no longer adds to the wait for the disk, and the
/// file replaced before is let go there (CloseLater).
class TFolderFlushes {
 public:
  TFolderFlushes();
  ~TFolderFlushes();
  TFolderFlushes(const TFolderFlushes&) = delete;
  TFolderFlushes& operator=(const TFolderFlushes&) = delete;
  /// Flushes the folders so far.
  void Flush();
  /// Notes `folder` to be flushed.
  void Add(const std::string& folder);
  /// Starts making an unnamed file with the bits 0600 in `folder`, unless
  /// one is there for it; WaitForSpare ends that.
  void MakeSpare(const std::string& folder);
  void WaitForSpare();
  /// The unnamed file made for `folder`, or none.
  TUniqueFd TakeSpare(const std::string& folder);
  /// Closes the descriptor of a (small) file just replaced on the side
  /// thread, when the next spare is made: the freeing of its blocks does
  /// not add to the wait for the disk either.
  void CloseLater(TUniqueFd replaced);

 private:
  struct TSpares;
  std::vector<std::string> folders_;
  std::unique_ptr<TSpares> spares_;
  TFolderFlushes* outer_;
};

/// Waits until everything written to the file system of the open folder
/// `directory` is stored. False on an I/O error, including one in write-back
/// that happened after `directory` was opened.
bool FlushFileSystem(int directory);

/// Every flush to disk of the file layer: fsync of a file, or syncfs of the
/// file system of a folder. A test replaces it to make the disk fail;
/// nullptr restores the real one. Returns the call it replaced.
enum class TFlushKind { kFile, kFileSystem };
using TFlushCall = int (*)(int fd, TFlushKind kind);
TFlushCall SetFlushCall(TFlushCall call);

/// Whether new content may go to unnamed files; false takes the path of
/// file systems without them (hidden named files). For tests.
void SetUnnamedFilesAllowed(bool allowed);

/// Whether `name` is a temporary file of this tool.
bool IsTemporaryName(std::string_view name);

/// Removes the temporary files of this tool in `directory` that no running
/// write holds (left by a crash).
void RemoveStaleTemporaries(const std::string& directory);
