#pragma once

#include <string>
#include <string_view>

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
bool ReadWholeFile(const std::string& path, std::string& bytes);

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
bool ReplaceFileContent(const std::string& path, std::string_view bytes);
