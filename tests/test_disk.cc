/*
 * Forwards each disk call to the real system after Enter counts it, and Enter may fail the call by
 * kind, by position, through the before hook, or because the power was cut. Beside the real files
 * it keeps a model: IdOf and NewId give each inode a stable number, snapshots record folder names
 * and file data under those numbers, and Sync and SyncFileSystem copy live state into durable_.
 * PowerOn rebuilds the root from durable_, from the live or cut state, or from a seeded mix, then
 * resets every counter and fault and takes a fresh durable snapshot. The calls and queries lock
 * the recursive mutex_, so acts and hooks run under it may call back in.
 */
#include "test_disk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <set>

namespace {

// CallName indexes this array by the TCall value, so the order must match the enum: 17 names for
// the 17 kinds before kCount.
const char* const kNames[] = {"open",  "write",  "reserve", "truncate", "sync", "syncfs",
                              "link",  "rename", "remove",  "mkdir",    "look", "list",
                              "chown", "chmod",  "xattr",   "lock",     "lease"};

// The whole content of the open file `fd`, read through a descriptor of its
// own (it may be open for writing only).
std::string ContentOf(int fd) {
  std::string bytes;
  // Reopening through /proc gives a read-only descriptor with its own offset, so the caller's
  // position is untouched and write-only or unnamed files can still be read; if the reopen fails,
  // the content is empty.
  const int own = ::open(("/proc/self/fd/" + std::to_string(fd)).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (own < 0) return bytes;
  char buffer[1 << 16];
  for (ssize_t n; (n = ::read(own, buffer, sizeof buffer)) > 0;) bytes.append(buffer, static_cast<size_t>(n));
  ::close(own);
  return bytes;
}

// The content and the metadata of the open file `fd` (`st`): what a sync
// makes durable.
TTestDisk::TData DataOf(int fd, const struct stat& st) {
  // Masking with 07777 keeps the permission, setuid, setgid and sticky bits and drops the file
  // type bits.
  TTestDisk::TData data{ContentOf(fd), static_cast<mode_t>(st.st_mode & 07777), st.st_uid, st.st_gid, {}};
  char names[4096];
  // The list is NUL-separated names; a list or value over 4096 bytes makes the call fail, so those
  // attributes are left out rather than cut short.
  const ssize_t size = ::flistxattr(fd, names, sizeof names);
  for (const char* name = names; size > 0 && name < names + size; name += std::strlen(name) + 1) {
    char value[4096];
    const ssize_t length = ::fgetxattr(fd, name, value, sizeof value);
    if (length >= 0) data.attributes[name].assign(value, static_cast<size_t>(length));
  }
  return data;
}

}  // namespace

const char* CallName(TCall call) { return kNames[static_cast<int>(call)]; }

// Taking the first snapshot here makes everything durable at the start and sets rootId_.
TTestDisk::TTestDisk(std::string root) : root_(std::move(root)) { durable_ = Snapshot(); }

void TTestDisk::Fail(TCall call, int k, int error) {
  const std::lock_guard<std::recursive_mutex> hold(mutex_);
  // The key is absolute: after 3 writes, Fail(kWrite, 2, ENOSPC) stores (kWrite, 5), so the fifth
  // write overall fails.
  failKind_[{static_cast<int>(call), kindCalls_[static_cast<int>(call)] + k}] = error;
}

void TTestDisk::FailNth(int n, int error) {
  const std::lock_guard<std::recursive_mutex> hold(mutex_);
  failNth_[n] = error;
}

void TTestDisk::CutAt(int n) {
  const std::lock_guard<std::recursive_mutex> hold(mutex_);
  cutAt_ = n;
}

void TTestDisk::At(int n, std::function<void()> act) {
  const std::lock_guard<std::recursive_mutex> hold(mutex_);
  acts_[n] = std::move(act);
}

int TTestDisk::Calls() const {
  const std::lock_guard<std::recursive_mutex> hold(mutex_);
  return calls_;
}

bool TTestDisk::WasCut() const {
  const std::lock_guard<std::recursive_mutex> hold(mutex_);
  return cut_;
}

std::string TTestDisk::History() const {
  const std::lock_guard<std::recursive_mutex> hold(mutex_);
  return history_;
}

bool TTestDisk::Enter(TCall call, int fd) {
  const int n = ++calls_;
  history_ += std::to_string(n) + ":" + CallName(call) + " ";
  const int k = ++kindCalls_[static_cast<int>(call)];
  int error = 0;
  // With CutAt(3), the third call saves the live state into atCut_ and fails with EIO, as does
  // every call after it; its act and hooks never run.
  if (!cut_ && n == cutAt_) {
    atCut_ = Snapshot();
    cut_ = true;
  }
  if (cut_) {
    error = EIO;
  } else {
    // The act runs before any error is chosen, so another program's change happens even when this
    // call then fails.
    if (const auto act = acts_.find(n); act != acts_.end()) act->second();
    if (const auto fail = failNth_.find(n); fail != failNth_.end()) error = fail->second;
    // A kind fault overrides an nth fault for the same call, and the before hook is asked only
    // when neither applies.
    if (const auto fail = failKind_.find({static_cast<int>(call), k}); fail != failKind_.end())
      error = fail->second;
    if (!error && before) error = before(call, fd);
  }
  // On success errno is set to 0.
  errno = error;
  return error == 0;
}

int TTestDisk::IdOf(ino_t ino) {
  const auto known = ids_.find(ino);
  return known != ids_.end() ? known->second : NewId(ino);
}

// A new number even for a known inode, so a reused inode number is not taken for the file that had
// it before.
int TTestDisk::NewId(ino_t ino) { return ids_[ino] = nextId_++; }

void TTestDisk::Track(int fd, bool fresh) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return;
  if (fresh) NewId(st.st_ino);
  // The inode is kept so Snapshot can check the descriptor still refers to the same file.
  fds_[fd] = st.st_ino;
}

TTestDisk::TNames TTestDisk::NamesOf(int folderFd) {
  TNames names;
  // A descriptor of its own, so closedir does not close the caller's folderFd.
  const int own = ::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* listing = own >= 0 ? ::fdopendir(own) : nullptr;
  if (!listing) return names;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat st {};
    // A name removed between readdir and the stat is skipped; anything that is neither folder nor
    // link keeps kind 'f'.
    if (::fstatat(own, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    TEntry e;
    e.id = IdOf(st.st_ino);
    if (S_ISDIR(st.st_mode)) {
      e.kind = 'd';
    } else if (S_ISLNK(st.st_mode)) {
      e.kind = 'l';
      char target[4096];
      const ssize_t n = ::readlinkat(own, name.c_str(), target, sizeof target);
      // readlinkat adds no NUL, so the returned length is used; a failure gives an empty target.
      e.link.assign(target, n > 0 ? static_cast<size_t>(n) : 0);
    }
    names[name] = e;
  }
  ::closedir(listing);
  return names;
}

void TTestDisk::SnapshotFolder(const std::string& path, int id, TState& state) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  const TNames names = NamesOf(fd);
  state.folders[id] = names;
  for (const auto& [name, entry] : names) {
    const std::string child = path + "/" + name;
    if (entry.kind == 'd') {
      // Each folder number is walked once, even if it is reached again.
      if (!state.folders.count(entry.id)) SnapshotFolder(child, entry.id, state);
    } else if (entry.kind == 'f' && !state.files.count(entry.id)) {
      // O_NONBLOCK keeps the open of a FIFO, recorded as kind 'f', from blocking.
      const int file = ::openat(fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
      struct stat st {};
      if (file < 0 || ::fstat(file, &st) != 0) {
        if (file >= 0) ::close(file);
        continue;
      }
      state.files[entry.id] = DataOf(file, st);
      ::close(file);
    }
  }
  ::close(fd);
}

TTestDisk::TState TTestDisk::Snapshot() {
  TState state;
  struct stat st {};
  if (::stat(root_.c_str(), &st) != 0) return state;
  rootId_ = IdOf(st.st_ino);
  SnapshotFolder(root_, rootId_, state);
  // Files without a name yet, open through this disk, are on it too.
  for (const auto& [fd, ino] : fds_) {
    struct stat now {};
    // Only regular files with no name left (nlink 0) whose descriptor still shows the tracked
    // inode are added: unnamed files, or files removed while open.
    if (::fstat(fd, &now) != 0 || now.st_ino != ino || now.st_nlink != 0 || !S_ISREG(now.st_mode)) continue;
    state.files[IdOf(ino)] = DataOf(fd, now);
  }
  return state;
}

void TTestDisk::Rebuild(const TState& state) {
  // Empties the root but keeps the root folder itself, whose number stays rootId_.
  for (const auto& entry : std::filesystem::directory_iterator(root_))
    std::filesystem::remove_all(entry.path());
  std::map<int, std::string> made;  // file number -> its first path
  std::set<int> folders{rootId_};
  std::function<void(const std::string&, int)> fill = [&](const std::string& path, int id) {
    const auto names = state.folders.find(id);
    if (names == state.folders.end()) return;
    for (const auto& [name, entry] : names->second) {
      const std::string child = path + "/" + name;
      if (entry.kind == 'l') {
        if (::symlink(entry.link.c_str(), child.c_str()) != 0) std::perror("symlink");
      } else if (entry.kind == 'd') {
        if (!folders.insert(entry.id).second) continue;  // one folder under two names: the first
        ::mkdir(child.c_str(), 0700);
        fill(child, entry.id);
      } else if (const auto first = made.find(entry.id); first != made.end()) {
        if (::link(first->second.c_str(), child.c_str()) != 0) std::perror("link");
      } else {
        const auto data = state.files.find(entry.id);
        const TData none;
        // A name whose file has no data in the state becomes an empty file with TData's defaults,
        // mode 0600; this happens when a folder was synced but its new file was not.
        const TData& d = data != state.files.end() ? data->second : none;
        const int fd = ::open(child.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0 || ::write(fd, d.bytes.data(), d.bytes.size()) != static_cast<ssize_t>(d.bytes.size())) {
          std::perror("rebuild");
        }
        if (fd >= 0) {
          for (const auto& [attribute, value] : d.attributes) {
            ::fsetxattr(fd, attribute.c_str(), value.data(), value.size(), 0);
          }
          // fchown needs privileges to give files away, so a failure is reported and the rebuild
          // goes on.
          if (::fchown(fd, d.owner, d.group) != 0) std::perror("rebuild: owner");
          ::fchmod(fd, d.mode);
          ::close(fd);
        }
        made[entry.id] = child;
      }
    }
  };
  fill(root_, rootId_);
  // Folder bits: as the state's folders were made, private; the tests'
  // folders need no other.
}

void TTestDisk::PowerOn(TPowerOn form, unsigned seed) {
  const std::lock_guard<std::recursive_mutex> hold(mutex_);
  // The live files count as everything written only when no cut happened.
  const TState everything = cut_ ? atCut_ : Snapshot();
  TState kept;
  if (form == TPowerOn::kDurable) {
    kept = durable_;
  } else if (form == TPowerOn::kEverything) {
    kept = everything;
  } else {
    std::mt19937 random(seed);
    auto coin = [&] { return (random() & 1) != 0; };
    std::set<int> folderIds;
    for (const auto& [id, names] : durable_.folders) folderIds.insert(id);
    for (const auto& [id, names] : everything.folders) folderIds.insert(id);
    for (const int id : folderIds) {
      const TNames& d = durable_.folders.count(id) ? durable_.folders.at(id) : TNames();
      const TNames& v = everything.folders.count(id) ? everything.folders.at(id) : TNames();
      std::set<std::string> names;
      for (const auto& [name, e] : d) names.insert(name);
      for (const auto& [name, e] : v) names.insert(name);
      TNames& out = kept.folders[id];
      for (const std::string& name : names) {
        // A name missing from the chosen side is dropped: a name only in durable_ whose coin picks
        // the live listing disappears.
        const TNames& from = coin() ? d : v;  // each name as it was, or as it became
        if (const auto e = from.find(name); e != from.end()) out[name] = e->second;
      }
    }
    std::set<int> fileIds;
    for (const auto& [id, data] : durable_.files) fileIds.insert(id);
    for (const auto& [id, data] : everything.files) fileIds.insert(id);
    for (const int id : fileIds) {
      const TData d = durable_.files.count(id) ? durable_.files.at(id) : TData();
      // A file with no name left at the cut still holds what it held.
      const TData v = everything.files.count(id) ? everything.files.at(id) : d;
      const unsigned choice = random() % 3;
      if (choice < 2) {
        kept.files[id] = choice == 0 ? d : v;
        continue;
      }
      // Torn: each block of four bytes from either, the length of either.
      TData torn = v;
      // One coin picks the length, then each 4-byte block comes from either side, with NUL where
      // that side is shorter. For d "abcdefgh" and v "ABCD": if d gives the length and both blocks
      // come from v, the result is "ABCD" and four NULs. Bits, owner and attributes stay those of
      // v.
      torn.bytes = coin() ? d.bytes : v.bytes;
      for (size_t at = 0; at < torn.bytes.size(); at += 4) {
        const std::string& from = coin() ? d.bytes : v.bytes;
        for (size_t i = at; i < at + 4 && i < torn.bytes.size(); ++i)
          torn.bytes[i] = i < from.size() ? from[i] : '\0';
      }
      kept.files[id] = torn;
    }
  }
  Rebuild(kept);
  // The rebuilt files have new inodes, so the old numbering and the run's descriptors no longer
  // apply; Snapshot below numbers everything anew.
  ids_.clear();
  fds_.clear();
  calls_ = 0;
  history_.clear();
  std::fill(std::begin(kindCalls_), std::end(kindCalls_), 0);
  failKind_.clear();
  failNth_.clear();
  acts_.clear();
  cutAt_ = 0;
  cut_ = false;
  atCut_ = TState();
  durable_ = Snapshot();
}

// The lock lasts to the end of the calling method; a failed Enter returns -1 with errno already
// set.
#define ENTER(call, fd)                                     \
  const std::lock_guard<std::recursive_mutex> hold(mutex_); \
  if (!Enter(call, fd)) return -1

int TTestDisk::Open(int at, const char* path, int flags, mode_t mode) {
  ENTER(TCall::kOpen, at);
  // O_TMPFILE includes the O_DIRECTORY bit, so all its bits must be present; testing one bit would
  // also match plain folder opens.
  if ((flags & O_TMPFILE) == O_TMPFILE && !unnamedFiles) {
    errno = EOPNOTSUPP;
    return -1;
  }
  const int fd = ::openat(at, path, flags, mode);
  // A plain O_CREAT may open an existing file, so only O_TMPFILE or O_CREAT with O_EXCL counts as
  // a certainly new file.
  if (fd >= 0) Track(fd, (flags & O_TMPFILE) == O_TMPFILE || ((flags & O_CREAT) && (flags & O_EXCL)));
  return fd;
}

ssize_t TTestDisk::Write(int fd, const void* data, size_t size) {
  ENTER(TCall::kWrite, fd);
  return ::write(fd, data, size);
}

ssize_t TTestDisk::WriteAt(int fd, const void* data, size_t size, off_t offset) {
  ENTER(TCall::kWrite, fd);
  return ::pwrite(fd, data, size, offset);
}

int TTestDisk::Reserve(int fd, int mode, off_t offset, off_t length) {
  ENTER(TCall::kReserve, fd);
  return ::fallocate(fd, mode, offset, length);
}

int TTestDisk::Truncate(int fd, off_t length) {
  ENTER(TCall::kTruncate, fd);
  return ::ftruncate(fd, length);
}

int TTestDisk::Sync(int fd) {
  ENTER(TCall::kSync, fd);
  struct stat st {};
  // No real fsync: only the model changes, with a folder's names or a regular file's data; other
  // types are counted and ignored.
  if (::fstat(fd, &st) != 0) return -1;
  if (S_ISDIR(st.st_mode)) {
    durable_.folders[IdOf(st.st_ino)] = NamesOf(fd);
  } else if (S_ISREG(st.st_mode)) {
    durable_.files[IdOf(st.st_ino)] = DataOf(fd, st);
  }
  return 0;
}

int TTestDisk::SyncFileSystem(int fd) {
  ENTER(TCall::kSyncFileSystem, fd);
  // The descriptor only names the file system; the whole root becomes durable.
  durable_ = Snapshot();
  return 0;
}

int TTestDisk::Link(int fromAt, const char* from, int toAt, const char* to, int flags) {
  ENTER(TCall::kLink, fromAt);
  return ::linkat(fromAt, from, toAt, to, flags);
}

int TTestDisk::Rename(int fromAt, const char* from, int toAt, const char* to, unsigned flags) {
  ENTER(TCall::kRename, fromAt);
  // renameat2 is used only when flags are given.
  return flags == 0 ? ::renameat(fromAt, from, toAt, to) : ::renameat2(fromAt, from, toAt, to, flags);
}

int TTestDisk::Remove(int at, const char* name, int flags) {
  ENTER(TCall::kRemove, at);
  return ::unlinkat(at, name, flags);
}

int TTestDisk::MakeFolder(int at, const char* name, mode_t mode) {
  ENTER(TCall::kMakeFolder, at);
  const int made = ::mkdirat(at, name, mode);
  struct stat st {};
  // Like Track for a new file, a made folder gets a new number.
  if (made == 0 && ::fstatat(at, name, &st, AT_SYMLINK_NOFOLLOW) == 0) NewId(st.st_ino);
  return made;
}

int TTestDisk::Look(int at, const char* path, struct stat* st, int flags) {
  ENTER(TCall::kLook, at);
  return ::fstatat(at, path, st, flags);
}

bool TTestDisk::ListFolder(int folder, const std::function<bool(std::string_view, unsigned char)>& each) {
  std::vector<std::string> names;
  {
    const std::lock_guard<std::recursive_mutex> hold(mutex_);
    if (!Enter(TCall::kList, folder)) return false;
    // Names are collected under the lock and the callback runs after it is released; each entry is
    // passed as DT_UNKNOWN, so the caller must look the type up. Stopping early still returns
    // true.
    for (const auto& [name, entry] : NamesOf(folder)) names.push_back(name);
  }
  for (const std::string& name : names) {
    if (!each(name, DT_UNKNOWN)) break;
  }
  return true;
}

int TTestDisk::SetOwner(int fd, uid_t owner, gid_t group) {
  ENTER(TCall::kOwner, fd);
  return ::fchown(fd, owner, group);
}

int TTestDisk::SetBits(int fd, mode_t bits) {
  ENTER(TCall::kBits, fd);
  return ::fchmod(fd, bits);
}

ssize_t TTestDisk::ListAttributes(int fd, char* names, size_t size) {
  // The three attribute calls share one counter, kAttributes.
  ENTER(TCall::kAttributes, fd);
  return ::flistxattr(fd, names, size);
}

ssize_t TTestDisk::GetAttribute(int fd, const char* name, void* value, size_t size) {
  ENTER(TCall::kAttributes, fd);
  return ::fgetxattr(fd, name, value, size);
}

int TTestDisk::SetAttribute(int fd, const char* name, const void* value, size_t size, int flags) {
  ENTER(TCall::kAttributes, fd);
  return ::fsetxattr(fd, name, value, size, flags);
}

int TTestDisk::Lock(int fd, int command, struct flock* lock) {
  ENTER(TCall::kLock, fd);
  return ::fcntl(fd, command, lock);
}

bool TTestDisk::NoOtherOpens(int fd) {
  const std::lock_guard<std::recursive_mutex> hold(mutex_);
  if (!Enter(TCall::kLease, fd)) return false;
  // Once counted, the answer comes from RealDisk().
  return RealDisk().NoOtherOpens(fd);
}
