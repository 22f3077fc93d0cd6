#include "file_batch.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "content_sinks.h"
#include "file_error.h"
#include "file_names.h"
#include "file_replace.h"
#include "folder_flushes.h"
#include "run_writes.h"
#include "side_worker.h"

namespace {

// The files of lines to come made into their bytes a batch at a time, on a
// side thread while the batch before is written.
struct TAhead {
  static constexpr size_t kBatch = size_t{1} << 20;  // bytes, at least one file

  struct TMade {
    TPieceSink sink;
    size_t from = 0;                              // the first line
    std::vector<std::pair<size_t, size_t>> ends;  // each file's line and byte ends
    size_t taken = 0;                             // files handed out
  };
  TMade made[2];
  int current = 0;        // the batch being written
  bool making = false;    // the other one is being made
  bool tooLarge = false;  // a file does not fit in a batch: written as made
  TSideWorker side;       // last: done with the batches before they go

  // Files of `per` lines from line `from` on, the last one up to the end.
  static void Make(TMade& batch, const TLines& lines, size_t from, size_t per) {
    batch.sink.Cut(0);
    batch.from = from;
    batch.ends.clear();
    batch.taken = 0;
    for (size_t line = from; line < lines.size() && batch.sink.Size() < kBatch;) {
      const size_t before = batch.sink.Size();
      const size_t count = std::min(per, lines.size() - line);
      if (!lines.WriteText(batch.sink, line, count)) {  // too large: the next batch starts with it
        batch.sink.Cut(before);
        return;
      }
      line += count;
      batch.ends.emplace_back(line, batch.sink.Size());
    }
  }
  // Makes the first batch here, then the next one on the side.
  void Begin(const TLines& lines, size_t from, size_t per) {
    Drop();
    current = 0;
    Make(made[0], lines, from, per);
    tooLarge = made[0].ends.empty();
    if (!tooLarge) MakeNext(lines, per);
  }
  void MakeNext(const TLines& lines, size_t per) {
    const TMade& batch = made[current];
    const size_t from = batch.ends.back().first;
    if (from >= lines.size()) return;
    making = true;
    side.Start([next = &made[1 - current], &lines, from, per] { Make(*next, lines, from, per); });
  }
  // The bytes of the `count` lines from `first` on, when they are made.
  std::optional<std::string_view> Take(size_t first, size_t count, const TLines& lines, size_t per) {
    for (;;) {
      TMade& batch = made[current];
      if (batch.taken < batch.ends.size()) {
        const size_t start = batch.taken == 0 ? batch.from : batch.ends[batch.taken - 1].first;
        if (start != first || batch.ends[batch.taken].first != first + count) return std::nullopt;
        const size_t begin = batch.taken == 0 ? 0 : batch.ends[batch.taken - 1].second;
        return batch.sink.View(begin, batch.ends[batch.taken++].second);
      }
      if (!making) return std::nullopt;
      making = false;
      side.Wait();
      current = 1 - current;
      if (made[current].ends.empty()) {
        tooLarge = true;
        return std::nullopt;
      }
      MakeNext(lines, per);
    }
  }
  // Forgets what was made, once the side thread is done with it.
  void Drop() {
    made[0].ends.clear();
    made[1].ends.clear();
    if (!std::exchange(making, false)) return;
    try {
      side.Wait();
    } catch (...) {  // made for files that do not come
    }
  }
};

}  // namespace

struct TFileBatch::TState {
  unsigned mode;
  bool newOnly = false;
  TSourceFile source;
  TRunWrites writes;                  // the files stored and named a group at a time, the folder flushed once
  std::vector<std::string> created;   // new files in place
  std::vector<std::string> replaced;  // existing files replaced
  std::string lastPath;
  std::unique_ptr<TAhead> ahead;

  TState(TDisk& disk, size_t groupFiles);
  void Store(const std::string& path, const TContentSize& size, const TContentSource& content);
  /// The group in flight and this one stored and in place; `later`: this
  /// one's flush goes on beside the next files' writing.
  void CommitGroup(bool later = false);
  // The error of files that cannot be stored, the new ones removed.
  TFileError Unstored();
};

TFileBatch::TState::TState(TDisk& disk, size_t groupFiles) : writes(disk, groupFiles) {}

TFileBatch::TFileBatch(unsigned mode, const std::string& source, const TFileStamp& sourceStamp,
                       size_t groupFiles, TDisk* disk, bool newOnly)
    : state_(std::make_unique<TState>(DiskOr(disk), groupFiles)) {
  state_->newOnly = newOnly;
  state_->source = {source, sourceStamp};
  state_->mode = mode;
}

TFileBatch::~TFileBatch() = default;

void TFileBatch::WhileWaiting(std::function<void()> idle) { state_->writes.WhileWaiting(std::move(idle)); }

void TFileBatch::Write(const std::string& path, const TLines& lines, size_t first, size_t count,
                       size_t following) {
  TState& state = *state_;
  state.lastPath = path;
  // The bytes of these lines, when they are held whole. Otherwise nothing
  // is made on the side, so that the lines are read on one thread at a time.
  std::optional<std::string_view> bytes;
  std::unique_ptr<TAhead>& ahead = state.ahead;
  if (ahead) bytes = ahead->Take(first, count, lines, following);
  if (!bytes && ahead) ahead->Drop();
  if (!bytes && following == count && count > 0 && !(ahead && ahead->tooLarge)) {
    if (!ahead) ahead = std::make_unique<TAhead>();
    ahead->Begin(lines, first, following);
    bytes = ahead->Take(first, count, lines, following);
  }
  if (bytes) {
    const std::string_view held = *bytes;
    state.Store(
        path, [held] { return held.size(); }, [held](TContentSink& out) { return out.Put(held); });
  } else {
    state.Store(
        path, [&] { return lines.TextSize(first, count); },
        [&](TContentSink& out) { return lines.WriteText(out, first, count); });
  }
}

void TFileBatch::TState::Store(const std::string& path, const TContentSize& size,
                               const TContentSource& content) {
  try {
    writes.WriteNew(
        path, size, content, mode, source,
        [this, path](const TWriteFate& fate) {
          if (fate.placed) (fate.existed ? replaced : created).push_back(path);
        },
        newOnly);
  } catch (const TFileError&) {
    CommitGroup();  // the files before this one are stored and in place first
    throw;
  }
  if (writes.Full()) CommitGroup(true);
}

void TFileBatch::TState::CommitGroup(bool later) {
  if (!writes.TryCommit(later)) throw Unstored();
}

void TFileBatch::Commit() {
  TState& state = *state_;
  if (state.ahead) state.ahead->Drop();
  state.CommitGroup();
  try {
    state.writes.Finish();
  } catch (const TFileError&) {
    throw state.Unstored();  // the names of the new files may not be on the disk
  }
  state.created.clear();
  state.replaced.clear();
}

TFileError TFileBatch::TState::Unstored() {
  // A split is stored whole or its new files go; a file replaced was
  // stored before it took its place, and the old one is gone.
  TDisk& disk = writes.Disk();
  std::vector<std::string> folders;
  for (const std::string& path : created) {
    if (RemoveFile(disk, path) &&
        std::find(folders.begin(), folders.end(), DirectoryOf(path)) == folders.end())
      folders.push_back(DirectoryOf(path));
  }
  for (const std::string& folder : folders) SyncDirectory(disk, folder);
  created.clear();
  std::string text = source.path.empty()
                         ? CreationError(lastPath)
                         : "Teile der Datei " + source.path + " konnten nicht gespeichert werden";
  for (size_t i = 0; i < replaced.size(); ++i) text += (i == 0 ? "; schon ersetzt: " : ", ") + replaced[i];
  return TFileError(text);
}
