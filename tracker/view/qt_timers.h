// The capture's timers as QTimers on the GUI thread's event loop.
#pragma once

#include <QObject>
#include <QTimer>

#include "tracker/capture.h"

namespace zm {

class OVQtTimerHooks : public QObject, public OVTimerHooks {
  Q_OBJECT

 public:
  explicit OVQtTimerHooks(QObject* parent = nullptr) : QObject(parent) {}

  void* InstallTimer(double firstDelay, double interval, OVTimerProc proc, OVDataHolder* holder,
                     int* result) override;
  void RemoveTimer(void* timer) override;
  // Timers installed and not removed.
  int TimerCount() const;
  // The period a timer of `interval` seconds runs at, in whole milliseconds (at least 1).
  static int IntervalMillis(double interval);
};

}  // namespace zm
