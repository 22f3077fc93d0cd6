#include "pending_replace.h"

#include <cstdio>

#include "file_error.h"
#include "pending_state.h"

namespace {

// Whether the file a new file is made from is still the version it was
// read as.
bool SourceUnchanged(TDisk& disk, const TSourceFile* source) {
  if (!source || !source->stamp.Known()) return true;
  struct stat st {};
  return !HasNul(source->path) && disk.Look(AT_FDCWD, source->path.c_str(), &st, 0) == 0 &&
         StampOfStat(st) == source->stamp;
}

}  // namespace

TPendingReplace::TPendingReplace(std::unique_ptr<TPendingState> state) : state_(std::move(state)) {}
TPendingReplace::~TPendingReplace() {
  if (state_ && state_->linked && !state_->placed) state_->Unshare();
}
int TPendingReplace::Fd() const { return state_->temp->fd(); }
size_t TPendingReplace::Bytes() const { return state_->bytes; }
bool TPendingReplace::InFolder() const { return bool(state_->folder); }
bool TPendingReplace::KeepsOld() const { return bool(state_->keepFolder); }
int TPendingReplace::OldFd() const { return state_->original.fd.get(); }
int TPendingReplace::Folder() const { return KeepsOld() ? state_->keepFolder.get() : state_->folder.get(); }
const std::string& TPendingReplace::Shown() const { return state_->shown; }
const std::string& TPendingReplace::CopyShown() const {
  return KeepsOld() ? state_->keepOld.shown : state_->shown;
}

TWriteResult TPendingReplace::KeepOld() {
  TPendingState& state = *state_;
  if (!state.StillUnchanged()) return TWriteResult::kChanged;
  const int folder = state.keepFolder.get();
  const std::string& name = state.keepOld.name;
  bool* refused = state.keepOld.linksRefused;
  // Another program that has the file open would write on into the copy.
  TDisk& disk = state.disk;
  bool written = (refused && *refused) || !disk.NoOtherOpens(state.original.fd.get());
  if (!written && !IsLinkOf(disk, folder, name, state.original.st)) {
    if (!LinkOpenFileAs(disk, state.original.fd.get(), folder, name)) {
      if (errno != EPERM && errno != EOPNOTSUPP && errno != EMLINK) return TWriteResult::kFailed;
      written = true;  // no hard links on this file system
    } else if (!IsLinkOf(disk, folder, name, state.original.st)) {
      // A link that does not show as one (an SSH folder tells no inode):
      // a copy that could never be told from the live file. The written
      // copy takes its name.
      written = true;
    }
    if (written && refused) *refused = true;
  }
  if (written && state.WriteCopyOfOld() != TWriteResult::kWritten) return TWriteResult::kFailed;
  state.linked = !written;
  // A link made or taken away changes the file's status time, and nothing
  // else: the last look before the rename expects it.
  struct stat now {};
  if (disk.Look(state.original.fd.get(), &now) != 0) return TWriteResult::kFailed;
  state.unchangedSince->changedNs = StampOfStat(now).changedNs;
  return TWriteResult::kWritten;
}
const TSourceFile* TPendingReplace::Source() const { return state_->source ? &*state_->source : nullptr; }

TWriteResult TPendingReplace::Complete() {
  TPendingState& state = *state_;
  // A new file (a backup copy, a piece) whose name is free takes it
  // straight away; else the content gets a temporary name and is renamed
  // over what stands there.
  if (!state.original.fd && !state.unchangedSince) {
    if (!SourceUnchanged(state.disk, Source())) return TWriteResult::kSourceChanged;
    if (state.temp->NameAs(state.target)) {
      state.placed = true;
      state.LetGo();
      return TWriteResult::kWritten;
    }
    if (errno != EEXIST) return TWriteResult::kFailed;
    if (state.newOnly) return TWriteResult::kTaken;  // a file appeared under its name meanwhile
  }
  const std::string tempPath = state.temp->Name();
  if (tempPath.empty()) return TWriteResult::kFailed;
  if (!state.StillUnchanged()) return TWriteResult::kChanged;
  if (!SourceUnchanged(state.disk, Source())) return TWriteResult::kSourceChanged;
  const int at = state.At();
  if (state.unchangedSince &&
      state.disk.Rename(at, tempPath.c_str(), at, state.target.c_str(), RENAME_EXCHANGE) == 0) {
    // The old file is under the temporary name now, where no other program
    // opens it: a line written into it since the last look is seen here,
    // and the old file goes back.
    if (!state.OldUnchangedAs(tempPath)) {
      if (state.disk.Rename(at, tempPath.c_str(), at, state.target.c_str(), RENAME_EXCHANGE) != 0) {
        state.temp->Renamed();  // the other program's version is not removed by this run
      }
      return TWriteResult::kChanged;
    }
    state.temp->Remove();  // the old file's name
  } else if (state.unchangedSince && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) {
    return TWriteResult::kFailed;
  } else if (state.disk.Rename(at, tempPath.c_str(), at, state.target.c_str()) != 0) {
    return TWriteResult::kFailed;  // a file system without exchanges, or a new file
  } else {
    state.temp->Renamed();
  }
  state.placed = true;
  state.LetGo();
  return TWriteResult::kWritten;
}

std::string WriteErrorText(TWriteResult result, const std::string& shown, const TSourceFile* source) {
  switch (result) {
    case TWriteResult::kWritten:
      return {};
    case TWriteResult::kChanged:
      return ChangedError(shown);
    case TWriteResult::kFailed:
      return CreationError(shown);
    case TWriteResult::kNotWritable:  // in the window's words: it cannot be made anew
      return CreationError(shown);
    case TWriteResult::kInUse:
      return InUseError(shown);
    case TWriteResult::kSourceChanged:
      return ChangedError(source ? source->path : shown);
    case TWriteResult::kTaken:
      return "Datei " + shown + " ist vorhanden und wurde nicht ersetzt";
    case TWriteResult::kHalfWritten:
      return CreationError(shown) +
             "; ihr alter Inhalt wird beim nächsten Lauf in ihrem Verzeichnis zurückgeschrieben";
  }
  return CreationError(shown);
}

void ThrowFor(TWriteResult result, const std::string& shown, const TSourceFile* source) {
  if (result == TWriteResult::kNotWritable) {
    throw TFileError(WriteErrorText(result, shown, source), TFileErrorKind::kNotWritable, shown);
  }
  if (result != TWriteResult::kWritten) throw TFileError(WriteErrorText(result, shown, source));
}
