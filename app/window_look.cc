#include "window_look.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>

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

namespace {

// Places a window again whenever the window manager tells of its frame or
// its place (on X11 the frame's extents arrive as a property of the
// window, and a move as a configure event, neither of which Qt passes on
// as an event of the window), until it has stood framed and in place for a
// moment; elsewhere, on the window's own move, resize and show events.
class TFramePlacer : public QObject, public QAbstractNativeEventFilter {
 public:
  TFramePlacer(QWidget* window, std::function<QPoint()> centre)
      : QObject(window), window_(window), centre_(std::move(centre)) {
    qApp->installNativeEventFilter(this);
    window->installEventFilter(this);
    // However the window manager behaves, the watch ends: once the window
    // has stood in place for a second, or after ten seconds.
    settled_.setSingleShot(true);
    connect(&settled_, &QTimer::timeout, this, &TFramePlacer::deleteLater);
    QTimer::singleShot(10000, this, &TFramePlacer::deleteLater);
    Later();
  }
  ~TFramePlacer() override { qApp->removeNativeEventFilter(this); }

  bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
    if (type != "xcb_generic_event_t" || !window_->testAttribute(Qt::WA_WState_Created)) return false;
    // The X11 events that may tell of a frame or a place: the window's
    // id stands at byte 4 of a property event, at byte 8 of the others.
    const auto* bytes = static_cast<const unsigned char*>(message);
    const int kind = bytes[0] & 0x7f;
    uint32_t id = 0;
    if (kind == kPropertyNotify) {
      std::memcpy(&id, bytes + 4, 4);
    } else if (kind == kConfigureNotify || kind == kReparentNotify || kind == kMapNotify) {
      std::memcpy(&id, bytes + 8, 4);
    } else {
      return false;
    }
    if (id == static_cast<uint32_t>(window_->winId())) Later();
    return false;
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    const QEvent::Type type = event->type();
    if (watched == window_ && (type == QEvent::Move || type == QEvent::Resize || type == QEvent::Show))
      Later();
    return false;
  }

 private:
  static constexpr int kMapNotify = 19;
  static constexpr int kReparentNotify = 21;
  static constexpr int kConfigureNotify = 22;
  static constexpr int kPropertyNotify = 28;

  // Once Qt has taken in the event that asked for it.
  void Later() {
    if (std::exchange(pending_, true)) return;
    QTimer::singleShot(0, this, [this] {
      pending_ = false;
      Place();
    });
  }
  void Place() {
    if (!window_->isVisible()) return;
    if (PlaceFrameCentredOn(window_, centre_())) {
      if (!settled_.isActive()) settled_.start(1000);
      return;
    }
    settled_.stop();
    // A window manager that keeps the window elsewhere is not fought.
    if (++moves_ >= 20) deleteLater();
  }

  QWidget* window_;
  std::function<QPoint()> centre_;
  QTimer settled_;
  bool pending_ = false;
  int moves_ = 0;
};

}  // namespace

void KeepPlacing(QWidget* window, std::function<QPoint()> centre) {
  new TFramePlacer(window, std::move(centre));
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
