// The error collector of a package save or load and the tree of its report.
//
// While a package is saved or loaded, every problem (a file that cannot be found or parsed, an
// element that cannot be found, a value list that is too short, a file that cannot be created) is
// collected as an entry of a tree instead of interrupting the user. At the end the host asks for
// the report and all entries are shown together in one window. The window itself is behind the
// ReportWindow interface: the Qt part implements it, tests fake it.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zm {

// Font types of the report items.
inline constexpr int kAlertFontText = 1;   // text or warning
inline constexpr int kAlertFontError = 2;  // error
inline constexpr int kAlertFontTitle = 3;  // title of one file's warnings

// Texts of the report.
inline constexpr std::string_view kAlertRootText = "Corrupt entries are set to default values";
inline constexpr std::string_view kAlertAllDefault = "-> All objects are set to default";
inline constexpr std::string_view kAlertSaveFailed = "-> Saving XML Configuration was not successful!";
inline constexpr std::string_view kAlertMissingValues =
    "Might be due to updates.Missing values are set to default";
inline constexpr std::string_view kAlertValueDefault = "-> The value is set to default";
inline constexpr std::string_view kAlertWindowTitleSuffix = " - Error Alerts";

// One node of the report tree; it owns its children.
class AlertItem {
 public:
  AlertItem(std::string_view text, int fontType, AlertItem* parent);
  AlertItem(const AlertItem&) = delete;
  AlertItem& operator=(const AlertItem&) = delete;

  const std::string& Text() const { return _text; }
  int FontType() const { return _fontType; }
  AlertItem* Parent() const { return _parent; }

  AlertItem* CreateTextChild(std::string_view text);     // font type 1
  AlertItem* CreateWarningChild(std::string_view text);  // font type 1
  AlertItem* CreateErrorChild(std::string_view text);    // font type 2
  AlertItem* CreateTitleChild(std::string_view text);    // font type 3

  int NumberOfChildren() const { return static_cast<int>(_children.size()); }
  // Null for an index out of range.
  const AlertItem* ChildAtIndex(int index) const;

  // The root shared by every collector ("Corrupt entries are set to default values", font type
  // 2), made on first use.
  static AlertItem* RootItem();
  // Drops the previous root and makes a new, empty one.
  static AlertItem* NewRootItem();
  // Forgets the shared root.
  static void ReleaseData();

 private:
  AlertItem* AddChild(std::string_view text, int fontType);

  std::string _text;
  int _fontType;
  AlertItem* _parent;
  std::vector<std::unique_ptr<AlertItem>> _children;
};

// The report window, as the collector sees it.
class ReportWindow {
 public:
  virtual ~ReportWindow() = default;
  // Shows the window (not modal) with that title and the tree under `root`, fully expanded.
  virtual void Show(const std::string& title, const AlertItem& root) = 0;
  virtual void Close() = 0;
  // False once the user has closed the window.
  virtual bool IsOpen() const = 0;
};

// Makes report windows; with no factory installed reports go to the diagnostics log.
using ReportWindowFactory = std::function<std::unique_ptr<ReportWindow>()>;
void SetReportWindowFactory(ReportWindowFactory factory);

// The collector of one save or load.
class ErrorAlertOutline {
 public:
  // A load names the full package path; a save names none. Replaces the shared root, so earlier
  // reports are gone.
  explicit ErrorAlertOutline(std::optional<std::string> configPath);
  ~ErrorAlertOutline();
  ErrorAlertOutline(const ErrorAlertOutline&) = delete;
  ErrorAlertOutline& operator=(const ErrorAlertOutline&) = delete;

  void AddXMLParseErrorAlert(std::string_view parserError, std::string_view file);
  void AddGetNoXMLFileAlert(std::string_view file);
  void AddReadErrorAlert(std::string_view systemError, std::string_view file);
  void AddCreateError(std::string_view what);
  void AddNumValuesAlert(int expectedCount, std::string_view name, std::string_view path,
                         std::string_view file);
  void AddUnknownNodeAlert(std::string_view query, std::string_view file);
  // A value the host found wrong: "Warning:XML Node " + query + " " + problem, under the title of
  // that file, with the child `outcome` saying what was done with it (by default that the value is
  // set to its default).
  void AddValueAlert(std::string_view query, std::string_view problem, std::string_view file,
                     std::string_view outcome = kAlertValueDefault);
  void NewErrLocation(std::string_view file);

  // Shows the report when entries came in since it was last shown.
  void ShowErrorAlertsIfOccur();
  // Closes the report window if it is open.
  void ReleaseWindow();

  bool ErrorsOccured() const { return _errorsOccured; }
  AlertItem* Root() const { return _errTreeRoot; }
  std::string WindowTitle() const;

 private:
  std::string Where(std::string_view file) const;
  AlertItem* TitleFor(std::string_view file);

  std::unique_ptr<ReportWindow> _alertWindowCtrl;
  AlertItem* _errTreeRoot;
  AlertItem* _errLocation = nullptr;
  std::optional<std::string> _configPath;
  std::string _errLocName;
  bool _errorsOccured = false;
};

}  // namespace zm
