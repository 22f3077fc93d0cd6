#pragma once

#include <QIcon>
#include <QObject>
#include <QPoint>
#include <QString>
#include <QSystemTrayIcon>
#include <QTimer>
#include <functional>
#include <vector>

class QMenu;
class QWidget;

/// Mouse triggers of the tray icon.
enum class TTrayIconMessage {
  imClick,
  imDoubleClick,
  imMouseDown,
  imMouseUp,
  imLeftClickUp,
  imLeftDoubleClick,
  imRightClickUp,
  imRightDoubleClick,
  imNone
};

/// The application's icon in the desktop's notification area, over
/// QSystemTrayIcon. Minimize hides the main window (and so its taskbar
/// button) leaving only the icon; a double click restores it. Without a
/// tray on the desktop, Minimize minimises to the taskbar instead, so the
/// window can always be reached again.
class TTrayIcon : public QObject {
  Q_OBJECT

 public:
  explicit TTrayIcon(QWidget* mainWindow);
  ~TTrayIcon() override;

  bool Visible() const { return visible_; }
  /// True adds the icon to the tray (when there is one), false removes it.
  void SetVisible(bool visible);
  QString Hint() const { return hint_; }
  /// Taken only when it differs from the current hint and is shorter than
  /// 64 characters.
  void SetHint(const QString& hint);

  QMenu* PopupMenu = nullptr;
  TTrayIconMessage RestoreOn = TTrayIconMessage::imDoubleClick;
  TTrayIconMessage PopupMenuOn = TTrayIconMessage::imNone;
  std::vector<QIcon> Icons;
  int IconIndex = 0;
  std::function<void()> OnMinimize;
  std::function<void()> OnRestore;

  void Minimize();
  void Restore();
  void ShowMenu();
  void ShowMenu(const QPoint& at);
  /// Puts the current picture (Icons[IconIndex]) into the tray.
  void Update();

  /// Whether the desktop has a tray at all.
  static bool TrayAvailable();
  /// A tray that reports only Qt's activation reasons (no icon window of
  /// our own to watch): DoubleClick restores, Context opens the menu.
  void Activated(QSystemTrayIcon::ActivationReason reason);

 protected:
  /// Watches the mouse on the icon's own window (an X11 tray): Qt alone
  /// would open the menu when the right button is pressed and take every
  /// middle press for a double click. Here a right release opens the menu
  /// (after the double-click time, so that a right double click can still
  /// restore), a double click of any button restores, and nothing else acts.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Act(TTrayIconMessage event);

  QWidget* mainWindow_;
  QSystemTrayIcon* icon_;
  QTimer rightUp_;  // a right release waiting to see whether a double click follows
  QPoint rightUpAt_;
  bool endsDoubleClick_ = false;  // the next release ends a double click
  bool visible_ = false;
  QString hint_;
};
