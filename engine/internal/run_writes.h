#pragma once

// The one owner of how a run's files reach the disk.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

#include "content_sink.h"
#include "file_replace.h"
#include "folder_flushes.h"
#include "temporary_file.h"
#include "text_lines.h"
#include "write_group.h"

/// What became of a file handed to a run's writes.
struct TWriteFate {
  bool placed = false;   // its new content is in place (else it never will be)
  bool existed = false;  // it replaced a file of its name (else it made one)
  std::string error;     // why it was not placed
};
/// Told a file's fate once it is known: at once for a file written over in
/// place, else when its group is committed or dropped.
using TOnFate = std::function<void(const TWriteFate&)>;

/// The writes of one run (a replace run, an undo, the pieces of a split):
/// the sweep of crashed writes' leftovers, the write group that stores and
/// names the files a group at a time (backup copies first), and the
/// flushes of their folders. Callers hand files over by the named
/// operations below and commit; nothing else names or commits a file.
///
/// What holds whatever fails (a flush, a name, a rename; a kill at any
/// point):
///  - every file is whole old or whole new (one written over in place by
///    its rollback copy, put back by the next run where a crash left it);
///  - a file whose new version is in place has its copy (where one is
///    made) with its old bytes: copies are stored and their folder flushed
///    before any file of the group takes its place;
///  - no copy shares an inode with a live file once the group's files are
///    placed or dropped, and a file whose second name is its own copy (a
///    killed run) is replaced, never written over in place;
///  - each file's fate (TOnFate) is exactly what is on the disk;
///  - no temporary file is left after an error.
///
/// Files not committed are dropped when the object goes: never named.
class TRunWrites {
 public:
  /// The writes of a run on `disk`; `groupFiles`: the most files a write
  /// group holds.
  explicit TRunWrites(TDisk& disk = RealDisk(), size_t groupFiles = 1024);
  ~TRunWrites();
  TRunWrites(const TRunWrites&) = delete;
  TRunWrites& operator=(const TRunWrites&) = delete;

  /// Removes the temporary files that crashed writes left in `directory`,
  /// and puts back the files their rollback copies hold, once a run; before
  /// the run's first write there. The paths of the files put back.
  std::vector<std::string> Sweep(const std::string& directory) { return sweep_.Folder(directory); }

  /// The file at `path` that `lines` were read from, rewritten with them
  /// (RewriteLines): its changed error where another program changed it
  /// since. With `keepOld`, the old file is kept as its backup copy.
  void ReplaceLines(const std::string& path, const TLines& lines, const TKeepOld* keepOld, TOnFate fate);
  /// The backup copy `name` of the open folder `folder` (WriteCopy).
  void WriteCopy(int folder, const std::string& name, const TLines& lines, unsigned mode,
                 const std::string& source, const std::string& shown);
  /// The file at `path` with the content `content` of `size` bytes; a
  /// symbolic link under its name is never followed (the write fails).
  void ReplaceContent(const std::string& path, const TContentSize& size, const TContentSource& content,
                      TOnFate fate);
  /// A new file at `path` (a piece) with the bits `mode`, made from the
  /// file `source` (none where its path is empty); with `newOnly`, a file
  /// under its name is kept and the piece fails (TWriteTarget::NewOnly).
  void WriteNew(const std::string& path, const TContentSize& size, const TContentSource& content,
                unsigned mode, const TSourceFile& source, TOnFate fate, bool newOnly = false);

  /// The disk the run writes to.
  TDisk& Disk() { return disk_; }

  /// Called every few tens of milliseconds on the caller's thread while the
  /// run waits for the disk (TWriteGroup::WhileWaiting); must not throw.
  void WhileWaiting(std::function<void()> idle) { group_.WhileWaiting(std::move(idle)); }

  /// Runs `job` as the run's waits for the disk run (TWriteGroup::Beside).
  void Beside(std::function<void()> job) { group_.Beside(std::move(job)); }

  /// Whether the group in hand is full: Commit(true) then.
  bool Full() const { return group_.Full(); }
  /// Makes the files handed over durable and puts them in place (`later`:
  /// the group in hand is flushed beside the caller and placed by the next
  /// commit), tells each file's fate, then throws the first error: the
  /// creation error of a group whose flush failed (none of it placed), or
  /// the error of a file that could not take its place (the others did).
  void Commit(bool later = false);
  /// Commit, except that a failed flush is told by false, not thrown.
  bool TryCommit(bool later = false);
  /// Commit, then flushes the folders of the files placed: their error
  /// (FolderFlushError) where that fails; then the error of a temporary
  /// file that could not be removed.
  void Finish();

 private:
  template <typename Write>
  void Hand(TOnFate fate, Write write);
  void TellFates();

  TDisk& disk_;
  TTemporarySweep sweep_;
  TFolderFlushes flushes_;  // before the group: it goes after it
  TWriteGroup group_;
  std::unordered_map<size_t, std::pair<TOnFate, bool>> waiting_;  // by ticket; whether it existed
};
