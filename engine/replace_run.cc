#include "replace_run.h"

#include <deque>
#include <optional>

#include "backup.h"
#include "backup_folder.h"
#include "backup_writer.h"
#include "file_error.h"
#include "file_pairs.h"
#include "file_replace.h"
#include "run_safety.h"
#include "run_totals.h"
#include "run_writes.h"
#include "skipped_files.h"
#include "text_files.h"
#include "ticked_files.h"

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
        handled_(options.handled ? *options.handled : own_) {
    writes_.WhileWaiting([this] { ui_.KeepAlive(); });
    // A file a crash left half written gets its old bytes back before it is read.
    if (!options.dryRun) SweepFolder();
  }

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
    } else if (writes_.Full()) {
      Commit(true);  // stored beside the next files' work
    }
    return goOn;
  }
  /// With keepGoing: the file `name` failed with `error`; the run goes on.
  void Failed(const std::string& name, const std::string& path, const TFileError& error) {
    TFileOutcome outcome;
    outcome.name = options_.namePrefix + name;
    outcome.path = path;
    outcome.error = error.what();
    outcome.notWritable = error.Kind() == TFileErrorKind::kNotWritable;
    Tell(outcome);
  }
  /// Puts the files handled so far in place and flushes their folders: when
  /// the run stops between two files (the port's ProcessEvents may throw to
  /// stop it), what it reported done is done.
  void PutInPlace() {
    Commit();
    writes_.Finish();
  }
  /// The files reported as failed.
  size_t FailedCount() const { return tally_.failed; }
  /// Puts the last files in place and flushes what the run wrote; the
  /// closing message.
  std::string Finish(size_t files) {
    PutInPlace();
    return skipped_.AddTo("Suchen && Ersetzen erfolgreich durchgeführt.\n" +
                          ReplaceTotals(tally_.replacements, tally_.replacedIn, files));
  }

 private:
  // A file's outcome, told in the run's order once it is known.
  struct TReport {
    TFileOutcome outcome;
    bool known = true;     // else it waits for its file to take its place
    bool dropped = false;  // known, but not told: the error that stops the run names it
  };
  // Commits the run's writes (`later`: the group's flush goes on beside the
  // next files); with keepGoing a file that never took its place is told as
  // failed and the run goes on, else its error leaves here.
  void Commit(bool later = false) {
    try {
      writes_.Commit(later);
    } catch (const TFileError&) {
      TellKnown();
      if (!options_.keepGoing) throw;
    }
    TellKnown();
  }
  // What the run's writes tell of the file of `report`.
  TOnFate FateOf(TReport& report) {
    return [this, &report](const TWriteFate& fate) {
      report.known = true;
      if (fate.placed) return;
      report.dropped = !options_.keepGoing;
      report.outcome.error = fate.error;
      report.outcome.written = false;
    };
  }
  void TellKnown() {
    while (!reports_.empty() && reports_.front().known) {
      if (!reports_.front().dropped) Report(reports_.front().outcome);
      reports_.pop_front();
    }
  }
  void Tell(TFileOutcome& outcome) {
    reports_.push_back({std::move(outcome), true, false});
    TellKnown();
  }
  bool Handle(const std::string& name, const std::string& path);
  void SweepFolder() {
    for (const std::string& path : writes_.Sweep(selection_.Directory())) ui_.ShowInfo(PutBackText(path));
  }
  // Works out or writes the file whose lines have their pairs, its old
  // version kept by `keep`, if any, which is reset once taken; false when
  // the copy of a file not written found no backup folder. A file written
  // is told once its fate is known.
  bool Write(const std::string& name, TLines& lines, TFileOutcome& outcome, std::optional<TKeepOld>& keep);
  // In a dry run with backup copies: whether the backup folder would take
  // the copy of `name`; false with the error the run would meet in `outcome`.
  bool BackupFolderTakes(const std::string& name, TFileOutcome& outcome);
  void Report(const TFileOutcome& outcome) {
    tally_.Add(outcome);
    if (options_.onFile) options_.onFile(outcome);
  }

  TFileSelection& selection_;
  const TPairList& pairs_;
  TUiPort& ui_;
  const TReplaceOptions& options_;
  TSkippedFiles skipped_;
  TFileIdentities own_;
  TFileIdentities& handled_;  // own_, or those of the whole command
  TRunWrites writes_{DiskOr(options_.on.disk), options_.on.groupFiles};  // a group at a time
  TBackupWriter backups_{selection_, &writes_};
  bool backupLookedAt_ = false;  // dry run: whether the backup folder was looked at
  bool backupUsable_ = true;     // dry run: whether it takes new files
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
  TLines lines = ReadLines(path, writes_.Disk());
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
  const std::string_view lineEnd = lines.KeepsLineEnds() ? lines.FirstLineEnd() : "";
  const TFilePairs pairs = options_.patterns ? TFilePairs(*options_.patterns, outcome.charset, lineEnd, path)
                                             : TFilePairs(pairs_, outcome.charset, lineEnd);
  bool unencodable = false;
  ForFile(path, [&] { unencodable = pairs.CannotWrite(lines); });
  if (unencodable) {
    skipped_.AddUnencodable(outcome.name);
    outcome.unencodable = true;
    Tell(outcome);
    return true;
  }
  if (ui_.IsBackupOn() && options_.dryRun && !BackupFolderTakes(name, outcome)) {
    Tell(outcome);
    return backupUsable_ || BackupFolderExists(selection_);  // a folder that cannot be made stops the run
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
    if (!Write(name, lines, outcome, keep)) return folderError();
    if (outcome.written && !options_.dryRun) return true;  // told with its fate
  } catch (...) {
    // A copy left for a write that never came (an error, a stop): the file
    // stays as read, and its copy is written all the same.
    if (keep) backups_.CopyAsRead(name, lines.Stamp());
    throw;
  }
  Tell(outcome);
  return true;
}

bool TReplaceRun::BackupFolderTakes(const std::string& name, TFileOutcome& outcome) {
  if (!backupLookedAt_) {
    backupLookedAt_ = true;
    backupUsable_ = BackupFolderUsable(selection_);
  }
  if (backupUsable_) return true;
  // One that cannot be made stops the run at its first file; one that
  // stands but takes no new file fails each file's copy, and the file.
  outcome.error = BackupFolderExists(selection_)
                      ? CreationError(BackupFolderPath(selection_) + name)
                      : "Unterverzeichnis \"QK_BACKUP\" konnte nicht erstellt werden!";
  return false;
}

bool TReplaceRun::Write(const std::string& name, TLines& lines, TFileOutcome& outcome,
                        std::optional<TKeepOld>& keep) {
  const std::string& path = outcome.path;
  if (options_.dryRun) {
    // Worked out as the write below would do it, without writing.
    // The changed lines first: a rewriter (patterns) tells them only as
    // it is applied.
    ForFile(path, [&] {
      outcome.replacements =
          options_.onChange ? lines.ForEachChange(options_.onChange) : lines.Replacements();
      outcome.written = lines.ChangesBytes();
    });
    if (outcome.written) {
      try {
        ThrowFor(ProbeReplace(path), path, nullptr);
      } catch (const TFileError& e) {
        outcome.error = e.what();
        outcome.notWritable = e.Kind() == TFileErrorKind::kNotWritable;
      }
    }
    return true;
  }
  // A file whose bytes would stay as they are is left as it is: same
  // inode, same times.
  ForFile(path, [&] { outcome.written = lines.ChangesBytes(); });
  if (!outcome.written) {
    if (keep && !backups_.Save(name, lines)) return false;  // its copy, of the bytes the lines still give
    keep.reset();
    outcome.replacements = lines.Replacements();
    return true;
  }
  SweepFolder();
  TReport& report = reports_.emplace_back(TReport{outcome, false, false});
  try {
    writes_.ReplaceLines(path, lines, keep ? &*keep : nullptr, FateOf(report));
  } catch (...) {
    reports_.pop_back();
    throw;
  }
  keep.reset();  // taken by the file's write
  report.outcome.replacements = lines.Replacements();
  TellKnown();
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
      run.Failed(files.Name(), files.Path(), e);
    }
  }
  const std::string message = run.Finish(static_cast<size_t>(files.Count()));
  const size_t failed = run.FailedCount();
  ui.SetProgressPosition(TProgressBar::pbAllFiles, files.Count());
  if (options.onEnd) {
    options.onEnd();
  } else if (!options.dryRun && failed == 0) {
    ui.ShowInfo(message);
  }
}
