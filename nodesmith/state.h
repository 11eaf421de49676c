// Module state of the XML plug-in: one document with its active node, one package in memory and
// one error collector. Only the GUI thread calls the plug-in, one call at a time, so nothing here
// is locked.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include <pugixml.hpp>

#include "nodesmith/error_report.h"

namespace zm {

// One file of a package in memory.
struct PackageFile {
  std::string data;
  std::string readError;  // the system's word when reading it failed (its data is cut)
};

// A package: the files built in memory by a save, keyed by name; for a load, the package
// directory, from which each file is read only when a reader asks for it by name (a file nobody
// asks for is never read).
struct ConfigPackage {
  ConfigPackage() = default;
  ConfigPackage(const ConfigPackage&) = delete;
  ConfigPackage& operator=(const ConfigPackage&) = delete;
  ConfigPackage(ConfigPackage&& other) noexcept : files(std::move(other.files)), directoryFd(other.directoryFd) {
    other.directoryFd = -1;
  }
  ConfigPackage& operator=(ConfigPackage&& other) noexcept;
  ~ConfigPackage();

  std::map<std::string, PackageFile> files;
  int directoryFd = -1;  // the package directory of a load, or -1
};

extern std::unique_ptr<pugi::xml_document> _xmlDoc;  // the current document, or none
extern pugi::xml_node _activeNode;                   // a node of _xmlDoc (null when none)
extern std::optional<std::string> _currentFile;      // package file _xmlDoc was read from
extern std::unique_ptr<ConfigPackage> _configDirWrap;
extern std::unique_ptr<ErrorAlertOutline> _errorAlerts;

// Forgets the document, the package, the collector and the shared report root (tests).
void ResetNodesmithState();

}  // namespace zm
