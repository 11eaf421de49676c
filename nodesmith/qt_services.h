// The Qt side of the XML plug-in: the open and save panels, the two alerts and the report window.
// It runs inside the host's QApplication; the plug-in never makes one of its own.
#pragma once

#include <QFileDialog>
#include <QPointer>
#include <QString>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "nodesmith/error_report.h"
#include "nodesmith/package.h"
#include "platform/alerts.h"

class QTreeWidget;
class QTreeWidgetItem;
class QWidget;

namespace zm {

// Installs the Qt panels, alert presenter and report window when a QApplication is running;
// false (and nothing installed) when there is none.
bool InstallNodesmithQtServices();

class PackageListProxy;

// A file dialog that treats a package (a "*.zxml" directory) as one document. Open panel: a
// package is chosen by a double-click, Return or Choose, and another folder chosen is entered; a
// package that a save interrupted between its renames left missing (its complete hidden copy
// beside it) is listed under its own name and chosen like the others, however its folder was
// reached. Save panel: entering a package steps back out and selects it.
class PackageFileDialog : public QFileDialog {
 public:
  PackageFileDialog(bool save, const std::vector<std::string>& extensions);
  // The accepted path (empty until accepted).
  const QString& Chosen() const { return chosen_; }
  void accept() override;
  // Open panel: the first package of the folder shown that an interrupted save left missing is
  // selected, with its name in the name field, while nothing else is selected or typed.
  void OfferPackagesLeftMissing();

 private:
  // The package that choosing `path` chooses: the path itself for a package, the missing package
  // for its copy; empty for anything else.
  QString PackageChosenBy(const QString& path) const;
  void Choose(const QString& package);
  // Choose is offered for a missing package typed or selected, which the panel itself would
  // grey out: nothing is at its path.
  void OfferChoose();

  QString chosen_;
  QString offered_;  // the name the panel put in the name field, until the user changes it
  PackageListProxy* list_ = nullptr;
};

class QtFilePanelService : public FilePanelService {
 public:
  std::optional<std::string> RunOpenPanel(const std::vector<std::string>& extensions) override;
  std::optional<std::string> RunSavePanel(const std::string& extension,
                                          const std::string& proposedName) override;
};

class QtAlertPresenter : public AlertPresenter {
 public:
  int Present(const AlertSpec& spec) override;
};

// The report window: a top-level window with one single-column tree, fully expanded.
class AlertWindowCtrl : public ReportWindow {
 public:
  AlertWindowCtrl();
  ~AlertWindowCtrl() override;
  void Show(const std::string& title, const AlertItem& root) override;
  void Close() override;
  bool IsOpen() const override;

  void SetConfigNameInTitle(const std::string& title);
  void ReloadData(const AlertItem& root);
  void FitWidth();

  QWidget* window() const { return window_; }
  QTreeWidget* outline() const { return _errOutline; }

 private:
  QPointer<QWidget> window_;
  QTreeWidget* _errOutline = nullptr;
};

}  // namespace zm
