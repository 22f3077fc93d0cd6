#pragma once

// Looking at and reading files: stamps, read locks, whole-file reads.

#include <sys/stat.h>

#include <cstddef>
#include <string>

#include "byte_buffer.h"
#include "disk.h"
#include "file_stamp.h"
#include "unique_fd.h"

/// Files from this size on are mapped rather than read.
inline constexpr size_t kMapFilesFrom = size_t{256} << 10;

/// Whether `path` holds a NUL byte, which no system call can take.
bool HasNul(const std::string& path);

/// Takes a classic advisory lock of `type` (F_RDLCK, F_WRLCK) on the whole
/// file, without waiting; false when another process holds a conflicting one.
bool LockWhole(int fd, short type);

/// The stamp of what `st` describes.
TFileStamp StampOfStat(const struct stat& st);
/// The stamp of what `fd` refers to.
TFileStamp StampOf(int fd);
/// The stamp of the file at `path` (links followed); unknown when missing.
TFileStamp StampOf(const std::string& path);

/// Opens a file for ReadOpenFile (a FIFO does not block the open).
TUniqueFd OpenForReading(TDisk& disk, const std::string& path);
/// Reads the regular file open as `fd` whole into `bytes` while holding a
/// shared advisory lock on it, and gives its stamp as it was when the read
/// began; a file of `mapFrom` bytes or more is mapped
/// (TByteBuffer::MapFile) rather than read. kInUse when another process
/// holds it write-locked; kFailed when it is not a regular file or a read
/// fails.
enum class TReadResult { kRead, kFailed, kInUse };
TReadResult ReadOpenFile(int fd, TByteBuffer& bytes, TFileStamp* stamp, size_t mapFrom = kMapFilesFrom);

/// Reads or maps the whole file at `path` under a shared lock, and gives
/// its stamp when `stamp` is set. Throws TFileError("Datei <path> kann
/// nicht geöffnet werden"), the in-use error for a file another process
/// holds locked, or the out-of-memory error.
TByteBuffer ReadFileBuffer(const std::string& path, TFileStamp* stamp, TDisk& disk = RealDisk());
