// GoogleTest main for Qt tests: the offscreen platform is chosen before the QApplication exists,
// so no test needs a display. A run that brings its own display (Xvfb) names another platform in
// ZM_TEST_QPA_PLATFORM (xcb), so that the windows' own threads run as on a desktop.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

int main(int argc, char** argv) {
  const char* platform = std::getenv("ZM_TEST_QPA_PLATFORM");
  setenv("QT_QPA_PLATFORM", platform != nullptr && *platform != 0 ? platform : "offscreen", 1);
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
