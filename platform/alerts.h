// The alert service: how a core shows a modal alert without knowing about windows.
//
// Cores raise alerts by code through the alert functions (platform/alert_table.h), which build an AlertSpec
// and hand it to the installed presenter. The program installs a QMessageBox presenter; tests
// install FakeAlertPresenter, which records what was shown and answers from a script, so no test
// runs a modal loop. With no presenter installed, alerts are logged to stderr and answer item 1.
#pragma once

#include <deque>
#include <string>
#include <vector>

namespace zm {

enum class AlertKind { Caution, Note };

struct AlertSpec {
  AlertKind kind = AlertKind::Caution;
  std::string title;
  std::string text;
  std::string button1;  // item 1, the default button
  std::string button2;  // item 2, the cancel button ("" when absent)
  std::string button3;  // item 3, the other button ("" when absent)
};

// The answer of an alert that no person answered: the program closed it or ended its loop (it is
// told to end). Nothing may be decided on it: callers take it as their cancel.
inline constexpr int kAlertNotAnswered = 0;

class AlertPresenter {
 public:
  virtual ~AlertPresenter() = default;
  // Shows the alert modally on the GUI thread and returns the item hit (1, 2 or 3), or
  // kAlertNotAnswered.
  virtual int Present(const AlertSpec& spec) = 0;
};

// The installed presenter (may be null). Not owned.
void SetAlertPresenter(AlertPresenter* presenter);
AlertPresenter* GetAlertPresenter();
// Shows through the installed presenter, or logs and returns 1 when there is none. Once nobody
// answers (below), logs and returns kAlertNotAnswered.
int PresentAlert(const AlertSpec& spec);

// The program is ending: from now on nobody answers an alert. One still up answers nothing when
// it closes, and no other is shown. False again only for tests that start the program anew.
void SetNobodyAnswers(bool nobody);
bool NobodyAnswers();

class FakeAlertPresenter : public AlertPresenter {
 public:
  int Present(const AlertSpec& spec) override {
    shown.push_back(spec);
    if (answers.empty()) return defaultAnswer;
    const int a = answers.front();
    answers.pop_front();
    return a;
  }
  std::vector<AlertSpec> shown;
  std::deque<int> answers;
  int defaultAnswer = 1;
};

// Installs a presenter for the lifetime of the object and restores the previous one.
class ScopedAlertPresenter {
 public:
  explicit ScopedAlertPresenter(AlertPresenter* p) : previous_(GetAlertPresenter()) {
    SetAlertPresenter(p);
  }
  ~ScopedAlertPresenter() { SetAlertPresenter(previous_); }

 private:
  AlertPresenter* previous_;
};

}  // namespace zm
