#include "window_look.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QStyle>
#include <QWidget>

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
  QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  // The outer frame is centred; move() places it. A window not shown yet
  // has no frame: it will get the one the window manager gave the others.
  QSize frame = window->frameGeometry().size();
  if (frame == window->size()) {
    for (QWidget* other : QApplication::topLevelWidgets()) {
      if (other != window && other->isVisible() && other->frameGeometry().size() != other->size()) {
        frame += other->frameGeometry().size() - other->size();
        break;
      }
    }
  }
  window->move(screen->availableGeometry().center() - QPoint(frame.width() / 2, frame.height() / 2));
}

void UseLightPalette(QWidget* window) { window->setPalette(window->style()->standardPalette()); }

void MakeBlue(QWidget* widget) {
  QPalette palette = widget->palette();
  palette.setColor(QPalette::WindowText, Qt::blue);
  widget->setPalette(palette);
}

void MakeLink(QWidget* label) {
  QFont font = label->font();
  font.setUnderline(true);
  label->setFont(font);
  MakeBlue(label);
}

QFont PixelFont(const QFont& base, int pixels, bool bold) {
  QFont font = base;
  font.setPixelSize(pixels);
  font.setBold(bold);
  return font;
}

QFont DesignFont() {
  QFont::insertSubstitutions(
      QStringLiteral("MS Sans Serif"),
      {QStringLiteral("Liberation Sans"), QStringLiteral("Arial"), QStringLiteral("DejaVu Sans")});
  QFont font(QStringLiteral("MS Sans Serif"));
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(11);
  return font;
}
