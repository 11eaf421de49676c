/*
 * Tests the alert layer through a fake presenter that records each AlertSpec it is asked to show
 * in `shown` and answers with the items queued in `answers`. WarnAlert shows a one-button caution
 * from a coded table, Question turns the chosen item into a boolean, AskAlert offers three
 * buttons, FileAlert and FileErrorText turn file errors into text, and DataRangeChangeAlert builds
 * a listing of tables and values. The fixture hands `fake` to a ScopedAlertPresenter for each
 * test, and TearDown clears the Wii Remote count provider so a count set in one test does not
 * reach the next.
 */
#include "platform/alert_table.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

namespace zm {
namespace {

class AlertsTest : public ::testing::Test {
 protected:
  FakeAlertPresenter fake;
  // `fake` is declared above `scope`, so C++ builds it first and destroys it last, and the pointer
  // the scope holds stays valid for the scope's whole life.
  ScopedAlertPresenter scope{&fake};
  // An empty provider puts alert 32 back on its zero-count text, which Alert32DependsOnTheWiiCount
  // relies on for its first check.
  void TearDown() override { SetWiiRemoteCountProvider({}); }
};

TEST_F(AlertsTest, TableGivesTitleTextAndButton) {
  struct Case {
    int code;
    const char* title;
    const char* button;
  } cases[] = {
      {1, "No Input Device!", "Cancel"},
      {9, "Patch List full!", "Cancel"},
      {27, "OSC Initialization error!", "OK"},
      {38, "The | character is not allowed!", "OK"},
      {39, "Maximum amount of Actions reached!", "OK"},
  };
  for (const Case& c : cases) {
    // Clearing per case keeps shown[0] pointing at this case's alert.
    fake.shown.clear();
    // For a code in the table WarnAlert returns 1, the item of its only button, and button2 stays
    // empty.
    EXPECT_EQ(WarnAlert(c.code), 1);
    ASSERT_EQ(fake.shown.size(), 1u);
    EXPECT_EQ(fake.shown[0].title, c.title);
    EXPECT_EQ(fake.shown[0].button1, c.button);
    EXPECT_TRUE(fake.shown[0].button2.empty());
    EXPECT_EQ(fake.shown[0].kind, AlertKind::Caution);
  }
}

TEST_F(AlertsTest, TextsOfTheTable) {
  // Texts that named a Mac facility name what the program uses on Linux; the rest stand as written.
  struct Case {
    int code;
    const char* title;
    const char* text;
  } cases[] = {
      {kAlertOSVersion, "OS version not supported!", "zalMora v2 needs at least Linux 3.15 to function properly!"},
      {kAlertSynthInit, "FluidSynth Synth Init Error!", "zalMora is unable to start up the FluidSynth synth!"},
      {kAlertOldFileFormat, "Old File Format",
       "You need to convert this file with the PowerPC version of zalMora, see manual addition."},
      {kAlertXML, "Error when handling XML", "Is the Nodesmith.so plug-in installed?"},
      {kAlertNoNumbers, "No numbers entered!",
       "Enter some numbers in the numbers input box,seperate with a comma and end with a semicolumn."},
      {kAlertWiiConnect, "Error when connectig Wii!", "Try to reconnect"},
      {kAlertSensorsMissing, "Configuration sensor(s) not found!", "One or more of the used ISR's is/are missing."},
      {kAlertPipeCharacter, "The | character is not allowed!",
       "This character will corrupt the xml file, so please choose another one."},
  };
  for (const Case& c : cases) {
    AlertEntry e;
    // Streaming the code names the failing row, because several cases use named constants rather
    // than numbers.
    ASSERT_TRUE(LookUpAlert(c.code, &e)) << c.code;
    EXPECT_EQ(e.title, c.title) << c.code;
    EXPECT_EQ(e.text, c.text) << c.code;
  }
  int entries = 0;
  // Every code from -5 to 63 is probed, so every table entry must fall in this window for the
  // count of 35 below to hold. Each entry found must use OK or Cancel and must name none of the
  // Mac facilities listed.
  for (int code = -5; code < 64; ++code) {
    AlertEntry e;
    if (!LookUpAlert(code, &e)) continue;
    ++entries;
    EXPECT_TRUE(e.button == "OK" || e.button == "Cancel") << code;
    for (const char* mac : {"Quicktime", "OS 10.", "'PowerPC' mode", "Max OS", "Mac OS"}) {
      EXPECT_EQ(e.title.find(mac), std::string::npos) << code;
      EXPECT_EQ(e.text.find(mac), std::string::npos) << code;
    }
  }
  EXPECT_EQ(entries, 35);
}

TEST_F(AlertsTest, UnknownCodeShowsNothingAndReturnsIt) {
  // These codes are holes in the table or out of its range. WarnAlert hands each back unchanged
  // and shows nothing, and negative codes behave the same way.
  for (int code : {0, 5, 21, 22, 37, 40, -1}) {
    EXPECT_EQ(WarnAlert(code), code);
  }
  EXPECT_TRUE(fake.shown.empty());
}

TEST_F(AlertsTest, Alert32DependsOnTheWiiCount) {
  // No provider is set here, so the text describes a limit of zero. Once the provider returns 2,
  // the same code produces the "connected" text.
  WarnAlert(32);
  EXPECT_EQ(fake.shown.back().title, "Maximum amount of Wii Remotes is set to 0!");
  EXPECT_EQ(fake.shown.back().text, "To start the inquiry change the amount in the Preference.");
  SetWiiRemoteCountProvider([] { return 2; });
  WarnAlert(32);
  EXPECT_EQ(fake.shown.back().title, "The set number of Wii Remotes is connected!");
  EXPECT_EQ(fake.shown.back().text, "To increase the amount check the zalMora Preferences.");
}

TEST_F(AlertsTest, QuestionsAnswerByItemTwo) {
  // Item 2 is "Yes" for question 1 and "No" for the others: Esc (item 2) returns true for both.
  fake.answers = {2, 1, 2, 1};
  // Answers are used in queue order. Question 1 puts "Yes" at item 2, so answers 2 and 1 give true
  // and then false. Question 3 puts "No" at item 2, so the same pair of answers also gives true
  // and then false.
  EXPECT_TRUE(Question(1));
  EXPECT_FALSE(Question(1));
  EXPECT_TRUE(Question(3));
  EXPECT_FALSE(Question(3));
  ASSERT_EQ(fake.shown.size(), 4u);
  EXPECT_EQ(fake.shown[0].button1, "Cancel");
  EXPECT_EQ(fake.shown[0].button2, "Yes");
  EXPECT_EQ(fake.shown[2].title, "Action is assigned");
  EXPECT_EQ(fake.shown[2].button1, "Yes");
  EXPECT_EQ(fake.shown[2].button2, "No");
  fake.shown.clear();
  // 10 and 0 are not question codes, so Question returns false without showing anything.
  EXPECT_FALSE(Question(10));
  EXPECT_FALSE(Question(0));
  EXPECT_TRUE(fake.shown.empty());
}

// An alert nobody answered decides nothing: a question abandons its operation, whichever item
// stands for that; once nobody answers, nothing more is shown.
TEST_F(AlertsTest, AnAlertNobodyAnsweredDecidesNothing) {
  fake.answers = {kAlertNotAnswered, kAlertNotAnswered, kAlertNotAnswered};
  EXPECT_FALSE(Question(1));  // the configuration is not initialized
  EXPECT_TRUE(Question(3));   // the assigned action is not deleted
  // When nobody answers, AskAlert hands kAlertNotAnswered back rather than choosing any of its
  // three items.
  EXPECT_EQ(AskAlert("Quit zalMora.", "Do you want to save the current configuration?"), kAlertNotAnswered);
  EXPECT_EQ(fake.shown.size(), 3u);
  // With SetNobodyAnswers(true) nothing reaches the presenter. WarnAlert and AskAlert return
  // kAlertNotAnswered and Question returns true. TearDown does not undo this switch, so the test
  // turns it off itself at the end.
  SetNobodyAnswers(true);
  fake.shown.clear();
  EXPECT_EQ(WarnAlert(kAlertOSCInit), kAlertNotAnswered);
  EXPECT_EQ(AskAlert("New Configuration...", "Do you want to save the current configuration?"), kAlertNotAnswered);
  EXPECT_TRUE(Question(5));
  EXPECT_TRUE(fake.shown.empty());
  SetNobodyAnswers(false);
}

TEST_F(AlertsTest, EveryQuestionAsksYesOrNo) {
  const char* titles[] = {"Quit zalMora.", "Action is assigned", "Table is assigned",
                          "Variable is assigned", "Timer is assigned", "Replace Sensors",
                          "OSC Messages have been assigned", "Change Input Settings"};
  // titles[code - 2] maps code 2 to "Quit zalMora." and code 9 to "Change Input Settings".
  for (int code = 2; code <= 9; ++code) {
    fake.shown.clear();
    // Item 1 is "Yes" and item 2 is "No". Item 3 has no button, and it shows that only item 2
    // makes Question return true.
    fake.answers = {1, 2, 3};
    EXPECT_FALSE(Question(code)) << code;  // "Yes": go on
    EXPECT_TRUE(Question(code)) << code;   // "No": abandon
    EXPECT_FALSE(Question(code)) << code;  // anything else is not "No"
    ASSERT_EQ(fake.shown.size(), 3u);
    EXPECT_EQ(fake.shown[0].title, titles[code - 2]);
    EXPECT_EQ(fake.shown[0].button1, "Yes");
    EXPECT_EQ(fake.shown[0].button2, "No");
    EXPECT_TRUE(fake.shown[0].button3.empty());
  }
}

TEST_F(AlertsTest, QuestionsResetTheCursorFirst) {
  // Each reset is recorded with the number of alerts shown so far: it comes before its alert.
  std::vector<std::size_t> resets;
  // Each entry records how many alerts had been shown when the reset happened. Question(1) records
  // 0 and Question(9) records 1. Question(42) records nothing. FileAlert(-43) records 2, so file
  // alerts also reset the cursor before they show.
  SetCursorResetHook([&] { resets.push_back(fake.shown.size()); });
  Question(1);
  Question(9);
  Question(42);  // shows nothing and leaves the cursor
  FileAlert(-43);
  // The hook captures `resets` by reference, so it is cleared before that vector goes out of
  // scope.
  SetCursorResetHook({});
  EXPECT_EQ(resets, (std::vector<std::size_t>{0, 1, 2}));
  EXPECT_EQ(fake.shown.size(), 3u);
}

TEST_F(AlertsTest, KeysChooseItems) {
  // Three specs with one, two and three buttons, so each key can be checked against every button
  // count.
  AlertSpec one{AlertKind::Caution, "t", "x", "OK", "", ""};
  AlertSpec two{AlertKind::Caution, "t", "x", "Yes", "No", ""};
  AlertSpec three{AlertKind::Note, "t", "x", "Save", "Cancel", "Don't save"};
  struct Case {
    AlertKey key;
    bool command;
    int one, two, three;  // the item chosen in an alert with 1, 2 and 3 buttons
  } cases[] = {
      {AlertKey::Return, false, 1, 1, 1},  {AlertKey::Enter, false, 1, 1, 1},
      {AlertKey::Return, true, 1, 1, 1},   {AlertKey::Escape, false, 0, 2, 2},
      {AlertKey::Period, true, 0, 2, 2},   {AlertKey::Period, false, 0, 0, 0},
      {AlertKey::D, true, 0, 0, 3},        {AlertKey::D, false, 0, 0, 0},
      {AlertKey::Other, true, 0, 0, 0},
  };
  for (const Case& c : cases) {
    // The row index comes from pointer arithmetic on the array and labels a failing case.
    const int row = static_cast<int>(&c - cases);
    EXPECT_EQ(AlertKeyItem(c.key, c.command, one), c.one) << row;
    EXPECT_EQ(AlertKeyItem(c.key, c.command, two), c.two) << row;
    EXPECT_EQ(AlertKeyItem(c.key, c.command, three), c.three) << row;
  }
}

// The data-range alert: its title says what changes; the tables and then the values are listed,
// at most kRangeAlertValueLines values with how many more there are, and the values of settings
// not in use are counted; OK is item 1, Go Back item 2.
TEST_F(AlertsTest, TheDataRangeAlertNamesTablesAndValues) {
  std::vector<std::string> values;
  // The list holds kRangeAlertValueLines + 3 values, so passing all of them overflows the shown
  // lines by exactly 3.
  for (int i = 1; i <= kRangeAlertValueLines + 3; ++i) values.push_back("Variable " + std::to_string(i));
  struct Case {
    std::vector<std::string> tables;
    size_t values;
    int others;
    const char* title;
  } cases[] = {
      {{"Soft knee"}, 0, 4, "Tables change shape!"},
      {{}, 1, 0, "Values change!"},
      {{"Soft knee", "Hard knee"}, values.size(), 1, "Tables and values change!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    fake.shown.clear();
    // The queued answer 2 (Go Back) is expected back from DataRangeChangeAlert unchanged.
    fake.answers = {2};
    // The case passes only the first c.values names: none, one, or all of them.
    const std::vector<std::string> listed(values.begin(), values.begin() + static_cast<long>(c.values));
    EXPECT_EQ(DataRangeChangeAlert(1000, 100, c.tables, listed, c.others), 2);
    ASSERT_EQ(fake.shown.size(), 1u);
    const AlertSpec& a = fake.shown[0];
    EXPECT_EQ(a.title, c.title);
    EXPECT_EQ(a.button1, "OK");
    EXPECT_EQ(a.button2, "Go Back");
    // rfind with position 0 succeeds only at the start, so the text must begin by naming the old
    // range 1000 and the new range 100.
    EXPECT_EQ(a.text.rfind("With the data range 100 in place of 1000, ", 0), 0u) << a.text;
    size_t at = 0;
    for (const std::string& t : c.tables) {
      // Each search starts where the previous table was found, so the tables must appear in the
      // order given.
      at = a.text.find("\n" + t, at);
      EXPECT_NE(at, std::string::npos) << t;
    }
    for (size_t i = 0; i < values.size(); ++i) {
      const bool shown = i < c.values && i < static_cast<size_t>(kRangeAlertValueLines);
      const size_t line = a.text.find("\n" + values[i] + "\n");
      // A value sits either on a line of its own in the middle of the text or on the last line.
      // The second search starts just where that final line would begin: for "Variable 1" it
      // starts 11 characters before the end.
      const size_t last = a.text.find("\n" + values[i], a.text.size() - values[i].size() - 1);
      EXPECT_EQ(line != std::string::npos || last != std::string::npos, shown) << values[i] << "\n" << a.text;
      // A listed value must come after the last table found.
      if (shown && at != std::string::npos) EXPECT_GT(line != std::string::npos ? line : last, at) << "after the tables";
    }
    // The "more" line appears only when all kRangeAlertValueLines + 3 values are passed, and then
    // it counts exactly the 3 that are left over.
    EXPECT_EQ(a.text.find("... and 3 more") != std::string::npos, c.values == values.size()) << a.text;
    // The others are told only beside values that are named.
    EXPECT_EQ(a.text.find("other value") != std::string::npos, c.values > 0 && c.others > 0) << a.text;
  }
}

TEST_F(AlertsTest, AskAlertHasThreeButtons) {
  fake.answers = {3};
  EXPECT_EQ(AskAlert("Quit zalMora.", "Do you want to save the current configuration?"), 3);
  const AlertSpec& s = fake.shown.back();
  EXPECT_EQ(s.kind, AlertKind::Note);
  EXPECT_EQ(s.button1, "Save");
  EXPECT_EQ(s.button2, "Cancel");
  EXPECT_EQ(s.button3, "Don't save");
}

TEST_F(AlertsTest, FileAlertTexts) {
  // Negative codes map to specific texts, with -50 falling to the unknown text. 0 and positive
  // codes read as several errors.
  EXPECT_EQ(FileErrorText(-43), "File not found!");
  EXPECT_EQ(FileErrorText(-34), "Disk Full!");
  EXPECT_EQ(FileErrorText(-50), "Unknown Error!");
  EXPECT_EQ(FileErrorText(0), "Multiple File Errors!");
  EXPECT_EQ(FileErrorText(7), "Multiple File Errors!");
  // FileErrorFromErrno turns ENOENT into the code whose text is "File not found!". FileAlert shows
  // that text under the title "File Error!" with a single OK button.
  FileAlert(FileErrorFromErrno(ENOENT));
  EXPECT_EQ(fake.shown.back().title, "File Error!");
  EXPECT_EQ(fake.shown.back().text, "File not found!");
  EXPECT_EQ(fake.shown.back().button1, "OK");
  struct Case {
    int errnum;
    const char* text;
  } cases[] = {
      {ENOSPC, "Disk Full!"},          {EACCES, "File permissions error."},
      {EPERM, "File permissions error."}, {EROFS, "Disk is write protected!"},
      {ENOTDIR, "Directory not found!"}, {EMFILE, "Too many files are open!"},
      {EEXIST, "Duplicate file name error!"}, {EBUSY, "File is busy!"},
      {EIO, "I/O Error"},              {ELOOP, "I/O Error"},
      {0, "Multiple File Errors!"},
  };
  // Each errno goes through both mappings. EIO and ELOOP share the I/O text, and errno 0 gives the
  // multiple-errors text.
  for (const Case& c : cases) EXPECT_EQ(FileErrorText(FileErrorFromErrno(c.errnum)), c.text) << c.errnum;
}

}  // namespace
}  // namespace zm
