/*
 * Builds Nodesmith tables from the XML core linked into the binary instead of a plug-in bound at
 * run time. StaticNodesmithFunctions sets every entry, optional ones included, so installing its
 * table through SetNodesmithFunctions gives a bound table. BindStaticNodesmith fills that table
 * and the package table of load, save, panel and alert functions, but installs neither.
 */
#include "config/nodesmith_static.h"

#include "config/lifecycle.h"
#include "nodesmith/nodesmith.h"

namespace zm {

// Each entry takes the address of the global C function of the same name; all twenty-two entries
// are set.
NodesmithFunctions StaticNodesmithFunctions() {
  NodesmithFunctions f;
  f.StringArrayCreate = ::NodesmithStringArrayCreate;
  f.StringArraySet = ::NodesmithStringArraySet;
  f.StringArrayFree = ::NodesmithStringArrayFree;
  f.InitXMLTree = ::InitXMLTree;
  f.CreateCollChildNode = ::CreateCollChildNode;
  f.CreateIntChildNode = ::CreateIntChildNode;
  f.CreateChildNodeWithValues = ::CreateChildNodeWithValues;
  f.CreateCommentChildNode = ::CreateCommentChildNode;
  f.SetParentAsActiveNode = ::SetParentAsActiveNode;
  f.ReleaseXMLTree = ::ReleaseXMLTree;
  f.GetLevelOfActiveNode = ::GetLevelOfActiveNode;
  f.SetNextAsActiveNode = ::SetNextAsActiveNode;
  f.SetNextSibAsActiveNode = ::SetNextSibAsActiveNode;
  f.GetNextNodeIntValue = ::GetNextNodeIntValue;
  f.GetNextSibIntValue = ::GetNextSibIntValue;
  f.GetNextNodeValues = ::GetNextNodeValues;
  f.GetNextSibValues = ::GetNextSibValues;
  f.CreateXMLFile = ::CreateXMLFile;
  f.GetXMLDoc = ::GetXMLDoc;
  f.AddXMLValueWarning = ::AddXMLValueWarning;
  f.GetXMLDocWithin = ::GetXMLDocWithin;
  f.AddXMLValueNote = ::AddXMLValueNote;
  return f;
}

bool BindStaticNodesmith(NodesmithFunctions* files, NodesmithPackageFunctions* package) {
  // With either pointer null nothing is written and false is returned.
  if (files == nullptr || package == nullptr) return false;
  *files = StaticNodesmithFunctions();
  package->InitXMLConfigPackage = &::InitXMLConfigPackage;
  package->WriteXMLConfigDir = &::WriteXMLConfigDir;
  package->WriteXMLConfigCopy = &::WriteXMLConfigCopy;
  package->PlaceXMLConfigCopy = &::PlaceXMLConfigCopy;
  package->LoadXMLConfigDir = &::LoadXMLConfigDir;
  package->ReleaseXMLConfigPackage = &::ReleaseXMLConfigPackage;
  package->ShowErrorAlertsIfOccur = &::ShowErrorAlertsIfOccur;
  package->StartOpenPanel = &::StartOpenPanel;
  package->StartSavePanel = &::StartSavePanel;
  package->StringFree = &::NodesmithStringFree;
  package->FindInterruptedSave = &::FindInterruptedSave;
  package->SetAlertsQuiet = &::SetAlertsQuiet;
  return true;
}

}  // namespace zm
