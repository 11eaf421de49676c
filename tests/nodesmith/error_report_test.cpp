/*
 * Tests the error report that loading and saving build: a shared root alert item holding one title
 * per file with its warnings, plus file-level errors, each entry carrying explanation children.
 * Entries arrive through directory loading and node queries, or straight from the outline's Add
 * calls. A warning joins the current title only while its file is the same; otherwise a new title
 * opens. ShowErrorAlertsIfOccur shows each new batch once, in a window from the fixture's factory
 * or in the log when there is none. A new load or package init closes that window and empties the
 * report.
 */
#include "test_support.h"

namespace zm::testing {
namespace {

using Strings = std::vector<std::string>;
using ErrorReportTest = NodesmithTest;

// Each node has one value where two are expected, so default "b" fills the second slot and one
// warning per node goes under the Variables.xml title.
TEST_F(ErrorReportTest, LoadReportGroupsWarningsUnderTheirFile) {
  const fs::path p = dir / "Set.zxml";
  fs::create_directory(p);
  WriteText(p / "Variables.xml", "<Variables><V1>1</V1><V2>2</V2></Variables>");
  ASSERT_TRUE(LoadXMLConfigDir(p.string()));
  ASSERT_TRUE(GetXMLDoc("Variables.xml"));
  EXPECT_EQ(GetNextNodeValues("V1", ".//Variables/", {"a", "b"}, 2), (Strings{"1", "b"}));
  EXPECT_EQ(GetNextSibValues("V2", ".//Variables/", {"a", "b"}, 2), (Strings{"2", "b"}));
  ReleaseXMLTree();
  // A missing file becomes its own error item at the root, not under a file title.
  EXPECT_FALSE(GetXMLDoc("Tables.xml"));

  const AlertItem* root = _errorAlerts->Root();
  EXPECT_EQ(root, AlertItem::RootItem());
  EXPECT_EQ(root->Text(), "Corrupt entries are set to default values");
  EXPECT_EQ(root->FontType(), kAlertFontError);
  ASSERT_EQ(root->NumberOfChildren(), 2);
  const AlertItem* title = root->ChildAtIndex(0);
  EXPECT_EQ(title->Text(), "In file " + p.string() + "/Variables.xml: ");
  EXPECT_EQ(title->FontType(), kAlertFontTitle);
  // The warnings keep query order, and each gets one explanation child in text font.
  EXPECT_EQ(ChildTexts(title), (Strings{"Warning:XML Node .//Variables/V1 does not have 2 entries!",
                                        "Warning:XML Node .//Variables/V2 does not have 2 entries!"}));
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(title->ChildAtIndex(i)->FontType(), kAlertFontText);
    EXPECT_EQ(ChildTexts(title->ChildAtIndex(i)),
              Strings{"Might be due to updates.Missing values are set to default"});
  }
  const AlertItem* missing = root->ChildAtIndex(1);
  EXPECT_EQ(missing->Text(), "Can not find file " + p.string() + "/Tables.xml");
  EXPECT_EQ(missing->FontType(), kAlertFontError);
  EXPECT_EQ(ChildTexts(missing), Strings{"-> All objects are set to default"});
  EXPECT_EQ(missing->Parent(), root);
}

// The description is split at each newline and text after the last one is dropped: "first\nrest"
// gives only "first", "\n" gives one empty line, and the closing line is always appended.
TEST_F(ErrorReportTest, ParserDescriptionBecomesOneChildPerLine) {
  const std::vector<std::pair<std::string, Strings>> cases = {
      {"first\nsecond\n", {"first", "second"}},
      {"first\nrest", {"first"}},
      {"no break", {}},
      {"", {}},
      {"\n", {""}},
  };
  for (const auto& [description, lines] : cases) {
    ErrorAlertOutline outline(std::string("/p.zxml"));
    outline.AddXMLParseErrorAlert(description, "f.xml");
    Strings expected = lines;
    expected.push_back("-> All objects are set to default");
    ASSERT_EQ(outline.Root()->NumberOfChildren(), 1);
    EXPECT_EQ(outline.Root()->ChildAtIndex(0)->Text(), "Error when parsing XML in file /p.zxml/f.xml: ");
    EXPECT_EQ(ChildTexts(outline.Root()->ChildAtIndex(0)), expected) << description;
  }
}

// Without a package path the titles read "In file /A.xml: ". The create error between does not end
// A's title, so q2 still joins it; B and then A again each open a new title.
TEST_F(ErrorReportTest, FileThatWarnsAgainGetsSecondTitle) {
  ErrorAlertOutline outline(std::nullopt);
  outline.AddUnknownNodeAlert("q1", "A.xml");
  outline.AddNumValuesAlert(3, "N", ".//P/", "A.xml");
  outline.AddCreateError("file X.xml");
  outline.AddUnknownNodeAlert("q2", "A.xml");  // still the current title
  outline.AddUnknownNodeAlert("q3", "B.xml");
  outline.AddUnknownNodeAlert("q4", "A.xml");
  EXPECT_EQ(ChildTexts(outline.Root()),
            (Strings{"In file /A.xml: ", "Error: Could not create file X.xml", "In file /B.xml: ",
                     "In file /A.xml: "}));
  EXPECT_EQ(ChildTexts(outline.Root()->ChildAtIndex(0)),
            (Strings{"XML Node q1 could not be found.", "Warning:XML Node .//P/N does not have 3 entries!",
                     "XML Node q2 could not be found."}));
  EXPECT_EQ(outline.Root()->ChildAtIndex(2)->NumberOfChildren(), 1);
  EXPECT_EQ(outline.Root()->ChildAtIndex(3)->NumberOfChildren(), 1);
  // Five is past the four root children, and an index out of range gives null.
  EXPECT_EQ(outline.Root()->ChildAtIndex(5), nullptr);
}

TEST_F(ErrorReportTest, ValueWarningsGoUnderTheCurrentFilesTitle) {
  const fs::path p = dir / "Set.zxml";
  fs::create_directory(p);
  WriteText(p / "A.xml", "<A><V>1</V></A>");
  // With no collector yet, this warning has no effect on the report.
  AddXMLValueWarning(".//A/V", "dropped");  // no collector yet
  ASSERT_TRUE(LoadXMLConfigDir(p.string()));
  ASSERT_TRUE(GetXMLDoc("A.xml"));
  // The miss on W and then the value warning both go under A.xml's title, the value warning
  // carrying its own explanation child.
  EXPECT_FALSE(GetNextSibValues("W", ".//A/", {"d"}, 1).has_value());
  AddXMLValueWarning(".//A/V", "value 7 is out of range");
  ReleaseXMLTree();
  const AlertItem* root = _errorAlerts->Root();
  ASSERT_EQ(root->NumberOfChildren(), 1);
  const AlertItem* title = root->ChildAtIndex(0);
  EXPECT_EQ(title->Text(), "In file " + p.string() + "/A.xml: ");
  EXPECT_EQ(ChildTexts(title),
            (Strings{"XML Node .//A/W could not be found.", "Warning:XML Node .//A/V value 7 is out of range"}));
  EXPECT_EQ(ChildTexts(title->ChildAtIndex(1)), Strings{"-> The value is set to default"});
  EXPECT_TRUE(_errorAlerts->ErrorsOccured());
}

TEST_F(ErrorReportTest, ReportIsShownOncePerBatch) {
  ShowErrorAlertsIfOccur();  // no collector
  ASSERT_TRUE(InitXMLConfigPackage());
  ShowErrorAlertsIfOccur();  // no entries
  EXPECT_EQ(windows.shows, 0);
  ASSERT_TRUE(InitXMLTree("Root"));
  ASSERT_TRUE(CreateXMLFile("A.xml"));
  EXPECT_FALSE(CreateXMLFile("A.xml"));
  ShowErrorAlertsIfOccur();
  ShowErrorAlertsIfOccur();
  EXPECT_EQ(windows.shows, 1);
  // The title is the package path followed by " - Error Alerts", and the path is empty here.
  EXPECT_EQ(windows.lastTitle, " - Error Alerts");
  EXPECT_EQ(ChildTexts(_errorAlerts->Root()), Strings{"Error: Could not create file A.xml"});
  EXPECT_EQ(ChildTexts(_errorAlerts->Root()->ChildAtIndex(0)),
            Strings{"-> Saving XML Configuration was not successful!"});
  // A new entry is a new batch, shown in the same window while it is open ...
  EXPECT_FALSE(CreateXMLFile("A.xml"));
  // The new entry is shown again in the open window, so no second window is made.
  ShowErrorAlertsIfOccur();
  EXPECT_EQ(windows.shows, 2);
  EXPECT_EQ(windows.made, 1);
  // ... and in a new one once the user closed it.
  windows.open = false;
  EXPECT_FALSE(CreateXMLFile("A.xml"));
  // With the window closed, the factory makes a new one.
  ShowErrorAlertsIfOccur();
  EXPECT_EQ(windows.made, 2);
  // The collector and its report outlive the package.
  ReleaseXMLConfigPackage();
  // All three create errors are still in the report after the package is released.
  EXPECT_EQ(_errorAlerts->Root()->NumberOfChildren(), 3);
}

// Loading another directory closes the open window and leaves the report empty with no errors
// flagged.
TEST_F(ErrorReportTest, NewLoadClosesTheWindowAndStartsEmpty) {
  ASSERT_TRUE(InitXMLConfigPackage());
  EXPECT_FALSE(GetXMLDoc("Missing.xml"));
  ShowErrorAlertsIfOccur();
  ASSERT_TRUE(windows.open);
  fs::create_directory(dir / "Next.zxml");
  ASSERT_TRUE(LoadXMLConfigDir((dir / "Next.zxml").string()));
  EXPECT_FALSE(windows.open);
  EXPECT_EQ(windows.closes, 1);
  EXPECT_EQ(_errorAlerts->Root()->NumberOfChildren(), 0);
  EXPECT_FALSE(_errorAlerts->ErrorsOccured());
  // A new save does the same.
  EXPECT_FALSE(GetXMLDoc("Missing.xml"));
  ShowErrorAlertsIfOccur();
  // Initialising a package likewise closes the window and empties the report.
  ASSERT_TRUE(InitXMLConfigPackage());
  EXPECT_EQ(windows.closes, 2);
  EXPECT_EQ(_errorAlerts->Root()->NumberOfChildren(), 0);
}

// Without a factory the report goes to the log: the window title, the root text, then each item
// indented two spaces per level below the root.
TEST_F(ErrorReportTest, WithoutWindowTheReportGoesToTheLog) {
  SetReportWindowFactory(nullptr);
  ErrorAlertOutline outline(std::string("/p.zxml"));
  outline.AddGetNoXMLFileAlert("f.xml");
  log.clear();
  outline.ShowErrorAlertsIfOccur();
  EXPECT_EQ(log, (Strings{"/p.zxml - Error Alerts", "Corrupt entries are set to default values",
                          "  Can not find file /p.zxml/f.xml", "    -> All objects are set to default"}));
}

}  // namespace
}  // namespace zm::testing
