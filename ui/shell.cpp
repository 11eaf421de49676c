#include "ui/shell.h"

#include <QAction>
#include <QCoreApplication>
#include <QDockWidget>
#include <QEvent>
#include <QLabel>
#include <QMainWindow>
#include <QTabWidget>
#include <QTimer>
#include <chrono>

#include "ui/interface.h"

namespace zm {

bool gDataShown = true;
bool gStatusShown = false;
int gLastTabSelect = 0;
std::int64_t gJustStarted = 0;

namespace {

QTimer* gGuiTimer = nullptr;

// Any key in the About window hides it, as its OK button does.
class AboutKeyFilter : public QObject {
 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::KeyPress && watched == aboutWindow) {
      aboutWindow->hide();
      return true;
    }
    return false;
  }
};

AboutKeyFilter* gAboutKeys = nullptr;

}  // namespace

std::int64_t TickCount() {
  using namespace std::chrono;
  static const steady_clock::time_point start = steady_clock::now();
  return duration_cast<duration<std::int64_t, std::ratio<1, 60>>>(steady_clock::now() - start).count();
}

void ShowAbout() {
  if (!aboutWindow) return;
  if (auto* text = Controls().Get<QLabel>(aboutWindow, "Fabo", 335)) {
    text->setText(QStringLiteral("zalMora\ncreated\n") + QStringLiteral(__DATE__));
  }
  aboutWindow->show();
  aboutWindow->raise();
}

void SwitchTabControlPart(int tab) {
  if (tab < 1 || tab > 4 || !mainWindow) return;
  QDockWidget* docks[4] = {sensorsWindow, actionsWindow, tablesWindow, variablesWindow};
  for (int i = 0; i < 4; ++i) {
    if (i != tab - 1) docks[i]->hide();
  }
  docks[tab - 1]->show();
  if (auto* tabs = Controls().Get<QTabWidget>(mainWindow, "FbMJ", 800)) {
    tabs->setCurrentIndex(tab - 1);
  }
  gLastTabSelect = tab;
}

void ShowDataRouting() {
  if (!mainWindow) return;
  if (statusWindow && statusWindow->isVisible()) statusWindow->hide();
  if (gLastTabSelect == 0) SwitchTabControlPart(1);
  mainWindow->show();
  mainWindow->raise();
  if (QAction* item = MenuItem(kWindowsMenuID, 4)) item->setChecked(true);
  gDataShown = true;
  gStatusShown = false;
}

bool aboutWindowEventHandler(CommandCode command) {
  if (command != FourCC("ok  ")) return false;
  gJustStarted = 0;
  aboutWindow->hide();
  // The menu bar lives in the main window here: without it shown nothing of the program would be
  // left on screen, so an early OK shows it in place of the finished start-up.
  if (gStatusShown && statusWindow) {
    statusWindow->show();
  } else {
    ShowDataRouting();
  }
  return true;
}

bool zalmoraEventHandler(CommandCode command) {
  switch (command) {
    case FourCC("Vpat"): SwitchTabControlPart(1); return true;
    case FourCC("Vact"): SwitchTabControlPart(2); return true;
    case FourCC("Vtab"): SwitchTabControlPart(3); return true;
    case FourCC("Vvar"): SwitchTabControlPart(4); return true;
    case FourCC("Wdro"): ShowDataRouting(); return true;
    case FourCC("abou"): ShowAbout(); return true;
    case FourCC("quit"): QCoreApplication::quit(); return true;
    default: return false;
  }
}

void StartShell(std::int64_t delayTicks) {
  if (!aboutWindow || !mainWindow) return;
  Commands().SetWindowHandler(aboutWindow, aboutWindowEventHandler);
  Commands().SetApplicationHandler(zalmoraEventHandler);
  if (auto* tabs = Controls().Get<QTabWidget>(mainWindow, "FbMJ", 800)) {
    // A click on a tab switches only when it is not the tab already shown.
    QObject::connect(tabs, &QTabWidget::currentChanged, tabs, [](int index) {
      if (index + 1 != gLastTabSelect) SwitchTabControlPart(index + 1);
    });
  }
  if (!gAboutKeys) {
    gAboutKeys = new AboutKeyFilter;
    aboutWindow->installEventFilter(gAboutKeys);
  }
  gJustStarted = TickCount() + delayTicks;
  ShowAbout();
  if (!gGuiTimer) {
    gGuiTimer = new QTimer;
    QObject::connect(gGuiTimer, &QTimer::timeout, [] { MainProcessCallback(TickCount()); });
    gGuiTimer->start(40);
  }
}

void MainProcessCallback(std::int64_t now) {
  if (gJustStarted != 0 && now >= gJustStarted) {
    gJustStarted = 0;
    if (aboutWindow) aboutWindow->hide();
    if (gDataShown) {
      ShowDataRouting();
    } else if (gStatusShown && statusWindow) {
      statusWindow->show();
    } else if (QAction* item = MenuItem(kWindowsMenuID, 4)) {
      item->setChecked(false);
    }
  }
}

void ResetShellState() {
  delete gGuiTimer;
  gGuiTimer = nullptr;
  if (gAboutKeys && aboutWindow) aboutWindow->removeEventFilter(gAboutKeys);
  delete gAboutKeys;
  gAboutKeys = nullptr;
  gDataShown = true;
  gStatusShown = false;
  gLastTabSelect = 0;
  gJustStarted = 0;
}

}  // namespace zm
