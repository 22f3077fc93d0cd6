/*
 * Sends every event through ShowingErrors, so that an exception from any handler reaches
 * ShowCurrentException. That function rethrows the active exception to sort it into out of memory,
 * standard exception or anything else, and shows each kind with the error box.
 */
#include "error_display.h"

#include <exception>
#include <new>

#include "message_box.h"

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TApplication::notify(QObject* receiver, QEvent* event) {
  // The flag stays false when the handler threw, so a failed event is reported as unhandled.
  bool handled = false;
  ShowingErrors([&] { handled = QApplication::notify(receiver, event); });
  return handled;
}

QString WithFullStop(const QString& message) {
  if (message.isEmpty() || message.back() <= QChar('.')) return message;
  return message + '.';
}

void ShowApplicationError(const QString& message) {
  TMessageBox::Show(TMessageBox::kError, ApplicationTitle, WithFullStop(message));
}

void ShowCurrentException() {
  try {
    // A bare rethrow needs an exception being handled; without one, std::terminate is called.
    throw;
  } catch (const std::bad_alloc&) {
    ShowApplicationError(QStringLiteral("Nicht genügend Arbeitsspeicher"));
  } catch (const std::exception& e) {
    ShowApplicationError(QString::fromLocal8Bit(e.what()));
  } catch (...) {
    ShowApplicationError(QStringLiteral("Unbekannter Fehler"));
  }
}
