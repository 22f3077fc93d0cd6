#pragma once

#include <QDialog>
#include <QString>

#include "ui_port.h"

/// The tool's modal message boxes, with German buttons of their own: a
/// confirmation ("&Ja", "&Nein"), an information and an error box ("OK").
/// Escape answers "&Nein"; closing the box through its title bar gives
/// Closed. The text is shown as a plain, word-wrapped label: a line feed
/// starts a new line and "&&" shows as one "&".
class TMessageBox : public QDialog {
  Q_OBJECT

 public:
  enum TKind { kQuestion, kInformation, kError };

  /// Shows the box modally, centred on the screen, and returns the answer
  /// (Yes for "OK"). The box blocks its owner (the open modal box, else the
  /// main window), not the whole application: the tray icon stays live.
  static TAnswer Show(TKind kind, const QString& title, const QString& text);

  /// The main window, owner of the boxes when no other box is open.
  static QWidget*& MainWindow();

  /// "&&" as "&": how a message text is shown.
  static QString Displayed(const QString& text);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  TMessageBox(TKind kind, const QString& title, const QString& text, QWidget* owner);
  TAnswer answer_ = TAnswer::Closed;
};
