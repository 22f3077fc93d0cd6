#include "folder_flushes.h"

#include <fcntl.h>
#include <unistd.h>

#include "side_worker.h"
#include "temporary_file.h"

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

// Unnamed files made ahead, one for each folder at most.
struct TFolderFlushes::TSpares {
  std::vector<std::pair<std::string, TUniqueFd>> made;
  std::string making;  // the folder of the one in hand, if any
  TUniqueFd result;
  TUniqueFd closing;  // a replaced file, closed by the next job
  TSideWorker side;   // last: done before the rest goes
};

TFolderFlushes::TFolderFlushes() = default;

TFolderFlushes::~TFolderFlushes() { Flush(); }

void TFolderFlushes::MakeSpare(const std::string& folder) {
  if (!CanNameUnnamedFiles()) return;
  if (!spares_) spares_ = std::make_unique<TSpares>();
  TSpares& spares = *spares_;
  if (!spares.making.empty()) return;
  for (const auto& [known, fd] : spares.made) {
    if (known == folder) return;
  }
  spares.making = folder;
  spares.side.Start([&spares, replaced = std::make_shared<TUniqueFd>(std::move(spares.closing))] {
    *replaced = TUniqueFd();
    spares.result = TUniqueFd(::open(spares.making.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
  });
}

void TFolderFlushes::CloseLater(TUniqueFd replaced) {
  if (!spares_) return;                    // closed here and now
  spares_->closing = std::move(replaced);  // one held before is closed here
}

void TFolderFlushes::WaitForSpare() {
  if (!spares_ || spares_->making.empty()) return;
  TSpares& spares = *spares_;
  spares.side.Wait();
  if (spares.result) spares.made.emplace_back(spares.making, std::move(spares.result));
  spares.making.clear();
}

TUniqueFd TFolderFlushes::TakeSpare(const std::string& folder) {
  if (!spares_) return TUniqueFd();
  WaitForSpare();
  auto& made = spares_->made;
  for (auto it = made.begin(); it != made.end(); ++it) {
    if (it->first != folder) continue;
    TUniqueFd fd = std::move(it->second);
    made.erase(it);
    return fd;
  }
  return TUniqueFd();
}

void TFolderFlushes::Add(const std::string& folder) {
  for (const std::string& known : folders_) {
    if (known == folder) return;
  }
  folders_.push_back(folder);
}

std::string TFolderFlushes::Flush() {
  if (spares_) {
    WaitForSpare();
    spares_->closing = TUniqueFd();
  }
  std::string failed;
  for (const std::string& folder : folders_) {
    if (!SyncDirectory(folder) && failed.empty()) failed = folder;
  }
  folders_.clear();
  return failed;
}
