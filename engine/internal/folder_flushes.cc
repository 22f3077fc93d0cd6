#include "folder_flushes.h"

#include <fcntl.h>
#include <unistd.h>

namespace {

int RealFlush(int fd, TFlushKind kind) { return kind == TFlushKind::kFile ? ::fsync(fd) : ::syncfs(fd); }

TFlushCall& FlushCall() {
  static TFlushCall call = RealFlush;
  return call;
}

}  // namespace

TFlushCall SetFlushCall(TFlushCall call) {
  TFlushCall old = FlushCall();
  FlushCall() = call ? call : RealFlush;
  return old;
}

bool Flush(int fd, TFlushKind kind) { return FlushCall()(fd, kind) == 0; }

bool SyncDirectory(const std::string& dir) {
  TUniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return !fd || Flush(fd.get(), TFlushKind::kFile);
}

TUniqueFd OpenFolder(const std::string& dir) {
  return TUniqueFd(::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

bool FlushFileSystem(int directory) { return Flush(directory, TFlushKind::kFileSystem); }

void TFolderFlushes::Add(const std::string& folder) {
  for (const std::string& known : folders_) {
    if (known == folder) return;
  }
  folders_.push_back(folder);
}

std::string TFolderFlushes::Flush() {
  std::string failed;
  for (const std::string& folder : folders_) {
    if (!SyncDirectory(folder) && failed.empty()) failed = folder;
  }
  folders_.clear();
  return failed;
}
