#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "byte_buffer.h"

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

/// Reads a regular file whole into `bytes` while holding a shared advisory
/// lock on it. False when the file cannot be opened, is not a regular file,
/// is write-locked by another process, or a read fails.
bool ReadWholeFile(const std::string& path, TByteBuffer& bytes);

/// Takes the pieces of a file's new content in order; false stops writing.
using TContentSink = std::function<bool(std::string_view piece)>;
/// Hands the whole content to the sink, piece by piece; false when the sink
/// refused a piece.
using TContentSource = std::function<bool(const TContentSink& sink)>;

/// Replaces the content of the file at `path` (or creates it) so that a
/// failure at any point leaves the old file exactly as it was:
///  - the bytes go to a temporary file in the same folder, are flushed and
///    renamed over the file; permission bits, owner (where allowed) and
///    extended attributes are carried over;
///  - a symbolic link is followed, so the link stays and its target changes;
///  - a file with several hard links, or one in a folder where no temporary
///    file may be created, is rewritten in place once the space it needs is
///    reserved.
/// False, with the old file untouched, for a missing folder, a file without
/// any write permission bit or not writable by this user, a file that another
/// process holds locked, and any failure to write.
/// `size` is the number of bytes `source` produces.
bool ReplaceFileContent(const std::string& path, size_t size, const TContentSource& source);

/// The same for content that is at hand as one piece.
bool ReplaceFileContent(const std::string& path, std::string_view bytes);

/// Creates the file at `path`, which must not exist yet, with the content,
/// without waiting for the disk: SyncFileSystem must follow before anything
/// relies on the file being stored. A file that fails half-way is removed.
/// kExists when the name is taken (a dangling link included).
enum class TCreateResult { kCreated, kExists, kFailed };
TCreateResult CreateNewFile(const std::string& path, const TContentSource& source);

/// Waits until everything written to the file system that holds
/// `directory` is stored. False on an I/O error.
bool SyncFileSystem(const std::string& directory);
