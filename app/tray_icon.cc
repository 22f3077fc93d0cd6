/*
 * Manages a system tray icon for the main window. Mouse events reach it either through Qt's
 * activated signal or, on an X11 tray, through an application-wide event filter on Qt's tray
 * widget, and both are turned into TTrayIconMessage values. Act compares each message with
 * RestoreOn and PopupMenuOn to restore the window or pop up PopupMenu. A right-button release
 * waits one double-click interval so that a double click can cancel its menu.
 */
#include "tray_icon.h"

#include <QApplication>
#include <QCursor>
#include <QMenu>
#include <QMouseEvent>
#include <QWidget>

TTrayIcon::TTrayIcon(QWidget* mainWindow)
    : QObject(mainWindow), mainWindow_(mainWindow), icon_(new QSystemTrayIcon(this)) {
  connect(icon_, &QSystemTrayIcon::activated, this, &TTrayIcon::Activated);
  rightUp_.setSingleShot(true);
  connect(&rightUp_, &QTimer::timeout, this, [this] {
    // The delayed right release checks the two fields itself rather than going through Act, so the
    // menu opens at the release position and not at the cursor's position now.
    if (PopupMenuOn == TTrayIconMessage::imRightClickUp) ShowMenu(rightUpAt_);
    if (RestoreOn == TTrayIconMessage::imRightClickUp) Restore();
  });
  // The filter has to be application-wide because the tray widget it watches is Qt's own.
  qApp->installEventFilter(this);
}

TTrayIcon::~TTrayIcon() { icon_->hide(); }

bool TTrayIcon::TrayAvailable() { return QSystemTrayIcon::isSystemTrayAvailable(); }

void TTrayIcon::SetVisible(bool visible) {
  visible_ = visible;
  Update();
  icon_->setVisible(visible);
}

void TTrayIcon::SetHint(const QString& hint) {
  // An unchanged hint, or one of 64 or more characters, is ignored and the old tooltip stays.
  if (hint == hint_ || hint.size() >= 64) return;
  hint_ = hint;
  icon_->setToolTip(hint_);
  Update();
}

void TTrayIcon::Update() {
  // An IconIndex outside Icons leaves the current icon in place.
  if (IconIndex >= 0 && static_cast<size_t>(IconIndex) < Icons.size()) icon_->setIcon(Icons[IconIndex]);
}

void TTrayIcon::Minimize() {
  // The window is hidden only when a visible tray icon remains to bring it back; otherwise it is
  // minimized.
  if (TrayAvailable() && visible_) {
    mainWindow_->hide();  // no window and no taskbar button: only the icon
  } else if (!mainWindow_->isMinimized()) {
    mainWindow_->showMinimized();
  }
  if (OnMinimize) OnMinimize();
}

void TTrayIcon::Restore() {
  mainWindow_->showNormal();
  mainWindow_->raise();
  mainWindow_->activateWindow();
  if (OnRestore) OnRestore();
}

void TTrayIcon::ShowMenu() { ShowMenu(QCursor::pos()); }

void TTrayIcon::ShowMenu(const QPoint& at) {
  if (!PopupMenu) return;
  if (mainWindow_->isVisible()) mainWindow_->activateWindow();
  PopupMenu->popup(at);
}

bool TTrayIcon::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease &&
      type != QEvent::MouseButtonDblClick) {
    return false;
  }
  // The icon's window in an X11 tray is Qt's own widget of this class.
  if (!watched->isWidgetType() || qstrcmp(watched->metaObject()->className(), "QSystemTrayIconSys") != 0) {
    return false;
  }
  const Qt::MouseButton button = static_cast<QMouseEvent*>(event)->button();
  if (type == QEvent::MouseButtonDblClick) {
    rightUp_.stop();          // a double click, not a click: no menu
    endsDoubleClick_ = true;  // nor on the release that ends it
    Act(TTrayIconMessage::imDoubleClick);
    if (button == Qt::LeftButton) Act(TTrayIconMessage::imLeftDoubleClick);
    if (button == Qt::RightButton) Act(TTrayIconMessage::imRightDoubleClick);
  } else if (type == QEvent::MouseButtonRelease && endsDoubleClick_) {
    endsDoubleClick_ = false;
  } else if (type == QEvent::MouseButtonRelease && button == Qt::RightButton) {
    rightUpAt_ = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
    // The menu opens one double-click interval after the release, unless a double click stops the
    // timer first.
    rightUp_.start(QApplication::doubleClickInterval());
  } else if (type == QEvent::MouseButtonRelease && button == Qt::LeftButton) {
    Act(TTrayIconMessage::imLeftClickUp);
  }
  // Every handled mouse event on the tray widget is consumed here.
  return true;  // pressing, and the middle button alone, do nothing
}

void TTrayIcon::Activated(QSystemTrayIcon::ActivationReason reason) {
  switch (reason) {
    case QSystemTrayIcon::DoubleClick:
      // Qt reports only one kind of double click, which is sent both as the general and as the
      // left double-click message.
      Act(TTrayIconMessage::imDoubleClick);
      Act(TTrayIconMessage::imLeftDoubleClick);
      break;
    case QSystemTrayIcon::Context:
      Act(TTrayIconMessage::imRightClickUp);
      break;
    case QSystemTrayIcon::Trigger:
      Act(TTrayIconMessage::imLeftClickUp);
      break;
    default:
      break;
  }
}

void TTrayIcon::Act(TTrayIconMessage event) {
  if (RestoreOn == event) Restore();
  if (PopupMenuOn == event) ShowMenu();
}
