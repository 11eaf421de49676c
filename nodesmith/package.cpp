#include "nodesmith/package.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "nodesmith/document.h"
#include "nodesmith/log.h"
#include "nodesmith/package_fs.h"
#include "nodesmith/state.h"
#include "platform/alerts.h"
#include "platform/capacities.h"
#include "platform/numbers.h"

namespace zm {

namespace {

FilePanelService* gPanels = nullptr;
bool gAlertsQuiet = false;

// Every alert of the plug-in goes through here. Quiet (the program is ending on a signal and
// nobody may be there to answer): the alert is logged and answered by its cancel button, or OK
// when it has none, so nothing waits for a person and nothing is decided for one.
int PluginAlert(const AlertSpec& spec) {
  if (!gAlertsQuiet) return PresentAlert(spec);
  NodesmithLog(spec.title + (spec.text.empty() ? std::string() : ": " + spec.text));
  return spec.button2.empty() ? 1 : 2;
}

void WarningAlert(std::string_view message, std::string_view informative) {
  AlertSpec spec;
  spec.kind = AlertKind::Caution;
  spec.title = std::string(message);
  spec.text = std::string(informative);
  spec.button1 = "OK";
  PluginAlert(spec);
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::string_view StripTrailingSlashes(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return path;
}

std::string ParserErrorText(const pugi::xml_parse_result& result) {
  return std::string(result.description()) + " at offset " + FormatInt(result.offset) + "\n";
}

// Where a save of `path` goes: a symbolic link to a package is saved through, to the package it
// names (whose backup is then kept beside it); anything else is left for the save to judge.
std::string SaveTarget(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
  char* real = realpath(path.c_str(), nullptr);
  if (!real) return path;
  std::string target(real);
  std::free(real);
  // A link to a directory that is not a package is refused, never replaced by one.
  return IsPackagePath(target) ? target : path;
}

// When nothing is at `path` but a save of it was interrupted between its renames, offers the
// complete copy that save left and moves it to `path` if the user accepts.
enum class Restore { kNothingLeft, kRestored, kDeclined, kFailed };

Restore OfferInterruptedSave(const std::string& path) {
  const std::optional<std::string> copy = FindInterruptedSave(path);
  if (!copy) return Restore::kNothingLeft;
  AlertSpec spec;
  spec.kind = AlertKind::Caution;
  spec.title = "The configuration was being saved when the program stopped";
  spec.text = path + " is missing. A complete copy written by that save is at " + *copy +
              "; the configuration saved before it is at " + path + "~.\n\nRestore the copy to " +
              path + " and open it?";
  spec.button1 = "Restore";
  spec.button2 = "Cancel";
  if (PluginAlert(spec) != 1) return Restore::kDeclined;
  if (const int e = CurrentPackageFileSystem().Rename(*copy, path)) {
    NodesmithLog("Couldn't restore " + *copy + " to " + path + ": " + std::strerror(e));
    WarningAlert(kIncorrectPathMessage,
                 "The copy " + *copy + " could not be moved to " + path + ": " + std::strerror(e));
    return Restore::kFailed;
  }
  return Restore::kRestored;
}

}  // namespace

void SetFilePanelService(FilePanelService* service) { gPanels = service; }

void SetAlertsQuiet(bool quiet) { gAlertsQuiet = quiet; }
bool AlertsQuiet() { return gAlertsQuiet; }

bool IsPackageFileName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

bool IsPackagePath(const std::string& path) {
  struct stat st;
  if (path.empty() || stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  return EqualsNoCase(GetPathExtension(path), kPackageExtension);
}

bool InitXMLConfigPackage() {
  if (_errorAlerts) _errorAlerts->ReleaseWindow();
  _errorAlerts = std::make_unique<ErrorAlertOutline>(std::nullopt);
  _configDirWrap.reset();
  try {
    _configDirWrap = std::make_unique<ConfigPackage>();
  } catch (const std::bad_alloc&) {
    _errorAlerts->AddCreateError(" Document Packge ");
    return false;
  }
  return true;
}

bool CreateXMLFile(std::string_view fileName) {
  const std::string name(fileName);
  if (!_configDirWrap || !_xmlDoc || !IsPackageFileName(name) ||
      _configDirWrap->files.count(name) != 0) {
    if (_errorAlerts) _errorAlerts->AddCreateError("file " + name);
    return false;
  }
  _configDirWrap->files[name].data = SerializeCurrentDocument();
  return true;
}

std::string WriteFailureText(const std::string& path, int e) {
  std::string reason;
  if (path.empty()) {
    reason = "no package path was given";
  } else if (e == ENODATA) {
    reason = "no configuration was built to write";
  } else if (e == EEXIST) {
    // SavePackageDirectory never replaces a plain file or a symbolic link with a package.
    reason = "a file or a link that is not a configuration package is already there";
  } else {
    reason = std::strerror(e);
  }
  return (path.empty() ? std::string("The configuration") : path) + ": " + reason;
}

bool WriteXMLConfigDir(const std::optional<std::string>& path) {
  int e = EINVAL;
  if (!path || path->empty()) {
    NodesmithLog("no path to writeConfig !!!!!");
  } else if (!_configDirWrap) {
    NodesmithLog("no package in memory to write");
    e = ENODATA;
  } else {
    e = SavePackageDirectory(SaveTarget(std::string(StripTrailingSlashes(*path))), *_configDirWrap);
  }
  if (e) {
    WarningAlert(kWriteFailedMessage, WriteFailureText(path ? *path : std::string(), e));
    return false;
  }
  return true;
}

std::optional<std::string> WriteXMLConfigCopy(const std::string& path) {
  const std::string target(StripTrailingSlashes(path));
  if (target.empty() || !_configDirWrap) {
    NodesmithLog("no package in memory or no path to write a copy");
    return std::nullopt;
  }
  std::string copy;
  if (const int e = WritePackageCopy(target, *_configDirWrap, &copy)) {
    NodesmithLog("Couldn't write a copy beside " + target + ": " + std::strerror(e));
    return std::nullopt;
  }
  return copy;
}

int PlaceXMLConfigCopy(const std::string& copy, const std::string& path) {
  return PlacePackageCopy(copy, std::string(StripTrailingSlashes(path)));
}

bool LoadXMLConfigDir(const std::optional<std::string>& path) {
  std::string p;
  if (path) {
    p = *path;
  } else {
    std::optional<std::string> chosen =
        gPanels ? gPanels->RunOpenPanel({std::string(kPackageExtension)}) : std::nullopt;
    if (!chosen) return false;
    p = *chosen;
    NodesmithTrace(p);
  }
  auto package = std::make_unique<ConfigPackage>();
  struct stat st;
  if (lstat(p.c_str(), &st) != 0 && errno == ENOENT) {
    // The offer was the user's one question about this path: declined, or told why the restore
    // failed, nothing more is said.
    const Restore restore = OfferInterruptedSave(std::string(StripTrailingSlashes(p)));
    if (restore == Restore::kDeclined || restore == Restore::kFailed) return false;
  }
  int e = IsPackagePath(p) ? ReadPackageDirectory(p, package.get()) : ENOTDIR;
  if (e) {
    if (e != ENOTDIR) NodesmithLog("Couldn't read " + p + ": " + std::strerror(e));
    WarningAlert(kIncorrectPathMessage, p + " does not exist or is no valid configuration");
    return false;
  }
  _configDirWrap = std::move(package);
  if (_errorAlerts) _errorAlerts->ReleaseWindow();
  _errorAlerts = std::make_unique<ErrorAlertOutline>(p);
  return true;
}

bool GetXMLDoc(std::string_view fileName, long maxBytes) {
  const std::string name(fileName);
  const long bound = FileByteBound(maxBytes);
  // A file built in memory by a save, or one of a loaded package, read from its directory now
  // (once, into a buffer the parsed document takes over) and dropped with the document.
  const PackageFile* built = nullptr;
  DiskFile fromDisk;
  bool found = false;
  if (_configDirWrap) {
    auto it = _configDirWrap->files.find(name);
    if (it != _configDirWrap->files.end()) {
      built = &it->second;
      found = true;
    } else if (_configDirWrap->directoryFd >= 0 && ReadPackageFile(*_configDirWrap, name, bound, &fromDisk) == 0) {
      found = true;
    }
  }
  if (!found) {
    if (_errorAlerts) _errorAlerts->AddGetNoXMLFileAlert(name);
    return false;
  }
  ReleaseXMLTree();
  const std::string& readError = built ? built->readError : fromDisk.readError;
  if (!readError.empty()) {
    if (_errorAlerts) _errorAlerts->AddReadErrorAlert(readError, name);
    return false;
  }
  long long tooLarge = -1;
  if (built && static_cast<long long>(built->data.size()) > bound) tooLarge = static_cast<long long>(built->data.size());
  if (!built && fromDisk.tooLarge) tooLarge = fromDisk.fileSize;
  std::string error;
  auto doc = std::make_unique<pugi::xml_document>();
  if (tooLarge >= 0) {
    error = "the file holds " + FormatInt(tooLarge) + " bytes, more than the " + FormatInt(bound) +
            " bytes it can hold as a file of a configuration\n";
  } else {
    constexpr unsigned kParse = pugi::parse_default | pugi::parse_comments | pugi::parse_ws_pcdata_single;
    // A file read from disk is parsed where it lies: the document takes the buffer over.
    const size_t size = built ? built->data.size() : fromDisk.size;
    const pugi::xml_parse_result result =
        built ? doc->load_buffer(built->data.data(), size, kParse, pugi::encoding_auto)
              : doc->load_buffer_inplace_own(fromDisk.Release(), size, kParse, pugi::encoding_auto);
    if (!result) {
      error = ParserErrorText(result);
    } else if (!doc->document_element()) {
      error = "no root element\n";
    }
  }
  if (!error.empty()) {
    if (_errorAlerts) _errorAlerts->AddXMLParseErrorAlert(error, name);
    return false;
  }
  _xmlDoc = std::move(doc);
  _activeNode = _xmlDoc->document_element();
  _currentFile = name;
  return true;
}

void ReleaseXMLConfigPackage() { _configDirWrap.reset(); }

void ShowErrorAlertsIfOccur() {
  if (_errorAlerts) _errorAlerts->ShowErrorAlertsIfOccur();
}

std::optional<std::string> StartOpenPanel(const std::vector<std::string>& extensions) {
  NodesmithTrace("startOpenPanel");
  std::optional<std::string> chosen = gPanels ? gPanels->RunOpenPanel(extensions) : std::nullopt;
  NodesmithTrace(chosen ? *chosen : std::string("no path chosen"));
  return chosen;
}

std::optional<std::string> StartSavePanel(std::string_view extension) {
  const std::string ext(extension);
  std::optional<std::string> chosen =
      gPanels ? gPanels->RunSavePanel(ext, "untitled." + ext) : std::nullopt;
  // The extension is required: a name typed without it gets it.
  if (chosen && !ext.empty() && !EqualsNoCase(GetPathExtension(*chosen), ext)) *chosen += "." + ext;
  // Replacing what is there already (and dropping its backup) is asked for, as file dialogs do.
  struct stat st;
  if (chosen && lstat(chosen->c_str(), &st) == 0) {
    const std::string path(StripTrailingSlashes(*chosen));
    const size_t slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    AlertSpec spec;
    spec.kind = AlertKind::Caution;
    spec.title = "\u201C" + name + "\u201D already exists. Do you want to replace it?";
    spec.text = "Replacing it keeps what is there now as " + name + "~ and removes the backup kept there before.";
    spec.button1 = "Replace";
    spec.button2 = "Cancel";
    if (PluginAlert(spec) != 1) {
      NodesmithTrace("not replacing " + path);
      return std::nullopt;
    }
  }
  return chosen;
}

std::string GetPathExtension(std::string_view path) {
  path = StripTrailingSlashes(path);
  const size_t slash = path.rfind('/');
  std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const size_t dot = last.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return std::string(last.substr(dot + 1));
}

std::string GetParentDirectory(std::string_view path) {
  path = StripTrailingSlashes(path);
  if (path == "/") return "/";
  const size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return {};
  if (slash == 0) return "/";
  return std::string(StripTrailingSlashes(path.substr(0, slash)));
}

bool CreateFileIfNotExists(std::string_view path) {
  const std::string p(path);
  NodesmithTrace(p);
  struct stat st;
  if (p.empty() || lstat(p.c_str(), &st) == 0) return false;
  NodesmithTrace("create file");
  const int fd = open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  close(fd);
  return true;
}

}  // namespace zm
