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

// A file dialog that treats a package (a "*.zxml" directory) as one document: entering one
// steps back out and selects it, and accepting one accepts it instead of opening it.
class PackageFileDialog : public QFileDialog {
 public:
  PackageFileDialog(bool save, const std::vector<std::string>& extensions);
  // The accepted path (empty until accepted).
  const QString& Chosen() const { return chosen_; }
  void accept() override;
  // Open panel: the name of a package of the folder shown that an interrupted save left missing
  // (with its complete copy beside it) is put in the name field.
  void OfferPackagesLeftMissing();

 private:
  QString chosen_;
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
