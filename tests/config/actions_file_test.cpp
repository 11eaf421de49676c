// The actions files: layout, round trip into a fresh model, defaults for what is missing, and the
// checks of the numbers read.
#include "config/actions_file.h"

#include "config/prefs_vars_files.h"

#include <climits>

#include "files_fixture.h"

namespace zm::test {
namespace {

// Fixture for the actions-file reader and writer: MakeAction builds records whose stored fields
// all differ from the defaults, SaveActions and LoadActions run the writer and the reader, and
// PutActionsFile with ActionXml writes hand-made files for the reader's checks. What the reader
// reported is looked up afterwards with ReportTexts, ReportHas and ReportContains.
class ActionsFileTest : public ConfigFilesTest {
 protected:
  // An action with a value other than its default in every stored field.
  static _action* MakeAction(int i) {
    // The record is value-initialised, so any field not set below starts at zero; the caller takes
    // it, either into ActionList or into a unique_ptr for comparison.
    _action* a = new _action{};
    // The index keeps the names apart, and the ü checks that a non-ASCII name keeps its UTF-8
    // bytes; action 0's name is the first General value, "Action ü 0".
    CopyToField(a->actName, sizeof a->actName, "Action ü " + std::to_string(i));
    a->actUseVariable = 1;
    // Written in 4096ths: 3 / 4096 appears in the General text as its third value, 3.
    a->actFilter = 3.0f / 4096.0f;
    a->actCalibrate = 1;
    a->actFilterTrigSelect = 2;
    a->actSlideRSetting = 3;
    // Not written as given: the General text carries 65536 in its place, and a load sets
    // kSliderRangeWritten, so this 511 is only seen again in the record the writer left alone.
    a->actSliderangeValue = 511;
    // Source action 2 is in range only while the list holds at least two actions; the test that
    // saves a single action sets it back to 0.
    a->actActionSourceNr = 2;
    a->actBehaveMode = 5;
    a->actBehaValue = 0.85f;
    a->actBehaToggleState = 1;
    a->actBehaFixed = 1;
    a->actBehaActVarNr = 1;
    a->actBehaActValue = 9.0f / 127.0f;
    a->actBehaActTime = 17;
    a->actBehaActStarted = 1;
    a->actBehaSelVarNr = 12;  // timer 2's value
    a->actBehaDeltaTime = 33;
    a->actChangeCmd = 2;
    a->actChangeTabNr = 1;
    a->actChangeVarNr = 1;
    a->actChangeValue = 0.5f;
    a->actChangeWrap = 1;
    a->actChangeFixed = 1;
    a->actContCmd = 13;
    a->actContFixed = 1;
    a->actContValue = 0.25f;
    a->actContVarNr = 21;     // timer 1's step length
    a->actContIfVarNr = 210;  // time elapsed in timer 0's step
    a->actCont2Value = 0.75f;
    a->actStoreCmd = 6;
    a->actStoreTabNr = 1;
    a->actStoreVarNr = 1;
    a->actStoreTabIndexVarNr = 1;
    a->actStoreVar2Nr = 1;
    a->actStoreWrap = 1;
    a->actStoreIncDec = 4;
    a->actStoreIntValue = 77;
    a->actStoreValue = 0.1f;
    a->actGenOutCmd = 5;
    a->actGenOutCmdFixed = 1;
    a->actGenOutVarNr = 1;
    a->actGenOutValue = 0.4f;
    a->actGenOutValueVarNr = 1;
    a->actGenOut2Value = 0.9f;
    a->actStateFixed = 1;
    a->actStateValue = 2;
    // -2 lies within the -3..212 the range checks accept for this field, so it survives
    // unreported.
    a->actStateVarNr = -2;
    a->actOutOnlyChanges = 1;
    a->actOutMultiNotes = 1;
    a->actOutNextAction = 1;
    _ome& o = a->outEvent;
    // 0xB0 is item 3 of the output popup, since item n stores n * 16 + 0x80: (0xB0 - 0x80) / 16 =
    // 3.
    o.outStatus = 0xB0;
    o.midiChanMode = 1;
    o.midiChannel = 9;
    o.midiChVarNr = -2;
    o.midiDat1Mode = 1;
    o.midiDat1 = 74;
    o.midiD1VarNr = 1;
    o.midiDat2Mode = 0;
    o.midiDat2 = 100;
    o.midiD2VarNr = 11;
    o.midiPortSelect = 6;
    o.midiDoubleRez = 1;
    o.oscType = 1;
    o.oscAdress = 3;
    o.oscDat1Mode = 1;
    o.oscDat1 = 42;
    o.oscDat1VarNr = 1;
    o.oscDat2Mode = 0;
    // The fixed OSC value is saved twice: as its integer part, 0 here, and in data units in
    // 65536ths, 0.5 × 127 × 65536 = 4161536, as the OSC text checked later shows.
    o.oscDat2 = 0.5f;
    o.oscDat2VarNr = -3;
    return a;
  }

  // The model the actions are read into: the variables, tables and timers a package gives first.
  static void FreshModel() {
    // The engine model is reset before the counts are added, so a load into it sees only what the
    // file brings; variable, table and timer numbers read are judged against these counts
    // (variable 7 of 2 is out of range).
    ResetEngineModel();
    AddVariables(2);
    AddTables(2);
    AddTimers(3);
  }

  bool SaveActions() {
    // Save runs the writer it is given and returns whether the files were written.
    return Save([] { return WriteActionsXMLDoc(); });
  }

  bool LoadActions(int declared) {
    // The declared count stands for the one the preferences file gives; where the package's own
    // gMaxActions is read, that count rules instead.
    gMaxActionsCreate = declared;
    if (!Open()) return false;
    const bool ok = ReadActionsXMLDoc();
    // The package is released whatever the reader returned, so every load starts again from Open.
    ReleaseXMLConfigPackage();
    return ok;
  }

  // An actions file by hand: `body` goes after the counts.
  void PutActionsFile(int number, const std::string& counts, const std::string& body) {
    // The COMMENT element is left empty and the counts come before the actions, the order in which
    // the writer puts them.
    PutFile(ActionsFileName(number),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Actions><COMMENT/>" + counts + body + "</Actions>");
  }
  // `general` becomes General's text and `rest` follows it inside the ActionN element:
  // ActionXml(2, "B") gives <Action2><General>B</General></Action2>.
  static std::string ActionXml(int number, const std::string& general, const std::string& rest = "") {
    return "<Action" + std::to_string(number) + "><General>" + general + "</General>" + rest + "</Action" +
           std::to_string(number) + ">";
  }
};

TEST_F(ActionsFileTest, EveryStoredFieldSurvivesASaveAndALoadIntoAFreshModel) {
  FreshModel();
  // The list takes raw records; FreshModel before the load resets the model, so every value
  // compared afterwards came from the file.
  for (int i = 0; i < 3; ++i) ActionList[i] = MakeAction(i);
  gMaxActions = 3;
  ASSERT_TRUE(SaveActions());

  FreshModel();
  ASSERT_TRUE(LoadActions(3));
  ASSERT_EQ(gMaxActions, 3);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    // MakeAction is deterministic, so a second record from the same index holds exactly the values
    // expected.
    std::unique_ptr<_action> want(MakeAction(i));
    const _action& a = *ActionList[i];
    const _ome& o = a.outEvent;
    const _ome& w = want->outEvent;
    EXPECT_STREQ(a.actName, want->actName);
    EXPECT_EQ(a.actUseVariable, want->actUseVariable);
    EXPECT_FLOAT_EQ(a.actFilter, want->actFilter);
    EXPECT_EQ(a.actCalibrate, want->actCalibrate);
    EXPECT_EQ(a.actFilterTrigSelect, want->actFilterTrigSelect);
    EXPECT_EQ(a.actSlideRSetting, want->actSlideRSetting);
    EXPECT_EQ(a.actSliderangeValue, kSliderRangeWritten) << "the set-up derives it again from a6";
    EXPECT_EQ(a.actActionSourceNr, want->actActionSourceNr);
    EXPECT_EQ(a.actBehaveMode, want->actBehaveMode);
    EXPECT_FLOAT_EQ(a.actBehaValue, want->actBehaValue);
    EXPECT_EQ(a.actBehaToggleState, want->actBehaToggleState);
    EXPECT_EQ(a.actBehaFixed, want->actBehaFixed);
    EXPECT_EQ(a.actBehaActVarNr, want->actBehaActVarNr);
    EXPECT_FLOAT_EQ(a.actBehaActValue, want->actBehaActValue);
    EXPECT_EQ(a.actBehaActTime, want->actBehaActTime);
    EXPECT_EQ(a.actBehaActStarted, want->actBehaActStarted);
    EXPECT_EQ(a.actBehaSelVarNr, want->actBehaSelVarNr);
    EXPECT_EQ(a.actBehaDeltaTime, want->actBehaDeltaTime);
    EXPECT_EQ(a.actChangeCmd, want->actChangeCmd);
    EXPECT_EQ(a.actChangeTabNr, want->actChangeTabNr);
    EXPECT_EQ(a.actChangeVarNr, want->actChangeVarNr);
    EXPECT_FLOAT_EQ(a.actChangeValue, want->actChangeValue);
    EXPECT_EQ(a.actChangeWrap, want->actChangeWrap);
    EXPECT_EQ(a.actChangeFixed, want->actChangeFixed);
    EXPECT_EQ(a.actContCmd, want->actContCmd);
    EXPECT_EQ(a.actContFixed, want->actContFixed);
    EXPECT_FLOAT_EQ(a.actContValue, want->actContValue);
    EXPECT_EQ(a.actContVarNr, want->actContVarNr);
    EXPECT_EQ(a.actContIfVarNr, want->actContIfVarNr);
    EXPECT_FLOAT_EQ(a.actCont2Value, want->actCont2Value);
    EXPECT_EQ(a.actStoreCmd, want->actStoreCmd);
    EXPECT_EQ(a.actStoreTabNr, want->actStoreTabNr);
    EXPECT_EQ(a.actStoreVarNr, want->actStoreVarNr);
    EXPECT_EQ(a.actStoreTabIndexVarNr, want->actStoreTabIndexVarNr);
    EXPECT_EQ(a.actStoreVar2Nr, want->actStoreVar2Nr);
    EXPECT_EQ(a.actStoreWrap, want->actStoreWrap);
    EXPECT_EQ(a.actStoreIncDec, want->actStoreIncDec);
    EXPECT_EQ(a.actStoreIntValue, want->actStoreIntValue);
    EXPECT_FLOAT_EQ(a.actStoreValue, want->actStoreValue);
    EXPECT_EQ(a.actGenOutCmd, want->actGenOutCmd);
    EXPECT_EQ(a.actGenOutCmdFixed, want->actGenOutCmdFixed);
    EXPECT_EQ(a.actGenOutVarNr, want->actGenOutVarNr);
    EXPECT_FLOAT_EQ(a.actGenOutValue, want->actGenOutValue);
    EXPECT_EQ(a.actGenOutValueVarNr, want->actGenOutValueVarNr);
    EXPECT_FLOAT_EQ(a.actGenOut2Value, want->actGenOut2Value);
    EXPECT_EQ(a.actStateFixed, want->actStateFixed);
    EXPECT_EQ(a.actStateValue, want->actStateValue);
    EXPECT_EQ(a.actStateVarNr, want->actStateVarNr);
    EXPECT_EQ(a.actOutOnlyChanges, want->actOutOnlyChanges);
    EXPECT_EQ(a.actOutMultiNotes, want->actOutMultiNotes);
    EXPECT_EQ(a.actOutNextAction, want->actOutNextAction);
    EXPECT_EQ(o.outStatus, w.outStatus);
    EXPECT_EQ(o.midiChanMode, w.midiChanMode);
    EXPECT_EQ(o.midiChannel, w.midiChannel);
    EXPECT_EQ(o.midiChVarNr, w.midiChVarNr);
    EXPECT_EQ(o.midiDat1Mode, w.midiDat1Mode);
    EXPECT_EQ(o.midiDat1, w.midiDat1);
    EXPECT_EQ(o.midiD1VarNr, w.midiD1VarNr);
    EXPECT_EQ(o.midiDat2Mode, w.midiDat2Mode);
    EXPECT_EQ(o.midiDat2, w.midiDat2);
    EXPECT_EQ(o.midiD2VarNr, w.midiD2VarNr);
    EXPECT_EQ(o.midiPortSelect, w.midiPortSelect);
    EXPECT_EQ(o.midiDoubleRez, w.midiDoubleRez);
    EXPECT_EQ(o.oscType, w.oscType);
    EXPECT_EQ(o.oscAdress, w.oscAdress);
    EXPECT_EQ(o.oscDat1Mode, w.oscDat1Mode);
    EXPECT_EQ(o.oscDat1, w.oscDat1);
    EXPECT_EQ(o.oscDat1VarNr, w.oscDat1VarNr);
    EXPECT_EQ(o.oscDat2Mode, w.oscDat2Mode);
    EXPECT_FLOAT_EQ(o.oscDat2, w.oscDat2);
    EXPECT_EQ(o.oscDat2VarNr, w.oscDat2VarNr);
  }
  // A faithful round trip leaves no line at all in the report.
  EXPECT_TRUE(ReportTexts().empty());
}

TEST_F(ActionsFileTest, AFileHoldsTheCountsTheCommentAndOneCollectionPerAction) {
  for (int i = 0; i < 2; ++i) ActionList[i] = MakeAction(i);
  gMaxActions = 2;
  ASSERT_TRUE(SaveActions());
  // Two actions fit in one file, so no second file is written.
  EXPECT_FALSE(HasFile(ActionsFileName(2)));
  pugi::xml_document doc;
  ASSERT_TRUE(
      doc.load_string(FileText(ActionsFileName(1)).c_str(), pugi::parse_default | pugi::parse_comments));
  pugi::xml_node root = doc.document_element();
  EXPECT_STREQ(root.name(), "Actions");
  std::vector<std::string> children;
  for (pugi::xml_node c : root.children()) children.push_back(c.name());
  // The counts follow the comment, then one ActionN element per action, numbered from 1.
  EXPECT_EQ(children,
            (std::vector<std::string>{"COMMENT", "gMaxActions", "maxActionsFile", "Action1", "Action2"}));
  EXPECT_STREQ(root.child("gMaxActions").text().get(), "2");
  EXPECT_STREQ(root.child("maxActionsFile").text().get(), "2");
  pugi::xml_node a = root.child("Action1");
  children.clear();
  for (pugi::xml_node c : a.children()) children.push_back(c.name());
  EXPECT_EQ(children, (std::vector<std::string>{"General", "Behavior", "Change", "Continue", "Store",
                                                "GenerateOutput", "State", "OutputEvent", "OUTEvent"}));
  // The values in data units in 65536ths where every reader looks, and after them the hundredths
  // of a data unit the window shows, which General's ninth value divides (the data range 127).
  EXPECT_STREQ(a.child("General").text().get(), "Action ü 0 | 1 | 3 | true | 2 | 3 | 65536 | 2 | 12700");
  // Change value 0.5: 0.5 × 65536 = 32768 in 65536ths, and 0.5 × 12700 = 6350 hundredths at the
  // end.
  EXPECT_STREQ(a.child("Change").text().get(), "2 | 1 | 1 | 32768 | 1 | 1 | 6350");
  // 0.25 and 0.75 give 16384 and 49152 in 65536ths, and 3175 and 9525 hundredths.
  EXPECT_STREQ(a.child("Continue").text().get(), "13 | true | 16384 | 21 | 210 | 49152 | 3175 | 9525");
  // 0.1 × 65536 = 6553.6 is written rounded, as 6554; the hundredths are 0.1 × 12700 = 1270.
  EXPECT_STREQ(a.child("Store").text().get(), "6 | 1 | 1 | 1 | 1 | 1 | 4 | 77 | 6554 | 1270");
  // 0.4 and 0.9 give 26214.4 and 58982.4, written as 26214 and 58982, with 5080 and 11430
  // hundredths.
  EXPECT_STREQ(a.child("GenerateOutput").text().get(), "5 | true | 1 | 26214 | 1 | 58982 | 5080 | 11430");
  // OSC value 0.5 appears as its integer part 0 and as 0.5 × 127 × 65536 = 4161536.
  EXPECT_STREQ(a.child("OUTEvent").child("OSC").text().get(),
               "1 | 3 | true | 42 | 1 | false | 0 | -3 | 4161536");
  EXPECT_EQ(ActionList[0]->actSliderangeValue, 511) << "the writer leaves the record alone";

  // The comment block: one comment per line, the documented widths.
  std::vector<std::string> lines;
  // Each line of the block is a comment node of its own under COMMENT.
  for (pugi::xml_node c : root.child("COMMENT").children()) {
    EXPECT_EQ(c.type(), pugi::node_comment);
    lines.push_back(c.value());
  }
  EXPECT_EQ(lines, ActionCommentLines());
  // The block has a fixed length of 106 lines.
  ASSERT_EQ(lines.size(), 106u);
  EXPECT_EQ(lines[0], std::string(77, '*'));
  EXPECT_EQ(lines[1], " <ExampleAction>");
  EXPECT_EQ(lines[18], "  INDEX :" + std::string(28, ' '));
  EXPECT_EQ(lines[19], " a1 :  actName              (string) ");
  // The whole text is compared, so the tab inside this line must be written as a tab.
  EXPECT_NE(std::find(lines.begin(), lines.end(), " d6 :  actCont2Value\t       (int)    "), lines.end());
  // The heading is padded to the 77 characters of the asterisk line: its own 23 characters plus 54
  // spaces.
  EXPECT_EQ(lines[lines.size() - 2], " CONFIGURATION ACTIONS:" + std::string(77 - 23, ' '));
}

TEST_F(ActionsFileTest, NoActionsWriteOneFileSayingSoAndAFullListFitsOneFile) {
  // An empty list is saved (never a silent refusal) and reads back empty.
  EXPECT_TRUE(Save([] { return WriteActionsXMLDoc(); }));
  ASSERT_TRUE(HasFile(ActionsFileName(1)));
  // The count is still written, as 0, and no ActionN element follows it.
  EXPECT_NE(FileText(ActionsFileName(1)).find("<gMaxActions>0</gMaxActions>"), std::string::npos);
  EXPECT_EQ(FileText(ActionsFileName(1)).find("<Action1>"), std::string::npos);

  // A full list of kMaxActions actions goes into the first file alone; its last element is
  // Action25.
  for (int i = 0; i < kMaxActions; ++i) ActionList[i] = MakeAction(i);
  gMaxActions = kMaxActions;
  ASSERT_TRUE(SaveActions());
  EXPECT_TRUE(HasFile(ActionsFileName(1)));
  EXPECT_FALSE(HasFile(ActionsFileName(2)));
  EXPECT_NE(FileText(ActionsFileName(1)).find("<Action25>"), std::string::npos);
}

TEST_F(ActionsFileTest, ActionsAreNumberedAcrossFilesAndAMissingFileGivesDefaultActions) {
  // The package says 7 actions in files of 3: file 1 and file 3 are there, file 2 is not.
  gMaxActionsFile = 3;
  // File 1 holds actions 1..3, file 2 would hold 4..6, and file 3 holds Action7 although it
  // declares a single action.
  PutActionsFile(1, "<gMaxActions>7</gMaxActions><maxActionsFile>3</maxActionsFile>",
                 ActionXml(1, "One") + ActionXml(2, "Two") + ActionXml(3, "Three"));
  PutActionsFile(3, "<maxActionsFile>1</maxActionsFile>", ActionXml(7, "Seven"));
  // The port of every default action, checked below as midiPortSelect 2.
  engineHooks.defaultOut = 2;
  ASSERT_TRUE(LoadActions(1)) << "file 1's own count rules";
  ASSERT_EQ(gMaxActions, 7);
  const char* names[] = {
      "One",  "Two", "Three", "Default Action (No 4)", "Default Action (No 5)", "Default Action (No 6)",
      "Seven"};
  // Actions 4, 5 and 6 belonged to the missing file: each gets a default action whose name carries
  // its number.
  for (int i = 0; i < 7; ++i) EXPECT_STREQ(ActionList[i]->actName, names[i]) << i;
  // A default action is a kind-3 action.
  EXPECT_EQ(ActionList[4]->outEvent.outStatus, kOutMidiNote);
  EXPECT_EQ(ActionList[4]->outEvent.midiDat1, 60);
  EXPECT_EQ(ActionList[4]->outEvent.midiPortSelect, 2);
  // The missing file is named in the report by its path under `package`.
  EXPECT_TRUE(ReportHas("Can not find file " + package + "/zalMActionsFile2.xml"));
}

TEST_F(ActionsFileTest, MissingElementsAndValuesTakeTheirDefaults) {
  // With autoConfigure on a default action is calibrated, and defaultOut 4 becomes its port.
  engineHooks.autoConfigure = 1;
  engineHooks.defaultOut = 4;
  PutActionsFile(1, "<gMaxActions>3</gMaxActions><maxActionsFile>3</maxActionsFile>",
                 ActionXml(1, "Short | 0 | 8 | false | 0 | 1") + ActionXml(2, "Bare"));
  ASSERT_TRUE(LoadActions(3));
  ASSERT_EQ(gMaxActions, 3);

  const _action& shortOne = *ActionList[0];
  EXPECT_STREQ(shortOne.actName, "Short");
  // The filter, 8, is read in 4096ths.
  EXPECT_FLOAT_EQ(shortOne.actFilter, 8.0f / 4096.0f);
  // The missing range takes the default 127.
  EXPECT_EQ(shortOne.actSliderangeValue, 127);
  EXPECT_EQ(shortOne.actActionSourceNr, 0);
  EXPECT_TRUE(ReportHas("Warning:XML Node .//Actions/Action1/General does not have 8 entries!"));

  // Every group but General missing: the defaults of the reader (k = 1 for the second action).
  const _action& bare = *ActionList[1];
  EXPECT_EQ(bare.actCalibrate, 1) << "AutoConfigure is on";
  EXPECT_FLOAT_EQ(bare.actBehaValue, 0.01f);
  EXPECT_EQ(bare.actGenOutCmd, 1);
  EXPECT_EQ(bare.actStateVarNr, -3);
  EXPECT_EQ(bare.outEvent.outStatus, 144);
  EXPECT_EQ(bare.outEvent.midiChannel, 0);
  EXPECT_EQ(bare.outEvent.midiDat1, 49);
  EXPECT_EQ(bare.outEvent.midiDat2Mode, 1);
  EXPECT_EQ(bare.outEvent.midiD2VarNr, -3);
  EXPECT_EQ(bare.outEvent.midiPortSelect, 4);
  EXPECT_EQ(bare.outEvent.oscDat1, 1);
  EXPECT_EQ(bare.outEvent.oscDat2Mode, 1);
  // Each missing group is reported under its own path.
  EXPECT_TRUE(ReportHas("XML Node .//Actions/Action2/Behavior could not be found."));

  // The third action element is missing altogether.
  EXPECT_STREQ(ActionList[2]->actName, "Default Action (No 3)");
  EXPECT_EQ(ActionList[2]->outEvent.outStatus, kOutMidiNote);
  EXPECT_TRUE(ReportHas("XML Node .//Actions/Action3 could not be found."));
}

TEST_F(ActionsFileTest, SliderRangeValuesAreDividedByTheRangeInTheFile) {
  // The stored Change value is divided by the range in General: 32768 / 65536 = 0.5 and 64 / 127;
  // a range of 0 or below is reported and 127 is used, so -5 turns 127 into 127 / 127 = 1.0.
  const struct {
    const char* range;
    int stored;
    float value;
    bool reported;
  } cases[] = {
      {"65536", 32768, 0.5f, false},
      {"127", 64, 64.0f / 127.0f, false},
      {"0", 64, 64.0f / 127.0f, true},  // no range: the default range 127
      {"-5", 127, 1.0f, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.range);
    ResetEngineModel();
    ResetNodesmithState();
    // No hundredths follow these Change values, so the value comes from the stored number and the
    // range alone.
    PutActionsFile(
        1, "<gMaxActions>1</gMaxActions><maxActionsFile>1</maxActionsFile>",
        ActionXml(1, std::string("A | 0 | 0 | false | 0 | 0 | ") + c.range + " | 0",
                  "<Behavior>0 | 1 | false | 0 | 0 | 0 | 0 | 0 | 0 | 0</Behavior><Change>1 | 0 | 0 | " +
                      std::to_string(c.stored) + " | 0 | 0</Change>"));
    ASSERT_TRUE(LoadActions(1));
    EXPECT_FLOAT_EQ(ActionList[0]->actChangeValue, c.value);
    // Only the ranges that had to be replaced are named in the report.
    EXPECT_EQ(ReportContains("actSliderangeValue"), c.reported);
  }
}

// The values in data units come back as the numbers the window showed for them, at every data
// range: saved by this version exactly (the hundredths beside the 65536ths, which every reader
// knows and which are rounded); from an older package, which cut the 65536ths off below, as the
// number its window showed, a whole data unit where one lies within the 65536th; a hundredths
// value that is no number is reported and the 65536ths are read.
TEST_F(ActionsFileTest, ValuesInDataUnitsComeBackAsTheWindowShowedThem) {
  ResetPrefsFilesState();
  // Member pointers to the six values in data units, so each row of numbers sets all six at once.
  float _action::*const fields[] = {&_action::actChangeValue, &_action::actContValue,  &_action::actCont2Value,
                                    &_action::actStoreValue,  &_action::actGenOutValue, &_action::actGenOut2Value};
  // The value shown as h hundredths at a data range: h / (100 × range); 6350 hundredths at range
  // 127 give 0.5.
  const auto at = [](int64_t h, int range) { return static_cast<float>(static_cast<double>(h) / (100.0 * range)); };
  for (int range : {1, 7, 100, 127, 255, 1000, 9999, 65535}) {
    SCOPED_TRACE(range);
    // The hundredths of the whole range, the value 1.0: 12700 at range 127.
    const int64_t full = 100 * static_cast<int64_t>(range);
    // Each field a number of its own: the ends, a hundredth inside them, and numbers across.
    const int64_t numbers[][6] = {{0, 1, full - 1, full, full / 2 + 1, full / 3},
                                  {full / 7, 2 * full / 9 + 1, 4700 % (full + 1), 51100 % (full + 1),
                                   6501800 % (full + 1), 33}};
    for (const auto& row : numbers) {
      FreshModel();
      gDataRange = static_cast<float>(range);
      ActionList[0] = MakeAction(0);
      ActionList[0]->actActionSourceNr = 0;  // the only action: fed by none, feeding none
      ActionList[0]->actOutNextAction = 0;
      for (int f = 0; f < 6; ++f) ActionList[0]->*fields[f] = at(row[f], range);
      gMaxActions = 1;
      ASSERT_TRUE(SaveActions());
      FreshModel();
      // The range is set again before the load, so the writer and the reader convert with the same
      // range.
      gDataRange = static_cast<float>(range);
      ASSERT_TRUE(LoadActions(1));
      // Exact equality rather than FLOAT_EQ: the value read must be the very float the hundredths
      // give.
      for (int f = 0; f < 6; ++f) EXPECT_EQ(ActionList[0]->*fields[f], at(row[f], range)) << f << ": " << row[f];
    }
  }
  // Across every range and every number nothing was reported.
  EXPECT_TRUE(ReportTexts().empty());

  // Older packages: a7 65536, the 65536ths cut off below, no hundredths.
  const struct {
    int range;
    int stored;     // c4
    int64_t shown;  // the hundredths the value reads as
  } older[] = {
      {100, 30801, 4700},       // 47 set with the keys: 0.47 in 65536ths is 30801.92
      {1000, 33488, 51100},     // 511: 33488.90
      {127, 32510, 6300},       // 63: 32510.99, cut off
      {127, 32511, 6300},       // the same, a hair below 32511 taken as it
      {65535, 65535, 6553400},  // 65534: 65534.99998, taken as 65535
      {65535, 17, 1700},        // 17: 17.0003
      {100, 30961, 4724},       // 60 / 127 of a change operand, which showed 47.24
      {7, 0, 0},
  };
  // At range 100, 30801 / 65536 × 100 = 46.9986 data units; 47 would be 30801.92 in 65536ths,
  // within one 65536th, so the value reads as 4700 hundredths.
  for (const auto& c : older) {
    SCOPED_TRACE(testing::Message() << c.range << ": " << c.stored);
    ResetEngineModel();
    ResetNodesmithState();
    gDataRange = static_cast<float>(c.range);
    PutActionsFile(1, "<gMaxActions>1</gMaxActions><maxActionsFile>1</maxActionsFile>",
                   ActionXml(1, "A | 0 | 0 | false | 0 | 0 | 65536 | 0",
                             "<Behavior>0 | 1 | false | 0 | 0 | 0 | 0 | 0 | 0 | 0</Behavior><Change>2 | 0 | 0 | " +
                                 std::to_string(c.stored) + " | 0 | 0</Change>"));
    ASSERT_TRUE(LoadActions(1));
    EXPECT_EQ(ActionList[0]->actChangeValue, at(c.shown, c.range));
  }

  // Hundredths that are no number.
  ResetEngineModel();
  ResetNodesmithState();
  // General's ninth value, 12700, announces hundredths, but Change's seventh value is text: the
  // report names it and 32768 / 65536 = 0.5 is used instead.
  PutActionsFile(1, "<gMaxActions>1</gMaxActions><maxActionsFile>1</maxActionsFile>",
                 ActionXml(1, "A | 0 | 0 | false | 0 | 0 | 65536 | 0 | 12700",
                           "<Behavior>0 | 1 | false | 0 | 0 | 0 | 0 | 0 | 0 | 0</Behavior>"
                           "<Change>2 | 0 | 0 | 32768 | 0 | 0 | half</Change>"));
  ASSERT_TRUE(LoadActions(1));
  EXPECT_EQ(ActionList[0]->actChangeValue, 0.5f);
  EXPECT_TRUE(ReportContains("\"half\" is not a number"));
}

TEST_F(ActionsFileTest, TheFixedOSCValueKeepsItsFractionAndOlderFilesReadTheirInteger) {
  // A fraction of the fixed OSC value survives the round trip through the 65536ths.
  ActionList[0] = MakeAction(0);
  ActionList[0]->outEvent.oscDat2 = 63.0f / 127.0f;
  ActionList[1] = MakeAction(1);
  ActionList[1]->outEvent.oscDat2 = 1.0f;
  gMaxActions = 2;
  ASSERT_TRUE(SaveActions());
  ResetEngineModel();
  ASSERT_TRUE(LoadActions(2));
  EXPECT_FLOAT_EQ(ActionList[0]->outEvent.oscDat2, 63.0f / 127.0f);
  EXPECT_FLOAT_EQ(ActionList[1]->outEvent.oscDat2, 1.0f);

  // A file with eight OSC values: the integer is the value.
  ResetEngineModel();
  ResetNodesmithState();
  // Eight OSC values and no 65536ths: the seventh, 1, is the integer and is read as 1.0.
  PutActionsFile(1, "<gMaxActions>1</gMaxActions><maxActionsFile>1</maxActionsFile>",
                 ActionXml(1, "Old",
                           "<OUTEvent><outStatus>304</outStatus><Midi>false | 0 | -3 | false | 48 | -3 | "
                           "true | 0 | -3 | 1 | 0</Midi><OSC>0 | 0 | false | 0 | -3 | false | 1 | "
                           "-3</OSC></OUTEvent>"));
  ASSERT_TRUE(LoadActions(1));
  EXPECT_FLOAT_EQ(ActionList[0]->outEvent.oscDat2, 1.0f);
  // An outStatus of 304 is read back as it stands.
  EXPECT_EQ(ActionList[0]->outEvent.outStatus, 304);
}

TEST_F(ActionsFileTest, NumbersThatSelectNothingBecomeTheirFieldsDefaultsAndAreReported) {
  FreshModel();  // 2 variables, 2 tables, 3 timers
  // Each case puts one number out of range into action 0, saves, loads into a fresh model and
  // expects the field's default.
  const struct {
    const char* name;
    std::function<void(_action&)> set;
    std::function<int(const _action&)> get;
    int expected;
  } cases[] = {
      {"variable 7", [](_action& a) { a.actChangeVarNr = 7; },
       [](const _action& a) { return a.actChangeVarNr; }, 0},
      {"timer 5", [](_action& a) { a.actContVarNr = 15; }, [](const _action& a) { return a.actContVarNr; },
       0},
      {"own output where none is", [](_action& a) { a.actStoreVarNr = -3; },
       [](const _action& a) { return a.actStoreVarNr; }, 0},
      {"own scaled output", [](_action& a) { a.outEvent.midiD1VarNr = -2; },
       [](const _action& a) { return a.outEvent.midiD1VarNr; }, -2},
      {"data 2 from nowhere", [](_action& a) { a.outEvent.midiD2VarNr = 99; },
       [](const _action& a) { return a.outEvent.midiD2VarNr; }, -3},
      {"table 5", [](_action& a) { a.actChangeTabNr = 5; }, [](const _action& a) { return a.actChangeTabNr; },
       0},
      {"table -1", [](_action& a) { a.actStoreTabNr = -1; }, [](const _action& a) { return a.actStoreTabNr; },
       0},
      {"next action 4", [](_action& a) { a.actOutNextAction = 4; },
       [](const _action& a) { return a.actOutNextAction; }, 0},
      {"channel 16", [](_action& a) { a.outEvent.midiChannel = 16; },
       [](const _action& a) { return a.outEvent.midiChannel; }, 0},
      {"OSC destination 5", [](_action& a) { a.outEvent.oscAdress = 5; },
       [](const _action& a) { return a.outEvent.oscAdress; }, 0},
      {"source action 3 of 2", [](_action& a) { a.actActionSourceNr = 3; },
       [](const _action& a) { return a.actActionSourceNr; }, 2},
      {"source action -1", [](_action& a) { a.actActionSourceNr = -1; },
       [](const _action& a) { return a.actActionSourceNr; }, 0},
      // Numbers the editors compute with (setting + 1, status - 0x80), at the ends of int.
      {"slider range setting INT_MAX", [](_action& a) { a.actSlideRSetting = INT_MAX; },
       [](const _action& a) { return a.actSlideRSetting; }, 0},
      {"output kind INT_MIN", [](_action& a) { a.outEvent.outStatus = INT_MIN; },
       [](const _action& a) { return a.outEvent.outStatus; }, kOutMidiNote},
      {"output kind 0x95", [](_action& a) { a.outEvent.outStatus = 0x95; },
       [](const _action& a) { return a.outEvent.outStatus; }, kOutMidiNote},
      {"state INT_MAX", [](_action& a) { a.actStateValue = INT_MAX; },
       [](const _action& a) { return a.actStateValue; }, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FreshModel();
    ResetNodesmithState();
    ActionList[0] = MakeAction(0);
    ActionList[1] = MakeAction(1);
    gMaxActions = 2;
    c.set(*ActionList[0]);
    ASSERT_TRUE(SaveActions());
    FreshModel();
    ASSERT_TRUE(LoadActions(2));
    EXPECT_EQ(c.get(*ActionList[0]), c.expected);
    const bool reported = ReportContains("out of range");
    // Every case is reported except the own scaled output, -2, which is a valid number and comes
    // back unchanged.
    EXPECT_EQ(reported, std::string(c.name) != "own scaled output");
  }
}

TEST_F(ActionsFileTest, EveryItemOfTheOutputPopupComesBackUnreported) {
  // Item n of the output popup stores n * 16 + 0x80; items 7, 9, 12 and 14 are separators.
  for (int item : {0, 1, 2, 3, 4, 5, 6, 8, 10, 11, 13, 15}) {
    // Item 3, say, gives 3 × 16 + 0x80 = 0xB0.
    const int kind = item * 16 + 0x80;
    SCOPED_TRACE(kind);
    FreshModel();
    ResetNodesmithState();
    ActionList[0] = MakeAction(0);
    ActionList[1] = MakeAction(1);
    ActionList[0]->outEvent.outStatus = kind;
    gMaxActions = 2;
    ASSERT_TRUE(SaveActions());
    const std::string saved = FileText(ActionsFileName(1));
    FreshModel();
    ASSERT_TRUE(LoadActions(2));
    EXPECT_EQ(ActionList[0]->outEvent.outStatus, kind);
    // The streamed front() is built only when the expectation fails, that is when the report holds
    // at least one line.
    EXPECT_TRUE(ReportTexts().empty()) << ReportTexts().front();
    // Saving what was read must give the same bytes again, so the reader kept everything the
    // writer wrote.
    ASSERT_TRUE(SaveActions());
    EXPECT_EQ(FileText(ActionsFileName(1)), saved);
  }
}

TEST_F(ActionsFileTest, BothEndsOfEveryFieldComeBackUnreported) {
  // The model holds 2 variables, 2 tables, 3 timers and 2 actions: variable number 212 is the
  // elapsed time of timer 2, -3 an action's own output value. Every popup's first and last item
  // and every number's lowest and highest value the editor can set.
#define ZM_FIELD(f, lo, hi) \
  { #f, [](_action& a, double v) { a.f = static_cast<decltype(a.f)>(v); }, lo, hi }
  struct Field {
    const char* name;
    void (*set)(_action&, double);
    double low, high;
  };
  const Field fields[] = {
      ZM_FIELD(actUseVariable, 0, 1), ZM_FIELD(actFilter, 0, 4095.0 / 4096), ZM_FIELD(actCalibrate, 0, 1),
      ZM_FIELD(actFilterTrigSelect, 0, 1), ZM_FIELD(actSlideRSetting, 0, 4), ZM_FIELD(actActionSourceNr, 0, 2),
      ZM_FIELD(actBehaveMode, 0, 7), ZM_FIELD(actBehaValue, 0, 1), ZM_FIELD(actBehaToggleState, 0, 1),
      ZM_FIELD(actBehaFixed, 0, 1), ZM_FIELD(actBehaActVarNr, 0, 212), ZM_FIELD(actBehaActValue, 0, 1),
      ZM_FIELD(actBehaSelVarNr, 0, 212), ZM_FIELD(actBehaDeltaTime, 10, 10000),
      ZM_FIELD(actChangeCmd, 0, 3), ZM_FIELD(actChangeTabNr, 0, 1), ZM_FIELD(actChangeVarNr, 0, 212),
      ZM_FIELD(actChangeValue, 0, 1), ZM_FIELD(actChangeWrap, 0, 1), ZM_FIELD(actChangeFixed, 0, 1),
      ZM_FIELD(actContCmd, 0, 15), ZM_FIELD(actContFixed, 0, 1), ZM_FIELD(actContValue, 0, 1),
      ZM_FIELD(actContVarNr, 0, 212), ZM_FIELD(actContIfVarNr, 0, 212), ZM_FIELD(actCont2Value, 0, 1),
      ZM_FIELD(actStoreCmd, 0, 8), ZM_FIELD(actStoreTabNr, 0, 1), ZM_FIELD(actStoreVarNr, 0, 212),
      ZM_FIELD(actStoreTabIndexVarNr, 0, 212), ZM_FIELD(actStoreVar2Nr, 0, 212), ZM_FIELD(actStoreWrap, 0, 1),
      ZM_FIELD(actStoreIncDec, 0, 127), ZM_FIELD(actStoreIntValue, 0, 127), ZM_FIELD(actStoreValue, 0, 1),
      ZM_FIELD(actGenOutCmd, 0, 7), ZM_FIELD(actGenOutCmdFixed, 0, 1), ZM_FIELD(actGenOutVarNr, 0, 212),
      ZM_FIELD(actGenOutValue, 0, 1), ZM_FIELD(actGenOutValueVarNr, 0, 212), ZM_FIELD(actGenOut2Value, 0, 1),
      ZM_FIELD(actStateFixed, 0, 1), ZM_FIELD(actStateValue, 0, kMaxStates - 1), ZM_FIELD(actStateVarNr, -3, 212),
      ZM_FIELD(actOutOnlyChanges, 0, 1), ZM_FIELD(actOutMultiNotes, 0, 1), ZM_FIELD(actOutNextAction, 0, 1),
      ZM_FIELD(outEvent.midiChanMode, 0, 1), ZM_FIELD(outEvent.midiChannel, 0, 15),
      ZM_FIELD(outEvent.midiChVarNr, -3, 212), ZM_FIELD(outEvent.midiDat1Mode, 0, 1),
      ZM_FIELD(outEvent.midiDat1, 0, 127), ZM_FIELD(outEvent.midiD1VarNr, -3, 212),
      ZM_FIELD(outEvent.midiDat2Mode, 0, 1), ZM_FIELD(outEvent.midiDat2, 0, 127),
      ZM_FIELD(outEvent.midiD2VarNr, -3, 212), ZM_FIELD(outEvent.midiPortSelect, 0, 11),
      ZM_FIELD(outEvent.midiDoubleRez, 0, 1), ZM_FIELD(outEvent.oscType, 0, 1),
      ZM_FIELD(outEvent.oscAdress, 0, 4), ZM_FIELD(outEvent.oscDat1Mode, 0, 1),
      ZM_FIELD(outEvent.oscDat1, 0, 127), ZM_FIELD(outEvent.oscDat1VarNr, -3, 212),
      ZM_FIELD(outEvent.oscDat2Mode, 0, 1), ZM_FIELD(outEvent.oscDat2, 0, 1),
      ZM_FIELD(outEvent.oscDat2VarNr, -3, 212),
  };
#undef ZM_FIELD
  for (const Field& field : fields) {
    for (double value : {field.low, field.high}) {
      SCOPED_TRACE(std::string(field.name) + " = " + std::to_string(value));
      FreshModel();
      ResetNodesmithState();
      ActionList[0] = MakeAction(0);
      ActionList[1] = MakeAction(1);
      gMaxActions = 2;
      // Only the second action carries the value under test; the first keeps MakeAction's values.
      field.set(*ActionList[1], value);
      ASSERT_TRUE(SaveActions());
      // The text saved first is kept to compare with the text saved after the load.
      const std::string saved = FileText(ActionsFileName(1));
      FreshModel();
      ASSERT_TRUE(LoadActions(2));
      EXPECT_TRUE(ReportTexts().empty()) << ReportTexts().front();
      ASSERT_TRUE(SaveActions());
      EXPECT_EQ(FileText(ActionsFileName(1)), saved);
    }
  }
}

TEST_F(ActionsFileTest, ATableNumberThatIsNoNumberIsReported) {
  FreshModel();
  ActionList[0] = MakeAction(0);
  gMaxActions = 1;
  ActionList[0]->actChangeTabNr = 1;
  ActionList[0]->actStoreTabNr = 1;
  ASSERT_TRUE(SaveActions());
  std::string text = FileText(ActionsFileName(1));
  // Text, and a number with text after it (which would read as table 1), select the first table.
  for (auto [element, bad] : {std::pair{"<Change>", "zz"}, std::pair{"<Store>", "1x"}}) {
    // The second value of the element is the table number.
    const size_t at = text.find(" | ", text.find(element, text.find("<Action1>"))) + 3;
    // Both table numbers were saved as 1, so the character replaced is that 1.
    ASSERT_EQ(text[at], '1') << element;
    text.replace(at, 1, bad);
  }
  PutFile(ActionsFileName(1), text);
  FreshModel();
  ASSERT_TRUE(LoadActions(1));
  EXPECT_EQ(ActionList[0]->actChangeTabNr, 0);
  EXPECT_EQ(ActionList[0]->actStoreTabNr, 0);
  EXPECT_TRUE(ReportContains("Action1/Change value 2 \"zz\" is not a number, 0 used"));
  EXPECT_TRUE(ReportContains("Action1/Store value 2 \"1x\" is not a number, 0 used"));
}

TEST_F(ActionsFileTest, ThePackagesActionCountIsHeldToTheListsCapacity) {
  PutActionsFile(1, "<gMaxActions>40</gMaxActions><maxActionsFile>40</maxActionsFile>",
                 ActionXml(1, "First"));
  // 40 actions are declared and asked for; the reader keeps the list's 25, reads Action1 and gives
  // defaults to all the rest.
  ASSERT_TRUE(LoadActions(40));
  EXPECT_EQ(gMaxActions, kMaxActions);
  EXPECT_STREQ(ActionList[0]->actName, "First");
  EXPECT_STREQ(ActionList[kMaxActions - 1]->actName, "Default Action (No 25)");
  EXPECT_TRUE(ReportContains("gMaxActions 40 is more than the 25 actions the list holds"));
  EXPECT_TRUE(alerts.shown.empty()) << "the full list raises no alert while reading";

  // Counts of none or less per file cannot stall the reader.
  ResetEngineModel();
  ResetNodesmithState();
  gMaxActionsFile = 0;
  // gMaxActionsFile 0 and a per-file count of -4: the reader must still advance, falling back to
  // the actions still to come.
  PutActionsFile(1, "<gMaxActions>2</gMaxActions><maxActionsFile>-4</maxActionsFile>",
                 ActionXml(1, "A") + ActionXml(2, "B"));
  ASSERT_TRUE(LoadActions(2));
  EXPECT_EQ(gMaxActions, 2) << "the file's count falls back to the actions still to come";
  EXPECT_STREQ(ActionList[1]->actName, "B");
  EXPECT_TRUE(ReportContains("maxActionsFile -4 is out of range"));
}

// Each line of the report says what the reader did with the value it names: the value's default
// where that was taken, else the number used.
TEST_F(ActionsFileTest, EveryReportLineSaysWhatWasUsed) {
  // Returns the report line after the given warning, or a text naming the warning that was not
  // found, so a failed comparison shows which one.
  const auto lineUnder = [](const std::string& warning) {
    const std::vector<std::string> texts = ReportTexts();
    // Stopping at i + 1 < size keeps the line after the warning within the list when the warning
    // is the last line.
    for (size_t i = 0; i + 1 < texts.size(); ++i)
      if (texts[i] == warning) return texts[i + 1];
    return std::string("(no warning \"") + warning + "\")";
  };
  const std::string action1 = "Warning:XML Node .//Actions/Action1/";
  // One action with several bad values, the range "x", source action 9 of 2, table "zz" and MIDI
  // channel 20, and a second action that is only a name.
  PutActionsFile(1, "<gMaxActions>2</gMaxActions><maxActionsFile>2</maxActionsFile>",
                 ActionXml(1, "A | 0 | 0 | false | 0 | 0 | x | 9",
                           "<Behavior>0 | 1 | false | 0 | 0 | 0 | 0 | 0 | 0 | 0</Behavior>"
                           "<Change>2 | zz | 0 | 0 | 0 | 0</Change><Continue>0 | false | 0 | 0 | 0 | 0</Continue>"
                           "<Store>0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0</Store>"
                           "<GenerateOutput>1 | false | 0 | 0 | 0 | 0</GenerateOutput><State>0 | 0 | -3</State>"
                           "<OutputEvent>0 | 0 | 0</OutputEvent><OUTEvent><outStatus>176</outStatus>"
                           "<Midi>false | 20 | -3 | false | 7 | -3 | true | 0 | -3 | 1 | 0</Midi></OUTEvent>") +
                     ActionXml(2, "B"));
  ASSERT_TRUE(LoadActions(2));
  EXPECT_EQ(ActionList[0]->actSliderangeValue, kSliderRangeWritten);
  // The range that is no number is replaced by 65536, the range the writer writes.
  EXPECT_EQ(lineUnder(action1 + "General value 7 \"x\" is not a number, 65536 used"), "-> The value is set to 65536");
  EXPECT_EQ(ActionList[0]->actActionSourceNr, 2);
  EXPECT_EQ(lineUnder(action1 + "General actActionSourceNr 9 is out of range"), "-> The value is set to 2");
  EXPECT_EQ(lineUnder(action1 + "Change value 2 \"zz\" is not a number, 0 used"), "-> The value is set to default");
  EXPECT_EQ(ActionList[0]->outEvent.midiChannel, 0);
  EXPECT_EQ(lineUnder(action1 + "OUTEvent/Midi midiChannel 20 is out of range"), "-> The value is set to 0");

  // Counts: of the whole package, and of one file.
  const struct {
    const char* counts;
    int declared;  // the count of the preferences file
    std::string warning;
    std::string under;
    int actions;
  } counts[] = {
      {"<gMaxActions>40</gMaxActions><maxActionsFile>40</maxActionsFile>", 40,
       "Warning:XML Node .//Actions/gMaxActions gMaxActions 40 is more than the 25 actions the list holds",
       "-> The value is set to 25", kMaxActions},
      {"<gMaxActions>40</gMaxActions><maxActionsFile>40</maxActionsFile>", 40,
       "Warning:XML Node .//Actions/Action26 is beyond the 25 actions the list holds",
       "-> The action and those after it are not read", kMaxActions},
      {"<gMaxActions>-3</gMaxActions><maxActionsFile>1</maxActionsFile>", 1,
       "Warning:XML Node .//Actions/gMaxActions gMaxActions -3 is out of range", "-> The value is set to 1", 1},
      {"<gMaxActions>1</gMaxActions><maxActionsFile>-4</maxActionsFile>", 1,
       "Warning:XML Node .//Actions/maxActionsFile maxActionsFile -4 is out of range", "-> The value is set to 1", 1},
  };
  for (const auto& c : counts) {
    SCOPED_TRACE(c.counts);
    ResetEngineModel();
    ResetNodesmithState();
    PutActionsFile(1, c.counts, ActionXml(1, "A"));
    // EXPECT rather than ASSERT, so a failing case still lets the later ones run.
    EXPECT_TRUE(LoadActions(c.declared));
    EXPECT_EQ(gMaxActions, c.actions);
    EXPECT_EQ(lineUnder(c.warning), c.under);
  }
}

}  // namespace
}  // namespace zm::test
