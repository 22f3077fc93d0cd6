#include "write_group.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>

#include "file_error.h"
#include "folder_flushes.h"

namespace {

// The soft limit of open files raised to the hard one; the files a group
// may hold open with that, three descriptors each and room for the rest.
size_t FilesTheDescriptorsAllow() {
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 16;
  if (limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
    ::getrlimit(RLIMIT_NOFILE, &limit);
  }
  const rlim_t spare = 64;
  return limit.rlim_cur > spare + 3 ? static_cast<size_t>((limit.rlim_cur - spare) / 3) : 1;
}

}  // namespace

TWriteGroup::TWriteGroup(TDisk& disk, TFolderFlushes& flushes, size_t maxFiles, size_t maxBytes)
    : disk_(disk),
      flushes_(flushes),
      maxFiles_(std::max<size_t>(1, std::min(maxFiles, FilesTheDescriptorsAllow() / 2))),
      maxBytes_(maxBytes) {}

TWriteGroup::~TWriteGroup() {
  if (worker_ && inFlight_) {
    try {
      worker_->Wait();
    } catch (...) {  // dropped all the same
    }
  }
}

namespace {

// Device and inode of an open file.
std::pair<uint64_t, uint64_t> IdentityOf(TDisk& disk, int fd) {
  struct stat st {};
  if (disk.Look(fd, &st) != 0) return {0, 0};
  return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

}  // namespace

void TWriteGroup::Opening(int at, const std::string& dir) {
  // The folder is known by its identity: a descriptor number may be used
  // again for another folder, and a path may name it differently. One
  // already open is found with one look.
  struct stat st {};
  if (disk_.Look(at, dir.c_str(), &st, 0) == 0) {
    const TIdentity seen{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
    for (const auto& [known, fd] : group_.folders) {
      if (known == seen) return;
    }
  }
  TUniqueFd folder(disk_.Open(at, dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder) return;
  const TIdentity identity = IdentityOf(disk_, folder.get());
  for (const auto& [known, fd] : group_.folders) {
    if (known == identity) return;  // the one opened first stays
  }
  group_.folders.emplace_back(identity, std::move(folder));
}

void TWriteGroup::Add(std::unique_ptr<TPendingReplace> file) {
  bytes_ += file->Bytes();
  group_.files.push_back(std::move(file));
  group_.tickets.push_back(added_++);
}

void TWriteGroup::Drop(TFiles& group, size_t from) {
  for (size_t i = from; i < group.files.size(); ++i) {
    if (!group.files[i] || group.files[i]->InFolder()) continue;
    settled_.push_back({group.tickets[i], false, CreationError(group.files[i]->Shown())});
  }
  group.files.clear();
  group.tickets.clear();
}

TWriteGroup::TFiles TWriteGroup::Take() {
  TFiles taken = std::move(group_);
  group_ = TFiles();
  bytes_ = 0;
  return taken;
}

void TWriteGroup::Commit() {
  if (!TryCommit()) ThrowFor(TWriteResult::kFailed, failedFirst_, nullptr);
}

void TWriteGroup::Beside(std::function<void()> job) {
  if (!idle_) return job();
  if (!worker_) worker_ = std::make_unique<TSideWorker>();
  worker_->Start(std::move(job));
  worker_->WaitWhile(idle_);
}

bool TWriteGroup::TryCommit() {
  if (!Settle()) {
    TFiles dropped = Take();  // never named
    Drop(dropped);
    return false;
  }
  TFiles group = Take();
  if (group.files.empty()) return true;
  bool stored = false;
  Beside([&] { stored = Store(group); });
  if (!stored) {
    failedFirst_ = group.files.front()->CopyShown();
    Drop(group);
    return false;
  }
  Beside([&] { Place(group); });
  return true;
}

void TWriteGroup::CommitLater() {
  if (!TryCommitLater()) ThrowFor(TWriteResult::kFailed, failedFirst_, nullptr);
}

bool TWriteGroup::TryCommitLater() {
  if (!Settle()) {
    TFiles dropped = Take();
    Drop(dropped);
    return false;
  }
  if (group_.files.empty()) return true;
  inFlight_ = std::make_unique<TFiles>(Take());
  if (!worker_) worker_ = std::make_unique<TSideWorker>();
  worker_->Start([this] { inFlightStored_ = Store(*inFlight_); });
  return true;
}

bool TWriteGroup::Settle() {
  if (!inFlight_) return true;
  if (idle_) {
    worker_->WaitWhile(idle_);
  } else {
    worker_->Wait();
  }
  std::unique_ptr<TFiles> group = std::move(inFlight_);
  if (!inFlightStored_) {
    failedFirst_ = group->files.front()->CopyShown();
    Drop(*group);
    return false;
  }
  Beside([&] { Place(*group); });
  return true;
}

bool TWriteGroup::Store(const TFiles& group) {
  // One flush of each file system for the whole group (syncfs on any of its
  // folders reports the write-back errors of all of them since the first
  // was opened); a folder that could not be opened before gets its files
  // flushed one by one.
  bool stored = true;
  std::vector<uint64_t> devices;
  for (const auto& [identity, folder] : group.folders) {
    if (std::find(devices.begin(), devices.end(), identity.first) != devices.end()) continue;
    devices.push_back(identity.first);
    stored = FlushFileSystem(disk_, folder.get()) && stored;
  }
  for (const auto& file : group.files) {
    if (!group.folders.empty()) break;
    stored = Flush(disk_, file->Fd()) && stored;
    // An old file kept by a link must be whole on the disk too.
    if (file->KeepsOld()) stored = Flush(disk_, file->OldFd()) && stored;
  }
  return stored;
}

void TWriteGroup::Place(TFiles& group) {
  std::vector<std::unique_ptr<TPendingReplace>>& files = group.files;
  const size_t told = settled_.size();
  // The copies first, their folders flushed, then the files: each copy is
  // stored under its name before the file it keeps is replaced.
  size_t stop = files.size();  // the first file not to be put in place
  std::string firstError;
  std::vector<std::pair<TIdentity, int>> copyFolders;
  for (size_t i = 0; i < files.size(); ++i) {
    if (!files[i]->InFolder() && !files[i]->KeepsOld()) continue;
    const TWriteResult result = files[i]->InFolder() ? files[i]->Complete() : files[i]->KeepOld();
    if (result != TWriteResult::kWritten) {
      // A copy kept by a link fails for its file having changed, or as the copy.
      const TPendingReplace& failed = *files[i];
      const std::string error = WriteErrorText(
          result, result == TWriteResult::kChanged ? failed.Shown() : failed.CopyShown(), failed.Source());
      if (firstError.empty()) firstError = error;
      if (!failed.InFolder()) {
        // The copy of this file alone: it stays old, the others go on.
        settled_.push_back({group.tickets[i], false, error});
        files[i].reset();
        continue;
      }
      stop = i;
      break;
    }
    const TIdentity folder = IdentityOf(disk_, files[i]->Folder());
    if (std::none_of(copyFolders.begin(), copyFolders.end(),
                     [&](const auto& f) { return f.first == folder; })) {
      copyFolders.emplace_back(folder, files[i]->Folder());
    }
  }
  // Copies that may not be on the disk keep every file of the group as it was.
  for (const auto& [identity, folder] : copyFolders) {
    if (Flush(disk_, folder) || stop == 0) continue;
    const auto first = std::find_if(files.begin(), files.end(), [](const auto& file) { return bool(file); });
    if (firstError.empty() && first != files.end()) firstError = CreationError((*first)->CopyShown());
    stop = 0;
  }
  // Each file that cannot take its place is dropped; the others go on.
  for (size_t i = 0; i < stop; ++i) {
    if (!files[i] || files[i]->InFolder()) continue;
    const TWriteResult result = files[i]->Complete();
    settled_.push_back({group.tickets[i], result == TWriteResult::kWritten, std::string()});
    if (result == TWriteResult::kWritten) continue;
    settled_.back().error = WriteErrorText(result, files[i]->Shown(), files[i]->Source());
    if (firstError.empty()) firstError = settled_.back().error;
    files[i].reset();  // a copy it kept by a link becomes a copy of its own
  }
  Drop(group, stop);
  // The new names are on the disk before any file is told to be in place;
  // where that cannot be told, neither can its file.
  const std::string failed = flushes_.Flush();
  if (!failed.empty()) {
    for (size_t i = told; i < settled_.size(); ++i) {
      if (!settled_[i].placed) continue;
      settled_[i].placed = false;
      settled_[i].error = FolderFlushError(failed);
    }
    if (firstError.empty()) firstError = FolderFlushError(failed);
  }
  if (!firstError.empty()) throw TFileError(firstError);
}
