#pragma once

#include <QDialog>

class QAbstractItemModel;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTableView;
class TPreviewModel;

/// The preview of a replace run: the files with their replacements and
/// notes, the changed lines of the selected file, and what the run would do
/// in all. "Ersetzen" closes it accepted (the caller starts the run),
/// "Schließen" rejected.
class TFormPreview : public QDialog {
  Q_OBJECT

 public:
  explicit TFormPreview(QWidget* parent = nullptr);

  /// Shows `model` modally, the first file selected; true when the user
  /// chose to replace.
  bool ShowPreview(TPreviewModel& model);

  QTableView* tvFiles;
  QPlainTextEdit* mChanges;
  QLabel* lSummary;
  QPushButton* btReplace;
  QPushButton* btClose;

 private:
  void ShowModel(QAbstractItemModel* model);

  TPreviewModel* model_ = nullptr;
};
