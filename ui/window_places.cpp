#include "ui/window_places.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMainWindow>
#include <QMargins>
#include <QSaveFile>
#include <QScreen>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <optional>
#include <sstream>

#include "config/prefs_file.h"
#include "platform/small_file.h"
#include "ui/interface.h"

namespace zm {

namespace {

constexpr const char* kHeader = "zalMora window places 1";
constexpr int kGap = 8;         // between the main window and a window beside it
constexpr int kCascade = 40;    // the offset of a window that overlaps the main window
constexpr int kMaxCoord = 100000;
constexpr int kMaxSize = 20000;
// The file holds a line for each of a dozen windows: a larger one is not the program's.
constexpr size_t kMostPlacesBytes = 64 * 1024;

bool NameOk(const std::string& name) {
  if (name.empty() || name.size() > 64) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
  });
}

QRect DeskFor(const QRect& r) {
  QScreen* screen = QGuiApplication::screenAt(r.center());
  if (screen == nullptr) screen = QGuiApplication::primaryScreen();
  return screen != nullptr ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
}

// The window manager's frame around a window's client area: known once it has been shown, none
// before.
QMargins FrameMargins(const QWidget* w) {
  const QRect client = w->geometry();
  const QRect frame = w->frameGeometry();
  const QMargins m(client.left() - frame.left(), client.top() - frame.top(),
                   frame.right() - client.right(), frame.bottom() - client.bottom());
  if (m.left() < 0 || m.top() < 0 || m.right() < 0 || m.bottom() < 0) return {};
  return m;
}

// The windows placed here: the program's named top-level windows besides the two views, and the
// Error Alerts window. Dialogs (alerts, file panels) are placed by Qt over their parent.
bool Placed(QWidget* w) {
  if (w == nullptr || !w->isWindow() || w == mainWindow || w == statusWindow) return false;
  if (qobject_cast<QDialog*>(w) != nullptr) return false;
  const Qt::WindowType type = w->windowType();
  if (type != Qt::Window && type != Qt::Dialog) return false;
  return NameOk(w->objectName().toStdString());
}

class WindowPlacer final : public QObject {
 public:
  void Load() {
    // Only a regular file is read, without waiting on it (a fifo there would hold up the start),
    // and only within its bound.
    if (const std::optional<std::string> text = ReadSmallFile(WindowPlacesPath(), kMostPlacesBytes))
      places_ = ParseWindowPlaces(*text);
  }

  void Save() {
    if (!dirty_) return;
    const std::string path = WindowPlacesPath();
    if (path.empty()) return;
    QDir().mkpath(QFileInfo(QString::fromStdString(path)).absolutePath());
    QSaveFile file(QString::fromStdString(path));
    const std::string text = FormatWindowPlaces(places_);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(text.data(), static_cast<qint64>(text.size())) != static_cast<qint64>(text.size()) ||
        !file.commit()) {
      std::fprintf(stderr, "zalMora: cannot write %s\n", path.c_str());
      return;
    }
    dirty_ = false;
  }

  // The client geometry: the frame's size is the window manager's and unknown until the window
  // is shown, so a frame position kept here would come back moved by the title bar.
  void Remember(QWidget* w) {
    const QRect r = w->geometry();
    QRect& kept = places_[w->objectName().toStdString()];
    if (kept == r) return;
    kept = r;
    dirty_ = true;
  }

  void RememberShown() {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (Placed(w) && w->isVisible()) Remember(w);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->spontaneous() || !watched->isWidgetType()) return false;
    auto* w = static_cast<QWidget*>(watched);
    if (event->type() == QEvent::Show && Placed(w)) {
      Place(w);
    } else if (event->type() == QEvent::Hide && Placed(w)) {
      Remember(w);
      Save();
    }
    return false;
  }

 private:
  void Place(QWidget* w) {
    const auto kept = places_.find(w->objectName().toStdString());
    if (kept != places_.end()) {
      // The frame as far as it is known (from an earlier showing) stays on the desk too.
      const QMargins frame = FrameMargins(w);
      const QRect outer = KeepOnDesk(kept->second.marginsAdded(frame), DeskFor(kept->second));
      const QRect r = outer.marginsRemoved(frame);
      w->setGeometry(QRect(r.topLeft(), r.size().expandedTo(w->minimumSizeHint())));
      return;
    }
    const QSize size = w->size().expandedTo(w->sizeHint());
    if (mainWindow != nullptr && mainWindow->isVisible()) {
      const QRect main = mainWindow->frameGeometry();
      const QRect r = PlaceBeside(main, size, DeskFor(main));
      w->resize(r.size());
      w->move(r.topLeft());
    } else {
      QScreen* screen = QGuiApplication::primaryScreen();
      const QRect desk = screen != nullptr ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
      QRect r(QPoint(0, 0), size);
      r.moveCenter(desk.center());
      r = KeepOnDesk(r, desk);
      w->resize(r.size());
      w->move(r.topLeft());
    }
  }

  WindowPlaces places_;
  bool dirty_ = false;
};

WindowPlacer* gPlacer = nullptr;

}  // namespace

QRect KeepOnDesk(QRect r, const QRect& desk) {
  if (!desk.isValid()) return r;
  r.setWidth(std::min(r.width(), desk.width()));
  r.setHeight(std::min(r.height(), desk.height()));
  if (r.right() > desk.right()) r.moveRight(desk.right());
  if (r.bottom() > desk.bottom()) r.moveBottom(desk.bottom());
  if (r.left() < desk.left()) r.moveLeft(desk.left());
  if (r.top() < desk.top()) r.moveTop(desk.top());
  return r;
}

QRect PlaceBeside(const QRect& main, QSize size, const QRect& desk) {
  QRect r(QPoint(0, 0), size);
  if (main.right() + kGap + size.width() <= desk.right()) {
    r.moveTopLeft(QPoint(main.right() + kGap, main.top()));
  } else if (main.left() - kGap - size.width() >= desk.left()) {
    r.moveTopLeft(QPoint(main.left() - kGap - size.width(), main.top()));
  } else {
    r.moveTopLeft(main.topLeft() + QPoint(kCascade, kCascade));
  }
  return KeepOnDesk(r, desk);
}

std::string FormatWindowPlaces(const WindowPlaces& places) {
  std::string text = std::string(kHeader) + "\n";
  for (const auto& [name, r] : places) {
    if (!NameOk(name)) continue;
    text += name + " " + std::to_string(r.x()) + " " + std::to_string(r.y()) + " " +
            std::to_string(r.width()) + " " + std::to_string(r.height()) + "\n";
  }
  return text;
}

WindowPlaces ParseWindowPlaces(const std::string& text) {
  WindowPlaces places;
  std::istringstream lines(text);
  std::string line;
  if (!std::getline(lines, line) || line != kHeader) return places;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string name;
    long long x = 0, y = 0, w = 0, h = 0;
    std::string rest;
    if (!(fields >> name >> x >> y >> w >> h) || (fields >> rest) || !NameOk(name)) continue;
    if (x < -kMaxCoord || x > kMaxCoord || y < -kMaxCoord || y > kMaxCoord) continue;
    if (w < 1 || w > kMaxSize || h < 1 || h > kMaxSize) continue;
    places[name] = QRect(static_cast<int>(x), static_cast<int>(y), static_cast<int>(w),
                         static_cast<int>(h));
  }
  return places;
}

std::string WindowPlacesPath() {
  const std::string dir = PrefsDirectory();
  return dir.empty() ? std::string() : dir + "/window places";
}

void InstallWindowPlaces() {
  if (gPlacer != nullptr || qApp == nullptr) return;
  gPlacer = new WindowPlacer;
  gPlacer->Load();
  qApp->installEventFilter(gPlacer);
}

void RemoveWindowPlaces() {
  if (gPlacer == nullptr) return;
  if (qApp != nullptr) qApp->removeEventFilter(gPlacer);
  gPlacer->RememberShown();
  gPlacer->Save();
  delete gPlacer;
  gPlacer = nullptr;
}

}  // namespace zm
