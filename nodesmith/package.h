// The package in memory, its directory on disk, the open and save panels and the path helpers.
//
// A save: InitXMLConfigPackage, then per file InitXMLTree, building calls, CreateXMLFile and
// ReleaseXMLTree; then WriteXMLConfigDir, ShowErrorAlertsIfOccur, ReleaseXMLConfigPackage.
// A load: LoadXMLConfigDir, then per file GetXMLDoc, reading calls and ReleaseXMLTree; then
// ShowErrorAlertsIfOccur and ReleaseXMLConfigPackage.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zm {

inline constexpr std::string_view kPackageExtension = "zxml";
inline constexpr std::string_view kWriteFailedMessage = "Error: Could not write Configuration";
// The informative text of a failed package write: the path and the reason for errno value `e`.
std::string WriteFailureText(const std::string& path, int e);
inline constexpr std::string_view kIncorrectPathMessage = "Error: Incorrect path";

// The modal open and save panels. The Qt part implements them; tests fake them.
class FilePanelService {
 public:
  virtual ~FilePanelService() = default;
  // The chosen path, or nullopt when cancelled.
  virtual std::optional<std::string> RunOpenPanel(const std::vector<std::string>& extensions) = 0;
  virtual std::optional<std::string> RunSavePanel(const std::string& extension,
                                                  const std::string& proposedName) = 0;
};
// Not owned; null: every panel counts as cancelled.
void SetFilePanelService(FilePanelService* service);

bool InitXMLConfigPackage();
bool CreateXMLFile(std::string_view fileName);
bool WriteXMLConfigDir(const std::optional<std::string>& path);
// The package in memory, complete and synced, in a fresh hidden directory beside `path`: its path,
// or nothing (logged; no alert). Nothing at `path` or beside it is touched.
std::optional<std::string> WriteXMLConfigCopy(const std::string& path);
// Moves that directory to `path` only where nothing is (PlacePackageCopy): 0, EEXIST or another
// errno value.
int PlaceXMLConfigCopy(const std::string& copy, const std::string& path);
bool LoadXMLConfigDir(const std::optional<std::string>& path);
// Parses file `fileName` of the package into the current document. A file of more than
// `maxBytes` bytes (0 or less, or beyond kNodesmithMaxFileBytes: that cap) is not read; the report
// names it with its size.
bool GetXMLDoc(std::string_view fileName, long maxBytes = 0);
void ReleaseXMLConfigPackage();
void ShowErrorAlertsIfOccur();
// Quiet: no alert or report window of the plug-in waits for a person; each is logged instead and
// a question is answered by its cancel button.
void SetAlertsQuiet(bool quiet);
bool AlertsQuiet();

std::optional<std::string> StartOpenPanel(const std::vector<std::string>& extensions);
std::optional<std::string> StartSavePanel(std::string_view extension);

std::string GetPathExtension(std::string_view path);
std::string GetParentDirectory(std::string_view path);
bool CreateFileIfNotExists(std::string_view path);

// True for an existing directory (links followed) whose extension is "zxml" in any case.
bool IsPackagePath(const std::string& path);
// A name a package file may have: one path component, not "." or "..".
bool IsPackageFileName(std::string_view name);

}  // namespace zm
