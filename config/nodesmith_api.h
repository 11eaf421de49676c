// The XML document functions the configuration files are written and read through.
//
// The program binds the Nodesmith plug-in at run time; tests and tools link its core statically.
// Both are reached through one table of function pointers with the plug-in's C signatures, so the
// file code does not care which one is behind it. With no table installed (or one that lacks an
// entry) the writers return false at once and the readers make their defaults.
//
// GUI thread only, like the plug-in itself.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "nodesmith/nodesmith.h"

namespace zm {

struct NodesmithFunctions {
  NodesmithStringArray* (*StringArrayCreate)(int count) = nullptr;
  bool (*StringArraySet)(NodesmithStringArray* array, int index, const char* text) = nullptr;
  void (*StringArrayFree)(NodesmithStringArray* array) = nullptr;

  bool (*InitXMLTree)(const char* rootName) = nullptr;
  void (*CreateCollChildNode)(const char* name) = nullptr;
  void (*CreateIntChildNode)(const char* name, int value) = nullptr;
  void (*CreateChildNodeWithValues)(const char* name, const NodesmithStringArray* values) = nullptr;
  void (*CreateCommentChildNode)(const char* text) = nullptr;
  bool (*SetParentAsActiveNode)() = nullptr;
  void (*ReleaseXMLTree)() = nullptr;

  int (*GetLevelOfActiveNode)() = nullptr;
  bool (*SetNextAsActiveNode)(const char* name, const char* path) = nullptr;
  bool (*SetNextSibAsActiveNode)(const char* name, const char* path) = nullptr;
  int (*GetNextNodeIntValue)(const char* name, const char* path, int defaultValue) = nullptr;
  int (*GetNextSibIntValue)(const char* name, const char* path, int defaultValue) = nullptr;
  NodesmithStringArray* (*GetNextNodeValues)(const char* name, const char* path,
                                             NodesmithStringArray* defaults, int expectedCount) = nullptr;
  NodesmithStringArray* (*GetNextSibValues)(const char* name, const char* path,
                                            NodesmithStringArray* defaults, int expectedCount) = nullptr;

  bool (*CreateXMLFile)(const char* fileName) = nullptr;
  bool (*GetXMLDoc)(const char* fileName) = nullptr;

  // Optional: a warning in the error report for a value replaced by its default.
  void (*AddXMLValueWarning)(const char* query, const char* problem) = nullptr;
  // Optional: GetXMLDoc for a file of at most maxBytes bytes.
  bool (*GetXMLDocWithin)(const char* fileName, long maxBytes) = nullptr;
  // Optional: a value warning with the line under it saying what was done with the value.
  void (*AddXMLValueNote)(const char* query, const char* problem, const char* outcome) = nullptr;
};

// The exported names the table is filled from, in the order of its entries.
const std::vector<std::string>& NodesmithSymbolNames();
// A table filled by name through `lookup` (the bound module's symbol lookup); names it cannot
// find stay null.
NodesmithFunctions NodesmithFunctionsFrom(const std::function<void*(std::string_view name)>& lookup);

// Installs the table (copied); null uninstalls it.
void SetNodesmithFunctions(const NodesmithFunctions* functions);
// True when a table with every required entry is installed.
bool NodesmithBound();
// The installed table (all null when none).
const NodesmithFunctions& Nodesmith();

// ---- Thin conveniences over the table (each does nothing, or gives its default, when unbound) ----
using ValueList = std::vector<std::string>;

bool XmlInitTree(const std::string& root);
void XmlCollChild(const std::string& name);
void XmlIntChild(const std::string& name, int value);
void XmlValuesChild(const std::string& name, const ValueList& values);
void XmlComment(const std::string& text);
bool XmlParent();
void XmlRelease();
// Moves the active node up until it is at `level` (the root element is level 1).
void XmlReturnToLevel(int level);
bool XmlNext(const std::string& name, const std::string& path);
bool XmlNextSib(const std::string& name, const std::string& path);
int XmlNextInt(const std::string& name, const std::string& path, int defaultValue);
int XmlNextSibInt(const std::string& name, const std::string& path, int defaultValue);
// A value list read as the next node (first child of a collection) or the next sibling, with
// `defaults` completing a short list and standing for a missing element. The expected count is
// the number of defaults.
// A value that should be a number (its default is one) but is not one of 32 bits (text, nothing, too
// many digits) takes its default, or its entry of `badDefaults` when given, and the Error Alerts
// window names the element, the value and what was used. An empty entry of `badDefaults` leaves
// such a value as read, for the caller to check and report.
ValueList XmlNextValues(const std::string& name, const std::string& path, const ValueList& defaults,
                        const ValueList& badDefaults = {});
ValueList XmlNextSibValues(const std::string& name, const std::string& path, const ValueList& defaults,
                           const ValueList& badDefaults = {});
bool XmlCreateFile(const std::string& fileName);
// Parses a file of the package, refused when it is larger than its bound (config/package_bounds.h).
// Once the program has been told to end by a signal, no file is read any more: every reader then
// makes its defaults at once, so that a load ends promptly.
bool XmlGetDoc(const std::string& fileName);
// A warning in the error report about a value of the current file replaced by its default.
void XmlValueWarning(const std::string& query, const std::string& problem);
// The same about a value that was dealt with otherwise: `outcome` is the line under the warning
// that says what was done ("-> ..."). Without the plug-in's note function the warning stands alone
// with its default line.
void XmlValueWarning(const std::string& query, const std::string& problem, const std::string& outcome);

}  // namespace zm
