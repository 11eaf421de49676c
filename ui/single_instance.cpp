#include "ui/single_instance.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QDataStream>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMainWindow>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "ui/interface.h"
#include "ui/startup_sequence.h"

namespace zm {

namespace {

constexpr quint32 kMaxMessage = 1u << 20;  // far more than any list of package paths
constexpr char kTaken = 'k';

// A folder that only this user can enter: made when missing, refused when it is anything else
// (another owner, a symbolic link, open to others).
bool PrivateFolder(const std::string& dir) {
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 077) == 0;
}

bool OwnDirectory(const char* dir) {
  struct stat st {};
  return dir != nullptr && dir[0] == '/' && ::stat(dir, &st) == 0 && S_ISDIR(st.st_mode) &&
         st.st_uid == ::getuid();
}

QByteArray Message(const std::vector<std::string>& paths) {
  QStringList list;
  for (const std::string& p : paths)
    list << QFileInfo(QString::fromStdString(p)).absoluteFilePath();
  QByteArray payload;
  {
    QDataStream out(&payload, QIODevice::WriteOnly);
    out << list;
  }
  QByteArray message;
  QDataStream head(&message, QIODevice::WriteOnly);
  head << static_cast<quint32>(payload.size());
  message += payload;
  return message;
}

// One later start: its message is read whole, answered, and handed on.
class Arrival final : public QObject {
 public:
  Arrival(QLocalSocket* socket, std::function<void(const std::vector<std::string>&)>* received)
      : socket_(socket), received_(received) {
    setParent(socket);
    connect(socket, &QLocalSocket::readyRead, this, [this] { Read(); });
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    Read();
  }

 private:
  void Read() {
    if (done_) return;
    buffer_ += socket_->readAll();
    if (buffer_.size() < 4) return;
    quint32 size = 0;
    {
      QDataStream head(buffer_.left(4));
      head >> size;
    }
    if (size > kMaxMessage) {
      socket_->abort();
      return;
    }
    if (static_cast<quint32>(buffer_.size() - 4) < size) return;
    QStringList list;
    QDataStream in(buffer_.mid(4, static_cast<qsizetype>(size)));
    in >> list;
    if (in.status() != QDataStream::Ok) {
      socket_->abort();
      return;
    }
    done_ = true;
    socket_->write(&kTaken, 1);
    socket_->flush();
    socket_->disconnectFromServer();
    std::vector<std::string> paths;
    for (const QString& p : list)
      if (!p.isEmpty()) paths.push_back(p.toStdString());
    // Handed on after this event, so that the later start has its answer before a package is
    // opened (which may show an alert).
    auto* received = received_;
    QTimer::singleShot(0, [received, paths] {
      if (received != nullptr && *received) (*received)(paths);
    });
  }

  QLocalSocket* socket_;
  std::function<void(const std::vector<std::string>&)>* received_;
  QByteArray buffer_;
  bool done_ = false;
};

QPointer<QLocalServer> gServer;
std::function<void(const std::vector<std::string>&)> gReceived;

}  // namespace

std::string InstanceSocketPath() {
  std::string dir;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (OwnDirectory(runtime)) {
    dir = std::string(runtime) + "/zalMora";
  } else {
    dir = "/tmp/zalMora-" + std::to_string(::getuid());
  }
  if (!PrivateFolder(dir)) return {};
  std::string path = dir + "/instance";
  // The length a local socket's address can hold.
  if (path.size() >= 100) return {};
  return path;
}

HandOver HandToRunningInstance(const std::vector<std::string>& paths, int timeoutMs) {
  const std::string path = InstanceSocketPath();
  if (path.empty()) return HandOver::kNoneRunning;
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode) || st.st_uid != ::getuid())
    return HandOver::kNoneRunning;
  QLocalSocket socket;
  socket.connectToServer(QString::fromStdString(path));
  if (!socket.waitForConnected(timeoutMs)) return HandOver::kNoneRunning;
  socket.write(Message(paths));
  if (!socket.waitForBytesWritten(timeoutMs)) return HandOver::kNoAnswer;
  QByteArray answer;
  while (answer.isEmpty()) {
    if (!socket.waitForReadyRead(timeoutMs)) break;
    answer += socket.read(1);
  }
  return !answer.isEmpty() && answer[0] == kTaken ? HandOver::kHandedOver : HandOver::kNoAnswer;
}

bool ListenForLaterStarts(std::function<void(const std::vector<std::string>&)> received) {
  StopListening();
  const std::string path = InstanceSocketPath();
  if (path.empty()) return false;
  gReceived = std::move(received);
  // A socket left by a program that ended without removing it; nothing answers there (the
  // caller asked first), and the folder is the user's own.
  QLocalServer::removeServer(QString::fromStdString(path));
  auto* server = new QLocalServer;
  server->setSocketOptions(QLocalServer::UserAccessOption);
  if (!server->listen(QString::fromStdString(path))) {
    delete server;
    gReceived = {};
    return false;
  }
  QObject::connect(server, &QLocalServer::newConnection, server, [server] {
    while (QLocalSocket* socket = server->nextPendingConnection()) new Arrival(socket, &gReceived);
  });
  gServer = server;
  return true;
}

void StopListening() {
  delete gServer.data();
  gServer = nullptr;
  gReceived = {};
}

bool ListenForLaterStartsOfTheProgram() {
  return ListenForLaterStarts([](const std::vector<std::string>& paths) {
    KeepDocumentsToOpen(paths);
    QWidget* view = gStatusShown && statusWindow != nullptr && statusWindow->isVisible()
                        ? statusWindow
                        : mainWindow;
    if (view != nullptr && view->isVisible()) {
      view->raise();
      view->activateWindow();
    }
  });
}

}  // namespace zm
