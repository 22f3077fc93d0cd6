#pragma once

#include <QApplication>
#include <QString>

/// The application title: names the taskbar button and titles the error
/// display's box.
inline const QString ApplicationTitle = QStringLiteral("DO-Zaridev");

/// The application object. Every exception that leaves an event handler
/// ends here and is shown by the error display, as ShowingErrors shows it;
/// the event loop goes on.
class TApplication : public QApplication {
 public:
  TApplication(int& argc, char** argv);
  bool notify(QObject* receiver, QEvent* event) override;
};

/// The message as the error display shows it: a full stop is added unless
/// the text already ends in one or in a character that sorts below it.
QString WithFullStop(const QString& message);

/// The application's error display: a modal box titled with the application
/// title ("DO-Zaridev"), the error icon, "OK" and the message.
void ShowApplicationError(const QString& message);

/// Shows the exception being handled with the error display: its text, or
/// "Nicht genügend Arbeitsspeicher" when memory ran out (the engine names
/// the file where it knows it). Only for use inside a catch block.
void ShowCurrentException();

/// Runs `handler`, showing any exception it raises with the error display.
template <typename Handler>
void ShowingErrors(Handler handler) {
  try {
    handler();
  } catch (...) {
    ShowCurrentException();
  }
}

/// Runs `handler` and drops any exception it raises.
template <typename Handler>
void DroppingErrors(Handler handler) {
  try {
    handler();
  } catch (...) {
  }
}
