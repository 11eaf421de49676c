/* The plain C interface of the XML plug-in Nodesmith.so.
 *
 * Only int, bool, UTF-8 C strings and NodesmithStringArray cross this interface; no C++
 * exception ever leaves it. Every function is called from the GUI thread, one call at a time.
 *
 * Who frees what:
 * - Strings and arrays passed in are borrowed: the plug-in copies what it keeps.
 * - A string returned by StartOpenPanel, StartSavePanel, GetPathExtension or GetParentDirectory is
 *   new and owned by the caller, who frees it with NodesmithStringFree. A null result is "none".
 * - An array returned by GetNextNodeValues or GetNextSibValues is new and owned by the caller, who
 *   frees it with NodesmithStringArrayFree; except that when no node is found the caller's own
 *   `defaults` pointer comes back, which the caller frees once, as it would have anyway.
 * - Arrays the caller builds with NodesmithStringArrayCreate are freed with
 *   NodesmithStringArrayFree.
 */
#ifndef ZM_NODESMITH_NODESMITH_H
#define ZM_NODESMITH_NODESMITH_H

#include <stdbool.h>

#ifdef __cplusplus
extern "C" {
#endif

#define NODESMITH_EXPORT __attribute__((visibility("default")))

/* An array of `count` UTF-8 strings; every item is non-null. */
typedef struct NodesmithStringArray {
  int count;
  char** items;
} NodesmithStringArray;

/* A new array of `count` empty strings (null when count is negative or memory runs out). */
NODESMITH_EXPORT NodesmithStringArray* NodesmithStringArrayCreate(int count);
/* Replaces item `index` with a copy of `text`; false for an index out of range or a null text. */
NODESMITH_EXPORT bool NodesmithStringArraySet(NodesmithStringArray* array, int index, const char* text);
NODESMITH_EXPORT void NodesmithStringArrayFree(NodesmithStringArray* array);
NODESMITH_EXPORT void NodesmithStringFree(char* text);

/* Readies the panels, alerts and report window inside the host's running QApplication. Called
 * once right after loading, before any other call. */
NODESMITH_EXPORT void InitializeCocoa(void);

/* Building a document at the active node. */
NODESMITH_EXPORT bool InitXMLTree(const char* rootName);
NODESMITH_EXPORT void CreateCollChildNode(const char* name);
NODESMITH_EXPORT void CreateIntChildNode(const char* name, int value);
NODESMITH_EXPORT void CreateChildNodeWithValues(const char* name, const NodesmithStringArray* values);
NODESMITH_EXPORT void CreateCommentChildNode(const char* text);
NODESMITH_EXPORT bool SetParentAsActiveNode(void);
NODESMITH_EXPORT void ReleaseXMLTree(void);

/* Reading: `path` is an XPath query ending in "/" that `name` completes, used when the next node
 * is not named `name`. */
NODESMITH_EXPORT bool SetNextAsActiveNode(const char* name, const char* path);
NODESMITH_EXPORT bool SetNextSibAsActiveNode(const char* name, const char* path);
NODESMITH_EXPORT bool SetNextUncleAsActiveNode(const char* name, const char* path);
NODESMITH_EXPORT int GetNextNodeIntValue(const char* name, const char* path, int defaultValue);
NODESMITH_EXPORT int GetNextSibIntValue(const char* name, const char* path, int defaultValue);
NODESMITH_EXPORT NodesmithStringArray* GetNextNodeValues(const char* name, const char* path,
                                                         NodesmithStringArray* defaults,
                                                         int expectedCount);
NODESMITH_EXPORT NodesmithStringArray* GetNextSibValues(const char* name, const char* path,
                                                        NodesmithStringArray* defaults,
                                                        int expectedCount);
NODESMITH_EXPORT int GetLevelOfActiveNode(void);
NODESMITH_EXPORT int GetNumChildNodes(void);
/* The host replaced a value of the current file that was out of range by its default: a warning
 * "Warning:XML Node " + query + " " + problem in the error report. */
NODESMITH_EXPORT void AddXMLValueWarning(const char* query, const char* problem);
/* The host found a value of the current file wrong and did what `outcome` says with it: the same
 * warning, with the line `outcome` under it in place of "-> The value is set to default". */
NODESMITH_EXPORT void AddXMLValueNote(const char* query, const char* problem, const char* outcome);

/* The package. A null path means "none". */
NODESMITH_EXPORT bool InitXMLConfigPackage(void);
NODESMITH_EXPORT bool CreateXMLFile(const char* fileName);
NODESMITH_EXPORT bool WriteXMLConfigDir(const char* packagePath);
/* Writes the package in memory complete and synced into a fresh hidden directory beside
 * packagePath and returns that directory's path (the caller frees it), or NULL on failure. Nothing
 * at packagePath or beside it is touched, and no alert is shown. */
NODESMITH_EXPORT char* WriteXMLConfigCopy(const char* packagePath);
/* Moves the directory copyPath (from WriteXMLConfigCopy) to packagePath only where nothing is:
 * nothing is ever replaced, exchanged or backed up. 0, EEXIST when something is at packagePath
 * (or came there meanwhile), or another errno value; the copy stays where it was on failure. */
NODESMITH_EXPORT int PlaceXMLConfigCopy(const char* copyPath, const char* packagePath);
NODESMITH_EXPORT bool LoadXMLConfigDir(const char* packagePath);
NODESMITH_EXPORT bool GetXMLDoc(const char* fileName);
/* GetXMLDoc for a file that may hold at most maxBytes bytes: a larger one is not read and is
 * reported as unparsable, with its size. maxBytes of 0 or less, or beyond the plug-in's own cap,
 * stands for that cap. */
NODESMITH_EXPORT bool GetXMLDocWithin(const char* fileName, long maxBytes);
NODESMITH_EXPORT void ReleaseXMLConfigPackage(void);
NODESMITH_EXPORT void ShowErrorAlertsIfOccur(void);
/* Quiet (true): no alert or report window waits for a person; each is logged to standard error and
 * a question is answered by its cancel button. For a host that is ending without anyone there. */
NODESMITH_EXPORT void SetAlertsQuiet(bool quiet);

/* Panels and paths. */
NODESMITH_EXPORT char* StartOpenPanel(const NodesmithStringArray* extensions);
NODESMITH_EXPORT char* StartSavePanel(const char* extension);
NODESMITH_EXPORT char* GetPathExtension(const char* path);
NODESMITH_EXPORT char* GetParentDirectory(const char* path);
NODESMITH_EXPORT bool CreateFileIfNotExists(const char* path);
/* When nothing is at packagePath but a save of it was interrupted and left a complete copy, the
 * path of that copy (which LoadXMLConfigDir of packagePath offers to restore); else NULL. */
NODESMITH_EXPORT char* FindInterruptedSave(const char* packagePath);

#ifdef __cplusplus
}
#endif

#endif /* ZM_NODESMITH_NODESMITH_H */
