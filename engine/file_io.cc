/*
 * Holds the POSIX file access below the text engine: reading a regular file whole under a shared
 * lock, replacing a file's content, creating new files without waiting for the disk, and syncing a
 * file system. Content to write comes from a TContentSource that pushes pieces into the sink
 * lambda in WriteAll, which turns them into write or pwrite calls. ReplaceFileContent resolves
 * links and locks an existing file, then either writes a hidden temporary file and renames it over
 * the target, or rewrites the inode in place when a rename would split hard links or the folder
 * refuses new files. TUniqueFd and TTemporaryGuard close descriptors and remove temporaries on
 * every early return.
 */
#include "file_io.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <random>
#include <vector>

TUniqueFd& TUniqueFd::operator=(TUniqueFd&& other) noexcept {
  // Without this check, self-assignment would close the descriptor and then keep the closed
  // number.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.release();
  }
  return *this;
}

TUniqueFd::~TUniqueFd() {
  if (fd_ >= 0) ::close(fd_);
}

namespace {

// The C calls stop reading the path at the first NUL, so a name holding one would reach a
// different file.
bool HasNul(const std::string& path) { return path.find('\0') != std::string::npos; }

// F_SETLK does not wait: it fails at once when another process holds a lock that conflicts with
// this one.
bool LockWhole(int fd, short type) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  // A length of 0 covers everything up to the end of the file, however far it grows.
  lock.l_len = 0;
  return ::fcntl(fd, F_SETLK, &lock) == 0;
}

// Writes everything the source produces at the file's current position, or
// from offset 0 with pwrite when `positioned`.
bool WriteAll(int fd, const TContentSource& source, bool positioned) {
  // Only pwrite advances this offset; plain write moves the descriptor's own position.
  off_t offset = 0;
  return source([&](std::string_view piece) {
    const char* p = piece.data();
    size_t left = piece.size();
    while (left > 0) {
      // Each call writes at most 1 GiB, so a piece of 3 GiB takes at least three calls.
      size_t chunk = left < (size_t{1} << 30) ? left : (size_t{1} << 30);
      ssize_t n = positioned ? ::pwrite(fd, p, chunk, offset) : ::write(fd, p, chunk);
      if (n < 0 && errno == EINTR) continue;
      // A return of 0 counts as failure, since retrying it could loop forever.
      if (n <= 0) return false;
      p += n;
      offset += n;
      left -= static_cast<size_t>(n);
    }
    return true;
  });
}

// For example "a/b/c" gives "a/b", "/c" gives "/" and "c" gives ".".
std::string DirectoryOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Follows symbolic links to the file that really holds the content. An
// unresolvable chain (a loop) gives false.
bool ResolveLinks(const std::string& path, std::string& target) {
  target = path;
  // After 40 links in a row the chain is treated as a loop.
  for (int depth = 0; depth < 40; ++depth) {
    struct stat st {};
    if (::lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
    // lstat gives a link's target length as its size (PATH_MAX when that is 0), and one byte more
    // shows whether readlink cut the target short.
    std::vector<char> buffer(static_cast<size_t>(st.st_size > 0 ? st.st_size : PATH_MAX) + 1);
    ssize_t n = ::readlink(target.c_str(), buffer.data(), buffer.size());
    if (n < 0 || static_cast<size_t>(n) >= buffer.size()) return false;
    std::string link(buffer.data(), static_cast<size_t>(n));
    if (link.empty()) return false;
    // A relative link counts from the link's folder: "d/l" pointing to "e" becomes "d/e".
    if (link[0] == '/' || target.find('/') == std::string::npos) {
      target = link;
    } else {
      target = target.substr(0, target.rfind('/') + 1) + link;
    }
  }
  return false;
}

// Creates a new file in `dir` with a name no listing shows (leading dot).
TUniqueFd CreateTemporary(const std::string& dir, mode_t mode, std::string& tempPath) {
  // One generator, seeded once, is shared by every call.
  static std::mt19937_64 random{std::random_device{}()};
  static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  // Only a name collision is retried; after 16 collisions the caller sees EEXIST.
  for (int attempt = 0; attempt < 16; ++attempt) {
    std::string name = ".~dz";
    for (int i = 0; i < 10; ++i) name += digits[random() % 36];
    tempPath = dir + "/" + name;
    // O_EXCL makes the open fail rather than take over a file that already has this name.
    int fd = ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, mode);
    if (fd >= 0) return TUniqueFd(fd);
    if (errno != EEXIST) return TUniqueFd();
  }
  errno = EEXIST;
  return TUniqueFd();
}

// Removes the temporary file unless the rename has consumed it.
class TTemporaryGuard {
 public:
  explicit TTemporaryGuard(const std::string& path) : path_(path) {}
  ~TTemporaryGuard() {
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  void Release() { path_.clear(); }

 private:
  std::string path_;
};

void CopyExtendedAttributes(int from, int to) {
  // A first call with no buffer asks for the size; an attribute removed between the two calls is
  // skipped.
  ssize_t size = ::flistxattr(from, nullptr, 0);
  if (size <= 0) return;
  std::vector<char> names(static_cast<size_t>(size));
  size = ::flistxattr(from, names.data(), names.size());
  if (size <= 0) return;
  std::vector<char> value;
  for (const char* name = names.data(); name < names.data() + size; name += strlen(name) + 1) {
    ssize_t length = ::fgetxattr(from, name, nullptr, 0);
    if (length < 0) continue;
    value.resize(static_cast<size_t>(length));
    length = ::fgetxattr(from, name, value.data(), value.size());
    if (length < 0) continue;
    // Attributes this process may not set (security.*, trusted.*) are left
    // out rather than failing the whole write.
    ::fsetxattr(to, name, value.data(), static_cast<size_t>(length), 0);
  }
}

void SyncDirectory(const std::string& dir) {
  TUniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd) ::fsync(fd.get());
}

// A file larger than the soft RLIMIT_FSIZE would get SIGXFSZ while it is written, so such a size
// is refused up front.
bool ExceedsFileSizeLimit(size_t size) {
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return false;
  return size > limit.rlim_cur;
}

// Writes over the file itself, keeping its inode and so its hard links. The
// blocks are reserved first, so a full disk fails before any byte changes.
bool RewriteInPlace(int fd, const struct stat& st, size_t size, const TContentSource& source) {
  if (ExceedsFileSizeLimit(size)) return false;
  if (size > 0 && ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)) != 0) {
    // Without fallocate only a file that already owns enough blocks is safe.
    bool unsupported = errno == EOPNOTSUPP || errno == ENOSYS;
    // st_blocks counts 512-byte units: a file of 8 blocks owns 4096 bytes, enough for new content
    // of at most 4096 bytes.
    if (!unsupported || size > static_cast<size_t>(st.st_blocks) * 512) return false;
  }
  if (!WriteAll(fd, source, true)) return false;
  // The new content may be shorter than the old one, so the tail left past `size` is cut off.
  if (::ftruncate(fd, static_cast<off_t>(size)) != 0) return false;
  return ::fsync(fd) == 0;
}

}  // namespace

bool ReadWholeFile(const std::string& path, TByteBuffer& bytes) {
  if (HasNul(path)) return false;
  // O_NONBLOCK: opening a FIFO must not wait for a writer.
  TUniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!fd) return false;
  struct stat st {};
  // Directories, devices and FIFOs are refused even though they could be opened.
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (!LockWhole(fd.get(), F_RDLCK)) return false;

  // One byte more than the size, so that a file grown since fstat shows.
  bytes.Resize(static_cast<size_t>(st.st_size) + 1);
  size_t filled = 0;
  for (;;) {
    // With the extra byte, a file that did not grow ends with a read of 0 before this doubling is
    // reached; a 100-byte file reads 100 of 101 and stops.
    if (filled == bytes.size()) bytes.Resize(bytes.size() * 2);
    size_t want = bytes.size() - filled;
    // Reads are capped at 1 GiB per call.
    if (want > (size_t{1} << 30)) want = size_t{1} << 30;
    ssize_t n = ::read(fd.get(), bytes.data() + filled, want);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    filled += static_cast<size_t>(n);
  }
  bytes.Resize(filled);
  return true;
}

bool ReplaceFileContent(const std::string& path, std::string_view bytes) {
  return ReplaceFileContent(path, bytes.size(), [bytes](const TContentSink& sink) { return sink(bytes); });
}

bool ReplaceFileContent(const std::string& path, size_t size, const TContentSource& source) {
  if (path.empty() || HasNul(path)) return false;
  std::string target;
  // A loop makes the call fail rather than replace the link itself.
  if (!ResolveLinks(path, target)) return false;

  struct stat st {};
  bool exists = ::stat(target.c_str(), &st) == 0;
  // Only a missing file may be created; any other stat error fails.
  if (!exists && errno != ENOENT) return false;
  if (exists && !S_ISREG(st.st_mode)) return false;
  std::string dir = DirectoryOf(target);

  TUniqueFd original;
  if (exists) {
    // A file without any write bit is read-only for everyone, root included.
    if ((st.st_mode & 0222) == 0) return false;
    original = TUniqueFd(::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!original) return false;
    // The lock is taken before either path writes anything, so a file another process holds locked
    // is left untouched.
    if (!LockWhole(original.get(), F_WRLCK)) return false;
    // A rename would give only this name the new content, so a file with several links is written
    // into its own inode.
    if (st.st_nlink > 1) return RewriteInPlace(original.get(), st, size, source);
  }

  std::string tempPath;
  // An existing file's temporary starts at 0600 until fchmod copies the old bits; a new file keeps
  // 0666 less the umask.
  TUniqueFd temp = CreateTemporary(dir, exists ? 0600 : 0666, tempPath);
  if (!temp) {
    // A folder that refuses new files still lets a file that stands be rewritten through the
    // descriptor opened and locked above.
    if (exists && (errno == EACCES || errno == EPERM)) {
      return RewriteInPlace(original.get(), st, size, source);
    }
    return false;
  }
  TTemporaryGuard guard(tempPath);
  if (!WriteAll(temp.get(), source, false)) return false;
  if (exists) {
    // When the owner cannot be set, the group alone is still tried.
    if (::fchown(temp.get(), st.st_uid, st.st_gid) != 0) {
      (void)::fchown(temp.get(), static_cast<uid_t>(-1), st.st_gid);
    }
    CopyExtendedAttributes(original.get(), temp.get());
    // fchmod comes after fchown, which can clear the set-user-ID and set-group-ID bits that 07777
    // keeps.
    if (::fchmod(temp.get(), st.st_mode & 07777) != 0) return false;
  }
  // The content is on disk before the rename makes it the file.
  if (::fsync(temp.get()) != 0) return false;
  if (::rename(tempPath.c_str(), target.c_str()) != 0) return false;
  guard.Release();
  // The folder is flushed so that the rename itself is stored.
  SyncDirectory(dir);
  return true;
}

TCreateResult CreateNewFile(const std::string& path, const TContentSource& source) {
  if (path.empty() || HasNul(path)) return TCreateResult::kFailed;
  TUniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666));
  // EEXIST also covers a dangling link at the path.
  if (!fd) return errno == EEXIST ? TCreateResult::kExists : TCreateResult::kFailed;
  TTemporaryGuard guard(path);
  // close is checked too, since a write error can first be reported there.
  if (!WriteAll(fd.get(), source, false) || ::close(fd.release()) != 0) return TCreateResult::kFailed;
  guard.Release();
  return TCreateResult::kCreated;
}

bool SyncFileSystem(const std::string& directory) {
  // syncfs flushes the whole file system that holds the folder; an empty name means the working
  // directory.
  TUniqueFd fd(::open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return fd && ::syncfs(fd.get()) == 0;
}
