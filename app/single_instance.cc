/*
 * Lets a starting tool find one that is already running through a local socket. ReachRunning
 * connects as a client, sends a one-line request and expects a reply starting with "ok". Listen
 * makes this process the server that answers each line with "ok" and calls the callback for a
 * come-to-front request. The stale-socket handling in Listen assumes ReachRunning was tried first.
 */
#include "single_instance.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

namespace {

// Both requests end in a newline because the server reads whole lines, and the come-to-front
// request is compared byte for byte.
constexpr char kComeToFront[] = "nach vorn\n";
constexpr char kStayAsYouAre[] = "da?\n";
constexpr int kWaitMs = 2000;

}  // namespace

TSingleInstance::TSingleInstance(QString socketPath, QObject* parent)
    : QObject(parent), socketPath_(std::move(socketPath)) {
  if (socketPath_.isEmpty()) {
    socketPath_ =
        QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation) + QStringLiteral("/do-zaridev");
  }
}

bool TSingleInstance::ReachRunning(bool comeToFront) {
  QLocalSocket socket;
  socket.connectToServer(socketPath_);
  if (!socket.waitForConnected(kWaitMs)) return false;
  socket.write(comeToFront ? kComeToFront : kStayAsYouAre);
  // The running tool answers once it has read the request: a socket whose
  // tool hangs or ended meanwhile counts as none.
  if (!socket.waitForBytesWritten(kWaitMs) || !socket.waitForReadyRead(kWaitMs)) return false;
  return socket.readAll().startsWith("ok");
}

bool TSingleInstance::Listen(std::function<void()> comeToFront) {
  server_ = new QLocalServer(this);
  // Only the same user may connect to the socket.
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  if (!server_->listen(socketPath_)) {
    // Nobody answered on it (ReachRunning came first): left by a crash.
    QLocalServer::removeServer(socketPath_);
    if (!server_->listen(socketPath_)) return false;
  }
  connect(server_, &QLocalServer::newConnection, this, [this, comeToFront] {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
      connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
      connect(socket, &QLocalSocket::readyRead, socket, [socket, comeToFront] {
        // Until a full line arrives, partial data stays buffered for the next readyRead.
        if (!socket->canReadLine()) return;
        const QByteArray request = socket->readLine();
        // Both requests get "ok"; only the come-to-front request also calls the callback.
        socket->write("ok\n");
        socket->flush();
        if (request == kComeToFront) comeToFront();
      });
    }
  });
  return true;
}
