// The Qt part (offscreen) and the built module loaded through the plug-in loader.
#include <QAbstractButton>
#include <QApplication>
#include <QFontMetrics>
#include <QMessageBox>
#include <QTimer>
#include <QTreeWidget>

#include "nodesmith/nodesmith.h"
#include "nodesmith/qt_services.h"
#include "platform/plugin.h"
#include "test_support.h"

namespace zm::testing {
namespace {

using NodesmithQtTest = NodesmithTest;

// The factory hands back each window it builds, and the test keeps a raw pointer to it. The width
// is then checked against two texts: the title and the per-file line, each measured in pixels with
// the window's own font. The file line also gets two indentation steps added, because it sits one
// level below the root item.
TEST_F(NodesmithQtTest, ReportWindowIsWideEnoughForALongPackagePath) {
  AlertWindowCtrl* made = nullptr;
  SetReportWindowFactory([&made] {
    auto w = std::make_unique<AlertWindowCtrl>();
    made = w.get();
    return w;
  });
  const std::string path = "/home/me/Music/Live sets/2026 winter tour/Opening number.zxml";
  // The long package path appears twice: in the window title and inside the per-file line, which
  // reads "In file <path>/Vars.xml: ". So it is the path that has to fit.
  _errorAlerts = std::make_unique<ErrorAlertOutline>(path);
  _errorAlerts->AddUnknownNodeAlert(".//A/B", "Vars.xml");
  ShowErrorAlertsIfOccur();
  ASSERT_NE(made, nullptr);
  QWidget* window = made->window();
  EXPECT_EQ(window->objectName(), "ErrorAlertsWindow");  // placed and remembered by the program
  const QFontMetrics metrics(window->font());
  EXPECT_GT(window->width(), metrics.horizontalAdvance(window->windowTitle()));
  // Top-level item 0 is the bold heading, and its first child is the file line. That line is the
  // widest text here because it holds the whole path.
  QTreeWidgetItem* file = made->outline()->topLevelItem(0)->child(0);
  const int line = QFontMetrics(file->font(0)).horizontalAdvance(file->text(0));
  // The file line sits one level deeper than the root item, so it starts further in. The check
  // adds two indentation steps to its text width.
  EXPECT_GT(window->width(), line + 2 * made->outline()->indentation());
  _errorAlerts.reset();
}

// One unknown node and one missing file should give a single bold root with one child per file.
// File titles use 11-point text and alert lines use 9-point text, and every level must be shown
// already expanded.
TEST_F(NodesmithQtTest, ReportWindowShowsTheTreeExpanded) {
  AlertWindowCtrl* made = nullptr;
  SetReportWindowFactory([&made] {
    auto w = std::make_unique<AlertWindowCtrl>();
    made = w.get();
    return w;
  });
  _errorAlerts = std::make_unique<ErrorAlertOutline>(std::string("/home/me/Set.zxml"));
  _errorAlerts->AddUnknownNodeAlert(".//A/B", "Vars.xml");
  // A missing file gets its own group under the root, and its only alert line says every object
  // was set to default.
  _errorAlerts->AddGetNoXMLFileAlert("Tables.xml");
  ShowErrorAlertsIfOccur();
  ASSERT_NE(made, nullptr);
  ASSERT_TRUE(made->IsOpen());
  // The title is the package path followed by " - Error Alerts".
  EXPECT_EQ(made->window()->windowTitle(), "/home/me/Set.zxml - Error Alerts");
  QTreeWidget* tree = made->outline();
  ASSERT_EQ(tree->topLevelItemCount(), 1);
  QTreeWidgetItem* root = tree->topLevelItem(0);
  EXPECT_EQ(root->text(0), "Corrupt entries are set to default values");
  EXPECT_TRUE(root->font(0).bold());
  ASSERT_EQ(root->childCount(), 2);
  QTreeWidgetItem* title = root->child(0);
  EXPECT_EQ(title->text(0), "In file /home/me/Set.zxml/Vars.xml: ");
  EXPECT_EQ(title->font(0).pointSize(), 11);
  EXPECT_FALSE(title->font(0).bold());
  EXPECT_EQ(title->child(0)->text(0), "XML Node .//A/B could not be found.");
  EXPECT_EQ(title->child(0)->font(0).pointSize(), 9);
  EXPECT_EQ(root->child(1)->child(0)->text(0), "-> All objects are set to default");
  for (QTreeWidgetItem* item : {root, title, root->child(1)}) EXPECT_TRUE(item->isExpanded());
  // The next save closes the window; it goes with the old collector.
  QPointer<QWidget> window = made->window();
  ASSERT_TRUE(InitXMLConfigPackage());
  EXPECT_TRUE(window.isNull());
}

TEST_F(NodesmithQtTest, SavePanelSelectsAnExistingPackage) {
  fs::create_directory(dir / "Song.zxml");
  PackageFileDialog dialog(true, {"zxml"});
  dialog.setDirectory(QString::fromStdString(dir.string()));
  dialog.selectFile("Song.zxml");
  dialog.accept();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(dialog.Chosen().toStdString(), (dir / "Song.zxml").string());
  EXPECT_EQ(dialog.directory().absolutePath().toStdString(), dir.string());
}

// The plug-in's own alerts show every button of the alert and answer the item of the one hit.
TEST_F(NodesmithQtTest, AlertsShowTheirButtonsAndAnswerTheOneHit) {
  // Both buttons are tried in turn. Each pair gives the button text to click and the item Present
  // must return: Cancel is button2 and so returns 2, Replace is button1 and so returns 1.
  QtAlertPresenter presenter;
  AlertSpec spec;
  spec.title = "Replace?";
  spec.button1 = "Replace";
  spec.button2 = "Cancel";
  for (const auto& [hit, item] : {std::pair<QString, int>{"Cancel", 2}, {"Replace", 1}}) {
    QStringList shown;
    QString title;
    // A zero-delay timer fires once the modal box is running its own event loop. It finds the
    // active QMessageBox, records its title and all button texts, then clicks the matching button.
    // `hit` is copied in by an init-capture.
    QTimer::singleShot(0, [&shown, &title, hit = hit] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      // With no modal box active, nothing is recorded, so the title and button checks below fail.
      if (!box) return;
      title = box->windowTitle();
      for (QAbstractButton* b : box->buttons()) shown << b->text();
      for (QAbstractButton* b : box->buttons())
        if (b->text() == hit) b->click();
    });
    EXPECT_EQ(presenter.Present(spec), item) << hit.toStdString();
    // Named like the program's own alerts.
    EXPECT_EQ(title, "zalMora");
    // Sorting removes any dependence on the order in which QMessageBox lays out its buttons, which
    // follows their roles and the style.
    shown.sort();
    EXPECT_EQ(shown, (QStringList{"Cancel", "Replace"}));
  }
}

// The module must export exactly the listed names, each resolvable, and must keep internal symbols
// hidden. It is then driven through its own exported functions.
TEST(NodesmithModule, LoadsAndResolvesEveryExportedName) {
  const std::vector<std::string> names = {
#include "nodesmith_exports.inc"
  };
  // The included list and this count must change together whenever an export is added or removed.
  ASSERT_EQ(names.size(), 40u);
  PluginModule module;
  // Opening is given the names it must resolve. The second open below shows that the open fails
  // when one of them is not exported.
  ASSERT_TRUE(module.OpenFromPluginDirectory("Nodesmith.so", names)) << module.Error();
  for (const std::string& name : names) EXPECT_NE(module.Symbol(name), nullptr) << name;

  // Internal names stay inside the module.
  PluginModule internal;
  // This is a mangled C++ name, so opening must fail if the module's internal functions leak out
  // as exports.
  EXPECT_FALSE(internal.OpenFromPluginDirectory("Nodesmith.so", {"_ZN2zm18ResetNodesmithStateEv"}));

  // A short session through the module's own state, inside this program's QApplication.
  module.Function<void (*)()>("InitializeCocoa")();
  EXPECT_EQ(qApp, QCoreApplication::instance());
  // A tree with one int child N=42 is built and read back. Getting 42 rather than the -1 passed in
  // shows the child was found.
  ASSERT_TRUE(module.Function<bool (*)(const char*)>("InitXMLTree")("Root"));
  module.Function<void (*)(const char*, int)>("CreateIntChildNode")("N", 42);
  EXPECT_EQ(module.Function<int (*)()>("GetNumChildNodes")(), 1);
  EXPECT_EQ(module.Function<int (*)(const char*, const char*, int)>("GetNextNodeIntValue")("N", "", -1), 42);
  module.Function<void (*)()>("ReleaseXMLTree")();
  // The extension comes back as a string from the module. It is released with the module's own
  // NodesmithStringFree, matching the allocator that made it.
  char* ext = module.Function<char* (*)(const char*)>("GetPathExtension")("/a/b.zxml");
  ASSERT_NE(ext, nullptr);
  EXPECT_STREQ(ext, "zxml");
  module.Function<void (*)(char*)>("NodesmithStringFree")(ext);
}

}  // namespace
}  // namespace zm::testing
