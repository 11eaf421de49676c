#include "nodesmith/qt_services.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileSystemModel>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QListView>
#include <QSortFilterProxyModel>
#include <QTimer>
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
#include <QSignalBlocker>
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

// The list of the Open panel. The panel's model holds hidden entries too: the list shows them only
// when the user asks for hidden files, but always the complete copy that an interrupted save left
// beside a package now missing, under the package's own name.
class PackageListProxy : public QSortFilterProxyModel {
 public:
  explicit PackageListProxy(QObject* parent) : QSortFilterProxyModel(parent) {}

  void ShowHidden(bool on) {
    showHidden_ = on;
    invalidateFilter();
  }
  // Another folder shown: the folders above it stay listed, hidden or not.
  void Refilter() { invalidateFilter(); }
  // The package that the entry at `source` (an index of the panel's model) stands for; empty when
  // it is no copy of a missing package.
  QString MissingPackageAt(const QModelIndex& source) const {
    auto* files = qobject_cast<QFileSystemModel*>(sourceModel());
    if (files == nullptr || !source.isValid()) return {};
    const std::optional<std::string> package = PackageLeftMissingBy(ToStd(files->filePath(source)));
    return package ? ToQt(*package) : QString();
  }

  QVariant data(const QModelIndex& index, int role) const override {
    if (index.column() == 0 &&
        (role == Qt::DisplayRole || role == Qt::EditRole || role == Qt::ToolTipRole)) {
      const QString package = MissingPackageAt(mapToSource(index));
      if (!package.isEmpty()) {
        if (role == Qt::ToolTipRole)
          return QStringLiteral("A save of this configuration was interrupted: opening it restores it");
        return QFileInfo(package).fileName();
      }
    }
    return QSortFilterProxyModel::data(index, role);
  }
  // The panel's own order (folders first, by name) stays.
  void sort(int column, Qt::SortOrder order) override {
    if (sourceModel() != nullptr) sourceModel()->sort(column, order);
  }

 protected:
  bool filterAcceptsRow(int row, const QModelIndex& parent) const override {
    auto* files = qobject_cast<QFileSystemModel*>(sourceModel());
    if (files == nullptr) return true;
    const QModelIndex entry = files->index(row, 0, parent);
    const QString name = files->fileName(entry);
    if (showHidden_ || !name.startsWith(QLatin1Char('.')) || name == QLatin1String(".") ||
        name == QLatin1String(".."))
      return true;
    const QString path = files->filePath(entry);
    const QString root = files->rootPath();
    if (root == path || root.startsWith(path + QLatin1Char('/'))) return true;
    return !MissingPackageAt(entry).isEmpty();
  }

 private:
  bool showHidden_ = false;
};

PackageFileDialog::PackageFileDialog(bool save, const std::vector<std::string>& extensions) {
  setOption(QFileDialog::DontUseNativeDialog);
  setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  setFileMode(save ? QFileDialog::AnyFile : QFileDialog::Directory);
  QStringList patterns;
  for (const std::string& ext : extensions) patterns << "*." + ToQt(ext);
  if (!patterns.isEmpty()) setNameFilter(tr("Configurations (%1)").arg(patterns.join(' ')));
  connect(this, &QFileDialog::directoryEntered, this, [this](const QString& dir) {
    if (acceptMode() == QFileDialog::AcceptOpen) {
      // A double-click or Return on a package (or on the copy of a missing one) chooses it.
      const QString package = PackageChosenBy(dir);
      if (!package.isEmpty()) {
        Choose(package);
        return;
      }
      // After the panel has emptied its name field for the folder entered.
      QTimer::singleShot(0, this, [this] { OfferPackagesLeftMissing(); });
      return;
    }
    if (!IsPackagePath(ToStd(dir))) return;
    const QFileInfo info(dir);
    setDirectory(info.absolutePath());
    selectFile(info.fileName());
  });
  if (save) return;

  // The copies of missing packages are hidden entries: the model holds every hidden entry and
  // the list decides, so the panel's "Show hidden files" now speaks to the list.
  list_ = new PackageListProxy(this);
  setProxyModel(list_);
  setFilter(filter() | QDir::Hidden);
  if (auto* hidden = findChild<QAction*>(QStringLiteral("qt_show_hidden_action"))) {
    hidden->setChecked(false);
    connect(hidden, &QAction::triggered, this, [this, hidden](bool on) {
      setFilter(filter() | QDir::Hidden);
      hidden->setChecked(on);
      list_->ShowHidden(on);
    });
  }
  if (auto* files = qobject_cast<QFileSystemModel*>(list_->sourceModel())) {
    connect(files, &QFileSystemModel::rootPathChanged, this, [this] {
      list_->Refilter();
      // The name offered for the folder left goes with it.
      auto* name = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
      if (name != nullptr && !offered_.isEmpty() && name->text() == offered_) name->clear();
      offered_.clear();
      QTimer::singleShot(0, this, [this] { OfferPackagesLeftMissing(); });
    });
    // The folder's entries are read in the background: the copy is listed once they are in.
    connect(files, &QFileSystemModel::directoryLoaded, this, [this] { OfferPackagesLeftMissing(); });
  }
  // Connected after the panel's own: these have the last word on Choose.
  if (auto* name = findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
    connect(name, &QLineEdit::textChanged, this, [this] { OfferChoose(); });
  if (auto* view = findChild<QListView*>(QStringLiteral("listView")); view && view->selectionModel()) {
    connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { OfferChoose(); });
    connect(view->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] { OfferChoose(); });
  }
}

QString PackageFileDialog::PackageChosenBy(const QString& path) const {
  if (path.isEmpty()) return {};
  const std::string p = ToStd(path);
  if (IsPackagePath(p)) return path;
  if (const std::optional<std::string> package = PackageLeftMissingBy(p)) return ToQt(*package);
  // A missing package's own name, typed or offered.
  if (acceptMode() == QFileDialog::AcceptOpen && FindInterruptedSave(p).has_value()) return path;
  return {};
}

void PackageFileDialog::Choose(const QString& package) {
  chosen_ = package;
  // The panel opens in the package's folder next time, not inside the package.
  const QString folder = QFileInfo(package).absolutePath();
  if (directory().absolutePath() != folder) setDirectory(folder);
  QDialog::accept();
}

void PackageFileDialog::OfferChoose() {
  if (acceptMode() != QFileDialog::AcceptOpen) return;
  auto* buttons = findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
  QPushButton* choose = buttons != nullptr ? buttons->button(QDialogButtonBox::Open) : nullptr;
  if (choose == nullptr || choose->isEnabled()) return;
  const QStringList files = selectedFiles();
  if (!files.isEmpty() && !PackageChosenBy(files.front()).isEmpty()) choose->setEnabled(true);
}

void PackageFileDialog::OfferPackagesLeftMissing() {
  if (acceptMode() != QFileDialog::AcceptOpen || list_ == nullptr) return;
  auto* name = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
  auto* view = findChild<QListView*>(QStringLiteral("listView"));
  auto* files = qobject_cast<QFileSystemModel*>(list_->sourceModel());
  if (name == nullptr || view == nullptr || view->selectionModel() == nullptr || files == nullptr) return;
  // Whatever the user selected in this folder or typed stays (a selection may still name the row
  // of the folder entered, in the folder above).
  for (const QModelIndex& selected : view->selectionModel()->selectedRows())
    if (selected.parent() == view->rootIndex()) return;
  if (!name->text().isEmpty() && name->text() != offered_) return;
  const QString folder = directory().absolutePath();
  const std::vector<std::string> missing = PackagesLeftMissingIn(ToStd(folder));
  if (missing.empty()) return;
  const QString package = (folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/')) +
                          ToQt(missing.front());
  // The name first: the panel matches a typed name against its list and would drop the row.
  if (name->text().isEmpty()) {
    offered_ = ToQt(missing.front());
    name->setText(offered_);
  }
  const std::optional<std::string> copy = FindInterruptedSave(ToStd(package));
  if (!copy) return;
  const QModelIndex row = list_->mapFromSource(files->index(ToQt(*copy)));
  if (row.isValid())
    view->selectionModel()->setCurrentIndex(row, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void PackageFileDialog::accept() {
  const QStringList files = selectedFiles();
  const QString first = files.isEmpty() ? QString() : files.front();
  if (acceptMode() == QFileDialog::AcceptOpen) {
    // A package, or one that an interrupted save left missing: the open offers to restore it.
    const QString package = PackageChosenBy(first);
    if (!package.isEmpty()) {
      Choose(package);
      return;
    }
    // Another folder is entered: the panel opens packages only.
    if (!first.isEmpty() && QFileInfo(first).isDir()) {
      // As a double-click enters it: nothing selected or named in the folder left stays.
      if (auto* view = findChild<QListView*>(QStringLiteral("listView")); view && view->selectionModel())
        view->selectionModel()->clear();
      // Quietly: the panel would take an empty name for the folder itself and select its row.
      if (auto* name = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
        const QSignalBlocker quiet(name);
        name->clear();
      }
      offered_.clear();
      if (directory().absolutePath() != QFileInfo(first).absoluteFilePath()) setDirectory(first);
      OfferPackagesLeftMissing();
      return;
    }
    QFileDialog::accept();
    return;
  }
  if (!first.isEmpty() && IsPackagePath(ToStd(first))) {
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
