/*
 * Collects what a dry replace run reports into a table of files for the preview. Follow installs
 * two callbacks on the run's options: onChange buffers each changed line in pending_, and onFile
 * moves that buffer, together with the file's outcome, into files_ as a new row and adds the
 * outcome to the run tally. The changed lines of a file must therefore arrive before its onFile
 * call. data, Changes and Summary then turn the stored rows and the tally into German text.
 */
#include "preview_model.h"

#include "engine_text.h"
#include "text_encoding.h"

namespace {

QString Shown(const std::string& text, TCharset charset) {
  // Windows-1252 lines are converted to UTF-8 before decoding; a line longer than kLineChars is
  // cut and ends with an ellipsis, so 350 characters become 300 plus "…".
  QString shown = FromEngine(charset == TCharset::kWindows1252 ? Windows1252ToUtf8(text) : text);
  if (shown.size() > TPreviewModel::kLineChars) shown = shown.left(TPreviewModel::kLineChars) + QChar(0x2026);
  return shown;
}

QString Files(size_t n) {
  // Only n == 1 is singular, so 0 reads "0 Dateien".
  return QString::number(n) + (n == 1 ? QStringLiteral(" Datei") : QStringLiteral(" Dateien"));
}

}  // namespace

TPreviewModel::TPreviewModel(QObject* parent) : QAbstractTableModel(parent) {}

void TPreviewModel::Follow(TReplaceOptions& options) {
  options.onChange = [this](size_t number, std::string_view before, std::string_view,
                            std::string_view after) {
    // Once a file has 200 kept lines, or the run has 20000, each further change only raises the
    // file's count of lines left out.
    if (pending_.lines.size() >= kLinesPerFile || linesKept_ >= kLinesPerRun) {
      ++pending_.linesLeftOut;
      return;
    }
    // A very long line is kept only as far as it is shown.
    auto kept = [](std::string_view text) { return std::string(text.substr(0, 4 * kLineChars)); };
    // 4 * kLineChars bytes (1200) still hold kLineChars characters at up to four UTF-8 bytes each,
    // before Shown makes the final cut.
    pending_.lines.push_back({number, kept(before), kept(after)});
    ++linesKept_;
  };
  options.onFile = [this](const TFileOutcome& outcome) { Add(outcome); };
}

void TPreviewModel::Add(const TFileOutcome& outcome) {
  const int row = static_cast<int>(files_.size());
  beginInsertRows(QModelIndex(), row, row);
  pending_.outcome = outcome;
  tally_.Add(outcome);
  // pending_ is moved into the row and then reset, so the next file's changed lines start from an
  // empty buffer.
  files_.push_back(std::move(pending_));
  pending_ = TFile();
  endInsertRows();
}

int TPreviewModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(files_.size());
}

int TPreviewModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kColumns; }

QVariant TPreviewModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const TFileOutcome& file = files_[static_cast<size_t>(index.row())].outcome;
  if (role == Qt::TextAlignmentRole && index.column() == kReplacements) {
    return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
  }
  if (role != Qt::DisplayRole) return {};
  switch (index.column()) {
    case kName:
      return QString::fromLocal8Bit(file.name);
    case kReplacements:
      // Files left alone or failing show an empty count, so a 0 appears only for a file that was
      // actually processed.
      return file.LeftAlone() || !file.error.empty() ? QVariant()
                                                     : QVariant(static_cast<qulonglong>(file.replacements));
    default:
      return Note(file);
  }
}

QVariant TPreviewModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  static const QString titles[kColumns] = {QStringLiteral("Datei"), QStringLiteral("Ersetzungen"),
                                           QStringLiteral("Hinweis")};
  return section >= 0 && section < kColumns ? titles[section] : QVariant();
}

QString TPreviewModel::Note(const TFileOutcome& file) {
  // Checked in order: an error, then not a text file, then characters outside Windows-1252, then
  // the same file as another. The first of these wins.
  if (!file.error.empty()) return FromEngine(file.error);
  if (file.notText) return QStringLiteral("nicht bearbeitet (keine Textdatei)");
  if (file.unencodable) return QStringLiteral("nicht bearbeitet (Zeichen nicht in Windows-1252)");
  if (!file.sameAs.empty()) {
    return QStringLiteral("nicht bearbeitet (gleiche Datei wie ") + QString::fromLocal8Bit(file.sameAs) + ")";
  }
  QString note;
  // A file that is written with zero replacements changes only in its line ends. An unwritten file
  // reads "unverändert", and the charset is appended, giving e.g. "unverändert, Windows-1252".
  if (file.written && file.replacements == 0)
    note = QStringLiteral("nur die Zeilenenden ändern sich (sie werden CR LF)");
  if (!file.written) note = QStringLiteral("unverändert");
  if (file.charset == TCharset::kWindows1252)
    note += (note.isEmpty() ? "" : ", ") + QStringLiteral("Windows-1252");
  return note;
}

QString TPreviewModel::Changes(int row) const {
  if (row < 0 || row >= rowCount()) return {};
  const TFile& file = files_[static_cast<size_t>(row)];
  QString text;
  for (const TChangedLine& line : file.lines) {
    text += QStringLiteral("Zeile ") + QString::number(line.number) + QStringLiteral("\n- ") +
            Shown(line.before, file.outcome.charset) + QStringLiteral("\n+ ") +
            Shown(line.after, file.outcome.charset) + QStringLiteral("\n\n");
  }
  if (file.linesLeftOut > 0) {
    text += QStringLiteral("… und ") + QString::number(file.linesLeftOut) +
            (file.linesLeftOut == 1 ? QStringLiteral(" weitere geänderte Zeile")
                                    : QStringLiteral(" weitere geänderte Zeilen"));
  }
  // A file with no kept lines and none left out shows its note instead of an empty text.
  if (text.isEmpty()) text = Note(file.outcome);
  return text;
}

QString TPreviewModel::Summary() const {
  QString text = FromEngine(tally_.Line());
  // What the run would do, not what was done: nothing is.
  auto would = [](size_t files) { return Files(files) + (files == 1 ? " würde " : " würden "); };
  // Each extra line is added only when its count is nonzero, so a run with no such files keeps
  // just the tally line.
  if (tally_.lineEndsOnly > 0) {
    text += QStringLiteral("\n") + would(tally_.lineEndsOnly) +
            QStringLiteral("nur wegen der Zeilenenden neu geschrieben (sie werden CR LF)");
  }
  if (tally_.leftAlone > 0)
    text += QStringLiteral("\n") + would(tally_.leftAlone) + QStringLiteral("nicht bearbeitet");
  if (tally_.failed > 0) text += QStringLiteral("\n") + would(tally_.failed) + QStringLiteral("scheitern");
  return text;
}
