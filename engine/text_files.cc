/*
 * Reads files into line lists and writes line lists back by replacing the whole file. ReadLines
 * reads the bytes with their stamp, turns them into a TLineStore through LinesOfFile (UTF-16
 * decoded, a broken UTF-16 mark made binary), records the stamp, path and disk in it and wraps it
 * in TLines. All three writers go through WriteRange to ReplaceFileOrThrow. They differ only in
 * target and guard: WriteLines has no guard, RewriteLines checks the read stamp of the target, and
 * WriteCopy checks the source file instead.
 */
#include "text_files.h"

#include <sys/types.h>

#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "file_read.h"
#include "file_replace.h"
#include "line_store.h"

namespace {

// Both callbacks hold `lines` by reference and cover the same range, so the size
// ReplaceFileOrThrow is given matches the bytes WriteText hands to the sink.
void WriteRange(const TWriteTarget& target, const TLines& lines, size_t first, size_t count,
                const TWriteGuard& guard = {}) {
  ReplaceFileOrThrow(
      target, [&] { return lines.TextSize(first, count); },
      [&](TContentSink& sink) { return lines.WriteText(sink, first, count); }, guard);
}

// The lines of file bytes: valid UTF-16 with its mark decoded, any other
// marked file binary.
TLineStore LinesOfFile(TByteBuffer bytes) {
  // k8Bit comes back both for bytes without a mark and for marked bytes that fail the UTF-16
  // checks (odd length, unpaired surrogate, U+0000).
  const TTextKind kind = Utf16Kind(bytes.View());
  if (kind == TTextKind::k8Bit) {
    // A UTF-16 mark that does not begin valid UTF-16: not text, whether or
    // not it holds a NUL (cut into lines, its code units would be broken).
    const bool marked = HasUtf16Mark(bytes.View());
    TLineStore lines = TLineStore::FromBuffer(std::move(bytes));
    if (marked) lines.kind = TTextKind::kBinary;
    return lines;
  }
  const std::string text = Utf16ToUtf8(bytes.View(), kind);
  TByteBuffer decoded(text.size());
  // The empty check keeps memcpy from being given the data of an empty buffer.
  if (!text.empty()) std::memcpy(decoded.data(), text.data(), text.size());
  TLineStore lines = TLineStore::FromBuffer(std::move(decoded));
  // Set after FromBuffer so that the list is written back in the file's own UTF-16 byte order, not
  // as the 8-bit text the decoded buffer holds.
  lines.kind = kind;
  return lines;
}

}  // namespace

TLines ReadLines(const std::string& path) { return ReadLines(path, RealDisk()); }

TLines ReadLines(const std::string& path, TDisk& disk) {
  TFileStamp stamp;
  TByteBuffer bytes = ReadFileBuffer(path, &stamp, disk);
  // Only building the store is caught; errors from ReadFileBuffer itself pass through as they are.
  try {
    auto store = std::make_unique<TLineStore>(LinesOfFile(std::move(bytes)));
    store->stamp = stamp;
    store->source = path;
    store->disk = &disk;
    // Throwing here drops the store, so no lines of a read that was cut short reach the caller.
    if (store->data.Faulted()) throw TFileError(ChangedError(path));  // cut short while read
    return TLines(TLines::TStore(std::move(store)));
  } catch (const std::bad_alloc&) {
    throw TFileError(OutOfMemoryText(path));
  }
}

void WriteLines(const std::string& path, const TLines& lines) {
  WriteRange(TWriteTarget::Path(path), lines, 0, lines.size());
}

void RewriteLines(const std::string& path, const TLines& lines) {
  TWriteGuard guard;
  // Lines with no known stamp leave the guard empty, and the rewrite then acts like WriteLines;
  // the guard points into `lines`, which outlive the call.
  if (lines.Stamp().Known()) guard.unchangedSince = &lines.Stamp();
  WriteRange(TWriteTarget::Path(path), lines, 0, lines.size(), guard);
}

void CheckUnchanged(const std::string& path, const TLines& lines) {
  if (lines.Stamp().Known() && StampOf(path) != lines.Stamp()) throw TFileError(ChangedError(path));
}

void WriteCopy(int folder, const std::string& name, const TLines& lines, unsigned mode,
               const std::string& source, const std::string& shown) {
  // The guard's first member stays null, so the target is not checked against a stamp; only the
  // source named here must still be the version read.
  const TSourceFile from{source, lines.Stamp()};
  WriteRange(TWriteTarget::Entry(folder, name, shown).WithMode(static_cast<mode_t>(mode)), lines, 0,
             lines.size(), TWriteGuard{nullptr, &from});
}
