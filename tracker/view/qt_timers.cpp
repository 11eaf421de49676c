#include "tracker/view/qt_timers.h"

#include <cmath>

namespace zm {

int OVQtTimerHooks::IntervalMillis(double interval) {
  // Rounded down, so that the grabber idles at least as often as asked (1/60 s -> 16 ms).
  if (!std::isfinite(interval) || interval <= 0.0) return 1;
  const double ms = std::floor(interval * 1000.0);
  return ms < 1.0 ? 1 : ms > 86400000.0 ? 86400000 : static_cast<int>(ms);
}

void* OVQtTimerHooks::InstallTimer(double firstDelay, double interval, OVTimerProc proc, OVDataHolder* holder,
                                   int* result) {
  if (!proc) {
    if (result) *result = kOVErrBadArgument;
    return nullptr;
  }
  auto* timer = new QTimer(this);
  timer->setTimerType(Qt::PreciseTimer);
  timer->setInterval(IntervalMillis(interval));
  connect(timer, &QTimer::timeout, timer, [timer, proc, holder] { proc(timer, holder); });
  if (firstDelay <= 0.0) {
    // First run as soon as the event loop is back, then every interval.
    QTimer::singleShot(0, timer, [timer, proc, holder] {
      if (timer->isActive()) proc(timer, holder);
    });
    timer->start();
  } else {
    QTimer::singleShot(IntervalMillis(firstDelay), timer, [timer] { timer->start(); });
  }
  if (result) *result = 0;
  return timer;
}

void OVQtTimerHooks::RemoveTimer(void* timer) {
  for (QTimer* t : findChildren<QTimer*>(QString(), Qt::FindDirectChildrenOnly)) {
    if (t == timer) {
      t->stop();
      // The timer may be the one whose procedure is running right now.
      t->setParent(nullptr);
      t->deleteLater();
      return;
    }
  }
}

int OVQtTimerHooks::TimerCount() const {
  return static_cast<int>(findChildren<QTimer*>(QString(), Qt::FindDirectChildrenOnly).size());
}

}  // namespace zm
