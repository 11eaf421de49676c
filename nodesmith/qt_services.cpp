#include "nodesmith/qt_services.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QAbstractItemView>
#include <QHeaderView>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "nodesmith/log.h"
#include "nodesmith/package_fs.h"

namespace zm {

namespace {

std::string ToStd(const QString& s) { return s.toUtf8().toStdString(); }
QString ToQt(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

QFont FontFor(int fontType) {
  QFont font = QApplication::font();
  font.setPointSize(fontType == kAlertFontText ? 9 : 11);
  font.setBold(fontType == kAlertFontError);
  return font;
}

void AddItems(QTreeWidgetItem* parent, const AlertItem& item) {
  auto* node = new QTreeWidgetItem(parent, QStringList(ToQt(item.Text())));
  node->setFont(0, FontFor(item.FontType()));
  for (int i = 0; i < item.NumberOfChildren(); ++i) AddItems(node, *item.ChildAtIndex(i));
}

std::optional<std::string> RunDialog(PackageFileDialog& dialog) {
  if (dialog.exec() != QDialog::Accepted || dialog.Chosen().isEmpty()) return std::nullopt;
  return ToStd(dialog.Chosen());
}

}  // namespace

bool InstallNodesmithQtServices() {
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
    NodesmithLog("no QApplication: panels, alerts and the report window are not available");
    return false;
  }
  static QtFilePanelService panels;
  static QtAlertPresenter presenter;
  SetFilePanelService(&panels);
  SetAlertPresenter(&presenter);
  SetReportWindowFactory([] { return std::make_unique<AlertWindowCtrl>(); });
  return true;
}

PackageFileDialog::PackageFileDialog(bool save, const std::vector<std::string>& extensions) {
  setOption(QFileDialog::DontUseNativeDialog);
  setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  setFileMode(save ? QFileDialog::AnyFile : QFileDialog::Directory);
  QStringList patterns;
  for (const std::string& ext : extensions) patterns << "*." + ToQt(ext);
  if (!patterns.isEmpty()) setNameFilter(tr("Configurations (%1)").arg(patterns.join(' ')));
  connect(this, &QFileDialog::directoryEntered, this, [this](const QString& dir) {
    if (!IsPackagePath(ToStd(dir))) {
      OfferPackagesLeftMissing();
      return;
    }
    const QFileInfo info(dir);
    setDirectory(info.absolutePath());
    selectFile(info.fileName());
  });
}

void PackageFileDialog::OfferPackagesLeftMissing() {
  if (acceptMode() != QFileDialog::AcceptOpen) return;
  // A package that a save interrupted between its renames left missing is not in the folder's
  // list: its name is put in the name field, and Open restores it from the copy that save left.
  const std::vector<std::string> missing = PackagesLeftMissingIn(ToStd(directory().absolutePath()));
  if (missing.empty()) return;
  selectFile(ToQt(missing.front()));
}

void PackageFileDialog::accept() {
  const QStringList files = selectedFiles();
  const QString first = files.isEmpty() ? QString() : files.front();
  // A package, or one that an interrupted save left missing: the open offers to restore it.
  if (!first.isEmpty() &&
      (IsPackagePath(ToStd(first)) ||
       (acceptMode() == QFileDialog::AcceptOpen && FindInterruptedSave(ToStd(first)).has_value()))) {
    chosen_ = first;
    QDialog::accept();
    return;
  }
  QFileDialog::accept();
  if (result() == QDialog::Accepted) {
    const QStringList accepted = selectedFiles();
    chosen_ = accepted.isEmpty() ? QString() : accepted.front();
  }
}

std::optional<std::string> QtFilePanelService::RunOpenPanel(const std::vector<std::string>& extensions) {
  PackageFileDialog dialog(false, extensions);
  dialog.OfferPackagesLeftMissing();
  return RunDialog(dialog);
}

std::optional<std::string> QtFilePanelService::RunSavePanel(const std::string& extension,
                                                            const std::string& proposedName) {
  PackageFileDialog dialog(true, {extension});
  dialog.setDefaultSuffix(ToQt(extension));
  // StartSavePanel asks before anything is replaced, once the extension is added.
  dialog.setOption(QFileDialog::DontConfirmOverwrite);
  dialog.selectFile(ToQt(proposedName));
  return RunDialog(dialog);
}

int QtAlertPresenter::Present(const AlertSpec& spec) {
  QMessageBox box(spec.kind == AlertKind::Caution ? QMessageBox::Warning : QMessageBox::Information,
                  QString(), ToQt(spec.title), QMessageBox::NoButton);
  // Named like the program's own alerts, so a window manager or a screen reader can name it.
  box.setWindowTitle(QStringLiteral("zalMora"));
  if (!spec.text.empty()) box.setInformativeText(ToQt(spec.text));
  QAbstractButton* first = box.addButton(ToQt(spec.button1.empty() ? "OK" : spec.button1), QMessageBox::AcceptRole);
  QAbstractButton* second =
      spec.button2.empty() ? nullptr : box.addButton(ToQt(spec.button2), QMessageBox::RejectRole);
  QAbstractButton* third =
      spec.button3.empty() ? nullptr : box.addButton(ToQt(spec.button3), QMessageBox::DestructiveRole);
  box.setDefaultButton(static_cast<QPushButton*>(first));
  if (second) box.setEscapeButton(second);
  box.exec();
  // Items: 1 the default button, 2 the cancel button, 3 the other one.
  const QAbstractButton* hit = box.clickedButton();
  if (second && hit == second) return 2;
  if (third && hit == third) return 3;
  if (hit != first && second) return 2;  // closed without a button: cancelled
  return 1;
}

AlertWindowCtrl::AlertWindowCtrl() {
  window_ = new QWidget(nullptr, Qt::Window);
  window_->setObjectName(QStringLiteral("ErrorAlertsWindow"));
  window_->resize(560, 360);
  auto* layout = new QVBoxLayout(window_);
  _errOutline = new QTreeWidget(window_);
  _errOutline->setColumnCount(1);
  _errOutline->header()->hide();
  layout->addWidget(_errOutline);
}

AlertWindowCtrl::~AlertWindowCtrl() {
  // Once the application is gone its windows are gone too.
  if (window_ && QCoreApplication::instance()) delete window_.data();
}

void AlertWindowCtrl::Show(const std::string& title, const AlertItem& root) {
  if (!window_) return;
  SetConfigNameInTitle(title);
  ReloadData(root);
  FitWidth();
  // Kept over the program's main window (a window the window manager stacks above its owner),
  // so that a damaged package does not look like a good one behind it.
  QWidget* owner = QApplication::activeWindow();
  if (owner == nullptr || owner == window_) {
    owner = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w != window_ && w->isVisible() && w->inherits("QMainWindow")) {
        owner = w;
        break;
      }
  }
  if (owner != nullptr && owner != window_ && window_->parentWidget() != owner) {
    const QRect place = window_->geometry();
    window_->setParent(owner, Qt::Window);
    window_->setGeometry(place);
  }
  window_->show();
  window_->raise();
  window_->activateWindow();
}

// Wide enough for the title (the package's path) and the longest line, within the screen.
void AlertWindowCtrl::FitWidth() {
  if (!window_ || !_errOutline) return;
  const QFontMetrics metrics(window_->font());
  int wanted = metrics.horizontalAdvance(window_->windowTitle()) + 160;
  wanted = std::max(wanted, static_cast<QAbstractItemView*>(_errOutline)->sizeHintForColumn(0) + 60);
  QScreen* screen = window_->screen() ? window_->screen() : QGuiApplication::primaryScreen();
  if (screen != nullptr) wanted = std::min(wanted, screen->availableGeometry().width() * 9 / 10);
  if (wanted > window_->width()) window_->resize(wanted, window_->height());
}

void AlertWindowCtrl::Close() {
  if (window_) window_->close();
}

bool AlertWindowCtrl::IsOpen() const { return window_ && window_->isVisible(); }

void AlertWindowCtrl::SetConfigNameInTitle(const std::string& title) {
  if (window_) window_->setWindowTitle(ToQt(title));
}

void AlertWindowCtrl::ReloadData(const AlertItem& root) {
  if (!_errOutline) return;
  _errOutline->clear();
  auto* top = new QTreeWidgetItem(_errOutline, QStringList(ToQt(root.Text())));
  top->setFont(0, FontFor(root.FontType()));
  for (int i = 0; i < root.NumberOfChildren(); ++i) AddItems(top, *root.ChildAtIndex(i));
  _errOutline->expandAll();
}

}  // namespace zm
