#pragma once

#include <QIcon>
#include <QObject>
#include <QString>
#include <QSystemTrayIcon>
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
  /// Puts the current picture (Icons[IconIndex]) into the tray.
  void Update();

  /// Whether the desktop has a tray at all.
  static bool TrayAvailable();
  /// How a tray notification is handled: Qt's activation reasons stand for
  /// the mouse events (DoubleClick a double click, Context the right button
  /// released, Trigger the left button released, MiddleClick a middle
  /// double click).
  void Activated(QSystemTrayIcon::ActivationReason reason);

 private:
  void Act(TTrayIconMessage event);

  QWidget* mainWindow_;
  QSystemTrayIcon* icon_;
  bool visible_ = false;
  QString hint_;
};
