/*
 * Keeps one process-wide XML document with a cursor (the active node), and builds or reads it
 * through that cursor. Writing calls append at the active node: only CreateCollChildNode moves the
 * cursor down, and SetParentAsActiveNode moves it back up. Reading calls take a candidate next to
 * the cursor and check it by name through CheckNode, which falls back to an XPath query over the
 * whole document; the cursor moves only to what is found. Problems go to the current error
 * collector when there is one. The document, cursor, file name, package and collector are globals
 * that ResetNodesmithState clears together.
 */
#include "nodesmith/document.h"
#include "nodesmith/package.h"

#include <climits>
#include <sstream>

#include "nodesmith/log.h"
#include "nodesmith/state.h"
#include "platform/numbers.h"
#include "platform/text.h"

namespace zm {

// Process-wide state shared with the package code. _activeNode is a handle into *_xmlDoc and must
// be cleared whenever the document goes.
std::unique_ptr<pugi::xml_document> _xmlDoc;
pugi::xml_node _activeNode;
std::optional<std::string> _currentFile;
std::unique_ptr<ConfigPackage> _configDirWrap;
std::unique_ptr<ErrorAlertOutline> _errorAlerts;

// The collector is dropped before the shared alert root that it points into, and the cursor before
// the document that it points into.
void ResetNodesmithState() {
  if (_errorAlerts) _errorAlerts->ReleaseWindow();
  _errorAlerts.reset();
  _configDirWrap.reset();
  _activeNode = pugi::xml_node();
  _xmlDoc.reset();
  _currentFile.reset();
  AlertItem::ReleaseData();
  SetAlertsQuiet(false);
}

namespace {

// The file name used in warnings; it is empty when no file is current, as for a freshly built
// tree.
std::string FileForWarnings() { return _currentFile.value_or(std::string()); }

// The text of a value element (or of a text node the query selected).
std::string_view NodeText(pugi::xml_node node) {
  // An XPath query that ends in text() selects the text node itself, and its value is the text.
  if (node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata) return node.value();
  return node.text().get();
}

// Appends a child of `type` to the active node. A document holds one root element, so a second
// element is never appended at the document node.
pugi::xml_node AppendAtActive(pugi::xml_node_type type, std::string_view name = "-") {
  // The name is only checked here, not set; callers set it on the returned element. Comments pass
  // the default "-" so that the empty-name check lets them through.
  if (!_xmlDoc || !_activeNode) return {};
  if (name.empty()) {
    NodesmithLog("Couldn't add an element without a name");
    return {};
  }
  if (type == pugi::node_element && _activeNode.type() == pugi::node_document &&
      _xmlDoc->document_element()) {
    NodesmithLog("Couldn't add a second root element");
    return {};
  }
  return _activeNode.append_child(type);
}

// Pre-order successor: the first child, else the next sibling of the node or of its nearest
// ancestor that has one. In a(b(c), d), the node after c is d.
pugi::xml_node NextInDocumentOrder(pugi::xml_node node) {
  if (!node) return {};
  if (pugi::xml_node child = node.first_child()) return child;
  for (pugi::xml_node n = node; n; n = n.parent())
    if (pugi::xml_node sib = n.next_sibling()) return sib;
  return {};
}

// Runs the node check on `candidate` and moves the active node to what it finds.
pugi::xml_node FindAndMove(pugi::xml_node candidate, std::string_view name, std::string_view path) {
  // With no document or no cursor nothing is searched, not even by the XPath fallback.
  if (!_xmlDoc || !_activeNode) return {};
  pugi::xml_node found = CheckNode(candidate, name, path);
  if (found) _activeNode = found;
  return found;
}

std::optional<std::vector<std::string>> CompleteValues(pugi::xml_node found, std::string_view name,
                                                       std::string_view path,
                                                       const std::vector<std::string>& defaults,
                                                       int expectedCount) {
  if (!found) return std::nullopt;
  // An element with empty text still yields one empty value.
  std::vector<std::string> values = SplitValues(NodeText(found));
  // Example: expectedCount 3, text "1 | 2" and defaults {"a","b","c"} give {"1","2","c"} and one
  // warning. Values past expectedCount are kept, and a count of zero or less skips the check.
  if (expectedCount > 0 && values.size() < static_cast<size_t>(expectedCount)) {
    if (_errorAlerts) _errorAlerts->AddNumValuesAlert(expectedCount, name, path, FileForWarnings());
    for (size_t k = values.size(); k < static_cast<size_t>(expectedCount); ++k)
      values.push_back(k < defaults.size() ? defaults[k] : std::string());
  }
  return values;
}

}  // namespace

// {"a","b"} gives "a | b". Both {} and {""} give "", which SplitValues reads back as {""}.
std::string JoinValues(const std::vector<std::string>& values) {
  std::string out;
  for (size_t i = 0; i < values.size(); ++i) {
    if (i) out += kValueSeparator;
    out += values[i];
  }
  return out;
}

// Each separator ends one value: "1 | 2 | 3" gives {"1","2","3"}, and "1 | " gives {"1",""},
// ending in an empty value.
std::vector<std::string> SplitValues(std::string_view text) {
  std::vector<std::string> values;
  size_t start = 0;
  for (size_t at = text.find(kValueSeparator); at != std::string_view::npos;
       at = text.find(kValueSeparator, start)) {
    values.emplace_back(text.substr(start, at - start));
    start = at + kValueSeparator.size();
  }
  values.emplace_back(text.substr(start));
  return values;
}

int ParseNodeInt(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' ||
                             text[i] == '\r' || text[i] == '\v' || text[i] == '\f'))
    ++i;
  bool negative = false;
  // The sign is taken whether or not digits follow, so "-" alone gives 0.
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  long long value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    // The accumulator stops at INT_MAX + 1, so a long run of digits cannot overflow long long.
    // "-2147483648" still reaches INT_MIN exactly, while "99999999999" clamps to INT_MAX.
    if (value > static_cast<long long>(INT_MAX) + 1) value = static_cast<long long>(INT_MAX) + 1;
  }
  if (negative) value = -value;
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

bool InitXMLTree(std::string_view rootName) {
  // The new tree is built aside and swapped in only on success, so a failure leaves any previous
  // document and cursor in place.
  auto doc = std::make_unique<pugi::xml_document>();
  pugi::xml_node root = doc->append_child(pugi::node_element);
  if (!root || rootName.empty() || !root.set_name(std::string(rootName).c_str())) {
    if (_errorAlerts) _errorAlerts->AddCreateError("XML Document " + std::string(rootName));
    return false;
  }
  _xmlDoc = std::move(doc);
  _activeNode = root;
  _currentFile.reset();
  return true;
}

void CreateCollChildNode(std::string_view name) {
  pugi::xml_node node = AppendAtActive(pugi::node_element, name);
  if (!node) return;
  node.set_name(std::string(name).c_str());
  // The cursor enters the new element, so the children that follow nest inside it until
  // SetParentAsActiveNode.
  _activeNode = node;
}

void CreateIntChildNode(std::string_view name, int value) {
  pugi::xml_node node = AppendAtActive(pugi::node_element, name);
  if (!node) return;
  node.set_name(std::string(name).c_str());
  // The cursor stays on the parent, so sibling values can follow directly.
  node.text().set(FormatInt(value).c_str());
}

void CreateChildNodeWithValues(std::string_view name, const std::vector<std::string>& values) {
  pugi::xml_node node = AppendAtActive(pugi::node_element, name);
  if (!node) return;
  node.set_name(std::string(name).c_str());
  // Names typed by the user or given by a device may hold any bytes: only well-formed XML is
  // written.
  const std::string text = XmlSafeText(JoinValues(values));
  // An empty joined text leaves the element without a text child, so it is written as an empty
  // element.
  if (!text.empty()) node.text().set(text.c_str());
}

void CreateCommentChildNode(std::string_view text) {
  pugi::xml_node node = AppendAtActive(pugi::node_comment);
  if (node) node.set_value(XmlSafeText(text).c_str());
}

bool SetParentAsActiveNode() {
  // From the root element the parent is the document node, so one step up succeeds; the document
  // node has no parent, so a further step returns false. At the document node, AppendAtActive
  // refuses a second root element.
  pugi::xml_node parent = _activeNode ? _activeNode.parent() : pugi::xml_node();
  if (!parent) {
    NodesmithLog("Couldn't set parent as active node");
    return false;
  }
  _activeNode = parent;
  return true;
}

void ReleaseXMLTree() {
  // The cursor is cleared first because it points into the document; the collector and the package
  // are left as they are.
  _activeNode = pugi::xml_node();
  _xmlDoc.reset();
  _currentFile.reset();
}

pugi::xml_node CheckNode(pugi::xml_node candidate, std::string_view name, std::string_view path) {
  // Fast path: the candidate is taken when it is an element with exactly that name, without
  // running XPath or tracing.
  if (candidate && candidate.type() == pugi::node_element && name == candidate.name()) return candidate;
  if (!_xmlDoc) return {};
  // Path and name are joined as given, so "/Config/Camera/" + "Gain" becomes
  // "/Config/Camera/Gain"; the path has to end in a slash to make a child step.
  std::string query(path);
  query += name;
  NodesmithTrace("**** Query *****");
  NodesmithTrace(query);
  pugi::xml_node found;
  std::string failure;
  try {
    // select_node gives the first match in document order, which may lie before the cursor, so a
    // read can move the cursor backward.
    pugi::xpath_node hit = _xmlDoc->select_node(query.c_str());
    found = hit.node();
  } catch (const pugi::xpath_exception& e) {
    failure = std::string("XPath query failed: ") + e.what();
    failure += " at offset " + FormatInt(e.result().offset);
  } catch (const std::exception& e) {
    failure = std::string("XPath query failed: ") + e.what();
  }
  // A query that fails to compile also gets an unknown-node alert, followed by the parser's
  // message in the log.
  if (found) return found;
  NodesmithTrace("No nodes found on path");
  if (_errorAlerts) _errorAlerts->AddUnknownNodeAlert(query, FileForWarnings());
  if (!failure.empty()) {
    NodesmithLog(failure);
    NodesmithLog("The query is not valid XPath 1.0; check the path given for this element");
  }
  return {};
}

bool SetNextAsActiveNode(std::string_view name, std::string_view path) {
  return static_cast<bool>(FindAndMove(NextInDocumentOrder(_activeNode), name, path));
}

bool SetNextSibAsActiveNode(std::string_view name, std::string_view path) {
  return static_cast<bool>(FindAndMove(_activeNode.next_sibling(), name, path));
}

bool SetNextUncleAsActiveNode(std::string_view name, std::string_view path) {
  // With the cursor on the root element, the parent is the document node, which has no sibling, so
  // only the XPath fallback can succeed.
  return static_cast<bool>(FindAndMove(_activeNode.parent().next_sibling(), name, path));
}

namespace {

// The integer an element holds; text, nothing or a number beyond 32 bits gives the default,
// named in the error report.
int NodeIntOrDefault(pugi::xml_node found, std::string_view name, std::string_view path, int defaultValue) {
  if (!found) return defaultValue;
  const std::string_view text = NodeText(found);
  // The warning names the same query that CheckNode runs.
  if (IsInt32Text(text)) return ParseNodeInt(text);
  AddXMLValueWarning(std::string(path) + std::string(name),
                     "\"" + std::string(text) + "\" is not a number, the default is used");
  return defaultValue;
}

}  // namespace

int GetNextNodeIntValue(std::string_view name, std::string_view path, int defaultValue) {
  pugi::xml_node found = FindAndMove(NextInDocumentOrder(_activeNode), name, path);
  return NodeIntOrDefault(found, name, path, defaultValue);
}

int GetNextSibIntValue(std::string_view name, std::string_view path, int defaultValue) {
  pugi::xml_node found = FindAndMove(_activeNode.next_sibling(), name, path);
  return NodeIntOrDefault(found, name, path, defaultValue);
}

std::optional<std::vector<std::string>> GetNextNodeValues(std::string_view name, std::string_view path,
                                                          const std::vector<std::string>& defaults,
                                                          int expectedCount) {
  return CompleteValues(FindAndMove(NextInDocumentOrder(_activeNode), name, path), name, path,
                        defaults, expectedCount);
}

std::optional<std::vector<std::string>> GetNextSibValues(std::string_view name, std::string_view path,
                                                         const std::vector<std::string>& defaults,
                                                         int expectedCount) {
  return CompleteValues(FindAndMove(_activeNode.next_sibling(), name, path), name, path, defaults,
                        expectedCount);
}

int GetLevelOfActiveNode() {
  int level = 0;
  // The document node is level 0 and the root element level 1; with no cursor the level is 0.
  for (pugi::xml_node n = _activeNode; n && n.type() != pugi::node_document; n = n.parent()) ++level;
  return level;
}

int GetNumChildNodes() {
  int count = 0;
  // Counts every child node, text and comments included, so a value element with text counts 1.
  for (pugi::xml_node n = _activeNode.first_child(); n; n = n.next_sibling()) ++count;
  return count;
}

void AddXMLValueWarning(std::string_view query, std::string_view problem) {
  if (_errorAlerts) _errorAlerts->AddValueAlert(query, problem, FileForWarnings());
}

void AddXMLValueNote(std::string_view query, std::string_view problem, std::string_view outcome) {
  if (_errorAlerts) _errorAlerts->AddValueAlert(query, problem, FileForWarnings(), outcome);
}

std::string SerializeCurrentDocument() {
  if (!_xmlDoc) return {};
  std::ostringstream out;
  // The declaration is written here and pugixml's own is turned off, so it appears exactly once
  // and in this form.
  out << kXmlDeclaration;
  _xmlDoc->save(out, "    ", pugi::format_indent | pugi::format_no_declaration, pugi::encoding_utf8);
  return out.str();
}

}  // namespace zm
