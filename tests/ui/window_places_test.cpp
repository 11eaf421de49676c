// Where the secondary windows open and how their places are kept.
#include "ui/window_places.h"

#include <gtest/gtest.h>

namespace zm {
namespace {

TEST(WindowPlacesTest, PlaceBesideTheMainWindowOnTheDesk) {
  const QRect desk(0, 30, 1600, 970);
  struct Case {
    QRect main;
    QSize size;
    QRect want;
  } cases[] = {
      // room on the right
      {QRect(100, 100, 800, 600), QSize(400, 300), QRect(907, 100, 400, 300)},
      // no room on the right: on the left
      {QRect(700, 100, 800, 600), QSize(400, 300), QRect(292, 100, 400, 300)},
      // room on neither side: over it, a little down and right
      {QRect(100, 100, 1400, 600), QSize(400, 300), QRect(140, 140, 400, 300)},
      // a main window partly below the desk: the window stays on it
      {QRect(100, 800, 800, 600), QSize(400, 300), QRect(907, 700, 400, 300)},
      // wider than the desk: shrunk to it
      {QRect(0, 30, 1600, 970), QSize(2000, 300), QRect(0, 70, 1600, 300)},
  };
  for (const Case& c : cases) EXPECT_EQ(PlaceBeside(c.main, c.size, desk), c.want) << c.main.x();
}

TEST(WindowPlacesTest, KeptPlaceOffTheScreenComesBackOnIt) {
  const QRect desk(0, 0, 1024, 768);
  EXPECT_EQ(KeepOnDesk(QRect(-500, 900, 300, 200), desk), QRect(0, 568, 300, 200));
  EXPECT_EQ(KeepOnDesk(QRect(10, 20, 300, 200), desk), QRect(10, 20, 300, 200));
}

TEST(WindowPlacesTest, FileRoundTripAndDamagedLinesSkipped) {
  const WindowPlaces places{{"PrefWindow", QRect(10, -20, 500, 400)},
                            {"ErrorAlertsWindow", QRect(0, 0, 900, 360)}};
  EXPECT_EQ(ParseWindowPlaces(FormatWindowPlaces(places)), places);

  const WindowPlaces read = ParseWindowPlaces(
      "zalMora window places 1\n"
      "TimerWindow 1 2 300 200\n"
      "OSCWindow 1 2 0 200\n"           // no width
      "VideoWindow 1 2 300\n"           // a number short
      "Bad/Name 1 2 300 200\n"          // not a window name
      "ReplaceWindow 1 2 300 200 9\n"   // a number too many
      "AboutWindow 999999999 2 300 200\n");
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(read.at("TimerWindow"), QRect(1, 2, 300, 200));
  EXPECT_TRUE(ParseWindowPlaces("something else\nTimerWindow 1 2 300 200\n").empty());
  EXPECT_TRUE(ParseWindowPlaces("").empty());
}

}  // namespace
}  // namespace zm
