// The C functions of Nodesmith.so over the C++ core. Every entry catches whatever the core may
// throw (memory exhaustion) and answers with its failure value instead.
#include "nodesmith/nodesmith.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "nodesmith/document.h"
#include "nodesmith/log.h"
#include "nodesmith/package.h"
#include "nodesmith/package_fs.h"

namespace {

// Runs the body and turns any exception into the given failure value after a log line; being
// noexcept, it lets no C++ exception reach a C caller.
template <class R, class F>
R Guard(R failure, F&& body) noexcept {
  try {
    return body();
  } catch (...) {
    zm::NodesmithLog("internal failure");
    return failure;
  }
}

// The same as Guard for entries with no result: an exception leaves only a log line.
template <class F>
void GuardVoid(F&& body) noexcept {
  try {
    body();
  } catch (...) {
    zm::NodesmithLog("internal failure");
  }
}

// A null C string reads as an empty view, so the core sees null and "" alike.
std::string_view View(const char* s) { return s ? std::string_view(s) : std::string_view(); }
// Unlike View, keeps null apart from an empty string: null gives nullopt, "" gives an empty path.
std::optional<std::string> Optional(const char* s) {
  return s ? std::optional<std::string>(s) : std::nullopt;
}

// Returns a malloc'd, NUL-terminated copy that the caller releases with NodesmithStringFree, or
// null when memory runs out. An empty view gives a one-byte buffer that holds only the terminator.
char* CopyString(std::string_view s) {
  char* out = static_cast<char*>(std::malloc(s.size() + 1));
  if (!out) return nullptr;
  std::memcpy(out, s.data(), s.size());
  out[s.size()] = '\0';
  return out;
}

char* CopyOptional(const std::optional<std::string>& s) { return s ? CopyString(*s) : nullptr; }

// A null array, a null item table or a count of zero or less gives an empty vector. Otherwise the
// vector has exactly count entries, because a null item becomes an empty string.
std::vector<std::string> ToVector(const NodesmithStringArray* a) {
  std::vector<std::string> v;
  if (!a || a->count <= 0 || !a->items) return v;
  v.reserve(static_cast<size_t>(a->count));
  for (int i = 0; i < a->count; ++i) v.emplace_back(a->items[i] ? a->items[i] : "");
  return v;
}

// Creates an array of v.size() empty strings and overwrites each one. If any copy fails, the whole
// array is freed and null is returned, so a caller never gets a partly filled array.
NodesmithStringArray* FromVector(const std::vector<std::string>& v) {
  NodesmithStringArray* a = NodesmithStringArrayCreate(static_cast<int>(v.size()));
  if (!a) return nullptr;
  for (size_t i = 0; i < v.size(); ++i) {
    if (!NodesmithStringArraySet(a, static_cast<int>(i), v[i].c_str())) {
      NodesmithStringArrayFree(a);
      return nullptr;
    }
  }
  return a;
}

// Found: a new array (null if memory runs out); not found: the caller's defaults.
NodesmithStringArray* ValuesResult(const std::optional<std::vector<std::string>>& values,
                                   NodesmithStringArray* defaults) {
  return values ? FromVector(*values) : defaults;
}

}  // namespace

extern "C" {

// Each item starts as its own heap copy of an empty string, so Set and Free can free any item
// without checking it.
NodesmithStringArray* NodesmithStringArrayCreate(int count) {
  if (count < 0) return nullptr;
  auto* a = static_cast<NodesmithStringArray*>(std::calloc(1, sizeof(NodesmithStringArray)));
  if (!a) return nullptr;
  // Allocates one slot more than count and calloc leaves it null, so the item table ends with a
  // null pointer.
  a->items = static_cast<char**>(std::calloc(static_cast<size_t>(count) + 1, sizeof(char*)));
  if (!a->items) {
    std::free(a);
    return nullptr;
  }
  for (int i = 0; i < count; ++i) {
    a->items[i] = CopyString("");
    // On a failed copy the count becomes the number of items made so far, so Free releases only
    // those.
    if (!a->items[i]) {
      a->count = i;
      NodesmithStringArrayFree(a);
      return nullptr;
    }
  }
  a->count = count;
  return a;
}

bool NodesmithStringArraySet(NodesmithStringArray* array, int index, const char* text) {
  // The index must lie in [0, count). The copy is made before the old item is freed, so a failed
  // copy leaves the item as it was.
  if (!array || !text || index < 0 || index >= array->count) return false;
  char* copy = CopyString(text);
  if (!copy) return false;
  std::free(array->items[index]);
  array->items[index] = copy;
  return true;
}

void NodesmithStringArrayFree(NodesmithStringArray* array) {
  if (!array) return;
  if (array->items)
    for (int i = 0; i < array->count; ++i) std::free(array->items[i]);
  std::free(array->items);
  std::free(array);
}

void NodesmithStringFree(char* text) { std::free(text); }

// A null or empty root name makes the core fail, and false is returned.
bool InitXMLTree(const char* rootName) { return Guard(false, [&] { return zm::InitXMLTree(View(rootName)); }); }
void CreateCollChildNode(const char* name) { GuardVoid([&] { zm::CreateCollChildNode(View(name)); }); }
void CreateIntChildNode(const char* name, int value) {
  GuardVoid([&] { zm::CreateIntChildNode(View(name), value); });
}
void CreateChildNodeWithValues(const char* name, const NodesmithStringArray* values) {
  GuardVoid([&] { zm::CreateChildNodeWithValues(View(name), ToVector(values)); });
}
void CreateCommentChildNode(const char* text) { GuardVoid([&] { zm::CreateCommentChildNode(View(text)); }); }
bool SetParentAsActiveNode(void) { return Guard(false, [] { return zm::SetParentAsActiveNode(); }); }
void ReleaseXMLTree(void) { GuardVoid([] { zm::ReleaseXMLTree(); }); }

bool SetNextAsActiveNode(const char* name, const char* path) {
  return Guard(false, [&] { return zm::SetNextAsActiveNode(View(name), View(path)); });
}
bool SetNextSibAsActiveNode(const char* name, const char* path) {
  return Guard(false, [&] { return zm::SetNextSibAsActiveNode(View(name), View(path)); });
}
bool SetNextUncleAsActiveNode(const char* name, const char* path) {
  return Guard(false, [&] { return zm::SetNextUncleAsActiveNode(View(name), View(path)); });
}
// The default also serves as the failure value, so an exception returns it unchanged.
int GetNextNodeIntValue(const char* name, const char* path, int defaultValue) {
  return Guard(defaultValue, [&] { return zm::GetNextNodeIntValue(View(name), View(path), defaultValue); });
}
int GetNextSibIntValue(const char* name, const char* path, int defaultValue) {
  return Guard(defaultValue, [&] { return zm::GetNextSibIntValue(View(name), View(path), defaultValue); });
}
// The result is either the caller's own defaults pointer (no node found, or an exception) or a new
// array that the caller must free as well as defaults; comparing the two pointers tells which. The
// new array is null when memory runs out.
NodesmithStringArray* GetNextNodeValues(const char* name, const char* path,
                                        NodesmithStringArray* defaults, int expectedCount) {
  return Guard(defaults, [&] {
    return ValuesResult(zm::GetNextNodeValues(View(name), View(path), ToVector(defaults), expectedCount),
                        defaults);
  });
}
NodesmithStringArray* GetNextSibValues(const char* name, const char* path,
                                       NodesmithStringArray* defaults, int expectedCount) {
  return Guard(defaults, [&] {
    return ValuesResult(zm::GetNextSibValues(View(name), View(path), ToVector(defaults), expectedCount),
                        defaults);
  });
}
// Gives 0 on an exception, the same as when no node is active.
int GetLevelOfActiveNode(void) { return Guard(0, [] { return zm::GetLevelOfActiveNode(); }); }
int GetNumChildNodes(void) { return Guard(0, [] { return zm::GetNumChildNodes(); }); }
void AddXMLValueWarning(const char* query, const char* problem) {
  GuardVoid([&] { zm::AddXMLValueWarning(View(query), View(problem)); });
}
void AddXMLValueNote(const char* query, const char* problem, const char* outcome) {
  GuardVoid([&] { zm::AddXMLValueNote(View(query), View(problem), View(outcome)); });
}

bool InitXMLConfigPackage(void) { return Guard(false, [] { return zm::InitXMLConfigPackage(); }); }
bool CreateXMLFile(const char* fileName) { return Guard(false, [&] { return zm::CreateXMLFile(View(fileName)); }); }
// A null packagePath reaches the core as nullopt, not as an empty path.
bool WriteXMLConfigDir(const char* packagePath) {
  return Guard(false, [&] { return zm::WriteXMLConfigDir(Optional(packagePath)); });
}
// A null packagePath gives null without calling the core; the caller frees the returned path with
// NodesmithStringFree.
char* WriteXMLConfigCopy(const char* packagePath) {
  return Guard<char*>(nullptr, [&] {
    return packagePath ? CopyOptional(zm::WriteXMLConfigCopy(packagePath)) : nullptr;
  });
}
// Returns an errno-style code; a null path or an exception gives EINVAL.
int PlaceXMLConfigCopy(const char* copyPath, const char* packagePath) {
  return Guard(EINVAL, [&] {
    return copyPath && packagePath ? zm::PlaceXMLConfigCopy(copyPath, packagePath) : EINVAL;
  });
}
bool LoadXMLConfigDir(const char* packagePath) {
  return Guard(false, [&] { return zm::LoadXMLConfigDir(Optional(packagePath)); });
}
bool GetXMLDoc(const char* fileName) { return Guard(false, [&] { return zm::GetXMLDoc(View(fileName)); }); }
// The same as GetXMLDoc, with the byte limit passed to the core's two-argument overload.
bool GetXMLDocWithin(const char* fileName, long maxBytes) {
  return Guard(false, [&] { return zm::GetXMLDoc(View(fileName), maxBytes); });
}
void ReleaseXMLConfigPackage(void) { GuardVoid([] { zm::ReleaseXMLConfigPackage(); }); }
void ShowErrorAlertsIfOccur(void) { GuardVoid([] { zm::ShowErrorAlertsIfOccur(); }); }
void SetAlertsQuiet(bool quiet) { zm::SetAlertsQuiet(quiet); }

// Null when the core gives no path or memory runs out; otherwise the caller frees the result with
// NodesmithStringFree.
char* StartOpenPanel(const NodesmithStringArray* extensions) {
  return Guard<char*>(nullptr, [&] { return CopyOptional(zm::StartOpenPanel(ToVector(extensions))); });
}
char* StartSavePanel(const char* extension) {
  return Guard<char*>(nullptr, [&] { return CopyOptional(zm::StartSavePanel(View(extension))); });
}
char* GetPathExtension(const char* path) {
  return Guard<char*>(nullptr, [&] { return CopyString(zm::GetPathExtension(View(path))); });
}
char* GetParentDirectory(const char* path) {
  return Guard<char*>(nullptr, [&] { return CopyString(zm::GetParentDirectory(View(path))); });
}
bool CreateFileIfNotExists(const char* path) {
  return Guard(false, [&] { return zm::CreateFileIfNotExists(View(path)); });
}
// Trailing slashes are stripped but at least one character is kept: "/a/pkg//" becomes "/a/pkg",
// while "/" stays "/". A null path becomes an empty one.
char* FindInterruptedSave(const char* packagePath) {
  return Guard<char*>(nullptr, [&] {
    std::string path(View(packagePath));
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return CopyOptional(zm::FindInterruptedSave(path));
  });
}

}  // extern "C"
