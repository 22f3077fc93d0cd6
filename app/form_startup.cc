/*
 * Runs the splash card as a frameless, always-on-top modal dialog that centres itself on screen
 * and accepts itself after three ticks of its one-second timer.
 */
#include "form_startup.h"

#include <QScopeGuard>
#include <QTimer>

#include "window_look.h"

TFormStartup::TFormStartup(const QString& version, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      Card(this, QSize(425, 290)) {
  setFont(DesignFont());
  setModal(true);
  setFixedSize(425, 289);
  Card.Label8->setText(version);
  Card.Label8->adjustSize();
  Timer = new QTimer(this);
  Timer->setInterval(1000);
  connect(Timer, &QTimer::timeout, this, &TFormStartup::TimerTimer);
  Timer->start();
}

void TFormStartup::showEvent(QShowEvent* event) {
  // Zeroed once the show completes, so the ticks count from showing rather than from construction.
  const auto reset = qScopeGuard([this] { TickCount = 0; });
  CentreOnScreen(this);
  QDialog::showEvent(event);
}

void TFormStartup::TimerTimer() {
  // The value before incrementing is tested: after a reset the ticks see 0, 1 and 2, and the third
  // stops the timer and accepts.
  const int before = TickCount++;
  if (before >= 2) {
    Timer->stop();
    accept();
  }
}
