/*
 * Holds the one installed table of Nodesmith function pointers and wraps its entries in calls that
 * first check the table is bound. SetNodesmithFunctions copies a table in and recomputes gBound
 * through Complete, which needs nineteen entries; the three optional entries (value warning,
 * bounded document read, value note) are tested separately at each use. NodesmithFunctionsFrom
 * fills a table by name from a symbol lookup. Both value readers go through ReadValues, which
 * hands the plug-in a defaults array, copies the strings it returns, frees both arrays and then
 * lets CheckNumbers replace values that should be 32-bit numbers but are not.
 */
#include "config/nodesmith_api.h"

#include <climits>
#include <cstdio>
#include <type_traits>

#include "config/package_bounds.h"
#include "platform/end_signal.h"
#include "platform/numbers.h"

namespace zm {

namespace {

// Starts all null, so nothing is bound until SetNodesmithFunctions installs a table.
NodesmithFunctions gFunctions;

// Only the nineteen required entries; a table whose optional entries are null still counts as
// complete.
bool Complete(const NodesmithFunctions& f) {
  return f.StringArrayCreate && f.StringArraySet && f.StringArrayFree && f.InitXMLTree &&
         f.CreateCollChildNode && f.CreateIntChildNode && f.CreateChildNodeWithValues &&
         f.CreateCommentChildNode && f.SetParentAsActiveNode && f.ReleaseXMLTree && f.GetLevelOfActiveNode &&
         f.SetNextAsActiveNode && f.SetNextSibAsActiveNode && f.GetNextNodeIntValue && f.GetNextSibIntValue &&
         f.GetNextNodeValues && f.GetNextSibValues && f.CreateXMLFile && f.GetXMLDoc;
}

// Cached result of Complete for the installed table; every wrapper tests it before calling through
// gFunctions, so an incomplete table is never called.
bool gBound = false;

// A new array holding `values`; null when memory runs out.
NodesmithStringArray* MakeArray(const ValueList& values) {
  NodesmithStringArray* a = gFunctions.StringArrayCreate(static_cast<int>(values.size()));
  if (!a) return nullptr;
  for (size_t i = 0; i < values.size(); ++i) {
    // A failed set frees the partly filled array, so the caller gets null and nothing is left
    // allocated.
    if (!gFunctions.StringArraySet(a, static_cast<int>(i), values[i].c_str())) {
      gFunctions.StringArrayFree(a);
      return nullptr;
    }
  }
  return a;
}

using ValuesGetter = NodesmithStringArray* (*)(const char*, const char*, NodesmithStringArray*, int);

// A number the package cannot hold (text, nothing, beyond 32 bits) where the field's default is a
// number: the field alone takes its default (or its entry of `badDefaults`), and the Error Alerts
// window names the element, the value and what was used. An empty entry of `badDefaults` leaves
// the value as read: the caller checks it.
void CheckNumbers(const std::string& name, const std::string& path, const ValueList& defaults,
                  const ValueList& badDefaults, ValueList* values) {
  // Only positions that have both a value and a default are checked; for example 9 values against
  // 6 defaults checks the first 6 and leaves the other 3 as read.
  const size_t n = values->size() < defaults.size() ? values->size() : defaults.size();
  for (size_t i = 0; i < n; ++i) {
    std::string& v = (*values)[i];
    // Skipped where the default is not a number (a text field) or where the value already is
    // 32-bit integer text.
    if (!IsInt32Text(defaults[i]) || IsInt32Text(v)) continue;
    // A badDefaults shorter than the values covers only its own positions; the rest fall back to
    // the field's default.
    const bool own = i < badDefaults.size();
    if (own && badDefaults[i].empty()) continue;
    const std::string& fallback = own ? badDefaults[i] : defaults[i];
    const std::string problem =
        "value " + std::to_string(i + 1) + " \"" + v + "\" is not a number, " + fallback + " used";
    // When the fallback is the default itself, the plain warning keeps its default line; otherwise
    // the note states the value that was set.
    if (fallback == defaults[i])
      XmlValueWarning(path + name, problem);
    else
      XmlValueWarning(path + name, problem, "-> The value is set to " + fallback);
    // The same problem is also printed to standard output.
    std::printf("zalMora: %s%s %s\n", path.c_str(), name.c_str(), problem.c_str());
    v = fallback;
  }
}

ValueList ReadValues(ValuesGetter get, const std::string& name, const std::string& path,
                     const ValueList& defaults, const ValueList& badDefaults) {
  // Unbound: the defaults are returned as they are, with no number check.
  if (!gBound) return defaults;
  NodesmithStringArray* d = MakeArray(defaults);
  if (!d) return defaults;
  NodesmithStringArray* r = get(name.c_str(), path.c_str(), d, static_cast<int>(defaults.size()));
  ValueList out;
  // A result with no items gives an empty list; a null item becomes an empty string, which
  // CheckNumbers then treats as no number where the default is one.
  if (r && r->items && r->count > 0) {
    out.reserve(static_cast<size_t>(r->count));
    for (int i = 0; i < r->count; ++i) out.emplace_back(r->items[i] ? r->items[i] : "");
  }
  // Not found: the plug-in hands back our own defaults array, which is freed once.
  if (r && r != d) gFunctions.StringArrayFree(r);
  // The defaults array is freed last because the result may be that same array.
  gFunctions.StringArrayFree(d);
  if (!r) return defaults;  // memory ran out inside the plug-in
  CheckNumbers(name, path, defaults, badDefaults, &out);
  return out;
}

}  // namespace

// One name per table entry, in entry order: nineteen required names followed by the three optional
// ones.
const std::vector<std::string>& NodesmithSymbolNames() {
  static const std::vector<std::string> names = {"NodesmithStringArrayCreate",
                                                 "NodesmithStringArraySet",
                                                 "NodesmithStringArrayFree",
                                                 "InitXMLTree",
                                                 "CreateCollChildNode",
                                                 "CreateIntChildNode",
                                                 "CreateChildNodeWithValues",
                                                 "CreateCommentChildNode",
                                                 "SetParentAsActiveNode",
                                                 "ReleaseXMLTree",
                                                 "GetLevelOfActiveNode",
                                                 "SetNextAsActiveNode",
                                                 "SetNextSibAsActiveNode",
                                                 "GetNextNodeIntValue",
                                                 "GetNextSibIntValue",
                                                 "GetNextNodeValues",
                                                 "GetNextSibValues",
                                                 "CreateXMLFile",
                                                 "GetXMLDoc",
                                                 "AddXMLValueWarning",
                                                 "GetXMLDocWithin",
                                                 "AddXMLValueNote"};
  return names;
}

// An empty lookup gives an all-null table.
NodesmithFunctions NodesmithFunctionsFrom(const std::function<void*(std::string_view name)>& lookup) {
  NodesmithFunctions f;
  if (!lookup) return f;
  const auto bind = [&](auto& entry, std::string_view name) {
    // The entry's own function pointer type, taken from decltype with the reference removed, is
    // what the looked-up address is cast to.
    entry = reinterpret_cast<std::remove_reference_t<decltype(entry)>>(lookup(name));
  };
  bind(f.StringArrayCreate, "NodesmithStringArrayCreate");
  bind(f.StringArraySet, "NodesmithStringArraySet");
  bind(f.StringArrayFree, "NodesmithStringArrayFree");
  bind(f.InitXMLTree, "InitXMLTree");
  bind(f.CreateCollChildNode, "CreateCollChildNode");
  bind(f.CreateIntChildNode, "CreateIntChildNode");
  bind(f.CreateChildNodeWithValues, "CreateChildNodeWithValues");
  bind(f.CreateCommentChildNode, "CreateCommentChildNode");
  bind(f.SetParentAsActiveNode, "SetParentAsActiveNode");
  bind(f.ReleaseXMLTree, "ReleaseXMLTree");
  bind(f.GetLevelOfActiveNode, "GetLevelOfActiveNode");
  bind(f.SetNextAsActiveNode, "SetNextAsActiveNode");
  bind(f.SetNextSibAsActiveNode, "SetNextSibAsActiveNode");
  bind(f.GetNextNodeIntValue, "GetNextNodeIntValue");
  bind(f.GetNextSibIntValue, "GetNextSibIntValue");
  bind(f.GetNextNodeValues, "GetNextNodeValues");
  bind(f.GetNextSibValues, "GetNextSibValues");
  bind(f.CreateXMLFile, "CreateXMLFile");
  bind(f.GetXMLDoc, "GetXMLDoc");
  bind(f.AddXMLValueWarning, "AddXMLValueWarning");
  bind(f.GetXMLDocWithin, "GetXMLDocWithin");
  bind(f.AddXMLValueNote, "AddXMLValueNote");
  return f;
}

// The table is copied, so the caller's may go away; null installs an all-null table and leaves
// gBound false.
void SetNodesmithFunctions(const NodesmithFunctions* functions) {
  gFunctions = functions ? *functions : NodesmithFunctions{};
  gBound = Complete(gFunctions);
}

bool NodesmithBound() { return gBound; }
const NodesmithFunctions& Nodesmith() { return gFunctions; }

// Each wrapper below returns false, its default or nothing when unbound.
bool XmlInitTree(const std::string& root) { return gBound && gFunctions.InitXMLTree(root.c_str()); }
void XmlCollChild(const std::string& name) {
  if (gBound) gFunctions.CreateCollChildNode(name.c_str());
}
void XmlIntChild(const std::string& name, int value) {
  if (gBound) gFunctions.CreateIntChildNode(name.c_str(), value);
}
void XmlValuesChild(const std::string& name, const ValueList& values) {
  if (!gBound) return;
  NodesmithStringArray* a = MakeArray(values);
  // When the array cannot be made, no child is created and nothing is reported.
  if (!a) return;
  gFunctions.CreateChildNodeWithValues(name.c_str(), a);
  gFunctions.StringArrayFree(a);
}
void XmlComment(const std::string& text) {
  if (gBound) gFunctions.CreateCommentChildNode(text.c_str());
}
bool XmlParent() { return gBound && gFunctions.SetParentAsActiveNode(); }
void XmlRelease() {
  if (gBound) gFunctions.ReleaseXMLTree();
}
void XmlReturnToLevel(int level) {
  if (!gBound) return;
  // Climbs one parent per step while the active level is above `level`, for at most 64 steps, and
  // stops when a climb fails; a target above the current level moves nothing. Example: active at
  // level 4, target 2 gives two parent calls.
  for (int guard = 0; guard < 64 && gFunctions.GetLevelOfActiveNode() > level; ++guard)
    if (!gFunctions.SetParentAsActiveNode()) return;
}
bool XmlNext(const std::string& name, const std::string& path) {
  return gBound && gFunctions.SetNextAsActiveNode(name.c_str(), path.c_str());
}
bool XmlNextSib(const std::string& name, const std::string& path) {
  return gBound && gFunctions.SetNextSibAsActiveNode(name.c_str(), path.c_str());
}
int XmlNextInt(const std::string& name, const std::string& path, int defaultValue) {
  return gBound ? gFunctions.GetNextNodeIntValue(name.c_str(), path.c_str(), defaultValue) : defaultValue;
}
int XmlNextSibInt(const std::string& name, const std::string& path, int defaultValue) {
  return gBound ? gFunctions.GetNextSibIntValue(name.c_str(), path.c_str(), defaultValue) : defaultValue;
}
ValueList XmlNextValues(const std::string& name, const std::string& path, const ValueList& defaults,
                        const ValueList& badDefaults) {
  return ReadValues(gFunctions.GetNextNodeValues, name, path, defaults, badDefaults);
}
ValueList XmlNextSibValues(const std::string& name, const std::string& path, const ValueList& defaults,
                           const ValueList& badDefaults) {
  return ReadValues(gFunctions.GetNextSibValues, name, path, defaults, badDefaults);
}
bool XmlCreateFile(const std::string& fileName) {
  return gBound && gFunctions.CreateXMLFile(fileName.c_str());
}
bool XmlGetDoc(const std::string& fileName) {
  // Once the end is signalled no file is parsed, so the readers fall back to their defaults.
  if (!gBound || EndSignalled()) return false;
  // The bounded read is used when present, with the byte bound for this file name; otherwise the
  // unbounded GetXMLDoc.
  if (gFunctions.GetXMLDocWithin)
    return gFunctions.GetXMLDocWithin(fileName.c_str(), PackageFileByteBound(fileName));
  return gFunctions.GetXMLDoc(fileName.c_str());
}
void XmlValueWarning(const std::string& query, const std::string& problem) {
  // Without the optional warning entry the warning is dropped.
  if (gBound && gFunctions.AddXMLValueWarning) gFunctions.AddXMLValueWarning(query.c_str(), problem.c_str());
}
void XmlValueWarning(const std::string& query, const std::string& problem, const std::string& outcome) {
  if (!gBound) return;
  // The note is preferred; the plain warning is the fallback and loses the `outcome` line.
  if (gFunctions.AddXMLValueNote)
    gFunctions.AddXMLValueNote(query.c_str(), problem.c_str(), outcome.c_str());
  else if (gFunctions.AddXMLValueWarning)
    gFunctions.AddXMLValueWarning(query.c_str(), problem.c_str());
}

}  // namespace zm
