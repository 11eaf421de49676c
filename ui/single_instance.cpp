#include "ui/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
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
#include <chrono>
#include <list>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "ui/interface.h"
#include "ui/startup_sequence.h"

namespace zm {

namespace {

constexpr quint32 kMaxMessage = 2u << 20;  // far more than any list of package paths
constexpr char kTaken = 'k';
// A later start sends its message at once: a connection that has not delivered a whole message
// by then is closed. At most this many connections are served at a time; a new one closes the
// oldest, so that idle connections never use up the program's file descriptors and never keep
// a real start out.
constexpr int kArrivalMs = 2000;
constexpr int kMaxArrivals = 16;

// The user id of the program at the other end of a local socket; false when it cannot be told.
bool PeerUser(int fd, uid_t* uid) {
  struct ucred cred {};
  socklen_t size = sizeof cred;
  if (fd < 0 || ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &size) != 0 || size != sizeof cred)
    return false;
  *uid = cred.uid;
  return true;
}

bool SameUser(int fd) {
  uid_t uid = 0;
  return PeerUser(fd, &uid) && uid == ::getuid();
}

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
class Arrival;
std::list<Arrival*> gArrivals;  // connections being served, oldest first

class Arrival final : public QObject {
 public:
  Arrival(QLocalSocket* socket, std::function<void(const std::vector<std::string>&)>* received)
      : socket_(socket), received_(received) {
    gArrivals.push_back(this);
    setParent(socket);
    connect(socket, &QLocalSocket::readyRead, this, [this] { Read(); });
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    // A connection that stays silent (or sends a part only) is dropped.
    QTimer::singleShot(kArrivalMs, this, [this] {
      if (!done_) Drop();
    });
    Read();
  }
  ~Arrival() override { gArrivals.remove(this); }

  // Closes the connection without an answer; the socket goes with its arrival.
  static void Refuse(QLocalSocket* socket) {
    socket->abort();
    socket->deleteLater();
  }

  void Drop() {
    done_ = true;
    gArrivals.remove(this);
    Refuse(socket_);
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
      Drop();
      return;
    }
    if (static_cast<quint32>(buffer_.size() - 4) < size) return;
    QStringList list;
    QDataStream in(buffer_.mid(4, static_cast<qsizetype>(size)));
    in >> list;
    if (in.status() != QDataStream::Ok) {
      Drop();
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

namespace {

// What is at the socket path, asked by connecting to it.
enum class Listener {
  kNone,      // nothing there, or a socket that nobody listens on any more (left by a crash)
  kRunning,   // a program listens there (possibly too busy to take the connection now)
  kUnusable,  // something that is not this user's socket
};

// Connects to the socket at `path` without blocking for longer than `timeoutMs`; `fd` gets the
// connected socket when the result is kRunning and a connection was made (-1 when the program
// is there but did not take the connection in time).
Listener Connect(const std::string& path, int timeoutMs, int* fd) {
  *fd = -1;
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT ? Listener::kNone : Listener::kUnusable;
  if (!S_ISSOCK(st.st_mode)) return Listener::kNone;  // no program listens on a plain file
  if (st.st_uid != ::getuid()) return Listener::kUnusable;
  sockaddr_un address {};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return Listener::kUnusable;
  std::memcpy(address.sun_path, path.data(), path.size());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    const int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (s < 0) return Listener::kUnusable;
    if (::connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
      // The listener must be this user's own program.
      if (!SameUser(s)) {
        ::close(s);
        return Listener::kUnusable;
      }
      *fd = s;
      return Listener::kRunning;
    }
    const int e = errno;
    ::close(s);
    // Refused: the socket was left by a program that is gone.
    if (e == ECONNREFUSED || e == ENOENT) return Listener::kNone;
    // Its queue of connections is full: the program is there but busy; tried again until the
    // deadline.
    if (e != EAGAIN && e != EINTR) return Listener::kUnusable;
    if (std::chrono::steady_clock::now() >= deadline) return Listener::kRunning;
    ::usleep(20000);
  }
}

// Waits until `fd` is ready for `events` or the deadline passes.
bool WaitFor(int fd, short events, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) return false;
    pollfd p {fd, events, 0};
    const int n = ::poll(&p, 1, static_cast<int>(left));
    if (n > 0) return true;
    if (n < 0 && errno != EINTR) return false;
  }
}

}  // namespace

HandOver HandToRunningInstance(const std::vector<std::string>& paths, int timeoutMs) {
  const std::string path = InstanceSocketPath();
  if (path.empty()) return HandOver::kNoneRunning;
  int fd = -1;
  switch (Connect(path, timeoutMs, &fd)) {
    case Listener::kNone:
      return HandOver::kNoneRunning;
    case Listener::kUnusable:
      return HandOver::kNoAnswer;
    case Listener::kRunning:
      if (fd < 0) return HandOver::kNoAnswer;
      break;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  const QByteArray message = Message(paths);
  qsizetype sent = 0;
  while (sent < message.size()) {
    const ssize_t n = ::send(fd, message.constData() + sent, static_cast<size_t>(message.size() - sent),
                             MSG_NOSIGNAL);
    if (n > 0) {
      sent += n;
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN && WaitFor(fd, POLLOUT, deadline)) {
      continue;
    } else {
      ::close(fd);
      return HandOver::kNoAnswer;
    }
  }
  char answer = 0;
  bool taken = false;
  while (WaitFor(fd, POLLIN, deadline)) {
    const ssize_t n = ::recv(fd, &answer, 1, 0);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    taken = n == 1 && answer == kTaken;
    break;
  }
  ::close(fd);
  return taken ? HandOver::kHandedOver : HandOver::kNoAnswer;
}

bool ListenForLaterStarts(std::function<void(const std::vector<std::string>&)> received) {
  StopListening();
  const std::string path = InstanceSocketPath();
  if (path.empty()) return false;
  // A socket is removed only when it was left by a program that has gone (nothing listens on
  // it): a running program's socket is never taken over, even when it is too busy to answer.
  int fd = -1;
  const Listener there = Connect(path, 0, &fd);
  if (fd >= 0) ::close(fd);
  if (there != Listener::kNone) return false;
  gReceived = std::move(received);
  QLocalServer::removeServer(QString::fromStdString(path));
  auto* server = new QLocalServer;
  server->setSocketOptions(QLocalServer::UserAccessOption);
  if (!server->listen(QString::fromStdString(path))) {
    delete server;
    gReceived = {};
    return false;
  }
  QObject::connect(server, &QLocalServer::newConnection, server, [server] {
    while (QLocalSocket* socket = server->nextPendingConnection()) {
      // Only this user's own starts are heard, whatever the modes of the folder and the socket.
      if (!SameUser(static_cast<int>(socket->socketDescriptor()))) {
        Arrival::Refuse(socket);
        continue;
      }
      if (static_cast<int>(gArrivals.size()) >= kMaxArrivals) gArrivals.front()->Drop();
      new Arrival(socket, &gReceived);
    }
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
      // A minimized window comes back first: raising it alone leaves it an icon.
      if (view->isMinimized()) {
        view->setWindowState((view->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
        view->show();
      }
      view->raise();
      view->activateWindow();
    }
  });
}

}  // namespace zm
