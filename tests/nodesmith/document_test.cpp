#include <climits>

#include "test_support.h"

namespace zm::testing {
namespace {

using Strings = std::vector<std::string>;
using DocumentTest = NodesmithTest;

TEST_F(DocumentTest, WritesGoldenText) {
  ASSERT_TRUE(InitXMLTree("Tables"));
  CreateCommentChildNode("made by a test");
  CreateIntChildNode("Count", -3);
  CreateChildNodeWithValues("Names", {"a", "b & <c>"});
  CreateCollChildNode("Table1");
  CreateChildNodeWithValues("Empty", {});
  CreateChildNodeWithValues("One", {"x"});
  EXPECT_TRUE(SetParentAsActiveNode());
  CreateIntChildNode("Last", 7);
  EXPECT_EQ(SerializeCurrentDocument(),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<Tables>\n"
            "    <!--made by a test-->\n"
            "    <Count>-3</Count>\n"
            "    <Names>a | b &amp; &lt;c&gt;</Names>\n"
            "    <Table1>\n"
            "        <Empty />\n"
            "        <One>x</One>\n"
            "    </Table1>\n"
            "    <Last>7</Last>\n"
            "</Tables>\n");
  // The root holds the comment, the two value elements, the collection and the last element.
  ASSERT_TRUE(SetParentAsActiveNode());
  EXPECT_EQ(GetLevelOfActiveNode(), 0);
  EXPECT_EQ(GetNumChildNodes(), 1);
}

TEST_F(DocumentTest, ParsesIntegers) {
  const std::vector<std::pair<std::string, int>> cases = {
      {"12", 12},          {"-3", -3},       {"+5", 5},
      {"12abc", 12},       {"abc", 0},       {"", 0},
      {" \t\n 42 ", 42},   {"-", 0},         {"- 3", 0},
      {"2147483647", INT_MAX}, {"-2147483648", INT_MIN},
      {"99999999999999999999", INT_MAX}, {"-99999999999999999999", INT_MIN},
      {"0x1F", 0},         {"007", 7},
  };
  for (const auto& [text, value] : cases) EXPECT_EQ(ParseNodeInt(text), value) << '"' << text << '"';
}

TEST_F(DocumentTest, SplitsAndJoinsValueLists) {
  const std::vector<std::pair<std::string, Strings>> cases = {
      {"", {""}},
      {"a", {"a"}},
      {"a | b", {"a", "b"}},
      {"a|b", {"a|b"}},
      {"a |b", {"a |b"}},
      {"a| b", {"a| b"}},
      {" | ", {"", ""}},
      {"a |  | b", {"a", "", "b"}},
      {"1 | 2 | 3 | ", {"1", "2", "3", ""}},
  };
  for (const auto& [text, values] : cases) EXPECT_EQ(SplitValues(text), values) << '"' << text << '"';
  EXPECT_EQ(JoinValues({"x", "", "y"}), "x |  | y");
  EXPECT_EQ(SplitValues(JoinValues({"x", "", "y"})), (Strings{"x", "", "y"}));
  EXPECT_EQ(JoinValues({}), "");
}

constexpr const char* kTables =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<Tables>\n"
    "    <!--comment-->\n"
    "    <Count>2</Count>\n"
    "    <Stray>1</Stray>\n"
    "    <Table1>\n"
    "        <Name>x | y</Name>\n"
    "        <Size>12xy</Size>\n"
    "        <Kind>xy</Kind>\n"
    "        <Empty/>\n"
    "    </Table1>\n"
    "    <Table2>\n"
    "        <Name>z</Name>\n"
    "    </Table2>\n"
    "</Tables>\n";

// Reads kTables the way the configuration reader does; the same script serves every layout.
void ReadTablesScript() {
  EXPECT_EQ(GetLevelOfActiveNode(), 1);
  EXPECT_EQ(GetNumChildNodes(), 5);  // the comment counts
  // The comment comes first in document order: the query finds Count instead.
  EXPECT_EQ(GetNextNodeIntValue("Count", ".//Tables/", -1), 2);
  // Stray stands between Count and Table1: the query finds Table1 and the cursor moves there.
  EXPECT_TRUE(SetNextSibAsActiveNode("Table1", ".//Tables/"));
  EXPECT_EQ(GetLevelOfActiveNode(), 2);
  EXPECT_EQ(GetNextNodeValues("Name", ".//Tables/Table1/", {"d0", "d1", "d2", "d3"}, 4),
            (Strings{"x", "y", "d2", "d3"}));
  // Text that is not a whole number is no value: the default stands, reported.
  EXPECT_EQ(GetNextSibIntValue("Size", ".//Tables/Table1/", -1), -1);
  EXPECT_EQ(GetNextSibIntValue("Kind", ".//Tables/Table1/", -1), -1);
  EXPECT_EQ(GetNextSibValues("Empty", ".//Tables/Table1/", {"e"}, 1), (Strings{""}));
  EXPECT_EQ(GetNextSibIntValue("Missing", ".//Tables/Table1/", -5), -5);
  EXPECT_EQ(GetLevelOfActiveNode(), 3);  // still at Empty
  EXPECT_TRUE(SetNextUncleAsActiveNode("Table2", ".//Tables/"));
  EXPECT_EQ(GetNextNodeValues("Name", ".//Tables/Table2/", {"n"}, 1), (Strings{"z"}));
  EXPECT_TRUE(SetParentAsActiveNode());
  EXPECT_TRUE(SetParentAsActiveNode());
  EXPECT_EQ(GetLevelOfActiveNode(), 1);
}

TEST_F(DocumentTest, ReadsWrittenAndHandWrittenLayoutsAlike) {
  std::string noIndent;
  for (char c : std::string(kTables))
    if (c != '\n') noIndent += c;
  for (size_t at; (at = noIndent.find("    ")) != std::string::npos;) noIndent.erase(at, 4);
  std::string tabsCrlf;
  for (char c : std::string(kTables)) tabsCrlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  for (size_t at; (at = tabsCrlf.find("    ")) != std::string::npos;) tabsCrlf.replace(at, 4, "\t");

  for (const std::string& text : {std::string(kTables), noIndent, tabsCrlf}) {
    SCOPED_TRACE(text);
    ResetNodesmithState();
    ASSERT_TRUE(LoadText(text));
    ReadTablesScript();
    // Name of Table1 had 2 values where 4 were expected; Size and Kind are no numbers; Missing
    // was not found.
    const AlertItem* root = _errorAlerts->Root();
    ASSERT_EQ(root->NumberOfChildren(), 1);
    EXPECT_EQ(ChildTexts(root->ChildAtIndex(0)),
              (Strings{"Warning:XML Node .//Tables/Table1/Name does not have 4 entries!",
                       "Warning:XML Node .//Tables/Table1/Size \"12xy\" is not a number, the default is used",
                       "Warning:XML Node .//Tables/Table1/Kind \"xy\" is not a number, the default is used",
                       "XML Node .//Tables/Table1/Missing could not be found."}));
  }
}

TEST_F(DocumentTest, CompletesShortListsAndKeepsLongOnes) {
  ASSERT_TRUE(LoadText("<V><Pair>x | y</Pair><Pair>x | y</Pair></V>"));
  EXPECT_EQ(GetNextNodeValues("Pair", ".//V/", {"d0"}, 1), (Strings{"x", "y"}));
  EXPECT_FALSE(_errorAlerts->ErrorsOccured());
  // Defaults shorter than the expected count fill with empty values instead of reading past them.
  EXPECT_EQ(GetNextSibValues("Pair", ".//V/", {"d0", "d1", "d2"}, 4), (Strings{"x", "y", "d2", ""}));
  EXPECT_TRUE(_errorAlerts->ErrorsOccured());
}

TEST_F(DocumentTest, FallbackQueryMovesTheCursorEvenBackwards) {
  ASSERT_TRUE(LoadText("<Root><A><Deep>5</Deep></A><B>1</B><C>2</C></Root>"));
  ASSERT_TRUE(SetNextAsActiveNode("A", ".//Root/"));
  ASSERT_TRUE(SetNextSibAsActiveNode("B", ".//Root/"));
  // Deep lies before the active node: the query finds it and reading goes on from there.
  EXPECT_EQ(GetNextSibIntValue("Deep", ".//A/", -1), 5);
  EXPECT_EQ(GetLevelOfActiveNode(), 3);
  EXPECT_TRUE(SetNextUncleAsActiveNode("B", ".//Root/"));
  EXPECT_EQ(GetNextSibIntValue("C", ".//Root/", -1), 2);
  EXPECT_FALSE(_errorAlerts->ErrorsOccured());
}

TEST_F(DocumentTest, UnknownNodeLeavesCursorAndWarnsOnce) {
  ASSERT_TRUE(LoadText("<Root><A>1</A><B>2</B></Root>"));
  ASSERT_TRUE(SetNextAsActiveNode("A", ".//Root/"));
  log.clear();
  EXPECT_FALSE(SetNextSibAsActiveNode("Nope", ".//Root/"));
  EXPECT_EQ(log, (Strings{"**** Query *****", ".//Root/Nope", "No nodes found on path"}));
  // A query that is not valid XPath fails the same way, with its failure logged.
  EXPECT_EQ(GetNextSibIntValue("Nope", ".//Root/[[", 9), 9);
  const std::vector<std::string> defaults{"d"};
  EXPECT_EQ(GetNextSibValues("Nope", "", defaults, 1), std::nullopt);
  // The cursor never moved: B is still the next sibling.
  EXPECT_EQ(GetNextSibIntValue("B", "", -1), 2);
  const AlertItem* root = _errorAlerts->Root();
  ASSERT_EQ(root->NumberOfChildren(), 1);
  EXPECT_EQ(root->ChildAtIndex(0)->Text(), "In file /pkg.zxml/t.xml: ");
  EXPECT_EQ(ChildTexts(root->ChildAtIndex(0)),
            (Strings{"XML Node .//Root/Nope could not be found.",
                     "XML Node .//Root/[[Nope could not be found.", "XML Node Nope could not be found."}));
}

TEST_F(DocumentTest, ParentAtRootThenAtDocumentNode) {
  ASSERT_TRUE(InitXMLTree("Root"));
  EXPECT_EQ(GetLevelOfActiveNode(), 1);
  EXPECT_TRUE(SetParentAsActiveNode());
  EXPECT_EQ(GetLevelOfActiveNode(), 0);
  log.clear();
  EXPECT_FALSE(SetParentAsActiveNode());
  EXPECT_EQ(log, Strings{"Couldn't set parent as active node"});
  EXPECT_EQ(GetLevelOfActiveNode(), 0);
  // A document keeps one root element: a second one is refused, a comment is not.
  CreateCollChildNode("Second");
  CreateCommentChildNode("top");
  EXPECT_EQ(GetNumChildNodes(), 2);
  EXPECT_EQ(GetLevelOfActiveNode(), 0);
  // From the document node the next node in document order is the root element.
  EXPECT_TRUE(SetNextAsActiveNode("Root", ""));
}

TEST_F(DocumentTest, EveryCallWithoutDocumentIsHarmless) {
  _errorAlerts = std::make_unique<ErrorAlertOutline>(std::string("/p.zxml"));
  for (int round = 0; round < 2; ++round) {
    CreateCollChildNode("A");
    CreateIntChildNode("B", 1);
    CreateChildNodeWithValues("C", {"x"});
    CreateCommentChildNode("c");
    EXPECT_FALSE(SetParentAsActiveNode());
    EXPECT_FALSE(SetNextAsActiveNode("A", ".//"));
    EXPECT_FALSE(SetNextSibAsActiveNode("A", ".//"));
    EXPECT_FALSE(SetNextUncleAsActiveNode("A", ".//"));
    EXPECT_EQ(GetNextNodeIntValue("A", ".//", 4), 4);
    EXPECT_EQ(GetNextSibIntValue("A", ".//", 5), 5);
    EXPECT_EQ(GetNextNodeValues("A", ".//", {"d"}, 1), std::nullopt);
    EXPECT_EQ(GetNextSibValues("A", ".//", {"d"}, 1), std::nullopt);
    EXPECT_EQ(GetLevelOfActiveNode(), 0);
    EXPECT_EQ(GetNumChildNodes(), 0);
    EXPECT_EQ(SerializeCurrentDocument(), "");
    // Second round: after a document was made and released.
    ASSERT_TRUE(InitXMLTree("R"));
    ReleaseXMLTree();
  }
  EXPECT_FALSE(_errorAlerts->ErrorsOccured());
}

TEST_F(DocumentTest, InitFailureIsReportedAsCreateError) {
  _errorAlerts = std::make_unique<ErrorAlertOutline>(std::nullopt);
  EXPECT_FALSE(InitXMLTree(""));
  ASSERT_EQ(_errorAlerts->Root()->NumberOfChildren(), 1);
  EXPECT_EQ(_errorAlerts->Root()->ChildAtIndex(0)->Text(), "Error: Could not create XML Document ");
}

TEST_F(DocumentTest, RoundTripKeepsTextExactly) {
  const Strings values{"Grüße", "a&b", "<tag>", "quote \" and '", "  padded  ", "tab\there"};
  ASSERT_TRUE(InitXMLTree("Root"));
  CreateChildNodeWithValues("V", values);
  CreateCommentChildNode(" spaced comment ");
  CreateIntChildNode("I", INT_MIN);
  const std::string text = SerializeCurrentDocument();
  ReleaseXMLTree();
  ASSERT_TRUE(LoadText(text));
  EXPECT_EQ(GetNextNodeValues("V", "", {}, 0), values);
  EXPECT_EQ(GetNumChildNodes(), 1);  // the value element holds its text only
  EXPECT_EQ(GetNextSibIntValue("I", "", 0), 0);  // the comment comes first
  EXPECT_EQ(GetNextSibIntValue("I", ".//Root/", 0), INT_MIN);
}

}  // namespace
}  // namespace zm::testing
