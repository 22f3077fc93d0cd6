/*
 * TRunWrites sends every file of a run through one TWriteGroup and keeps a map from each group
 * ticket to the caller's fate callback and whether the file existed. Hand compares the group's
 * count before and after a write: growth means the file was queued under a new ticket, and no
 * growth means it was written over in place, so its fate is told at once. Commit and TryCommit run
 * the group, then TellFates matches settled tickets to waiting callbacks, even when the commit
 * throws. Finish commits, flushes the folders, and reports temporary files left behind.
 */
#include "run_writes.h"

#include <utility>

#include "file_error.h"

namespace {

// Hands the file image of `lines` to `group` as the content of `target`.
void HandImage(TWriteGroup& group, const TWriteTarget& target, const TLines& lines, const TWriteGuard& guard,
               const TKeepOld* keepOld = nullptr) {
  HandToGroupOrThrow(
      group, target, [&] { return lines.TextSize(0, lines.size()); },
      [&](TContentSink& sink) { return lines.WriteText(sink, 0, lines.size()); }, guard, keepOld);
}

}  // namespace

// group_ takes flushes_ by reference, so flushes_ must be built first, as the declaration order in
// the header ensures.
TRunWrites::TRunWrites(TDisk& disk, size_t groupFiles)
    : disk_(disk), sweep_(disk), flushes_(disk), group_(disk, flushes_, groupFiles) {}

TRunWrites::~TRunWrites() = default;

template <typename Write>
void TRunWrites::Hand(TOnFate fate, Write write) {
  const size_t added = group_.Added();
  bool existed = false;
  write(existed);
  if (group_.Added() > added) {
    // The newest ticket is Added() - 1: a count that goes from 4 to 5 files the fate under ticket
    // 4.
    waiting_.emplace(group_.Added() - 1, std::pair(std::move(fate), existed));
  } else if (fate) {
    fate(TWriteFate{true, existed, {}});  // written over in place, at once
  }
}

void TRunWrites::ReplaceLines(const std::string& path, const TLines& lines, const TKeepOld* keepOld,
                              TOnFate fate) {
  Hand(std::move(fate), [&](bool& existed) {
    // Rewritten lines always come from an existing file at `path`.
    existed = true;
    TWriteGuard guard;
    // The unchanged-since check applies only where the lines' stamp is known; otherwise no guard
    // is set.
    if (lines.Stamp().Known()) guard.unchangedSince = &lines.Stamp();
    HandImage(group_, TWriteTarget::Path(path), lines, guard, keepOld);
  });
}

void TRunWrites::WriteCopy(int folder, const std::string& name, const TLines& lines, unsigned mode,
                           const std::string& source, const std::string& shown) {
  // The guard holds the address of `from`, which is valid only for the duration of this call.
  const TSourceFile from{source, lines.Stamp()};
  HandImage(group_, TWriteTarget::Entry(folder, name, shown).WithMode(static_cast<mode_t>(mode)), lines,
            TWriteGuard{nullptr, &from});
}

void TRunWrites::ReplaceContent(const std::string& path, const TContentSize& size,
                                const TContentSource& content, TOnFate fate) {
  Hand(std::move(fate), [&](bool& existed) {
    HandToGroupOrThrow(group_, TWriteTarget::Path(path).NotFollowed(), size, content, TWriteGuard(), nullptr,
                       &existed);
  });
}

void TRunWrites::WriteNew(const std::string& path, const TContentSize& size, const TContentSource& content,
                          unsigned mode, const TSourceFile& source, TOnFate fate, bool newOnly) {
  Hand(std::move(fate), [&](bool& existed) {
    // An empty source path means the piece has no source file to guard.
    const TWriteGuard guard{nullptr, source.path.empty() ? nullptr : &source};
    TWriteTarget target = TWriteTarget::Path(path).WithMode(static_cast<mode_t>(mode));
    HandToGroupOrThrow(group_, newOnly ? target.NewOnly() : target, size, content, guard, nullptr, &existed);
  });
}

void TRunWrites::TellFates() {
  // Settled files with no waiting entry, such as copies from WriteCopy, are skipped.
  for (TWriteGroup::TSettled& file : group_.TakeSettled()) {
    const auto at = waiting_.find(file.ticket);
    if (at == waiting_.end()) continue;
    // The pair is moved out before erase, so the callback outlives its map entry.
    auto [fate, existed] = std::move(at->second);
    waiting_.erase(at);
    if (fate) fate(TWriteFate{file.placed, existed, std::move(file.error)});
  }
}

bool TRunWrites::TryCommit(bool later) {
  bool stored = true;
  try {
    stored = later ? group_.TryCommitLater() : group_.TryCommit();
  } catch (...) {
    // Telling fates before rethrowing keeps each callback in line with what reached the disk.
    TellFates();  // the files placed before the error, and those dropped
    throw;
  }
  TellFates();
  return stored;
}

void TRunWrites::Commit(bool later) {
  try {
    later ? group_.CommitLater() : group_.Commit();
  } catch (...) {
    TellFates();
    throw;
  }
  TellFates();
}

void TRunWrites::Finish() {
  Commit();
  std::string failed;
  // The flush returns the name of a folder that failed, or an empty string where all succeeded.
  group_.Beside([&] { failed = flushes_.Flush(); });
  if (!failed.empty()) throw TFileError(FolderFlushError(failed));
  // A temporary name that could not be removed is a leftover of this run.
  const std::vector<std::string> left = group_.Leftovers().Take();
  // Only the first leftover is named in the error.
  if (!left.empty()) throw TFileError("Datei " + left.front() + " konnte nicht gelöscht werden");
}
