/*
 * Builds the report tree of the problems found during a package save or load, and shows it in a
 * window or in the log. AlertItem nodes own their children. One shared root lives in a
 * function-local static; each new ErrorAlertOutline replaces it and keeps only a pointer to it.
 * Errors go directly under the root, while warnings go under a title item for their file, which is
 * reused for as long as consecutive warnings name the same file. Every Add call sets a flag, and
 * ShowErrorAlertsIfOccur consumes it.
 */
#include "nodesmith/error_report.h"

#include "nodesmith/log.h"
#include "nodesmith/package.h"
#include "platform/numbers.h"

namespace zm {

namespace {
// Owns the current root; collectors hold only raw pointers into it.
std::unique_ptr<AlertItem>& SharedRoot() {
  static std::unique_ptr<AlertItem> root;
  return root;
}
ReportWindowFactory& WindowFactory() {
  static ReportWindowFactory factory;
  return factory;
}

// Indents two blanks per depth: a child of the root is logged with 2 blanks, its children with 4.
void LogTree(const AlertItem& item, int depth) {
  NodesmithLog(std::string(static_cast<size_t>(depth) * 2, ' ') + item.Text());
  for (int i = 0; i < item.NumberOfChildren(); ++i) LogTree(*item.ChildAtIndex(i), depth + 1);
}
}  // namespace

AlertItem::AlertItem(std::string_view text, int fontType, AlertItem* parent)
    : _text(text), _fontType(fontType), _parent(parent) {}

AlertItem* AlertItem::AddChild(std::string_view text, int fontType) {
  _children.push_back(std::make_unique<AlertItem>(text, fontType, this));
  return _children.back().get();
}

AlertItem* AlertItem::CreateTextChild(std::string_view text) { return AddChild(text, kAlertFontText); }
AlertItem* AlertItem::CreateWarningChild(std::string_view text) {
  return AddChild(text, kAlertFontText);
}
AlertItem* AlertItem::CreateErrorChild(std::string_view text) { return AddChild(text, kAlertFontError); }
AlertItem* AlertItem::CreateTitleChild(std::string_view text) { return AddChild(text, kAlertFontTitle); }

const AlertItem* AlertItem::ChildAtIndex(int index) const {
  if (index < 0 || index >= NumberOfChildren()) return nullptr;
  const AlertItem* child = _children[static_cast<size_t>(index)].get();
  if (child->Text().empty()) NodesmithLog("text == nil");
  return child;
}

AlertItem* AlertItem::RootItem() {
  // Made on first use, with the root text in the error font.
  if (!SharedRoot()) SharedRoot() = std::make_unique<AlertItem>(kAlertRootText, kAlertFontError, nullptr);
  return SharedRoot().get();
}

AlertItem* AlertItem::NewRootItem() {
  // Destroys the whole previous tree before making the new root.
  SharedRoot().reset();
  return RootItem();
}

void AlertItem::ReleaseData() { SharedRoot().reset(); }

void SetReportWindowFactory(ReportWindowFactory factory) { WindowFactory() = std::move(factory); }

// Each collector starts with a new, empty tree whose root it points to but does not own.
ErrorAlertOutline::ErrorAlertOutline(std::optional<std::string> configPath)
    : _errTreeRoot(AlertItem::NewRootItem()), _configPath(std::move(configPath)) {}

ErrorAlertOutline::~ErrorAlertOutline() { ReleaseWindow(); }

// A load puts the package path first, so "/p/pkg" and "a.xml" give "/p/pkg/a.xml"; a save has no
// path and gives "/a.xml".
std::string ErrorAlertOutline::Where(std::string_view file) const {
  std::string s = _configPath.value_or(std::string());
  s += '/';
  s += file;
  return s;
}

void ErrorAlertOutline::AddReadErrorAlert(std::string_view systemError, std::string_view file) {
  AlertItem* error = _errTreeRoot->CreateErrorChild("Error when reading file " + Where(file) + ": ");
  error->CreateTextChild(std::string(systemError));
  error->CreateTextChild(kAlertAllDefault);
  _errorsOccured = true;
}

void ErrorAlertOutline::AddXMLParseErrorAlert(std::string_view parserError, std::string_view file) {
  AlertItem* error =
      _errTreeRoot->CreateErrorChild("Error when parsing XML in file " + Where(file) + ": ");
  // One line per line of the description; the piece after the last line break is left out.
  size_t start = 0;
  for (size_t nl = parserError.find('\n'); nl != std::string_view::npos;
       nl = parserError.find('\n', start)) {
    error->CreateTextChild(parserError.substr(start, nl - start));
    start = nl + 1;
  }
  error->CreateTextChild(kAlertAllDefault);
  _errorsOccured = true;
}

void ErrorAlertOutline::AddGetNoXMLFileAlert(std::string_view file) {
  _errTreeRoot->CreateErrorChild("Can not find file " + Where(file))->CreateTextChild(kAlertAllDefault);
  _errorsOccured = true;
}

void ErrorAlertOutline::AddCreateError(std::string_view what) {
  _errTreeRoot->CreateErrorChild("Error: Could not create " + std::string(what))
      ->CreateTextChild(kAlertSaveFailed);
  _errorsOccured = true;
}

AlertItem* ErrorAlertOutline::TitleFor(std::string_view file) {
  // A new title is made whenever the file differs from the last one, so warnings for A, then B,
  // then A give three titles.
  if (!_errLocation || file != _errLocName) NewErrLocation(file);
  return _errLocation;
}

void ErrorAlertOutline::AddNumValuesAlert(int expectedCount, std::string_view name,
                                          std::string_view path, std::string_view file) {
  std::string text = "Warning:XML Node ";
  text += path;
  text += name;
  text += " does not have " + FormatInt(expectedCount) + " entries!";
  TitleFor(file)->CreateWarningChild(text)->CreateTextChild(kAlertMissingValues);
  _errorsOccured = true;
}

void ErrorAlertOutline::AddUnknownNodeAlert(std::string_view query, std::string_view file) {
  TitleFor(file)->CreateWarningChild("XML Node " + std::string(query) + " could not be found.");
  _errorsOccured = true;
}

void ErrorAlertOutline::AddValueAlert(std::string_view query, std::string_view problem, std::string_view file,
                                      std::string_view outcome) {
  std::string text = "Warning:XML Node ";
  text += query;
  text += ' ';
  text += problem;
  TitleFor(file)->CreateWarningChild(text)->CreateTextChild(outcome);
  _errorsOccured = true;
}

void ErrorAlertOutline::NewErrLocation(std::string_view file) {
  _errLocation = _errTreeRoot->CreateTitleChild("In file " + Where(file) + ": ");
  _errLocName = std::string(file);
}

std::string ErrorAlertOutline::WindowTitle() const {
  return _configPath.value_or(std::string()) + std::string(kAlertWindowTitleSuffix);
}

void ErrorAlertOutline::ShowErrorAlertsIfOccur() {
  if (!_errorsOccured) return;
  // The flag is cleared before showing, so a second call with no new entries does nothing.
  _errorsOccured = false;
  // A window that the user has closed is dropped, so that a fresh one can be made.
  if (_alertWindowCtrl && !_alertWindowCtrl->IsOpen()) _alertWindowCtrl.reset();
  if (!_alertWindowCtrl && WindowFactory() && !AlertsQuiet()) _alertWindowCtrl = WindowFactory()();
  // Quiet mode logs the report even when a window is already open.
  if (!_alertWindowCtrl || AlertsQuiet()) {
    NodesmithLog(WindowTitle());
    LogTree(*_errTreeRoot, 0);
    return;
  }
  _alertWindowCtrl->Show(WindowTitle(), *_errTreeRoot);
}

void ErrorAlertOutline::ReleaseWindow() {
  // The destructor also runs this, so a collector's window is closed when the collector goes.
  if (_alertWindowCtrl) {
    _alertWindowCtrl->Close();
    _alertWindowCtrl.reset();
  }
}

}  // namespace zm
