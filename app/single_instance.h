#pragma once

#include <QObject>
#include <QString>
#include <functional>

class QLocalServer;

/// One running tool per user and desktop session: a later start finds the
/// running one through a local socket in the user's runtime folder, asks
/// it to come to the front and ends.
class TSingleInstance : public QObject {
  Q_OBJECT

 public:
  /// `socketPath` empty: "do-zaridev" in the user's runtime folder.
  explicit TSingleInstance(QString socketPath = QString(), QObject* parent = nullptr);

  /// Whether a running tool answers; it is asked to come to the front
  /// when `comeToFront` is true.
  bool ReachRunning(bool comeToFront);

  /// Becomes the running tool: `comeToFront` is called whenever a later
  /// start asks. A socket left behind by a run that ended without cleaning
  /// up (a crash) is replaced. False when the socket cannot be made; the
  /// tool then runs without it.
  bool Listen(std::function<void()> comeToFront);

  QString SocketPath() const { return socketPath_; }

 private:
  QString socketPath_;
  QLocalServer* server_ = nullptr;
};
