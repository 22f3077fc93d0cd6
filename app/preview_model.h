#pragma once

#include <QAbstractTableModel>
#include <QString>
#include <string>
#include <vector>

#include "replace_run.h"
#include "run_totals.h"

/// What a replace run would do, file by file, as the preview shows it: one
/// row per ticked file with its replacements and a note (left alone and
/// why, only its line ends change, it would fail), and each file's changed
/// lines, old and new. Filled by a dry run through Follow().
class TPreviewModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  enum TColumn { kName, kReplacements, kNote, kColumns };

  /// Changed lines kept per file and for the whole run; beyond them only
  /// their number is kept. A line is shown up to kLineChars characters.
  static constexpr size_t kLinesPerFile = 200;
  static constexpr size_t kLinesPerRun = 20000;
  static constexpr int kLineChars = 300;

  explicit TPreviewModel(QObject* parent = nullptr);

  /// Points the dry run's reports at this model (onChange, onFile).
  void Follow(TReplaceOptions& options);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  /// The changed lines of the file in `row`: "Zeile 3", "- old", "+ new".
  QString Changes(int row) const;
  /// "41 Ersetzungen in 15 von 20 Dateien", the files whose only change is
  /// their line ends, and the files left alone or failing.
  QString Summary() const;

 private:
  struct TChangedLine {
    size_t number;
    std::string before, after;
  };
  struct TFile {
    TFileOutcome outcome;
    std::vector<TChangedLine> lines;  // in the file's own character set
    size_t linesLeftOut = 0;
  };
  void Add(const TFileOutcome& outcome);
  static QString Note(const TFileOutcome& file);

  std::vector<TFile> files_;
  TFile pending_;  // the changed lines of the file in hand, before its outcome
  size_t linesKept_ = 0;
  TRunTally tally_;
};
