#include "ui/alerts.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace zm {
namespace {

class AlertsTest : public ::testing::Test {
 protected:
  FakeAlertPresenter fake;
  ScopedAlertPresenter scope{&fake};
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
    fake.shown.clear();
    EXPECT_EQ(WarnAlert(c.code), 1);
    ASSERT_EQ(fake.shown.size(), 1u);
    EXPECT_EQ(fake.shown[0].title, c.title);
    EXPECT_EQ(fake.shown[0].button1, c.button);
    EXPECT_TRUE(fake.shown[0].button2.empty());
    EXPECT_EQ(fake.shown[0].kind, AlertKind::Caution);
  }
}

TEST_F(AlertsTest, UnknownCodeShowsNothingAndReturnsIt) {
  for (int code : {0, 5, 21, 22, 37, 40, -1}) {
    EXPECT_EQ(WarnAlert(code), code);
  }
  EXPECT_TRUE(fake.shown.empty());
}

TEST_F(AlertsTest, Alert32DependsOnTheWiiCount) {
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
  EXPECT_FALSE(Question(10));
  EXPECT_FALSE(Question(0));
  EXPECT_TRUE(fake.shown.empty());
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
  EXPECT_EQ(FileErrorText(-43), "File not found!");
  EXPECT_EQ(FileErrorText(-34), "Disk Full!");
  EXPECT_EQ(FileErrorText(-50), "Unknown Error!");
  EXPECT_EQ(FileErrorText(0), "Multiple File Errors!");
  EXPECT_EQ(FileErrorText(7), "Multiple File Errors!");
  FileAlert(FileErrorFromErrno(ENOENT));
  EXPECT_EQ(fake.shown.back().title, "File Error!");
  EXPECT_EQ(fake.shown.back().text, "File not found!");
  EXPECT_EQ(fake.shown.back().button1, "OK");
  EXPECT_EQ(FileErrorText(FileErrorFromErrno(ENOSPC)), "Disk Full!");
  EXPECT_EQ(FileErrorText(FileErrorFromErrno(EACCES)), "File permissions error.");
}

}  // namespace
}  // namespace zm
