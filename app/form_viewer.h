#pragma once

#include <QDialog>

#include "file_selection.h"
#include "ui_port.h"

class QGroupBox;
class QPlainTextEdit;
class QPushButton;

/// The read-only viewer for one listed file: the main window creates it
/// hidden and reuses it.
class TFormViewer : public QDialog {
  Q_OBJECT

 public:
  explicit TFormViewer(QWidget* parent = nullptr);

  /// The largest text the viewer shows; a longer one is refused with
  /// "Text überschreitet Memo-Kapazität".
  static constexpr size_t kCapacity = size_t{16} << 20;

  /// Shows the selected entry's file modally: its text up to the first NUL,
  /// every line end as a line break. Throws TFileError when the file cannot
  /// be opened; the busy pointer is off again on every way out.
  void ShowFile(const TFileSelection& selection, TUiPort& ui);

  /// The text as the viewer shows it: cut at the first NUL, CR LF, CR and
  /// LF each made one line break.
  static QString ViewText(std::string_view bytes);

  QGroupBox* gbFile;
  QPlainTextEdit* mFile;
  QGroupBox* GroupBox1;
  QPushButton* BitBtn1;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  /// Places the viewer's frame in the middle of its owner's frame; whether
  /// the window manager has framed it and it is there.
  bool CentreOnOwner();
};
