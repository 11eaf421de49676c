// One XML document with an active-node cursor.
//
// A document is built by appending children at the active node and moving the active node down
// and up; it is read by asking for the next node of a given name and taking its text as an
// integer or as a value list. A value list is its values joined by " | ". A reading call that
// finds nothing by name evaluates the XPath query path + name over the whole document, and when
// that finds nothing either it records an unknown-node warning in the current collector. A failed
// reading call never moves the active node.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

namespace zm {

inline constexpr std::string_view kValueSeparator = " | ";
inline constexpr std::string_view kXmlDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

// Value lists.
std::string JoinValues(const std::vector<std::string>& values);
// Splits at every " | "; an empty text gives one empty value.
std::vector<std::string> SplitValues(std::string_view text);
// Leading blanks skipped, optional sign, the digits that follow; clamped to the 32-bit range; 0
// for a text that does not begin with a number.
int ParseNodeInt(std::string_view text);

// Writing.
bool InitXMLTree(std::string_view rootName);
void CreateCollChildNode(std::string_view name);
void CreateIntChildNode(std::string_view name, int value);
void CreateChildNodeWithValues(std::string_view name, const std::vector<std::string>& values);
void CreateCommentChildNode(std::string_view text);
bool SetParentAsActiveNode();
void ReleaseXMLTree();

// Reading.
bool SetNextAsActiveNode(std::string_view name, std::string_view path);
bool SetNextSibAsActiveNode(std::string_view name, std::string_view path);
bool SetNextUncleAsActiveNode(std::string_view name, std::string_view path);
int GetNextNodeIntValue(std::string_view name, std::string_view path, int defaultValue);
int GetNextSibIntValue(std::string_view name, std::string_view path, int defaultValue);
// The completed value list, or nullopt when no node was found (the caller then uses its
// defaults).
std::optional<std::vector<std::string>> GetNextNodeValues(std::string_view name, std::string_view path,
                                                          const std::vector<std::string>& defaults,
                                                          int expectedCount);
std::optional<std::vector<std::string>> GetNextSibValues(std::string_view name, std::string_view path,
                                                         const std::vector<std::string>& defaults,
                                                         int expectedCount);
int GetLevelOfActiveNode();
// The host found a value of the current file out of range and used its default: a value warning
// for the current file in the current collector (dropped when there is none).
void AddXMLValueWarning(std::string_view query, std::string_view problem);
// The same with the line under it saying what the host did with the value.
void AddXMLValueNote(std::string_view query, std::string_view problem, std::string_view outcome);
int GetNumChildNodes();

// The node check of the reading calls: the candidate when its name is `name`, else the first node
// in document order that the query path + name selects, else null (and an unknown-node warning).
pugi::xml_node CheckNode(pugi::xml_node candidate, std::string_view name, std::string_view path);

// The current document as text: declaration, one element per line, four blanks per level, value
// elements on one line. Empty when there is no document.
std::string SerializeCurrentDocument();

}  // namespace zm
