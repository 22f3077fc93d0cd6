#include "form_startup.h"

#include <QScopeGuard>
#include <QTimer>

#include "form_main.h"
#include "window_look.h"

TFormStartup* FormStartup = nullptr;

TFormStartup::TFormStartup(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      Card(this, QSize(425, 290)) {
  UseLightPalette(this);
  FormStartup = this;
  setFont(DesignFont());
  setModal(true);
  setFixedSize(425, 289);
  Timer = new QTimer(this);
  Timer->setInterval(1000);
  connect(Timer, &QTimer::timeout, this, &TFormStartup::TimerTimer);
  Timer->start();
}

TFormStartup::~TFormStartup() {
  if (FormStartup == this) FormStartup = nullptr;
}

void TFormStartup::showEvent(QShowEvent* event) {
  const auto reset = qScopeGuard([this] { TickCount = 0; });
  CentreOnScreen(this);
  Card.Label8->setText(FormMain ? FormMain->Version() : QString());
  Card.Label8->adjustSize();
  QDialog::showEvent(event);
}

void TFormStartup::TimerTimer() {
  const int before = TickCount++;
  if (before >= 2) {
    Timer->stop();
    accept();
  }
}
