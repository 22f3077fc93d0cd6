#include "tray_icon.h"

#include <QCursor>
#include <QMenu>
#include <QWidget>

TTrayIcon::TTrayIcon(QWidget* mainWindow)
    : QObject(mainWindow), mainWindow_(mainWindow), icon_(new QSystemTrayIcon(this)) {
  connect(icon_, &QSystemTrayIcon::activated, this, &TTrayIcon::Activated);
}

TTrayIcon::~TTrayIcon() { icon_->hide(); }

bool TTrayIcon::TrayAvailable() { return QSystemTrayIcon::isSystemTrayAvailable(); }

void TTrayIcon::SetVisible(bool visible) {
  visible_ = visible;
  Update();
  icon_->setVisible(visible);
}

void TTrayIcon::SetHint(const QString& hint) {
  if (hint == hint_ || hint.size() >= 64) return;
  hint_ = hint;
  icon_->setToolTip(hint_);
  Update();
}

void TTrayIcon::Update() {
  if (IconIndex >= 0 && static_cast<size_t>(IconIndex) < Icons.size()) icon_->setIcon(Icons[IconIndex]);
}

void TTrayIcon::Minimize() {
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

void TTrayIcon::ShowMenu() {
  if (!PopupMenu) return;
  if (mainWindow_->isVisible()) mainWindow_->activateWindow();
  PopupMenu->popup(QCursor::pos());
}

void TTrayIcon::Activated(QSystemTrayIcon::ActivationReason reason) {
  switch (reason) {
    case QSystemTrayIcon::DoubleClick:
      Act(TTrayIconMessage::imDoubleClick);
      Act(TTrayIconMessage::imLeftDoubleClick);
      break;
    case QSystemTrayIcon::MiddleClick:
      Act(TTrayIconMessage::imDoubleClick);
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
