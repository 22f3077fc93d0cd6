#pragma once

#include <QDialog>

#include "maker_card.h"

class QTimer;

/// The start-up splash: frameless, on top, centred; shows the program name,
/// version and the maker's data, and closes itself on the third tick of its
/// one-second timer, which runs from its creation.
class TFormStartup : public QDialog {
  Q_OBJECT

 public:
  /// `version`: the program's, as shown.
  explicit TFormStartup(const QString& version, QWidget* parent = nullptr);

  int TickCount = 0;
  void TimerTimer();

  TMakerCard Card;
  QTimer* Timer;

 protected:
  void showEvent(QShowEvent* event) override;
};
