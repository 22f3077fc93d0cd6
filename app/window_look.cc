#include "window_look.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <memory>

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

namespace {

// The frame the window has, or, before the window manager framed it, the
// frame another framed window of the tool has around its client area.
QSize FrameSize(QWidget* window) {
  QSize frame = window->frameGeometry().size();
  if (frame != window->size()) return frame;
  for (QWidget* other : QApplication::topLevelWidgets()) {
    if (other != window && other->isVisible() && other->frameGeometry().size() != other->size()) {
      return frame + other->frameGeometry().size() - other->size();
    }
  }
  return frame;
}

QRect FreeArea(QWidget* window) {
  QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
  return screen ? screen->availableGeometry() : QRect();
}

double Luminance(const QColor& c) {
  auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
  return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

bool IsDark(const QColor& ground) { return Luminance(ground) < 0.18; }

// `colour`, lighter on a dark ground or darker on a light one, step by
// step, until it reads on `ground`.
QColor ReadableOn(QColor colour, const QColor& ground) {
  const bool lighten = IsDark(ground);
  for (int step = 0; step < 40 && ContrastRatio(colour, ground) < 4.5; ++step) {
    const float h = colour.hslHueF(), sat = colour.hslSaturationF(), l = colour.lightnessF();
    colour = QColor::fromHslF(h, sat, lighten ? std::min(1.0f, l + 0.025f) : std::max(0.0f, l - 0.025f));
  }
  return colour;
}

}  // namespace

bool PlaceFrameCentredOn(QWidget* window, QPoint centre) {
  const bool framed = window->frameGeometry().size() != window->size();
  const QSize frame = FrameSize(window);
  QPoint target = centre - QPoint(frame.width() / 2, frame.height() / 2);
  if (const QRect area = FreeArea(window); area.isValid()) {
    target.setX(std::max(area.left(), std::min(target.x(), area.left() + area.width() - frame.width())));
    target.setY(std::max(area.top(), std::min(target.y(), area.top() + area.height() - frame.height())));
  }
  if (framed && window->frameGeometry().topLeft() == target) return true;
  window->move(target);  // move() places the frame
  return false;
}

void CentreOnScreen(QWidget* window) { PlaceFrameCentredOn(window, FreeArea(window).center()); }

void KeepPlacing(QWidget* window, std::function<QPoint()> centre) {
  auto* placing = new QTimer(window);
  auto tries = std::make_shared<int>(0);
  QObject::connect(placing, &QTimer::timeout, window, [window, placing, centre, tries] {
    if (!window->isVisible() || PlaceFrameCentredOn(window, centre()) || ++*tries >= 30) {
      placing->stop();
      placing->deleteLater();
    }
  });
  placing->start(100);
}

void UseCardColours(QWidget* widget) {
  QPalette palette = widget->palette();
  palette.setColor(QPalette::Window, Qt::white);
  palette.setColor(QPalette::WindowText, Qt::black);
  widget->setPalette(palette);
}

void MakeBlue(QWidget* widget) {
  QPalette palette = widget->palette();
  const QColor ground = palette.color(QPalette::Window);
  const QColor blue = IsDark(ground) ? palette.color(QPalette::Link) : QColor(Qt::blue);
  palette.setColor(QPalette::WindowText, ReadableOn(blue, ground));
  widget->setPalette(palette);
}

void MakeLink(QWidget* label) {
  QFont font = label->font();
  font.setUnderline(true);
  label->setFont(font);
  MakeBlue(label);
}

double ContrastRatio(const QColor& a, const QColor& b) {
  const double la = Luminance(a), lb = Luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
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
