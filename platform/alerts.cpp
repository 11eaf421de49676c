#include "platform/alerts.h"

#include <atomic>
#include <cstdio>

namespace zm {

namespace {
std::atomic<AlertPresenter*> gPresenter{nullptr};
}

void SetAlertPresenter(AlertPresenter* presenter) { gPresenter.store(presenter); }
AlertPresenter* GetAlertPresenter() { return gPresenter.load(); }

int PresentAlert(const AlertSpec& spec) {
  if (AlertPresenter* p = gPresenter.load()) return p->Present(spec);
  std::fprintf(stderr, "zalMora alert: %s: %s\n", spec.title.c_str(), spec.text.c_str());
  return 1;
}

}  // namespace zm
