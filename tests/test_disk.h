#pragma once

// A disk for tests that knows what is durable, fails any call, and cuts the
// power.

#include <sys/types.h>

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "disk.h"

/// The kinds of call the engine makes through its disk.
enum class TCall {
  kOpen,
  kWrite,
  kReserve,
  kTruncate,
  kSync,
  kSyncFileSystem,
  kLink,
  kRename,
  kRemove,
  kMakeFolder,
  kLook,
  kList,
  kOwner,
  kBits,
  kAttributes,
  kLock,
  kLease,
  kCount
};
const char* CallName(TCall call);

/// The real files below a folder `root`, with a model of what of them is
/// durable, after the weakest guarantees POSIX gives: a file's content is
/// durable once the file is synced, a folder's names once the folder is,
/// everything once its file system is; nothing else is. At the start (and
/// after PowerOn) everything is durable.
///
/// Faults: a call of a kind, or the n-th call of any kind, fails with an
/// errno; another program acts before the n-th call; the power goes at the
/// n-th call (it and every call after fail with EIO, as for a program that
/// no longer runs), after which PowerOn leaves the files as a disk may keep
/// them: the durable state, everything written, or a seeded mix of both,
/// torn contents included.
///
/// Safe to call from several threads.
class TTestDisk : public TDisk {
 public:
  explicit TTestDisk(std::string root);

  /// The `k`-th call (from 1) of `call` from now fails with `error`.
  void Fail(TCall call, int k, int error);
  /// The `n`-th call (from 1) of any kind fails with `error`.
  void FailNth(int n, int error);
  /// The power goes at the `n`-th call of any kind.
  void CutAt(int n);
  /// `act` (another program) runs before the `n`-th call of any kind.
  void At(int n, std::function<void()> act);
  /// Called before every call with its kind and descriptor (-1 for none):
  /// an errno fails the call, 0 lets it go on.
  std::function<int(TCall call, int fd)> before;
  /// Whether unnamed files (O_TMPFILE) can be made: else, as on FAT or an
  /// SSH folder, their open fails with EOPNOTSUPP.
  bool unnamedFiles = true;

  /// The calls so far, of any kind.
  int Calls() const;
  /// Whether the power went.
  bool WasCut() const;
  /// The kinds of the calls so far, in order, for a failure's message.
  std::string History() const;

  enum class TPowerOn { kDurable, kEverything, kSome };
  /// After a cut: the files below the root as the disk keeps them (`seed`
  /// chooses for kSome), every descriptor of the run closed by then. Then,
  /// as at the start, all of it durable and nothing failing.
  void PowerOn(TPowerOn form, unsigned seed = 0);

  int Open(int at, const char* path, int flags, mode_t mode) override;
  ssize_t Write(int fd, const void* data, size_t size) override;
  ssize_t WriteAt(int fd, const void* data, size_t size, off_t offset) override;
  int Reserve(int fd, int mode, off_t offset, off_t length) override;
  int Truncate(int fd, off_t length) override;
  int Sync(int fd) override;
  int SyncFileSystem(int fd) override;
  int Link(int fromAt, const char* from, int toAt, const char* to, int flags) override;
  int Rename(int fromAt, const char* from, int toAt, const char* to, unsigned flags) override;
  int Remove(int at, const char* name, int flags) override;
  int MakeFolder(int at, const char* name, mode_t mode) override;
  int Look(int at, const char* path, struct stat* st, int flags) override;
  using TDisk::Look;
  bool ListFolder(int folder, const std::function<bool(std::string_view, unsigned char)>& each) override;
  int SetOwner(int fd, uid_t owner, gid_t group) override;
  int SetBits(int fd, mode_t bits) override;
  ssize_t ListAttributes(int fd, char* names, size_t size) override;
  ssize_t GetAttribute(int fd, const char* name, void* value, size_t size) override;
  int SetAttribute(int fd, const char* name, const void* value, size_t size, int flags) override;
  int Lock(int fd, int command, struct flock* lock) override;
  bool NoOtherOpens(int fd) override;

  /// What the model holds: a file's bytes and bits, by its own number.
  struct TData {
    std::string bytes;
    mode_t mode = 0600;
    uid_t owner = 0;
    gid_t group = 0;
    std::map<std::string, std::string> attributes;  // extended, by name
  };
  /// A name in a folder: a file, folder or symbolic link.
  struct TEntry {
    int id = 0;
    char kind = 'f';  // 'f', 'd', 'l'
    std::string link;
    bool operator==(const TEntry&) const = default;
  };
  using TNames = std::map<std::string, TEntry>;
  struct TState {
    std::map<int, TNames> folders;  // by the folder's number
    std::map<int, TData> files;
  };

 private:
  // Counts the call; false (errno set) where it must fail.
  bool Enter(TCall call, int fd);
  int IdOf(ino_t ino);
  int NewId(ino_t ino);
  TState Snapshot();
  TNames NamesOf(int folderFd);
  void SnapshotFolder(const std::string& path, int id, TState& state);
  void Rebuild(const TState& state);
  void Track(int fd, bool fresh);

  std::string root_;
  int rootId_ = 0;
  mutable std::recursive_mutex mutex_;
  int calls_ = 0;
  std::string history_;
  int kindCalls_[static_cast<int>(TCall::kCount)] = {};
  std::map<std::pair<int, int>, int> failKind_;  // (kind, k) -> errno
  std::map<int, int> failNth_;
  std::map<int, std::function<void()>> acts_;
  int cutAt_ = 0;
  bool cut_ = false;
  std::map<ino_t, int> ids_;
  int nextId_ = 1;
  std::map<int, ino_t> fds_;  // descriptors opened through this disk
  TState durable_;
  TState atCut_;
};
