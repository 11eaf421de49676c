/*
 * Keeps the installed presenter and the nobody-answers flag in atomics that any thread may read.
 * PresentAlert checks the flag before the presenter and again after logging.
 */
#include "platform/alerts.h"

#include <atomic>
#include <cstdio>

namespace zm {

namespace {
std::atomic<AlertPresenter*> gPresenter{nullptr};
std::atomic<bool> gNobodyAnswers{false};
}

void SetAlertPresenter(AlertPresenter* presenter) { gPresenter.store(presenter); }
AlertPresenter* GetAlertPresenter() { return gPresenter.load(); }

int PresentAlert(const AlertSpec& spec) {
  if (!gNobodyAnswers.load())
    if (AlertPresenter* p = gPresenter.load()) return p->Present(spec);
  std::fprintf(stderr, "zalMora alert: %s: %s\n", spec.title.c_str(), spec.text.c_str());
  // With the flag raised, a logged alert answers kAlertNotAnswered, which callers take as cancel.
  // Otherwise an absent presenter answers item 1, the default button.
  return gNobodyAnswers.load() ? kAlertNotAnswered : 1;
}

void SetNobodyAnswers(bool nobody) { gNobodyAnswers.store(nobody); }
bool NobodyAnswers() { return gNobodyAnswers.load(); }

}  // namespace zm
