#include "splitter.h"

#include "file_attributes.h"
#include "file_batch.h"
#include "file_error.h"
#include "file_identities.h"
#include "file_names.h"
#include "folder_flushes.h"
#include "paths.h"
#include "run_safety.h"
#include "run_totals.h"
#include "skipped_files.h"
#include "temporary_file.h"
#include "text_files.h"
#include "ticked_files.h"

namespace {

int DigitValue(char c, int base) {
  int value = c >= '0' && c <= '9'   ? c - '0'
              : c >= 'a' && c <= 'f' ? c - 'a' + 10
              : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                     : 99;
  return value < base ? value : -1;
}

}  // namespace

std::optional<int32_t> StrToInt(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  bool sign = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    sign = true;
    ++i;
  }
  int base = 10;
  if (!sign && i < text.size()) {
    if (text[i] == '$' || text[i] == 'x' || text[i] == 'X') {
      base = 16;
      ++i;
    } else if (text[i] == '0' && i + 1 < text.size() && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
      base = 16;
      i += 2;
    }
  }
  if (i == text.size()) return std::nullopt;
  const int64_t limit = negative ? int64_t{1} << 31 : (int64_t{1} << 31) - 1;
  int64_t value = 0;
  for (; i < text.size(); ++i) {
    int digit = DigitValue(text[i], base);
    if (digit < 0) return std::nullopt;
    value = value * base + digit;
    if (value > limit) return std::nullopt;
  }
  return static_cast<int32_t>(negative ? -value : value);
}

namespace {

// Cuts the lines of the file `name` in `directory` into pieces of
// `perPiece` lines. Each line is one step; a piece is written as soon as it
// is full, and the rest, if any, as the last piece. No piece is ever
// empty. The pieces are as private as their source, and all of them are
// stored for certain before the call returns. Returns their number.
size_t WritePieces(const TLines& lines, const std::string& directory, const std::string& name,
                   size_t perPiece, TUiPort& ui, const TSplitOptions& options) {
  const std::string path = directory + PathSeparator + name;
  TFileBatch pieces(PermissionBits(lines.Stamp(), path), path, lines.Stamp(), options.on.groupFiles,
                    options.on.disk, options.keepExisting);
  pieces.WhileWaiting([&ui] { ui.KeepAlive(); });
  int number = 1;
  size_t pieceStart = 0;
  auto writePiece = [&](size_t end) {
    const std::string piecePath = directory + PathSeparator + std::to_string(number++) + "_" + name;
    ForFile(piecePath, [&] { pieces.Write(piecePath, lines, pieceStart, end - pieceStart, perPiece); });
    pieceStart = end;
  };
  for (size_t line = 0, count = lines.size(); line < count; ++line) {
    ui.StepProgress(TProgressBar::pbFile);
    if (line + 1 - pieceStart >= perPiece) writePiece(line + 1);
  }
  if (pieceStart < lines.size()) writePiece(lines.size());
  pieces.Commit();
  return static_cast<size_t>(number - 1);
}

}  // namespace

namespace {

// Deletes the source that `lines` were read from, once split. One that
// stays is no loss, but the user asked for it to go: it is told.
void DeleteSource(const std::string& name, const std::string& path, const TLines& lines,
                  const TSplitOptions& options, TSkippedFiles& skipped, TDisk& disk) {
  CheckUnchanged(path, lines);         // another program's lines would be lost with it
  if (RemoveFile(disk, path)) return;  // its folder is flushed before the split says it is done
  if (options.onNotDeleted) {
    options.onNotDeleted(name, "Datei " + path + " konnte nicht gelöscht werden");
  } else {
    skipped.AddNotDeleted(name);
  }
}

}  // namespace

namespace {

// The lines a piece takes: a value of 0 or below closes a piece after every
// line. None, after its message, for a text that is no number.
std::optional<size_t> LinesPerPiece(const std::string& text, TUiPort& ui) {
  const std::optional<int32_t> lines = StrToInt(text);
  if (!lines) {
    ui.ShowError("Eingabe nicht zulässig!");
    return std::nullopt;
  }
  return *lines > 0 ? static_cast<size_t>(*lines) : 1;
}

}  // namespace

void SplitFiles(const TFileSelection& selection, const std::string& linesPerFileText, TUiPort& ui) {
  SplitFiles(selection, linesPerFileText, ui, TSplitOptions());
}

void SplitFiles(const TFileSelection& selection, const std::string& linesPerFileText, TUiPort& ui,
                const TSplitOptions& options) {
  TBusyScope busy(ui);
  const std::optional<size_t> perPiece = LinesPerPiece(linesPerFileText, ui);
  if (!perPiece) return;
  if (!selection.IsReady()) return;
  if (ui.IsDeleteOrigOn() && ui.AskYesNo("Wollen Sie die Originaldatei wirklich löschen?") == TAnswer::No)
    return;

  TTickedFiles files(selection, ui);

  TDisk& disk = DiskOr(options.on.disk);
  TTemporarySweep sweep(disk);
  TSkippedFiles skipped;
  TFileIdentities handled(selection);
  size_t filesSplit = 0, piecesWritten = 0;
  // One file: its pieces, and its deletion when asked for.
  auto splitOne = [&](const std::string& name, const std::string& path) {
    const std::string directory = selection.Directory();
    // A file with several names is split once: its other names keep it.
    if (const std::string* first = handled.HandledAs(path, name)) {
      skipped.AddSameFile(*first, name);
      return;
    }

    TLines lines = ReadLines(path, disk);
    lines.KeepLineEnds(options.keepLineEnds);
    if (lines.Kind() == TTextKind::kBinary) {  // cut into lines it would be lost, and so would it be
      skipped.Add(name);
      return;
    }
    ui.SetLabel(TStatusLabel::lFile, "Datei: " + name);
    const int lineCount = ProgressCount(lines.size());
    ui.SetProgressRange(TProgressBar::pbFile, lineCount);
    ui.ProcessEvents();

    piecesWritten += WritePieces(lines, directory, name, *perPiece, ui, options);
    ++filesSplit;
    if (ui.IsDeleteOrigOn()) DeleteSource(name, path, lines, options, skipped, disk);
    ui.SetProgressPosition(TProgressBar::pbFile, lineCount);
  };
  size_t failed = 0;
  // A file a crash left half written gets its old bytes back before it is read.
  for (const std::string& path : sweep.Folder(selection.Directory())) ui.ShowInfo(PutBackText(path));
  while (files.Next()) {
    if (!options.onFailed) {
      splitOne(files.Name(), files.Path());
      continue;
    }
    try {
      splitOne(files.Name(), files.Path());
    } catch (const TFileError& e) {
      ++failed;
      options.onFailed(files.Name(), e.what());
    }
  }
  // The sources deleted are gone from the disk before the split is done.
  if (ui.IsDeleteOrigOn() && filesSplit > 0 && !SyncDirectory(disk, selection.Directory())) {
    throw TFileError(FolderFlushError(selection.Directory()));
  }
  ui.SetProgressPosition(TProgressBar::pbAllFiles, files.Count());
  if (failed == 0) {
    ui.ShowInfo(
        skipped.AddTo("Aufteilung der Dateien durchgeführt.\n" + SplitTotals(filesSplit, piecesWritten)));
  }
}
