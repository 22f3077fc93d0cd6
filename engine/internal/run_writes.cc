#include "run_writes.h"

#include <exception>
#include <utility>

#include "file_error.h"

namespace {

// Writes the file image of `lines` as the content of `path`.
void WriteImage(const std::string& path, const TLines& lines, const TWriteOptions& options) {
  ReplaceFileOrThrow(
      path, [&] { return lines.TextSize(0, lines.size()); },
      [&](TContentSink& sink) { return lines.WriteText(sink, 0, lines.size()); }, options);
}

}  // namespace

TRunWrites::TRunWrites(size_t groupFiles) : group_(flushes_, groupFiles) {}

TRunWrites::~TRunWrites() = default;

template <typename Write>
void TRunWrites::Hand(TOnFate fate, Write write) {
  const size_t added = group_.Added();
  bool existed = false;
  write(existed);
  if (group_.Added() > added) {
    waiting_.emplace(group_.Added() - 1, std::pair(std::move(fate), existed));
  } else if (fate) {
    fate(TWriteFate{true, existed, {}});  // written over in place, at once
  }
}

void TRunWrites::ReplaceLines(const std::string& path, const TLines& lines, const TKeepOld* keepOld,
                              TOnFate fate) {
  Hand(std::move(fate), [&](bool& existed) {
    existed = true;
    TWriteOptions options;
    if (lines.Stamp().Known()) options.unchangedSince = &lines.Stamp();
    options.group = &group_;
    options.keepOld = keepOld;
    WriteImage(path, lines, options);
  });
}

void TRunWrites::WriteCopy(int folder, const std::string& name, const TLines& lines, unsigned mode,
                           const std::string& source, const std::string& shown) {
  const TSourceFile from{source, lines.Stamp()};
  TWriteOptions options = CopyOptions(folder, mode, from, shown);
  options.group = &group_;
  WriteImage(name, lines, options);
}

void TRunWrites::ReplaceContent(const std::string& path, const TContentSize& size,
                                const TContentSource& content, TOnFate fate) {
  Hand(std::move(fate), [&](bool& existed) {
    TWriteOptions options;
    options.group = &group_;
    options.existed = &existed;
    ReplaceFileOrThrow(path, size, content, options);
  });
}

void TRunWrites::WriteNew(const std::string& path, const TContentSize& size, const TContentSource& content,
                          unsigned mode, const TSourceFile& source, TOnFate fate) {
  Hand(std::move(fate), [&](bool& existed) {
    TWriteOptions options;
    options.existed = &existed;
    options.mode = static_cast<mode_t>(mode);
    options.source = source.path.empty() ? nullptr : &source;
    options.group = &group_;
    ReplaceFileOrThrow(path, size, content, options);
  });
}

void TRunWrites::TellFates() {
  for (TWriteGroup::TSettled& file : group_.TakeSettled()) {
    const auto at = waiting_.find(file.ticket);
    if (at == waiting_.end()) continue;
    auto [fate, existed] = std::move(at->second);
    waiting_.erase(at);
    if (fate) fate(TWriteFate{file.placed, existed, std::move(file.error)});
  }
}

bool TRunWrites::TryCommit(bool later) {
  bool stored = true;
  std::exception_ptr error;
  try {
    stored = later ? group_.TryCommitLater() : group_.TryCommit();
  } catch (...) {
    error = std::current_exception();
  }
  TellFates();
  if (error) std::rethrow_exception(error);
  return stored;
}

void TRunWrites::Commit(bool later) {
  std::exception_ptr error;
  try {
    later ? group_.CommitLater() : group_.Commit();
  } catch (...) {
    error = std::current_exception();
  }
  TellFates();
  if (error) std::rethrow_exception(error);
}

void TRunWrites::Finish() {
  Commit();
  const std::string failed = flushes_.Flush();
  if (!failed.empty()) throw TFileError(FolderFlushError(failed));
}
