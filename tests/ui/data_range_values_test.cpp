// The values a user sets in the units of the data range, in the whole program on the offscreen
// platform: thirteen patch lines on one OSC message, each testing one slider or number field of the
// action editor or a variable's initial value set in the Variables window, set with the keys and
// by dragging the numbers. At every data range, right after
// the values are set, after a save, a quit and a reopen, and after the data range is changed in
// the Preferences window, the engine lets through exactly the inputs that the number the window
// shows lets through: datagrams at the number and a step either side of it go in, and the MIDI
// controllers that come out say which lines passed.
// The HID kit first: its records use a name that Qt defines as a macro.
#include "sources/hid/hid_kit.h"
// clang-format off
#include "ui/shell.h"
// clang-format on

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QTreeView>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "config/nodesmith_static.h"
#include "engine/connect/needs.h"
#include "engine/source_lists.h"
#include "platform/pause.h"
#include "engine/tick.h"
#include "sources/osc/osc_input.h"
#include "sources/osc/osc_receiver.h"
#include "sources/osc/osc_sources.h"
#include "tests/ui/program_journey_fixture.h"
#include "tests/ui/queued_file_panels.h"
#include "tests/ui/shown_numbers.h"
#include "tests/ui/window_hands.h"
#include "ui/variable_editor.h"

namespace zm {
namespace {

// The engine's comparison of equality and bounds conditions: the value times 16384, cut off.
int At14Bits(float v) { return static_cast<int>(std::trunc(static_cast<double>(v) * 16384.0)); }

// One patch line of the journey: the slider the keys move, the box that shows its number, the
// number field dragged after the keys (0: none), the sections set up around it, and whether an
// input passes the line when the number means the value `x`. The lines of the Variables window
// test "value > X" with X from a variable of their own, whose initial value its slider ('Fvar'
// 300) and its value text (301) set.
struct Case {
  const char* what;
  int slider;
  int box;
  int typed;
  bool primed;  // the value reaches the test through a variable the line stores on a pass
  bool (*passes)(float in, float x);
  bool variable = false;  // the number is a variable's initial value in the Variables window
};

bool Above(float in, float x) { return in > x; }
bool NotAbove(float in, float x) { return in <= x; }
bool Below14(float in, float y) { return At14Bits(in) < At14Bits(y); }

const Case kCases[] = {
    {"continue X, keys", 502, 503, 0, false, Above},
    {"continue X, dragged number", 502, 503, 503, false, Above},
    {"continue Y, keys", 505, 506, 0, false, Below14},
    {"continue Y, dragged number", 505, 506, 506, false, Below14},
    {"generate-output X, keys", 704, 705, 0, false, Above},
    {"generate-output X, dragged number", 704, 705, 705, false, Above},
    {"generate-output Y, keys", 709, 710, 0, false, NotAbove},
    {"generate-output Y, dragged number", 709, 710, 710, false, NotAbove},
    {"change operand, keys", 405, 406, 0, false, Above},
    {"store value, keys", 606, 607, 0, true, Above},
    {"store value, dragged number", 606, 607, 607, true, Above},
    {"variable's initial value, keys", 300, 301, 0, false, Above, true},
    {"variable's initial value, dragged number", 300, 301, 301, false, Above, true},
};
constexpr int kCaseCount = static_cast<int>(sizeof kCases / sizeof kCases[0]);

class DataRangeValuesTest : public test::OscLinesJourneyTest {
 protected:
  // The slider, box and dragged number of a case (in the Variables window for its variables).
  template <typename W>
  static W* Control(const Case& k, int n) {
    return k.variable ? Controls().Get<W>(mainWindow, "Fvar", n) : Fzm2<W>(n);
  }
  // The variable of line `c` shown in the Variables tab (its row selected in the drawer's list).
  void OpenVariable(int c) {
    ShowTab(4);
    auto* list = Controls().Get<QTreeView>(variablesWindow, "Fvar", 1000);
    ASSERT_NE(list, nullptr);
    const int v = variableOf[c];
    list->selectionModel()->setCurrentIndex(list->model()->index(v, 0),
                                            QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    Idle();
    ASSERT_EQ(gSelectedVariable, v) << kCases[c].what;
  }
  // Line `c` on OSC message 1, set up for its case: no filter, a controller c + 1 to the first
  // port when it passes, and the sections around its value.
  void MakeLine(int c) {
    ASSERT_NO_FATAL_FAILURE(MakeControllerLine(c));
    const Case& k = kCases[c];
    switch (k.slider) {
      case 502:
        ChooseItem(500, 4);  // value > X
        break;
      case 505:
        ChooseItem(500, 7);  // X <= value < Y
        Keys(Fzm2<QSlider>(502), {{Qt::Key_Home, 1}});
        break;
      case 704:
      case 709:
        ChooseItem(600, 2);  // value -> variable (the first)
        ChooseItem(700, k.slider == 704 ? 5 : 8);  // variable > X; X <= variable <= Y
        if (k.slider == 709) Keys(Fzm2<QSlider>(704), {{Qt::Key_Home, 1}});
        break;
      case 405:
        ChooseItem(400, 4);  // subtract
        ChooseItem(407, 1);  // a fixed operand
        ChooseItem(500, 4);  // value > X ...
        Keys(Fzm2<QSlider>(502), {{Qt::Key_Home, 1}});  // ... with X = 0
        break;
      case 300: {
        ChooseItem(500, 4);  // value > X ...
        ChooseItem(501, 2);  // ... with X from a variable of its own
        ChooseInMenu(504, "New Variable");
        variableOf[c] = gSelectedVariable;
        break;
      }
      case 606: {
        ChooseItem(600, 7);        // fixed -> variable ...
        ChooseInMenu(604, "New Variable");  // ... a variable of its own
        const QString variable = Fzm2<QPushButton>(604)->text();
        ChooseItem(500, 4);        // value > X ...
        ChooseItem(501, 2);        // ... with X from that variable
        ChooseInMenu(504, variable);
        break;
      }
      default:
        break;
    }
    const _action* a = ActionList[gSelectedAction];
    ASSERT_EQ(a->outEvent.outStatus, 0xB0) << k.what;
    ASSERT_EQ(a->outEvent.midiDat1, c + 1) << k.what;
  }

  // Sets line c's value with the keys (and a drag of its number) in a way of its own at `range`.
  void SetValue(int c, int range, int round) {
    const Case& k = kCases[c];
    if (k.variable) OpenVariable(c);
    else OpenLine(c);
    QSlider* slider = Control<QSlider>(k, k.slider);
    ASSERT_TRUE(slider != nullptr && slider->isVisibleTo(mainWindow)) << k.what;
    const int pages = (c + round) % 4;
    const int steps = (c * 7 + round * 5 + range) % 11;
    // The stored value of the lines that store it stays below 1, where their priming reaches it.
    if ((c + round) % 3 == 0 && !k.primed)
      Keys(slider, {{Qt::Key_End, 1}, {Qt::Key_PageDown, pages}, {Qt::Key_Left, steps}});
    else
      Keys(slider, {{Qt::Key_Home, 1}, {Qt::Key_PageUp, pages + 1}, {Qt::Key_Right, steps}, {Qt::Key_Left, 1}});
    if (k.typed != 0) {
      const int span = (100 * range + 1) / 128;
      DragNumber(Control<QLabel>(k, k.typed), span > 0 ? (c * 37 + round * 11 + range) % (span + 1) : 0);
    }
  }

  // Every line's number as its box shows it.
  std::vector<std::string> ShownNumbers() {
    std::vector<std::string> shown;
    for (int c = 0; c < kCaseCount; ++c) {
      if (kCases[c].variable) OpenVariable(c);
      else OpenLine(c);
      QLabel* box = Control<QLabel>(kCases[c], kCases[c].box);
      EXPECT_TRUE(box != nullptr && box->isVisibleTo(mainWindow)) << kCases[c].what;
      shown.push_back(box != nullptr ? box->text().toStdString() : std::string());
    }
    return shown;
  }

  // The lines (case numbers) that send their controller for one input on OSC message 1.
  std::set<int> Passing(float in) { return OscLinesJourneyTest::Passing(in, kCaseCount); }

  // Every line lets through exactly the inputs its shown number lets through, at its number and a
  // float step and a shown step (a hundredth of a data unit) either side of it.
  void CheckBoundaries(const std::vector<std::string>& shown, int range, const char* phase) {
    SCOPED_TRACE(testing::Message() << "data range " << range << ", " << phase);
    // The lines that store their value pass once with the largest input, so that the variable
    // their test reads holds it.
    Passing(1.0f);
    std::vector<float> values(kCaseCount);
    std::vector<float> inputs;
    for (int c = 0; c < kCaseCount; ++c) {
      values[c] = test::ValueOfShownNumber(shown[c], range);
      ASSERT_FALSE(std::isnan(values[c])) << kCases[c].what << " shows " << shown[c];
      const float x = values[c];
      for (float in : {x, std::nextafter(x, -1.0f), std::nextafter(x, 2.0f),
                       test::ValueOfHundredthsAt(*test::ShownHundredthsOf(shown[c]) - 1, range),
                       test::ValueOfHundredthsAt(*test::ShownHundredthsOf(shown[c]) + 1, range)})
        if (in >= 0.0f && in <= 1.0f) inputs.push_back(in);
    }
    for (float in : inputs) {
      const std::set<int> passed = Passing(in);
      for (int c = 0; c < kCaseCount; ++c) {
        const bool want = kCases[c].passes(in, values[c]);
        EXPECT_EQ(passed.count(c) == 1, want)
            << kCases[c].what << " showing " << shown[c] << ": input " << std::hexfloat << in << std::defaultfloat
            << " (" << static_cast<double>(in) * range << " units) " << (want ? "blocked" : "passed");
      }
      if (HasFailure()) return;
    }
  }

  std::map<int, int> variableOf;  // case -> the index of its variable
};

// One table over the value fields (their sliders and their numbers) x the data ranges the
// Preferences take x the value set, saved and reopened, and carried to another data range.
TEST_F(DataRangeValuesTest, TheEngineUsesTheNumberTheWindowShowsAtEveryRangeAcrossSaveReopenAndRangeChanges) {
  SetNodesmithBinder(&BindStaticNodesmith);
  test::QueuedFilePanels panels;
  SetFilePanelService(&panels);
  const std::string package = root + "/values.zxml";
  // One OSC input message on the test's port, taken in the Preferences window (the package keeps
  // the port).
  ASSERT_NO_FATAL_FAILURE(SetOscInput(oscPort, 1));
  Ok();
  ASSERT_TRUE(OSCInputRunning());
  ASSERT_GE(gMaxOSCMessages, 1);
  address = OSCMessageList[0]->osrcAdress;
  for (int c = 0; c < kCaseCount; ++c) {
    SCOPED_TRACE(kCases[c].what);
    MakeLine(c);
    if (HasFatalFailure()) return;
  }

  int inForce = 127;
  std::vector<std::string> shown = ShownNumbers();
  bool saved = false;
  int round = 0;
  for (int range : {100, 7, 1000, 127, 65535, 1, 255}) {
    // The values of the last range, carried to this one: each box shows its number at the new
    // range, and the engine uses that number.
    SetCustomDataRange(range);
    if (HasFatalFailure()) return;
    const std::vector<std::string> carried = ShownNumbers();
    for (int c = 0; c < kCaseCount; ++c)
      EXPECT_EQ(carried[c], test::ShownText(static_cast<double>(test::ValueOfShownNumber(shown[c], inForce)) * range))
          << kCases[c].what << " showed " << shown[c] << " at " << inForce;
    CheckBoundaries(carried, range, "carried from the last range");
    inForce = range;

    // New values, set with the keys and the number fields.
    ++round;
    for (int c = 0; c < kCaseCount; ++c) SetValue(c, range, round);
    shown = ShownNumbers();
    CheckBoundaries(shown, range, "as set");

    // Saved, quit, started again at another data range and opened: the same numbers, the same
    // engine.
    if (saved) {
      ASSERT_TRUE(zalmoraEventHandler(FourCC("save")));
    } else {
      panels.answers.push_back(package);
      ASSERT_TRUE(zalmoraEventHandler(FourCC("svas")));
      saved = true;
    }
    Restart();
    SetNodesmithBinder(&BindStaticNodesmith);
    SetCustomDataRange(range == 127 ? 100 : 127);
    alerts.answers = {3};  // were it asked: the configuration of the new start is not saved
    panels.answers.push_back(package);
    ASSERT_TRUE(zalmoraEventHandler(FourCC("open")));
    alerts.answers.clear();
    ASSERT_EQ(gDataRange.load(), static_cast<float>(range));
    address = OSCMessageList[0]->osrcAdress;
    EXPECT_EQ(ShownNumbers(), shown);
    CheckBoundaries(shown, range, "saved and reopened");
    if (HasFailure()) break;
  }
  SetFilePanelService(nullptr);
}

}  // namespace
}  // namespace zm
