#pragma once

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QStringList>
#include <QTimer>
#include <deque>

#include "message_box.h"

/// Answers the tool's message boxes as a person would, from a timer, and
/// records each box as "<title>|<text as shown>". Answers: "yes", "no",
/// "ok" (buttons), "escape" (the key), "close" (the title-bar close box).
/// With no answer left, a box is answered "ok" or "yes".
class TBoxAnswerer : public QObject {
 public:
  TBoxAnswerer() {
    timer_.setInterval(10);
    connect(&timer_, &QTimer::timeout, this, &TBoxAnswerer::Poll);
    timer_.start();
  }
  std::deque<QString> Answers;
  QStringList Seen;

 private:
  void Poll() {
    auto* box = qobject_cast<TMessageBox*>(QApplication::activeModalWidget());
    if (!box || box->property("answered").toBool()) return;
    box->setProperty("answered", true);
    auto* text = box->findChild<QLabel*>("text");
    Seen << box->windowTitle() + "|" + (text ? text->text() : QString());
    QString answer = Answers.empty() ? QString() : Answers.front();
    if (!Answers.empty()) Answers.pop_front();
    if (answer == "escape") {
      QKeyEvent key(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
      QApplication::sendEvent(box, &key);
    } else if (answer == "close") {
      box->close();
    } else {
      QPushButton* button = box->findChild<QPushButton*>(answer.isEmpty() ? "yes" : answer);
      if (!button) button = box->findChild<QPushButton*>("ok");
      if (button) button->click();
    }
  }

  QTimer timer_;
};
