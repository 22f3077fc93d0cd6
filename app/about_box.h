#pragma once

#include <QDialog>

#include "maker_card.h"

class QGroupBox;
class QPushButton;
class QTextEdit;

/// The about box: program name and version, the maker's data, the web and
/// mail links, and the licence text. The main window creates it hidden and
/// shows it modally.
class TAboutBox : public QDialog {
  Q_OBJECT

 public:
  /// `version`: the program's, as shown and put in the mail subject.
  TAboutBox(const QString& version, QWidget* parent);

  /// "mailto:<address>?subject=DO-Zaridev(<version>)", nothing encoded.
  static QString MailUrl(const QString& version);

  void Label10Click();
  void Label11Click();
  void Label10MouseMove();
  void Image1MouseMove();

  TMakerCard Card;
  QPushButton* OKButton;
  QGroupBox* GroupBox1;
  QTextEdit* Licence;

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QString version_;
};
