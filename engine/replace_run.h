#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "file_identities.h"
#include "file_outcome.h"
#include "file_selection.h"
#include "pair_list.h"
#include "run_disk.h"
#include "text_encoding.h"
#include "text_lines.h"
#include "text_patterns.h"
#include "ui_port.h"

/// Applies every pair, in list order, to every line of every ticked file and
/// writes each ticked file back, with a backup copy first when the backup
/// option is on. A file is handled once, under the first of its names; one
/// whose bytes would not change is not written (its backup copy still is). Asks before going on without
/// backups; ends silently when the selection is not ready or there are no pairs. Errors of the text-file
/// operations leave it: files handled before stay changed.
void ReplaceInFiles(TFileSelection& selection, const TPairList& pairs, TUiPort& ui);

/// The replace run for front ends that want to know more, or a dry run.
struct TReplaceOptions {
  /// Nothing is written and no backup copy made: each file is worked out as
  /// the run would write it, by the same code, a file that would be written
  /// is looked at for what would make its write fail (TFileOutcome::error;
  /// a backup folder that could not be used stops the dry run at its first
  /// file, as it would stop the run), no question is asked, and no closing
  /// message is shown.
  bool dryRun = false;
  /// When set, the run's end is told here instead of a closing message
  /// being shown (also in a real run, whether or not a file failed): the
  /// front end words it from the outcomes of onFile.
  std::function<void()> onEnd;
  /// Each line keeps its own line end (TLines::KeepLineEnds): a file in
  /// which no pair matches is not written, and a backup copy holds the
  /// file's bytes.
  bool keepLineEnds = false;
  /// Put before every name the run reports (outcomes, the closing message):
  /// the folder of the selection below the one the user named.
  std::string namePrefix;
  /// In a dry run: every line that would change, before onFile of its file.
  TLines::TChangeObserver onChange;
  /// After every ticked file, written or worked out.
  std::function<void(const TFileOutcome&)> onFile;
  /// The character set every 8-bit text file is taken to be in, in place
  /// of the one its bytes show (valid UTF-8, else Windows-1252).
  std::optional<TCharset> charset;
  /// A file that fails (TFileError) does not stop the run: it is reported
  /// through onFile with its error, the run goes on with the next file,
  /// and the closing message is not shown when any failed.
  bool keepGoing = false;
  /// The files handled by the runs over other folders of the same command
  /// (names with their namePrefix), taken before any of them began: a file
  /// handled there is handled here as its second name. Else the run knows
  /// only its own.
  TFileIdentities* handled = nullptr;
  /// When set, the pairs are searched as these patterns, compiled from
  /// the same pairs (TPatternPairs::Compile).
  std::shared_ptr<const TPatternPairs> patterns;
  /// The disk the run writes to, and its write groups' size.
  TRunDisk on;
};
void ReplaceInFiles(TFileSelection& selection, const TPairList& pairs, TUiPort& ui,
                    const TReplaceOptions& options);
