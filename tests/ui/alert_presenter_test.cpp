// Real message boxes on the offscreen platform, answered from the keyboard.
#include "ui/alert_presenter.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <memory>
#include <thread>
#include <vector>

#include "platform/alert_table.h"

namespace zm {
namespace {

struct Key {
  Qt::Key key;
  Qt::KeyboardModifiers modifiers = Qt::NoModifier;
};

// While it exists, a timer types `keys` into the next alert that comes up, one per tick, to its
// focused widget. If the alert is still up long after the last key, the timer closes it and
// `timedOut` reports it, so no test can hang.
class KeyedAlert {
 public:
  explicit KeyedAlert(std::vector<Key> keys) : keys_(std::move(keys)) {
    QObject::connect(&timer_, &QTimer::timeout, [this] { Step(); });
    timer_.start(5);
  }
  bool timedOut = false;
  QString buttonFocused;

 private:
  void Step() {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return;
    if (next_ < keys_.size()) {
      QWidget* target = QApplication::focusWidget();
      if (!target || !box->isAncestorOf(target)) target = box;
      if (auto* b = qobject_cast<QPushButton*>(target)) buttonFocused = b->text();
      const Key k = keys_[next_++];
      QTest::keyClick(target, k.key, k.modifiers);
      return;
    }
    if (++idle_ > 400) {
      timedOut = true;
      box->done(-1);
    }
  }
  std::vector<Key> keys_;
  std::size_t next_ = 0;
  int idle_ = 0;
  QTimer timer_;
};

class AlertPresenterTest : public ::testing::Test {
 protected:
  QtAlertPresenter presenter;
  ScopedAlertPresenter scope{&presenter};
};

TEST_F(AlertPresenterTest, KeysChooseEachItemOfTheSaveQuestion) {
  struct Case {
    std::vector<Key> keys;
    int item;
  } cases[] = {
      {{{Qt::Key_Return}}, 1},
      {{{Qt::Key_Enter}}, 1},
      {{{Qt::Key_Escape}}, 2},
      {{{Qt::Key_Period, Qt::ControlModifier}}, 2},
      {{{Qt::Key_D, Qt::ControlModifier}}, 3},
      // Keys without meaning are left alone; the next one decides.
      {{{Qt::Key_D}, {Qt::Key_X, Qt::ControlModifier}, {Qt::Key_Escape}}, 2},
  };
  for (const Case& c : cases) {
    KeyedAlert keys(c.keys);
    EXPECT_EQ(AskAlert("Quit zalMora.", "Do you want to save the current configuration?"), c.item);
    EXPECT_FALSE(keys.timedOut);
  }
}

TEST_F(AlertPresenterTest, ReturnChoosesTheDefaultWhateverHasFocus) {
  // Focus moved to "No" with Tab: Return still answers item 1.
  KeyedAlert keys({{Qt::Key_Tab}, {Qt::Key_Return}});
  EXPECT_FALSE(Question(3));
  EXPECT_FALSE(keys.timedOut);
}

TEST_F(AlertPresenterTest, EscapeChoosesItemTwoWhateverItsText) {
  {
    KeyedAlert keys(std::vector<Key>{{Qt::Key_Escape}});
    EXPECT_TRUE(Question(1));  // item 2 is "Yes"
    EXPECT_FALSE(keys.timedOut);
  }
  {
    KeyedAlert keys(std::vector<Key>{{Qt::Key_Escape}});
    EXPECT_TRUE(Question(3));  // item 2 is "No"
    EXPECT_FALSE(keys.timedOut);
  }
}

TEST_F(AlertPresenterTest, ItemThreeKeyDoesNothingWithoutAThirdButton) {
  // Ctrl+D must not answer a yes/no question; the alert stays until Return.
  KeyedAlert keys({{Qt::Key_D, Qt::ControlModifier}, {Qt::Key_Return}});
  EXPECT_EQ(ConfirmAlert("Replace Sensors", "Sure?", "Yes", "No"), 1);
  EXPECT_FALSE(keys.timedOut);
}

TEST_F(AlertPresenterTest, OneButtonAlertClosesWithReturnOrEscape) {
  for (Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
    KeyedAlert keys(std::vector<Key>{{key}});
    EXPECT_EQ(WarnAlert(kAlertOSCInit), 1);
    EXPECT_FALSE(keys.timedOut);
  }
}

// A person answers with a button, a key or the window manager's close (which chooses the cancel
// button). An alert the program closes as it ends, or whose loop ends without a button, answered
// nothing, whatever button closing it pressed.
TEST_F(AlertPresenterTest, AnAlertClosedByTheProgramAnswersNothing) {
  const struct {
    const char* what;
    bool ending;  // nobody answers from now on, then the alert is closed as at a signal
  } cases[] = {{"the program ends", true}, {"the loop ends without a button", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (box == nullptr) return;
      if (c.ending) {
        SetNobodyAnswers(true);
        box->close();
      } else {
        box->done(-1);
      }
    });
    closer.start(5);
    AlertSpec offer;
    offer.title = "Unsaved Edits";
    offer.button1 = "Open";
    offer.button2 = "Not Now";
    offer.button3 = "Discard";
    EXPECT_EQ(PresentAlert(offer), kAlertNotAnswered);
    EXPECT_EQ(AskAlert("Quit zalMora.", "Do you want to save the current configuration?"), kAlertNotAnswered);
    SetNobodyAnswers(false);
  }
  // Closed by a person through the window manager: the cancel button.
  QTimer closer;
  QObject::connect(&closer, &QTimer::timeout, [&] {
    if (QWidget* box = QApplication::activeModalWidget()) box->close();
  });
  closer.start(5);
  EXPECT_EQ(AskAlert("Quit zalMora.", "Do you want to save the current configuration?"), 2);
}

TEST_F(AlertPresenterTest, AlertFromAnotherThreadIsNotShown) {
  int item = 0;
  std::thread other([&] { item = WarnAlert(kAlertWiiBattery); });
  other.join();
  EXPECT_EQ(item, 1);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST(AlertPresenterBuild, MessageBoxCarriesTheAlert) {
  std::unique_ptr<QMessageBox> box(QtAlertPresenter::Build(
      {AlertKind::Note, "Quit zalMora.", "Do you want to save?", "Save", "Cancel", "Don't save"}));
  EXPECT_EQ(box->text(), "Quit zalMora.");
  EXPECT_EQ(box->informativeText(), "Do you want to save?");
  EXPECT_EQ(box->icon(), QMessageBox::Information);
  ASSERT_EQ(box->buttons().size(), 3);
  EXPECT_EQ(box->defaultButton()->text(), "Save");
  EXPECT_EQ(box->escapeButton()->text(), "Cancel");

  std::unique_ptr<QMessageBox> caution(QtAlertPresenter::Build({AlertKind::Caution, "T", "X", "", "", ""}));
  EXPECT_EQ(caution->icon(), QMessageBox::Warning);
  ASSERT_EQ(caution->buttons().size(), 1);
  EXPECT_EQ(caution->buttons()[0]->text(), "OK");
}

}  // namespace
}  // namespace zm
