#include "rollback_copy.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "file_names.h"
#include "folder_flushes.h"
#include "own_files.h"

namespace {

constexpr std::string_view kPrefix = ".~dzr";
constexpr size_t kRandom = 10;
constexpr std::string_view kMagic = "zaridev rollback 1\n";

bool WriteWhole(TDisk& disk, int fd, std::string_view bytes, off_t at) {
  while (!bytes.empty()) {
    const ssize_t n = disk.WriteAt(fd, bytes.data(), bytes.size(), at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
    at += n;
  }
  return true;
}

// The whole content of the open file `fd`, read from offset 0; false where a
// read failed.
bool ReadWhole(int fd, std::string& bytes) {
  bytes.clear();
  char buffer[1 << 16];
  for (off_t at = 0;;) {
    const ssize_t n = ::pread(fd, buffer, sizeof buffer, at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    bytes.append(buffer, static_cast<size_t>(n));
    at += n;
  }
}

// The check of a copy's bytes: FNV-1a, 64 bits, as hexadecimal digits.
std::string CheckOf(std::string_view bytes) {
  uint64_t hash = 14695981039346656037ull;
  for (const unsigned char c : bytes) hash = (hash ^ c) * 1099511628211ull;
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
  return text;
}

// The header of a rollback copy: what it is, the file's name, the old
// bytes' number and check. A copy whose bytes do not match it was never
// stored whole, so its file was never written over.
std::string HeaderOf(const std::string& name, std::string_view old) {
  std::string header(kMagic);
  header += name;
  header += '\0';
  header += std::to_string(old.size());
  header += '\0';
  header += CheckOf(old);
  header += '\n';
  return header;
}

// Writes `old` over the open file `fd` and makes it durable.
bool WriteBack(TDisk& disk, int fd, std::string_view old) {
  return WriteWhole(disk, fd, old, 0) && disk.Truncate(fd, static_cast<off_t>(old.size())) == 0 &&
         Flush(disk, fd);
}

}  // namespace

bool IsRollbackName(const std::string& name) {
  if (name.size() != kPrefix.size() + kRandom || name.compare(0, kPrefix.size(), kPrefix) != 0) return false;
  for (size_t i = kPrefix.size(); i < name.size(); ++i) {
    const char c = name[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'))) return false;
  }
  return true;
}

TRollback::TRollback(TDisk& disk, const std::string& target, int fd, const struct stat& st)
    : disk_(disk), fd_(fd) {
  const TUniqueFd from(
      disk_.Open(AT_FDCWD, ProcPath(fd).c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!from || !ReadWhole(from.get(), old_) || old_.size() != static_cast<size_t>(st.st_size)) return;
  folder_ = OpenFolder(disk_, DirectoryOf(target));
  if (!folder_) return;
  const size_t slash = target.rfind('/');
  const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  for (int attempt = 0; attempt < 16 && !copy_; ++attempt) {
    name_ = RandomOwnName(kPrefix, kRandom);
    copy_ =
        TUniqueFd(disk_.Open(folder_.get(), name_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!copy_ && errno != EEXIST) break;
  }
  if (!copy_) {
    name_.clear();
    // No file may be made here: the old bytes are held in memory only.
    stored_ = errno == EACCES || errno == EPERM;
    return;
  }
  const std::string header = HeaderOf(name, old_);
  const bool made = LockOwnFile(disk_, copy_.get(), F_WRLCK) && WriteWhole(disk_, copy_.get(), header, 0) &&
                    WriteWhole(disk_, copy_.get(), old_, static_cast<off_t>(header.size())) &&
                    Flush(disk_, copy_.get()) && Flush(disk_, folder_.get());
  if (made) {
    stored_ = true;
    return;
  }
  // Not made: the file is not written over, and the copy, whatever of it is
  // on the disk, would only undo a file that never changed.
  disk_.Remove(folder_.get(), name_.c_str());
  name_.clear();
}

TRollback::~TRollback() {
  if (stored_ && !settled_) PutBack();
}

bool TRollback::Drop() {
  if (name_.empty()) return settled_ = true;
  if (disk_.Remove(folder_.get(), name_.c_str()) != 0 && errno != ENOENT) return false;
  name_.clear();
  return settled_ = Flush(disk_, folder_.get());
}

bool TRollback::PutBack() {
  settled_ = true;
  return stored_ && WriteBack(disk_, fd_, old_) && Drop();
}

namespace {

// Puts back the file that the rollback copy `name` of `folder` holds, and
// removes the copy; the file's name where it was put back.
std::string PutBackOne(TDisk& disk, int folder, const std::string& name) {
  const TUniqueFd copy(
      disk.Open(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  struct stat st {};
  if (!copy || disk.Look(copy.get(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
  // A write under way holds its lock; only a copy left behind can be locked.
  if (!LockOwnFile(disk, copy.get(), F_RDLCK)) return {};
  std::string bytes;
  if (!ReadWhole(copy.get(), bytes)) return {};
  auto drop = [&] {
    if (disk.Remove(folder, name.c_str()) == 0) Flush(disk, folder);
  };
  // name \0 size \0 check \n old bytes
  const size_t nameEnd = bytes.find('\0', kMagic.size());
  const size_t sizeEnd = nameEnd == std::string::npos ? nameEnd : bytes.find('\0', nameEnd + 1);
  const size_t headerEnd = sizeEnd == std::string::npos ? sizeEnd : bytes.find('\n', sizeEnd + 1);
  if (bytes.compare(0, kMagic.size(), kMagic) != 0 || headerEnd == std::string::npos) {
    drop();  // never stored whole: its file was never written over
    return {};
  }
  const std::string file = bytes.substr(kMagic.size(), nameEnd - kMagic.size());
  const std::string_view old = std::string_view(bytes).substr(headerEnd + 1);
  if (bytes.compare(0, headerEnd + 1, HeaderOf(file, old)) != 0) {
    drop();
    return {};
  }
  if (file.empty() || file.find('/') != std::string::npos) return {};
  const TUniqueFd target(
      disk.Open(folder, file.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  struct stat now {};
  if (!target) {
    if (errno == ENOENT) drop();  // its file gone meanwhile: nothing left to undo
    return {};
  }
  if (disk.Look(target.get(), &now) != 0 || !S_ISREG(now.st_mode)) return {};
  // A file that holds its old bytes still (the write never began) only
  // loses the copy.
  std::string held;
  const TUniqueFd reading(
      disk.Open(folder, file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  const bool same = reading && ReadWhole(reading.get(), held) && held == old;
  if (!same && !WriteBack(disk, target.get(), old)) return {};
  if (disk.Remove(folder, name.c_str()) != 0 || !Flush(disk, folder)) return {};
  return same ? std::string() : file;
}

}  // namespace

std::vector<std::string> PutBackRollbacks(TDisk& disk, int folder) {
  std::vector<std::string> found;
  disk.ListFolder(folder, [&](std::string_view name, unsigned char) {
    if (IsRollbackName(std::string(name))) found.emplace_back(name);
    return true;
  });
  std::vector<std::string> putBack;
  for (const std::string& name : found) {
    std::string file = PutBackOne(disk, folder, name);
    if (!file.empty()) putBack.push_back(std::move(file));
  }
  return putBack;
}
