// Shows alerts as QMessageBox dialogs on the GUI thread.
//
// Buttons: item 1 the default button, item 2 the cancel button, item 3 the other button. While an
// alert is up, an application-wide key filter chooses items from the keyboard (AlertKeyItem).
#pragma once

#include "platform/alerts.h"

class QMessageBox;

namespace zm {

class QtAlertPresenter : public AlertPresenter {
 public:
  int Present(const AlertSpec& spec) override;

  // Builds the message box of `spec` without showing it; `Present` runs it modally. Public so the
  // program and tests can look at the dialog an alert makes.
  static QMessageBox* Build(const AlertSpec& spec);
  // The item (1..3) of the button that closed `box`, or 0.
  static int ItemOf(const QMessageBox* box);
};

}  // namespace zm
