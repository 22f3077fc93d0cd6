/*
 * Holds the application object, whose notify turns exceptions thrown during event delivery into
 * the error box, together with helpers for error text, the mouse pointer, window placement, colour
 * and font. The two cursor functions share one flag so that at most one override cursor is on Qt's
 * stack: setting replaces the shape in place once a cursor is set, and restoring pops it only when
 * one is set.
 */
#include "application.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <exception>
#include <new>

#include "message_box.h"

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::bad_alloc&) {  // the engine names the file where it knows it
    ShowApplicationError(QStringLiteral("Nicht genügend Arbeitsspeicher"));
  } catch (const std::exception& e) {
    ShowApplicationError(QString::fromLocal8Bit(e.what()));
  } catch (...) {
    ShowApplicationError(QStringLiteral("Unbekannter Fehler"));
  }
  // Reached only after an error was shown, and the event is then reported as unhandled.
  return false;
}

QString WithFullStop(const QString& message) {
  // Characters are compared by code: "Fehler" becomes "Fehler.", while "Fehler!" ('!' is 0x21,
  // below '.' at 0x2E) and "Datei)" (')' is 0x29) stay as they are.
  if (message.isEmpty() || message.back() <= QChar('.')) return message;
  return message + '.';
}

void ShowApplicationError(const QString& message) {
  TMessageBox::Show(TMessageBox::kError, ApplicationTitle, WithFullStop(message));
}

namespace {
bool cursorSet = false;
}

void SetApplicationCursor(Qt::CursorShape shape) {
  if (cursorSet) {
    QGuiApplication::changeOverrideCursor(QCursor(shape));
  } else {
    QGuiApplication::setOverrideCursor(QCursor(shape));
    cursorSet = true;
  }
}

void SetDefaultApplicationCursor() {
  if (!cursorSet) return;
  QGuiApplication::restoreOverrideCursor();
  cursorSet = false;
}

void CentreOnScreen(QWidget* window) {
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    // The move shifts the position by the offset between the frame's centre and the screen's
    // centre: with a screen centre of (960,520), a frame centre of (300,250) and a position of
    // (100,80), the window goes to (760,350).
    window->move(screen->availableGeometry().center() - window->frameGeometry().center() + window->pos());
  }
}

void MakeBlue(QWidget* widget) {
  QPalette palette = widget->palette();
  palette.setColor(QPalette::WindowText, Qt::blue);
  widget->setPalette(palette);
}

QFont DesignFont() {
  // Each call registers the substitutes again before it builds the font.
  QFont::insertSubstitutions(
      QStringLiteral("MS Sans Serif"),
      {QStringLiteral("Liberation Sans"), QStringLiteral("Arial"), QStringLiteral("DejaVu Sans")});
  QFont font(QStringLiteral("MS Sans Serif"));
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(11);
  return font;
}
