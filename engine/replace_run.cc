#include "replace_run.h"

#include <deque>
#include <exception>
#include <optional>

#include "backup.h"
#include "file_error.h"
#include "file_pairs.h"
#include "file_replace.h"
#include "folder_flushes.h"
#include "run_safety.h"
#include "run_totals.h"
#include "text_files.h"
#include "ticked_files.h"
#include "write_group.h"

namespace {

// The files of one replace run, one at a time.
class TReplaceRun {
 public:
  TReplaceRun(TFileSelection& selection, const TPairList& pairs, TUiPort& ui, const TReplaceOptions& options)
      : selection_(selection),
        pairs_(pairs),
        ui_(ui),
        options_(options),
        own_(options.handled ? TFileIdentities() : TFileIdentities(selection, options.namePrefix)),
        handled_(options.handled ? *options.handled : own_) {}

  /// Handles the ticked file `name`; false when the run must stop. The
  /// files of the group so far are put in place before any error of this
  /// one is reported, and when the group is full.
  bool File(const std::string& name, const std::string& path) {
    bool goOn = false;
    try {
      goOn = Handle(name, path);
    } catch (...) {
      Commit();
      throw;
    }
    if (!goOn) {
      Commit();
    } else if (group_.Full()) {
      Commit(true);  // stored beside the next files' work
    }
    return goOn;
  }
  /// With keepGoing: the file `name` failed with `error`; the run goes on.
  void Failed(const std::string& name, const std::string& path, const std::string& error) {
    TFileOutcome outcome;
    outcome.name = options_.namePrefix + name;
    outcome.path = path;
    outcome.error = error;
    Tell(outcome);
  }
  /// Puts the files handled so far in place and flushes their folders: when
  /// the run stops between two files (the port's ProcessEvents may throw to
  /// stop it), what it reported done is done.
  void PutInPlace() {
    Commit();
    FlushFolders();
  }
  /// The files reported as failed.
  size_t FailedCount() const { return tally_.failed; }
  /// Puts the last files in place and flushes what the run wrote; the
  /// closing message.
  std::string Finish(size_t files) {
    Commit();
    FlushFolders();
    return skipped_.AddTo("Suchen && Ersetzen erfolgreich durchgeführt.\n" +
                          ReplaceTotals(tally_.replacements, tally_.replacedIn, files));
  }

 private:
  // Commits the group (`later`: its flush goes on beside the next files),
  // then reports each file that took its place, and each that never will:
  // with keepGoing as failed (the run goes on), else its error leaves here.
  void Commit(bool later = false) {
    std::exception_ptr error;
    try {
      later ? group_.CommitLater() : group_.Commit();
    } catch (const TFileError&) {
      error = std::current_exception();
    }
    for (TWriteGroup::TSettled& file : group_.TakeSettled()) {
      for (TReport& report : reports_) {
        if (report.ticket != file.ticket || report.known) continue;
        report.known = true;
        // Without keepGoing a file that never took its place is not
        // reported: the error that stops the run names it.
        report.dropped = !file.placed && !options_.keepGoing;
        if (!file.placed) {
          report.outcome.error = std::move(file.error);
          report.outcome.written = false;
        }
        break;
      }
    }
    TellKnown();
    if (error && !options_.keepGoing) std::rethrow_exception(error);
  }
  // A file's outcome, told in the run's order once it is known.
  struct TReport {
    TFileOutcome outcome;
    size_t ticket = 0;
    bool known = true;     // else it waits for its file to take its place
    bool dropped = false;  // known, but not told
  };
  void TellKnown() {
    while (!reports_.empty() && reports_.front().known) {
      if (!reports_.front().dropped) Report(reports_.front().outcome);
      reports_.pop_front();
    }
  }
  void Tell(TFileOutcome& outcome) {
    reports_.push_back({std::move(outcome), 0, true, false});
    TellKnown();
  }
  // The folders of the files put in place: an error there is the run's.
  void FlushFolders() {
    const std::string failed = flushes_.Flush();
    if (!failed.empty()) throw TFileError(FolderFlushError(failed));
  }
  bool Handle(const std::string& name, const std::string& path);
  // Works out or writes the file whose lines have their pairs, its old
  // version kept by `keep`, if any, which is reset once taken; false when
  // the copy of a file not written found no backup folder.
  bool Write(const std::string& name, TLines& lines, TFileOutcome& outcome, std::optional<TKeepOld>& keep);
  void Report(const TFileOutcome& outcome) {
    tally_.Add(outcome);
    if (options_.onFile) options_.onFile(outcome);
  }

  TFileSelection& selection_;
  const TPairList& pairs_;
  TUiPort& ui_;
  const TReplaceOptions& options_;
  TTemporarySweep sweep_;
  TSkippedFiles skipped_;
  TFileIdentities own_;
  TFileIdentities& handled_;     // own_, or those of the whole command
  TFolderFlushes flushes_;       // one flush of each folder for the whole run
  TWriteGroup group_{flushes_};  // files and copies stored a group at a time
  TBackupWriter backups_{selection_, &group_};
  bool backupLookedAt_ = false;  // dry run: whether the backup folder could be used
  TRunTally tally_;              // of the files reported
  std::deque<TReport> reports_;  // in the run's order, from the first not yet known
};

bool TReplaceRun::Handle(const std::string& name, const std::string& path) {
  TFileOutcome outcome;
  outcome.name = options_.namePrefix + name;
  outcome.path = path;
  if (const std::string* first = handled_.HandledAs(path, outcome.name)) {
    outcome.sameAs = *first;
    skipped_.AddSameFile(outcome.sameAs, outcome.name);
    Tell(outcome);
    return true;
  }
  TLines lines = ReadLines(path);
  lines.KeepLineEnds(options_.keepLineEnds);
  // Rewriting a file that is not text (a picture, an archive) as lines
  // would corrupt it: it is neither copied nor written.
  if (lines.Kind() == TTextKind::kBinary) {
    skipped_.Add(outcome.name);
    outcome.notText = true;
    Tell(outcome);
    return true;
  }
  outcome.charset =
      options_.charset && lines.Kind() == TTextKind::k8Bit ? *options_.charset : lines.Charset();
  const TFilePairs pairs(pairs_, outcome.charset);
  bool unencodable = false;
  ForFile(path, [&] { unencodable = pairs.CannotWrite(lines); });
  if (unencodable) {
    skipped_.AddUnencodable(outcome.name);
    outcome.unencodable = true;
    Tell(outcome);
    return true;
  }
  if (ui_.IsBackupOn() && options_.dryRun && !backupLookedAt_) {
    backupLookedAt_ = true;
    if (!BackupFolderUsable(selection_)) {
      outcome.error = "Unterverzeichnis \"QK_BACKUP\" konnte nicht erstellt werden!";
      Tell(outcome);
      return false;
    }
  }
  auto folderError = [&] {
    Commit();  // the files before it are put in place first
    ui_.ShowError("Unterverzeichnis \"QK_BACKUP\" konnte nicht erstellt werden!");
    return false;
  };
  // A copy kept by a link to the file is made with the file's write.
  std::optional<TKeepOld> keep;
  if (ui_.IsBackupOn() && !options_.dryRun && !backups_.Save(name, lines, &keep)) return folderError();
  try {
    ui_.SetLabel(TStatusLabel::lFile, "Datei: " + name);
    const int lineCount = ProgressCount(lines.size());
    ui_.SetProgressRange(TProgressBar::pbFile, lineCount);
    ui_.ProcessEvents();

    // No events are handled from here to the write, so the pairs cannot
    // change while the lines are worked on: applying each pair to all lines
    // at once gives what applying all pairs line by line gives.
    for (size_t line = 0, count = lines.size(); line < count; ++line) ui_.StepProgress(TProgressBar::pbFile);
    ForFile(path, [&] { pairs.ApplyTo(lines); });
    ui_.SetProgressPosition(TProgressBar::pbFile, lineCount);
    const size_t added = group_.Added();
    if (!Write(name, lines, outcome, keep)) return folderError();
    // A file handed to the group is reported once it is in place.
    if (outcome.written && group_.Added() > added) {
      reports_.push_back({std::move(outcome), group_.Added() - 1, false, false});
      return true;
    }
  } catch (...) {
    // A copy left for a write that never came (an error, a stop): the file
    // stays as read, and its copy is written all the same.
    if (keep) backups_.CopyAsRead(name, lines.Stamp());
    throw;
  }
  Tell(outcome);
  return true;
}

bool TReplaceRun::Write(const std::string& name, TLines& lines, TFileOutcome& outcome,
                        std::optional<TKeepOld>& keep) {
  const std::string& path = outcome.path;
  if (options_.dryRun) {
    // Worked out as the write below would do it, without writing.
    ForFile(path, [&] {
      outcome.written = lines.ChangesBytes();
      outcome.replacements =
          options_.onChange ? lines.ForEachChange(options_.onChange) : lines.Replacements();
    });
    if (outcome.written) {
      try {
        ThrowFor(ProbeReplace(path), path, nullptr);
      } catch (const TFileError& e) {
        outcome.error = e.what();
      }
    }
    return true;
  }
  // A file whose bytes would stay as they are is left as it is: same
  // inode, same times.
  ForFile(path, [&] { outcome.written = lines.ChangesBytes(); });
  if (outcome.written) {
    sweep_.Folder(selection_.Directory());
    RewriteLines(path, lines, &group_, keep ? &*keep : nullptr);
  } else if (keep && !backups_.Save(name, lines)) {
    return false;  // its copy, of the bytes the lines still give
  }
  keep.reset();  // taken by the file's write, or written
  outcome.replacements = lines.Replacements();
  return true;
}

}  // namespace

void ReplaceInFiles(TFileSelection& selection, const TPairList& pairs, TUiPort& ui) {
  ReplaceInFiles(selection, pairs, ui, TReplaceOptions());
}

void ReplaceInFiles(TFileSelection& selection, const TPairList& pairs, TUiPort& ui,
                    const TReplaceOptions& options) {
  TBusyScope busy(ui);
  if (!selection.IsReady() || pairs.Count() == 0) return;
  // A dry run writes nothing: the question is the real run's.
  if (!options.dryRun && !ui.IsBackupOn() &&
      ui.AskYesNo("Mit dieser Einstellung werden keine \nSicherheits-Kopien erstellt!\nTrotzdem weiter?") ==
          TAnswer::No) {
    return;
  }
  TTickedFiles files(selection, ui);
  TReplaceRun run(selection, pairs, ui, options);
  auto next = [&] {
    try {
      return files.Next();
    } catch (...) {
      run.PutInPlace();
      throw;
    }
  };
  while (next()) {
    if (!options.keepGoing) {
      if (!run.File(files.Name(), files.Path())) return;
      continue;
    }
    try {
      if (!run.File(files.Name(), files.Path())) return;
    } catch (const TFileError& e) {
      run.Failed(files.Name(), files.Path(), e.what());
    }
  }
  const std::string message = run.Finish(static_cast<size_t>(files.Count()));
  const size_t failed = run.FailedCount();
  ui.SetProgressPosition(TProgressBar::pbAllFiles, files.Count());
  if (options.onClosing) {
    options.onClosing(message);
  } else if (!options.dryRun && failed == 0) {
    ui.ShowInfo(message);
  }
}
