#include "file_replace.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "backup_folder.h"
#include "content_sinks.h"
#include "file_attributes.h"
#include "file_error.h"
#include "file_names.h"
#include "file_read.h"
#include "file_sink.h"
#include "folder_flushes.h"
#include "old_file_copy.h"
#include "pending_state.h"
#include "rollback_copy.h"
#include "temporary_file.h"
#include "write_group.h"

namespace {

// A write as ReplaceFileContent and HandToGroupOrThrow describe it.
struct TWriteRequest {
  const TFileStamp* unchangedSince = nullptr;
  std::optional<mode_t> mode;
  int folder = -1;  // the name itself in this open folder is replaced
  std::string shown;
  const TSourceFile* source = nullptr;
  TWriteGroup* group = nullptr;
  bool* existed = nullptr;
  const TKeepOld* keepOld = nullptr;  // with group and unchangedSince
  TDisk* disk = nullptr;
  bool followLinks = true;
  bool newOnly = false;
};

TWriteRequest RequestOf(const TWriteTarget& target, const TWriteGuard& guard, TDisk& disk) {
  TWriteRequest request;
  request.disk = &disk;
  request.unchangedSince = guard.unchangedSince;
  request.source = guard.source;
  request.mode = target.mode;
  request.folder = target.folder;
  request.followLinks = target.followLinks;
  request.newOnly = target.newOnly;
  request.shown = target.shown;
  return request;
}

bool ExceedsFileSizeLimit(size_t size) {
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return false;
  return size > limit.rlim_cur;
}

// Writes over the file itself, keeping its inode and so its hard links. The
// blocks are reserved first, so a full disk fails before any byte changes.
// The new content is made in full before the first byte is written: it may
// come from a view of this very file, whose bytes ahead of the reading a
// longer content would overwrite before they are read. The old bytes are
// held durable in a rollback copy beside the file until the new ones are
// (TRollback): whatever fails, the file is whole old or whole new.
TWriteResult RewriteInPlace(int fd, const struct stat& st, const std::string& target, size_t size,
                            const TContentSource& source, const TWriteRequest& options) {
  TDisk& disk = *options.disk;
  if (ExceedsFileSizeLimit(size)) return TWriteResult::kFailed;
  if (size > 0 && disk.Reserve(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)) != 0) {
    // Without fallocate only a file that already owns enough blocks is safe.
    bool unsupported = errno == EOPNOTSUPP || errno == ENOSYS;
    if (!unsupported || size > static_cast<size_t>(st.st_blocks) * 512) return TWriteResult::kFailed;
  }
  TBufferSink content(size);
  if (!source(content)) return TWriteResult::kFailed;
  const std::string_view bytes = content.bytes.View();
  TRollback rollback(disk, target, fd, st);
  if (!rollback.Stored()) return TWriteResult::kFailed;
  const bool written = WriteAll(
                           disk, fd, [bytes](TContentSink& sink) { return sink.Put(bytes); }, true) &&
                       disk.Truncate(fd, static_cast<off_t>(size)) == 0 &&
                       (!options.mode || SetPermissionBits(disk, fd, *options.mode)) && Flush(disk, fd);
  if (written && rollback.Drop()) return TWriteResult::kWritten;
  // The old bytes back, or, where the disk takes nothing more, left to the
  // next run that finds the rollback copy.
  return rollback.PutBack() ? TWriteResult::kFailed : TWriteResult::kHalfWritten;
}

// Whether an open for writing that failed with `error` failed for the
// rights of this user or a read-only file system.
bool NotWritable(int error) { return error == EACCES || error == EPERM || error == EROFS; }

// Opens the file at `target` to be replaced: kWritten when it may be
// written (or is not there). Mode, owner and link count come from the
// descriptor that is written, not from an earlier look at the name.
TWriteResult OpenOriginal(TDisk& disk, const std::string& target, TOriginal& original, bool followLinks) {
  const int noFollow = followLinks ? 0 : O_NOFOLLOW;
  original.fd =
      TUniqueFd(disk.Open(AT_FDCWD, target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | noFollow));
  if (!original.fd && errno == ENOENT) return TWriteResult::kWritten;
  if (!original.fd) return NotWritable(errno) ? TWriteResult::kNotWritable : TWriteResult::kFailed;
  if (disk.Look(original.fd.get(), &original.st) != 0 || !S_ISREG(original.st.st_mode))
    return TWriteResult::kFailed;
  // A file without any write bit is read-only for everyone, root included.
  if ((original.st.st_mode & 0222) == 0) return TWriteResult::kNotWritable;
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  if (disk.Lock(original.fd.get(), F_SETLK, &lock) == 0) return TWriteResult::kWritten;
  return errno == EACCES || errno == EAGAIN ? TWriteResult::kInUse : TWriteResult::kFailed;
}

// The bits the temporary file is made with, unnamed: nobody can reach it
// before it is named, it gets its bits at once.
mode_t UnnamedBits(const struct stat* old, const TWriteRequest& options) {
  if (old) return old->st_mode & 0777;
  return options.mode ? *options.mode : 0666;
}
// Named: a file that keeps old bits or gets given ones is private until
// they are set.
mode_t NamedBits(const struct stat* old, const TWriteRequest& options) {
  return old || options.mode ? 0600 : 0666;
}

// Writes the content into the temporary file and gives it the old file's
// owner, attributes and bits (or those of its source, and the bits asked
// for); `written` gets its size.
bool FillTemporary(TTemporary& temp, const TOriginal& original, const TContentSource& source,
                   const TWriteRequest& options, size_t& written) {
  TDisk& disk = *options.disk;
  if (!WriteAll(disk, temp.fd(), source, false)) return false;
  // What was written, not size(): that may apply the pairs in memory first.
  struct stat st {};
  if (disk.Look(temp.fd(), &st) != 0) return false;
  written = static_cast<size_t>(st.st_size);
  const bool exists = bool(original.fd);
  const TTaken taken =
      exists ? TakeOwnerAndAttributes(disk, original.fd.get(), original.st, temp.fd(), st)
             : TakeOwnerAndAttributes(disk, options.source ? &options.source->path : nullptr, temp.fd(), st);
  if (!taken.ok) return false;  // it would not be as private as its old file
  const bool chowned = taken.chowned;
  if (exists || options.mode) {
    const mode_t wanted = options.mode ? *options.mode : original.st.st_mode & 07777;
    if ((chowned || (st.st_mode & 07777) != wanted) && !SetPermissionBits(disk, temp.fd(), wanted))
      return false;
  }
  return true;
}

// Where the old file is to be kept as a backup copy by a link (TKeepOld):
// the copy's folder, open for the pending replacement and told to the
// group, whose flush so takes the old file's content along. Left closed
// where no copy is kept so; false where the folder cannot be opened.
bool OpenKeepFolder(const TWriteRequest& options, bool exists, TUniqueFd& keepFolder) {
  if (!options.keepOld || !options.group || !exists || !options.unchangedSince) return true;
  keepFolder = TUniqueFd(::fcntl(options.keepOld->folder, F_DUPFD_CLOEXEC, 0));
  if (!keepFolder) return false;
  options.group->Opening(keepFolder.get(), ".");
  return true;
}

// Whether the file has hard links besides its name. Its backup copy does
// not count: the copy that keeps it by a link (from `keepFolder`), or, left
// so by a run killed between linking and replacing, its copy in the backup
// folder beside it. Written over in place, it would change with the file.
bool HasOtherNames(const TOriginal& original, const std::string& target, const TWriteRequest& options,
                   const TUniqueFd& keepFolder) {
  if (!original.fd || original.st.st_nlink < 2) return false;
  if (original.st.st_nlink != 2) return true;
  TDisk& disk = *options.disk;
  if (keepFolder && IsLinkOf(disk, keepFolder.get(), options.keepOld->name, original.st)) return false;
  const size_t slash = target.rfind('/');
  const std::string copy =
      slash == std::string::npos
          ? std::string(BackupFolderName) + "/" + target
          : target.substr(0, slash + 1) + std::string(BackupFolderName) + target.substr(slash);
  return !IsLinkOf(disk, AT_FDCWD, copy, original.st);
}

}  // namespace

namespace {

// What is kept of a written replacement for its completion.
std::unique_ptr<TPendingState> PendingState(const std::string& path, const std::string& target,
                                            const std::string& dir, TUniqueFd folder, TOriginal original,
                                            std::unique_ptr<TTemporary> temp, size_t bytes,
                                            const TWriteRequest& options, TUniqueFd keepFolder) {
  auto state = std::make_unique<TPendingState>(*options.disk);
  state->folder = std::move(folder);
  state->original = std::move(original);
  state->temp = std::move(temp);
  state->target = target;
  state->dir = dir;
  if (options.unchangedSince) state->unchangedSince = *options.unchangedSince;
  if (options.source) state->source = *options.source;
  state->shown = options.folder >= 0 && !options.shown.empty() ? options.shown : path;
  state->flushes = options.group ? &options.group->Flushes() : nullptr;
  state->grouped = options.group != nullptr;
  state->bytes = bytes;
  state->newOnly = options.newOnly;
  if (keepFolder) {
    state->keepOld = *options.keepOld;
    state->keepFolder = std::move(keepFolder);
  }
  return state;
}

}  // namespace

namespace {

// Hands the written replacement to the run's group, or flushes it and puts
// it in place now.
TWriteResult Finish(std::unique_ptr<TPendingReplace> pending, const TWriteRequest& options) {
  if (options.group) {
    options.group->Add(std::move(pending));
    return TWriteResult::kWritten;
  }
  if (!Flush(*options.disk, pending->Fd())) return TWriteResult::kFailed;
  return pending->Complete();
}

// The write that every form below makes.
TWriteResult Write(const std::string& path, const TContentSize& size, const TContentSource& source,
                   const TWriteRequest& options) {
  constexpr TWriteResult kFailed = TWriteResult::kFailed;
  if (path.empty() || HasNul(path)) return kFailed;
  std::string target = path;
  bool missing = false;
  TDisk& disk = *options.disk;
  if (!(options.folder >= 0) && options.followLinks && !ResolveLinks(disk, path, target, missing))
    return kFailed;
  if (!(options.folder >= 0) && !options.followLinks) {
    struct stat st {};
    missing = disk.Look(AT_FDCWD, path.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT;
  }
  // In a folder given open, the file is a name of it; else a path. The
  // folder is held open for as long as the new content is pending.
  TUniqueFd folder;
  if (options.folder >= 0) {
    folder = TUniqueFd(::fcntl(options.folder, F_DUPFD_CLOEXEC, 0));
    if (!folder) return kFailed;
  }
  const int at = folder ? folder.get() : AT_FDCWD;
  const std::string dir = options.folder >= 0 ? "." : DirectoryOf(target);

  TOriginal original;
  if (!(options.folder >= 0) && !missing) {
    const TWriteResult opened = OpenOriginal(disk, target, original, options.followLinks);
    if (opened != TWriteResult::kWritten) return opened;
  }
  const bool exists = bool(original.fd);
  if (options.existed) *options.existed = exists;
  struct stat standing {};
  if (options.newOnly && disk.Look(AT_FDCWD, path.c_str(), &standing, AT_SYMLINK_NOFOLLOW) == 0) {
    return TWriteResult::kTaken;  // a file, or a link, stands under the name
  }
  if (options.unchangedSince && (!exists || StampOfStat(original.st) != *options.unchangedSince)) {
    return TWriteResult::kChanged;
  }
  TUniqueFd keepFolder;
  if (!OpenKeepFolder(options, exists, keepFolder)) return kFailed;
  const bool keep = bool(keepFolder);
  auto inPlace = [&] {
    // A file written over keeps nothing of the old one to link.
    if (keep) return kFailed;
    // Written over at once: what the group holds (its backup copy among
    // them) is stored and in place first.
    if (options.group) options.group->Commit();
    return RewriteInPlace(original.fd.get(), original.st, target, size(), source, options);
  };
  if (HasOtherNames(original, target, options, keepFolder)) return keep ? TWriteResult::kChanged : inPlace();

  const struct stat* old = exists ? &original.st : nullptr;
  // A group flushes its folders at once: each is opened before the first
  // content is written into it, so the flush reports every error since.
  if (options.group) options.group->Opening(at, dir);
  auto temp = std::make_unique<TTemporary>(disk, dir, UnnamedBits(old, options), NamedBits(old, options), at,
                                           options.group ? &options.group->Leftovers() : nullptr);
  if (!*temp) {
    if (exists && (errno == EACCES || errno == EPERM)) return inPlace();
    return kFailed;
  }
  size_t written = 0;
  if (!FillTemporary(*temp, original, source, options, written)) return kFailed;
  auto pending = std::make_unique<TPendingReplace>(PendingState(path, target, dir, std::move(folder),
                                                                std::move(original), std::move(temp), written,
                                                                options, std::move(keepFolder)));
  return Finish(std::move(pending), options);
}

// Write that throws: the error of its result, or the out-of-memory error
// of the file.
void WriteOrThrow(const std::string& name, const TContentSize& size, const TContentSource& source,
                  const TWriteRequest& options) {
  const std::string& path = options.folder >= 0 && !options.shown.empty() ? options.shown : name;
  TWriteResult result;
  try {
    result = Write(name, size, source, options);
  } catch (const std::bad_alloc&) {
    throw TFileError(OutOfMemoryText(path));
  }
  ThrowFor(result, path, options.source);
}

}  // namespace

TWriteResult ReplaceFileContent(const TWriteTarget& target, const TContentSize& size,
                                const TContentSource& source, const TWriteGuard& guard, TDisk& disk) {
  return Write(target.name, size, source, RequestOf(target, guard, disk));
}

TWriteResult ReplaceFileContent(const TWriteTarget& target, std::string_view bytes, const TWriteGuard& guard,
                                TDisk& disk) {
  return ReplaceFileContent(
      target, [bytes] { return bytes.size(); }, [bytes](TContentSink& sink) { return sink.Put(bytes); },
      guard, disk);
}

void ReplaceFileOrThrow(const TWriteTarget& target, const TContentSize& size, const TContentSource& source,
                        const TWriteGuard& guard, TDisk& disk) {
  WriteOrThrow(target.name, size, source, RequestOf(target, guard, disk));
}

void HandToGroupOrThrow(TWriteGroup& group, const TWriteTarget& target, const TContentSize& size,
                        const TContentSource& source, const TWriteGuard& guard, const TKeepOld* keepOld,
                        bool* existed) {
  TWriteRequest request = RequestOf(target, guard, group.Disk());
  request.group = &group;
  request.keepOld = keepOld;
  request.existed = existed;
  WriteOrThrow(target.name, size, source, request);
}
