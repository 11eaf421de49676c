// The editors keep exactly what the user set, through their real widgets offscreen: every value
// slider shows what it stores at every slider range and position and a click on its handle
// changes nothing; a MIDI set-up change leaves a typed name and a held slider alone; a removal
// during any drag ends that drag (built under AddressSanitizer too); every editor's Paste, Undo
// and Redo; a drop onto an occupied patch line can be undone; the timer list highlights the timer
// the Timer window shows.
// The HID kit first: its records use a name that Qt defines as a macro.
#include "sources/hid/hid_kit.h"
// clang-format off
#include "ui/shell.h"
// clang-format on

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QDockWidget>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMimeData>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QSlider>
#include <QStyleOptionSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "config/prefs.h"
#include "engine/connect/needs.h"
#include "engine/model.h"
#include "engine/timer.h"
#include "platform/alerts.h"
#include "platform/midi/loopback_midi.h"
#include "platform/pause.h"
#include "platform/text.h"
#include "ui/action_editor.h"
#include "ui/editor_links.h"
#include "ui/interface.h"
#include "ui/patch_editor.h"
#include "ui/slider_position.h"
#include "ui/startup_sequence.h"
#include "ui/table_editor.h"
#include "ui/timer_editor.h"
#include "ui/variable_editor.h"
#include "tests/ui/editor_shell_fixture.h"
#include "tests/ui/shell_sandbox.h"
#include "tests/ui/shown_numbers.h"
#include "tests/ui/window_hands.h"

namespace zm {
namespace {

using test::Press;
using test::Menu;
using test::SelectRow;
using test::SelectedRow;

// The handle of a slider, where a person presses it (the options as the slider draws itself).
QPoint HandleCenter(QSlider* s) {
  QStyleOptionSlider opt;
  opt.initFrom(s);
  opt.subControls = QStyle::SC_None;
  opt.activeSubControls = QStyle::SC_None;
  opt.orientation = s->orientation();
  opt.maximum = s->maximum();
  opt.minimum = s->minimum();
  opt.tickPosition = s->tickPosition();
  opt.tickInterval = s->tickInterval();
  opt.upsideDown = s->orientation() == Qt::Horizontal
                       ? s->invertedAppearance() != (opt.direction == Qt::RightToLeft)
                       : !s->invertedAppearance();
  opt.direction = Qt::LeftToRight;
  opt.sliderPosition = s->sliderPosition();
  opt.sliderValue = s->value();
  opt.singleStep = s->singleStep();
  opt.pageStep = s->pageStep();
  if (s->orientation() == Qt::Horizontal) opt.state |= QStyle::State_Horizontal;
  return s->style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, s).center();
}
void Mouse(QWidget* w, QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons buttons) {
  QMouseEvent e(type, QPointF(at), QPointF(w->mapToGlobal(at)), button, buttons, Qt::NoModifier);
  QCoreApplication::sendEvent(w, &e);
}
void PressHandle(QSlider* s) { Mouse(s, QEvent::MouseButtonPress, HandleCenter(s), Qt::LeftButton, Qt::LeftButton); }
void ReleaseAt(QWidget* w, QPoint at) { Mouse(w, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton); }
void ClickHandle(QSlider* s) {
  const QPoint at = HandleCenter(s);
  Mouse(s, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
  ReleaseAt(s, at);
}
// Drags a held slider's handle by dx pixels.
void MoveHeld(QSlider* s, int dx) {
  Mouse(s, QEvent::MouseMove, HandleCenter(s) + QPoint(dx, 0), Qt::NoButton, Qt::LeftButton);
}

using Bytes = std::array<unsigned char, sizeof(_action)>;
Bytes BytesOf(const _action* a) {
  Bytes b;
  std::memcpy(b.data(), a, sizeof b);
  return b;
}

class EditorValuesTest : public test::EditorShellTest {
 protected:
  EditorValuesTest() : EditorShellTest(QSize(1600, 1000)) {}


  static QString RowText(QTreeView* view, int row) { return view->model()->index(row, 0).data().toString(); }
  static QTreeView* List(QWidget* drawer, const char* name) {
    return drawer->findChild<QTreeView*>(QLatin1String(name));
  }
  template <typename W>
  static W* Fzm2(int n) {
    return Controls().Get<W>(mainWindow, "Fzm2", n);
  }
  static std::string Name(const char* field, std::size_t size) { return std::string(FieldText(field, size)); }
  // Shows action `a` again, as selecting it in the list does.
  static void Reshow(int a) {
    CallLink(Links().showSelectedAction, a);
    QCoreApplication::processEvents();
  }
  // The Actions tab showing action 0 set up by `setup`.
  static _action* ShowActionSetUp(const std::function<void(_action&)>& setup) {
    SwitchTabControlPart(2);
    _action* a = ActionList[0];
    {
      EnginePause pause;
      setup(*a);
    }
    Reshow(0);
    return a;
  }
  // A timer line at the end of the current state on action 0.
  static void AddTimerLine(int timer) {
    EnginePause pause;
    const int state = gCurrentState.load();
    PatchRecord& line = PatchData[state][gMaxPatches[state]++];
    line.patchSrcType = kSrcTimer;
    line.patchSrc.timer = new _tsrc{};
    *line.patchSrc.timer = *TimerList[timer];
    line.patchActNr = 0;
    line.patchAction = ActionList[0];
    if (state + 1 > gMaxStates) gMaxStates = state + 1;
  }

  static void ChangeTimersTo(int n) {
    PrefList.PrefMaxTimers = n;
    ChangeTimers();
  }

};

std::string F2(double v) {
  char text[64];
  std::snprintf(text, sizeof text, "%.2f", v);
  return text;
}

// ---- Sliders ------------------------------------------------------------------------------------

struct XRangeSlider {
  int slider;
  int box;
  float _action::*field;
  void (*setup)(_action&);
};

TEST_F(EditorValuesTest, XRangeSlidersShowWhatTheyStoreAtEveryRangeAndPosition) {
  const XRangeSlider cases[] = {
      {502, 503, &_action::actContValue, [](_action& a) { a.actContCmd = 12; }},
      {505, 506, &_action::actCont2Value, [](_action& a) { a.actContCmd = 12; }},
      {704, 705, &_action::actGenOutValue, [](_action& a) { a.actGenOutCmd = 5; }},
      {709, 710, &_action::actGenOut2Value, [](_action& a) { a.actGenOutCmd = 5; }},
  };
  auto* rangePopup = Fzm2<QComboBox>(105);
  ASSERT_NE(rangePopup, nullptr);
  for (const XRangeSlider& c : cases) {
    _action* a = ShowActionSetUp(c.setup);
    QSlider* s = Fzm2<QSlider>(c.slider);
    QLabel* box = Fzm2<QLabel>(c.box);
    ASSERT_NE(s, nullptr);
    ASSERT_NE(box, nullptr);
    ASSERT_TRUE(s->isVisibleTo(mainWindow)) << c.slider;
    for (int item = 0; item < 5; ++item) {
      rangePopup->setCurrentIndex(item);
      emit rangePopup->activated(item);
      const int range = kSlideRanges[item];
      ASSERT_EQ(a->actSliderangeValue, range);
      for (int pos = 0; pos <= 127; ++pos) {
        SCOPED_TRACE(testing::Message() << "slider " << c.slider << " range " << range << " position " << pos);
        // Moved as the arrow keys, the wheel or a click in the groove move it: an edit at once.
        s->setValue(pos);
        const float stored = a->*c.field;
        // The position's value at the slider range, as the box shows it at the data range: the
        // value stored is that number.
        const std::string text = F2(static_cast<double>(XRangeValue(pos, range)) * gDataRange.load());
        ASSERT_EQ(box->text().toStdString(), text);
        ASSERT_EQ(stored, test::ValueOfShownNumber(text, gDataRange.load()));
        // Shown again: the slider where it was set, the box with the stored number.
        Reshow(0);
        ASSERT_EQ(s->value(), pos);
        ASSERT_EQ(box->text().toStdString(), text);
        // A click on the handle without moving changes nothing.
        const Bytes before = BytesOf(a);
        ClickHandle(s);
        ASSERT_EQ(s->value(), pos);
        ASSERT_TRUE(BytesOf(a) == before);
        ASSERT_EQ(box->text().toStdString(), text);
      }
    }
  }
}

// A key, the wheel or a drag on an x-range slider, and the way it moves the value.
void Key(QWidget* w, int key) {
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
  QCoreApplication::sendEvent(w, &press);
  QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
  QCoreApplication::sendEvent(w, &release);
}
void Wheel(QWidget* w, int notches) {
  const QPointF at(w->width() / 2.0, w->height() / 2.0);
  QWheelEvent e(at, w->mapToGlobal(at), QPoint(), QPoint(0, 120 * notches), Qt::NoButton, Qt::NoModifier,
                Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(w, &e);
}
// Holds the handle, moves the pointer pixel by pixel in direction `dir` until the slider leaves its
// position (the shortest drag there is) and lets go there.
void DragOnePosition(QSlider* s, int dir) {
  const QPoint from = HandleCenter(s);
  const int start = s->sliderPosition();
  Mouse(s, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
  QPoint at = from;
  const bool atEnd = dir > 0 ? start == s->maximum() : start == s->minimum();
  for (int px = 1; !atEnd && px < s->width() && s->sliderPosition() == start; ++px) {
    at = from + QPoint(dir * px, 0);
    Mouse(s, QEvent::MouseMove, at, Qt::NoButton, Qt::LeftButton);
  }
  ReleaseAt(s, at);
}

struct SliderMove {
  const char* what;
  int dir;  // +1 up, -1 down
  void (*move)(QSlider*);
};
constexpr SliderMove kSliderMoves[] = {
    {"Right", 1, [](QSlider* s) { Key(s, Qt::Key_Right); }},
    {"Left", -1, [](QSlider* s) { Key(s, Qt::Key_Left); }},
    {"Up", 1, [](QSlider* s) { Key(s, Qt::Key_Up); }},
    {"Down", -1, [](QSlider* s) { Key(s, Qt::Key_Down); }},
    {"Page Up", 1, [](QSlider* s) { Key(s, Qt::Key_PageUp); }},
    {"Page Down", -1, [](QSlider* s) { Key(s, Qt::Key_PageDown); }},
    {"End", 1, [](QSlider* s) { Key(s, Qt::Key_End); }},
    {"Home", -1, [](QSlider* s) { Key(s, Qt::Key_Home); }},
    {"wheel up", 1, [](QSlider* s) { Wheel(s, 1); }},
    {"wheel down", -1, [](QSlider* s) { Wheel(s, -1); }},
    {"drag right", 1, [](QSlider* s) { DragOnePosition(s, 1); }},
    {"drag left", -1, [](QSlider* s) { DragOnePosition(s, -1); }},
};

// The threshold slider 502 of action 0 under keys, the wheel and drags: each move checked.
class XRangeMoves {
 public:
  XRangeMoves(_action* a, QSlider* s, QLabel* box) : a_(a), s_(s), box_(box) {}
  // The slider range and the data range `r`, the new action's value, shown.
  void Start(int r) {
    range_ = r;
    {
      EnginePause pause;
      gDataRange.store(static_cast<float>(r));
      a_->actSliderangeValue = r;
      a_->actContValue = 64.0f / 127.0f;
    }
    CallLink(Links().showSelectedAction, 0);
  }
  // Only the slider range changes, under the slider, as a new action's would.
  void SetRange(int r) {
    range_ = r;
    EnginePause pause;
    gDataRange.store(static_cast<float>(r));
    a_->actSliderangeValue = r;
  }
  // One move: the value goes one step or more its way (or stays at the end it has reached), the
  // slider stands on a position that stores the value and the box shows it.
  bool Check(const SliderMove& m) {
    const float before = a_->actContValue;
    m.move(s_);
    const float after = a_->actContValue;
    const bool atEnd = m.dir > 0 ? before >= 1.0f : before <= 0.0f;
    if (atEnd ? after != before : (m.dir > 0 ? !(after > before) : !(after < before))) {
      ADD_FAILURE() << "range " << range_ << ": " << m.what << " from " << before << " stored " << after;
      return false;
    }
    if (XRangeValue(s_->value(), range_) != after) {
      ADD_FAILURE() << "range " << range_ << ": " << m.what << " left the slider on " << s_->value() << " for "
                    << after;
      return false;
    }
    if (box_->text().toStdString() != F2(static_cast<double>(after) * gDataRange.load())) {
      ADD_FAILURE() << "range " << range_ << ": " << m.what << " box " << box_->text().toStdString();
      return false;
    }
    return true;
  }
  bool AtEnd(int dir) const { return dir > 0 ? a_->actContValue >= 1.0f : a_->actContValue <= 0.0f; }

 private:
  _action* a_;
  QSlider* s_;
  QLabel* box_;
  int range_ = 0;
};

// Every move of an x-range slider, at every slider range that a data range the Preferences accept
// gives a new action (and 65536): each once from both ends, then a click on the handle leaves the
// value.
TEST_F(EditorValuesTest, XRangeSliderMovesTheValueWithEveryKeyAtEveryRange) {
  _action* a = ShowActionSetUp([](_action& act) { act.actContCmd = 12; });
  QSlider* s = Fzm2<QSlider>(502);
  QLabel* box = Fzm2<QLabel>(503);
  ASSERT_TRUE(s && box);
  ASSERT_TRUE(s->isVisibleTo(mainWindow));
  s->setFocus();
  XRangeMoves moves(a, s, box);
  const SliderMove& home = kSliderMoves[7];
  const SliderMove& end = kSliderMoves[6];
  for (int r = 1; r <= 65536; ++r) {
    // Home puts the slider on the value at the new range.
    moves.SetRange(r);
    bool ok = moves.Check(home);
    for (const SliderMove& m : kSliderMoves)
      if (m.dir > 0) ok = ok && moves.Check(m);
    ok = ok && moves.Check(end);
    for (const SliderMove& m : kSliderMoves)
      if (m.dir < 0) ok = ok && moves.Check(m);
    if (!ok) break;
    const Bytes held = BytesOf(a);
    const int pos = s->value();
    ClickHandle(s);
    ASSERT_TRUE(BytesOf(a) == held && s->value() == pos) << "range " << r;
  }
}

// Up to where every position stores a value of its own, and at the largest ranges: from the new
// action's value, every move repeated from one end to the other, visiting every position.
TEST_F(EditorValuesTest, XRangeSliderWalksEveryPositionWithEveryKey) {
  _action* a = ShowActionSetUp([](_action& act) { act.actContCmd = 12; });
  QSlider* s = Fzm2<QSlider>(502);
  QLabel* box = Fzm2<QLabel>(503);
  ASSERT_TRUE(s && box);
  ASSERT_TRUE(s->isVisibleTo(mainWindow));
  s->setFocus();
  XRangeMoves moves(a, s, box);
  std::vector<int> walked;
  for (int r = 1; r <= 300; ++r) walked.push_back(r);
  for (int r : {1023, 9999, 65535, 65536}) walked.push_back(r);
  for (int r : walked) {
    moves.Start(r);
    for (const SliderMove& m : kSliderMoves) {
      for (int guard = 0; guard <= 130; ++guard) {
        ASSERT_TRUE(moves.Check(m));
        if (moves.AtEnd(m.dir)) break;
      }
    }
  }
}

// Another slider range picked in the range popup: the x-range sliders stand on a position that
// stores their value at the new range, so a click on a handle still leaves the value.
TEST_F(EditorValuesTest, AClickOnAnXRangeHandleAfterTheRangePopupLeavesTheValue) {
  _action* a = ShowActionSetUp([](_action& act) {
    act.actContCmd = 12;
    act.actGenOutCmd = 5;
  });
  auto* rangePopup = Fzm2<QComboBox>(105);
  ASSERT_NE(rangePopup, nullptr);
  const XRangeSlider sliders[] = {
      {502, 503, &_action::actContValue, nullptr},
      {505, 506, &_action::actCont2Value, nullptr},
      {704, 705, &_action::actGenOutValue, nullptr},
      {709, 710, &_action::actGenOut2Value, nullptr},
  };
  for (int custom : {1, 2, 3, 50, 100, 126, 128, 200, 253}) {
    for (int pos = 0; pos <= 127; pos += 5) {
      for (int item = 0; item < 5; ++item) {
        SCOPED_TRACE(testing::Message() << "range " << custom << " position " << pos << " item " << item + 1);
        {
          EnginePause pause;
          a->actSliderangeValue = custom;
          for (const XRangeSlider& c : sliders) a->*c.field = XRangeValue(pos, custom);
        }
        CallLink(Links().showSelectedAction, 0);
        // The item in force reads the action's own range, and choosing it keeps that.
        const int want = item == a->actSlideRSetting ? custom : kSlideRanges[item];
        rangePopup->setCurrentIndex(item);
        emit rangePopup->activated(item);
        ASSERT_EQ(a->actSliderangeValue, want);
        ASSERT_EQ(rangePopup->currentText().toStdString(), "0 - " + std::to_string(want));
        for (const XRangeSlider& c : sliders) {
          QSlider* s = Fzm2<QSlider>(c.slider);
          const Bytes before = BytesOf(a);
          ClickHandle(s);
          ASSERT_TRUE(BytesOf(a) == before) << c.slider;
        }
      }
    }
  }
}

// The value a position of a value slider stores, from the definitions: an x-range position p at
// slider range S stands for trunc(p / 127 x S) / S, a plain one for p / 127; the value held is the
// hundredth of a data unit nearest to it (ties to even, as "%.2f" rounds), divided by the range.
float HeldPositionValue(int p, int sliderRange, double dataRange) {
  const float raw = sliderRange > 0 ? static_cast<float>(static_cast<int>(p / 127.0 * sliderRange)) /
                                          static_cast<float>(sliderRange)
                                    : static_cast<float>(p) / 127.0f;
  return test::ValueOfHundredthsAt(static_cast<int64_t>(std::nearbyint(static_cast<double>(raw) * dataRange * 100.0)),
                                   dataRange);
}

// A key or a wheel notch on a value slider from a value between two positions, and how many
// positions it goes its way: to the nearest position, and one on for each further step (a page
// key's ten, the lines a notch scrolls); 0 to the end.
struct StepMove {
  const char* what;
  int dir;    // +1 up, -1 down
  int steps;  // positions; 0 to the end
  void (*move)(QSlider*);
};
// Every key and the wheel (Up and Down only where `upAndDown`).
std::vector<StepMove> StepMoves(bool upAndDown) {
  const int lines = QApplication::wheelScrollLines();
  std::vector<StepMove> moves = {
      {"Right", 1, 1, [](QSlider* s) { Key(s, Qt::Key_Right); }},
      {"Left", -1, 1, [](QSlider* s) { Key(s, Qt::Key_Left); }},
  };
  if (upAndDown) {
    moves.push_back({"Up", 1, 1, [](QSlider* s) { Key(s, Qt::Key_Up); }});
    moves.push_back({"Down", -1, 1, [](QSlider* s) { Key(s, Qt::Key_Down); }});
  }
  moves.insert(moves.end(), {
                                {"Page Up", 1, 10, [](QSlider* s) { Key(s, Qt::Key_PageUp); }},
                                {"Page Down", -1, 10, [](QSlider* s) { Key(s, Qt::Key_PageDown); }},
                                {"End", 1, 0, [](QSlider* s) { Key(s, Qt::Key_End); }},
                                {"Home", -1, 0, [](QSlider* s) { Key(s, Qt::Key_Home); }},
                                {"wheel up", 1, lines, [](QSlider* s) { Wheel(s, 1); }},
                                {"wheel down", -1, lines, [](QSlider* s) { Wheel(s, -1); }},
                            });
  return moves;
}
// Where move `m` from the value `old` goes on a slider whose positions store `at`: the nearest
// position beyond the value its way, and a position on for each further step; an end for Home
// and End (-1: nowhere, the value is at or beyond that end).
int StepTarget(const float (&at)[128], float old, const StepMove& m) {
  int target = -1;
  if (m.steps == 0) {
    target = m.dir > 0 ? 127 : 0;
    if (m.dir > 0 ? !(at[target] > old) : !(at[target] < old)) target = -1;
  } else if (m.dir > 0) {
    for (int p = 0; p <= 127 && target < 0; ++p)
      if (at[p] > old) target = std::min(p + m.steps - 1, 127);
  } else {
    for (int p = 127; p >= 0 && target < 0; --p)
      if (at[p] < old) target = std::max(p - m.steps + 1, 0);
  }
  return target;
}

// A value between two positions of a value slider (a number fine-tuned in its box, read from an
// older package or carried through a change of the data range), at every slider range of the
// range popup and at data ranges across the field: every key and the wheel go to the position
// nearest to the value in their direction (each further step of a page or of a wheel's lines a
// position on), Home and End to the ends; the slider then stands on a position that stores the
// value and the box shows it. Values a hundredth inside both sides of the two gaps between
// positions at each end of the slider and of gaps across it (among them 65018.00 between the
// positions 64764 and 65535 of the slider range 255 at the data range 65535).
TEST_F(EditorValuesTest, EveryKeyGoesToTheNearestPositionInItsDirectionFromAValueBetweenPositions) {
  struct Slider {
    const char* what;
    int slider;
    int box;
    float _action::*field;
    int item;  // range popup 105's item of an x-range slider; 0 for a plain one
  };
  const Slider sliders[] = {
      {"threshold, first item", 502, 503, &_action::actContValue, 1},
      {"threshold, 0 - 9999", 502, 503, &_action::actContValue, 2},
      {"threshold, 0 - 255", 502, 503, &_action::actContValue, 3},
      {"threshold, 0 - 511", 502, 503, &_action::actContValue, 4},
      {"threshold, 0 - 1023", 502, 503, &_action::actContValue, 5},
      {"generate-output bound, 0 - 255", 709, 710, &_action::actGenOut2Value, 3},
      {"change operand", 405, 406, &_action::actChangeValue, 0},
      {"store value", 606, 607, &_action::actStoreValue, 0},
  };
  const std::vector<StepMove> moves = StepMoves(true);
  _action* a = ShowActionSetUp([](_action& act) {
    act.actContCmd = 1;
    act.actContFixed = 0;
    act.actGenOutCmd = 5;
    act.actChangeCmd = 2;
    act.actChangeFixed = 0;
    act.actStoreCmd = 5;
  });
  auto* rangePopup = Fzm2<QComboBox>(105);
  ASSERT_NE(rangePopup, nullptr);
  for (int range : {1, 7, 100, 127, 1000, 65535}) {
    {
      EnginePause pause;
      gDataRange.store(static_cast<float>(range));
      a->actSlideRSetting = 0;
      a->actSliderangeValue = range;
    }
    for (const Slider& c : sliders) {
      if (c.item != 0) {
        rangePopup->setCurrentIndex(c.item - 1);
        emit rangePopup->activated(c.item - 1);
      }
      const int sliderRange = c.item == 0 ? 0 : a->actSliderangeValue;
      ASSERT_EQ(sliderRange, c.item == 0 ? 0 : (c.item == 1 ? range : kSlideRanges[c.item - 1]));
      float at[128];
      for (int p = 0; p <= 127; ++p) at[p] = HeldPositionValue(p, sliderRange, range);
      // The gaps between neighbouring positions' values that hold a hundredth: a hundredth above
      // the lower and below the upper side of those at the ends and across the slider.
      std::vector<std::pair<int64_t, int64_t>> gaps;
      for (int p = 0; p < 127; ++p) {
        const int64_t low = *test::ShownHundredthsOf(F2(static_cast<double>(at[p]) * range));
        const int64_t high = *test::ShownHundredthsOf(F2(static_cast<double>(at[p + 1]) * range));
        if (high - low >= 2) gaps.emplace_back(low, high);
      }
      std::vector<float> between;
      const size_t n = gaps.size();
      for (size_t g = 0; g < n; ++g) {
        if (!(g < 2 || g + 2 >= n || g == n / 4 || g == n / 2 || g == 3 * n / 4)) continue;
        between.push_back(test::ValueOfHundredthsAt(gaps[g].first + 1, range));
        if (gaps[g].second - gaps[g].first > 2) between.push_back(test::ValueOfHundredthsAt(gaps[g].second - 1, range));
      }
      if (range == 65535 && c.item == 3) between.push_back(test::ValueOfHundredthsAt(6501800, range));
      QSlider* s = Fzm2<QSlider>(c.slider);
      QLabel* box = Fzm2<QLabel>(c.box);
      ASSERT_TRUE(s && box);
      for (float old : between) {
        for (const StepMove& m : moves) {
          {
            EnginePause pause;
            a->*c.field = old;
          }
          // Shown again, as selecting the action does (the window is drawn once at the end).
          CallLink(Links().showSelectedAction, 0);
          ASSERT_TRUE(s->isVisibleTo(mainWindow)) << c.what;
          s->setFocus();
          const int target = StepTarget(at, old, m);
          const float want = target >= 0 ? at[target] : old;
          m.move(s);
          const float stored = a->*c.field;
          if (stored != want || at[s->value()] != stored ||
              box->text().toStdString() != F2(static_cast<double>(stored) * range)) {
            ADD_FAILURE() << c.what << " at the data range " << range << ": " << m.what << " from "
                          << static_cast<double>(old) * range << " stored " << static_cast<double>(stored) * range
                          << " (want " << static_cast<double>(want) * range << "), slider on " << s->value()
                          << ", box " << box->text().toStdString();
            return;
          }
        }
      }
    }
  }
}

struct ValueSlider {
  const char* what;
  int slider;
  int box;  // 0: none
  void (*setup)(_action&);
};

TEST_F(EditorValuesTest, EveryOtherSliderShowsWhatItStoresAtEveryPosition) {
  const ValueSlider cases[] = {
      {"filter", 210, 211, [](_action&) {}},
      {"relative sensitivity", 302, 0, [](_action& a) { a.actBehaveMode = 4; }},
      {"activity value", 305, 306, [](_action& a) { a.actBehaveMode = 5, a.actBehaFixed = 0; }},
      {"difference time", 305, 306, [](_action& a) { a.actBehaveMode = 6; }},
      {"add value", 405, 406, [](_action& a) { a.actChangeCmd = 2, a.actChangeFixed = 0; }},
      {"store fixed value", 606, 607, [](_action& a) { a.actStoreCmd = 5; }},
      {"MIDI channel", 803, 804, [](_action& a) { a.outEvent.outStatus = 0x90, a.outEvent.midiChanMode = 0; }},
      {"MIDI data 1", 813, 814, [](_action& a) { a.outEvent.outStatus = 0x90, a.outEvent.midiDat1Mode = 0; }},
      {"MIDI data 2", 822, 823, [](_action& a) { a.outEvent.outStatus = 0x90, a.outEvent.midiDat2Mode = 0; }},
      {"state", 852, 853, [](_action& a) { a.outEvent.outStatus = 0x100, a.actStateFixed = 0; }},
      {"OSC number", 873, 874, [](_action& a) { a.outEvent.outStatus = 0x130, a.outEvent.oscDat1Mode = 0; }},
      {"OSC value", 882, 883, [](_action& a) { a.outEvent.outStatus = 0x130, a.outEvent.oscDat2Mode = 0; }},
  };
  for (const ValueSlider& c : cases) {
    _action* a = ShowActionSetUp(c.setup);
    QSlider* s = Fzm2<QSlider>(c.slider);
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(s->isVisibleTo(mainWindow)) << c.what;
    QLabel* box = c.box != 0 ? Fzm2<QLabel>(c.box) : nullptr;
    for (int pos = s->minimum(); pos <= s->maximum(); ++pos) {
      SCOPED_TRACE(testing::Message() << c.what << " position " << pos);
      s->setValue(pos);
      const std::string text = box != nullptr ? box->text().toStdString() : std::string();
      Reshow(0);
      ASSERT_EQ(s->value(), pos);
      if (box != nullptr) {
        ASSERT_EQ(box->text().toStdString(), text);
      }
      const Bytes before = BytesOf(a);
      ClickHandle(s);
      ASSERT_EQ(s->value(), pos);
      ASSERT_TRUE(BytesOf(a) == before);
    }
  }
}

TEST_F(EditorValuesTest, TheBoxFollowsTheArrowKeysAndAClickLeavesAFineTunedValue) {
  // "variable > X" with a fixed X.
  _action* a = ShowActionSetUp([](_action& act) {
    act.actGenOutCmd = 3;
    act.actGenOutCmdFixed = 0;
    act.actGenOutValue = 0;
  });
  QSlider* s = Fzm2<QSlider>(704);
  QLabel* box = Fzm2<QLabel>(705);
  ASSERT_TRUE(s->isVisibleTo(mainWindow));
  s->setFocus();
  for (int step = 1; step <= 3; ++step) {
    QTest::keyClick(s, Qt::Key_Right);
    EXPECT_EQ(s->value(), step);
    EXPECT_EQ(a->actGenOutValue, XRangeValue(step, 127));
    EXPECT_EQ(box->text().toStdString(), F2(static_cast<double>(a->actGenOutValue) * gDataRange.load()));
  }
  QTest::keyClick(s, Qt::Key_Left);
  EXPECT_EQ(box->text().toStdString(), F2(2.0 / 127.0 * gDataRange.load()));

  // A number fine-tuned in the box lies between two positions: a click on the handle keeps it.
  {
    EnginePause pause;
    a->actGenOutValue = 0.0201f;
  }
  Reshow(0);
  const int pos = s->value();
  ClickHandle(s);
  EXPECT_EQ(s->value(), pos);
  EXPECT_EQ(a->actGenOutValue, 0.0201f);
}

// The Variables window's slider at every data range of the table (the default, those the
// Preferences take, the custom extremes): each position stores p / 127 as the value text shows it
// at the data range, and the engine's current value is that number; shown again, the slider
// stands on a position storing it and a click on the handle changes nothing. From a value between
// two positions (a dragged number, a value carried from another data range) every key and the
// wheel go to the nearest position in their direction, Home and End to the ends.
TEST_F(EditorValuesTest, TheVariableSliderStoresTheNumberItShowsAtEveryRange) {
  SwitchTabControlPart(4);
  QSlider* s = mainWindow->findChild<QSlider*>(QStringLiteral("Fvar_300"));
  auto* box = mainWindow->findChild<QLabel*>(QStringLiteral("Fvar_301"));
  ASSERT_TRUE(s && box);
  Variable* v = VariableList[gSelectedVariable];
  const std::vector<StepMove> moves = StepMoves(false);
  for (int range : {1, 7, 100, 127, 1000, 9999, 65535}) {
    SCOPED_TRACE(testing::Message() << "data range " << range);
    {
      EnginePause pause;
      gDataRange.store(static_cast<float>(range));
    }
    float at[128];
    for (int p = 0; p <= 127; ++p) at[p] = HeldPositionValue(p, 0, range);
    for (int pos = 0; pos <= 127; ++pos) {
      SCOPED_TRACE(pos);
      s->setValue(pos);
      // The position's value, pos / 127 in single precision, as "%.2f" shows it at the range.
      const std::string text = F2(static_cast<double>(static_cast<float>(pos) / 127.0f) * range);
      ASSERT_EQ(box->text().toStdString(), text);
      ASSERT_EQ(v->varInitValue, test::ValueOfShownNumber(text, range));
      ASSERT_EQ(v->varValue, v->varInitValue);
      CallLink(Links().showSelectedVariable, gSelectedVariable);
      ASSERT_EQ(at[s->value()], v->varInitValue);
      ASSERT_EQ(box->text().toStdString(), text);
      const Variable before = *v;
      ClickHandle(s);
      ASSERT_EQ(v->varInitValue, before.varInitValue);
      ASSERT_EQ(v->varValue, before.varValue);
      ASSERT_EQ(box->text().toStdString(), text);
    }
    // Values a hundredth inside the gaps between neighbouring positions.
    std::vector<float> between;
    for (int p = 0; p < 127; ++p) {
      const int64_t low = *test::ShownHundredthsOf(F2(static_cast<double>(at[p]) * range));
      const int64_t high = *test::ShownHundredthsOf(F2(static_cast<double>(at[p + 1]) * range));
      if (high - low >= 2 && (p < 2 || p > 124 || p % 40 == 0)) {
        between.push_back(test::ValueOfHundredthsAt(low + 1, range));
        between.push_back(test::ValueOfHundredthsAt(high - 1, range));
      }
    }
    for (float old : between) {
      for (const StepMove& m : moves) {
        {
          EnginePause pause;
          v->varInitValue = v->varValue = old;
        }
        CallLink(Links().showSelectedVariable, gSelectedVariable);
        s->setFocus();
        const int target = StepTarget(at, old, m);
        const float want = target >= 0 ? at[target] : old;
        m.move(s);
        if (v->varInitValue != want || v->varValue != want || at[s->value()] != want ||
            box->text().toStdString() != F2(static_cast<double>(want) * range)) {
          ADD_FAILURE() << m.what << " from " << static_cast<double>(old) * range << " stored "
                        << static_cast<double>(v->varInitValue) * range << " (want " << static_cast<double>(want) * range
                        << "), slider on " << s->value() << ", box " << box->text().toStdString();
          return;
        }
      }
    }
  }
}

// ---- MIDI set-up change -------------------------------------------------------------------------

TEST_F(EditorValuesTest, AMidiSetUpChangeRefillsOnlyTheDestinationPopup) {
  _action* a = ShowActionSetUp([](_action& act) {
    act.actContCmd = 12;
    act.actContValue = 0;
    act.outEvent.midiPortSelect = 1;
  });
  auto* name = Fzm2<QLineEdit>(201);
  auto* port = Fzm2<QComboBox>(830);
  QSlider* s = Fzm2<QSlider>(502);
  ASSERT_TRUE(name && port && s);
  const std::string before = Name(a->actName, sizeof a->actName);
  name->setFocus();
  name->selectAll();
  QTest::keyClicks(name, QStringLiteral("Typed"));
  PressHandle(s);
  ASSERT_TRUE(s->isSliderDown());
  MoveHeld(s, 40);
  const int held = s->value();
  ASSERT_GT(held, 0);
  const int ports = port->count();

  midi.AddDestination("Late Synth", "Late In");
  midi.Announce();
  MainProcessCallback(gJustStarted + 10);

  EXPECT_EQ(port->count(), ports + 1);
  EXPECT_EQ(port->currentIndex() + 1, a->outEvent.midiPortSelect);
  EXPECT_EQ(name->text(), QStringLiteral("Typed"));
  EXPECT_EQ(Name(a->actName, sizeof a->actName), before);
  EXPECT_TRUE(s->isSliderDown());
  EXPECT_EQ(s->value(), held);
  ReleaseAt(s, HandleCenter(s));
  EXPECT_EQ(a->actContValue, XRangeValue(held, a->actSliderangeValue));
  QTest::keyClick(name, Qt::Key_Return);
  EXPECT_EQ(Name(a->actName, sizeof a->actName), "Typed");
}

// ---- Removal during a drag ----------------------------------------------------------------------

TEST_F(EditorValuesTest, RemovingAVariableWhileItsValueTextIsDraggedEndsTheDrag) {
  SwitchTabControlPart(4);
  Press(variablesWindow, "Vnew");
  ASSERT_EQ(gMaxVariables, 2);
  QTreeView* variables = List(variablesWindow, "Fvar_1000");
  SelectRow(variables, 1);
  ASSERT_EQ(gSelectedVariable, 1);
  auto* value = mainWindow->findChild<QLabel*>(QStringLiteral("Fvar_301"));
  ASSERT_NE(value, nullptr);
  const Variable kept = *VariableList[0];
  const QPoint at = value->rect().center();
  Mouse(value, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
  Mouse(value, QEvent::MouseMove, at - QPoint(0, 20), Qt::NoButton, Qt::LeftButton);
  // The Delete button, by keyboard, while the mouse holds the text.
  Press(variablesWindow, "Vdel");
  ASSERT_EQ(gMaxVariables, 1);
  Mouse(value, QEvent::MouseMove, at - QPoint(0, 30), Qt::NoButton, Qt::LeftButton);
  ReleaseAt(value, at - QPoint(0, 30));
  EXPECT_FALSE(NumSliderActive());
  EXPECT_EQ(VariableList[0]->varInitValue, kept.varInitValue);
  EXPECT_EQ(VariableList[0]->varValue, kept.varValue);
  EXPECT_EQ(Name(VariableList[0]->varName, sizeof VariableList[0]->varName),
            Name(kept.varName, sizeof kept.varName));
}

TEST_F(EditorValuesTest, RemovingTheActionWhileItsNumberOrSliderIsHeldEndsTheDrag) {
  QTreeView* actions = List(actionsWindow, "Fzm2_1000");
  ASSERT_NE(actions, nullptr);
  for (int field : {503, 506, 607, 705, 710, 502}) {
    SCOPED_TRACE(field);
    SwitchTabControlPart(2);
    Press(actionsWindow, "Anew");
    ASSERT_EQ(gMaxActions, 2);
    {
      EnginePause pause;
      for (int i = 0; i < 2; ++i) {
        ActionList[i]->actContCmd = 12;
        ActionList[i]->actStoreCmd = 5;
        ActionList[i]->actGenOutCmd = 5;
      }
    }
    SelectRow(actions, 1);
    ASSERT_EQ(gSelectedAction, 1);
    Reshow(1);
    const Bytes kept = BytesOf(ActionList[0]);
    QWidget* w = Fzm2<QWidget>(field);
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(w->isVisibleTo(mainWindow));
    auto* slider = qobject_cast<QSlider*>(w);
    const QPoint at = slider != nullptr ? HandleCenter(slider) : w->rect().center();
    Mouse(w, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    const QPoint moved = slider != nullptr ? at + QPoint(60, 0) : at - QPoint(0, 20);
    Mouse(w, QEvent::MouseMove, moved, Qt::NoButton, Qt::LeftButton);
    Press(actionsWindow, "Adel");
    ASSERT_EQ(gMaxActions, 1);
    Mouse(w, QEvent::MouseMove, moved + QPoint(5, -5), Qt::NoButton, Qt::LeftButton);
    ReleaseAt(w, moved + QPoint(5, -5));
    EXPECT_FALSE(NumSliderActive());
    EXPECT_TRUE(BytesOf(ActionList[0]) == kept);
  }
}

TEST_F(EditorValuesTest, RemovingAVariableWhileItsSliderIsHeldLeavesTheOthers) {
  SwitchTabControlPart(4);
  Press(variablesWindow, "Vnew");
  ASSERT_EQ(gMaxVariables, 2);
  SelectRow(List(variablesWindow, "Fvar_1000"), 1);
  QSlider* s = mainWindow->findChild<QSlider*>(QStringLiteral("Fvar_300"));
  ASSERT_NE(s, nullptr);
  const Variable kept = *VariableList[0];
  PressHandle(s);
  MoveHeld(s, 50);
  Press(variablesWindow, "Vdel");
  ASSERT_EQ(gMaxVariables, 1);
  MoveHeld(s, 30);
  ReleaseAt(s, HandleCenter(s));
  EXPECT_EQ(VariableList[0]->varInitValue, kept.varInitValue);
  EXPECT_EQ(VariableList[0]->varValue, kept.varValue);
  EXPECT_EQ(s->value(), TruncScaledToInt(kept.varInitValue, 127.0));
}

TEST_F(EditorValuesTest, RemovingPatchLinesDuringALineDragEndsIt) {
  for (int i = 0; i < 4; ++i) AddTimerLine(0);
  const int state = gCurrentState.load();
  const _tsrc* lines[4];
  for (int i = 0; i < 4; ++i) lines[i] = PatchData[state][i].patchSrc.timer;
  SwitchTabControlPart(1);
  // Line 3 is taken; line 1 is removed meanwhile, so that line 3 is now the dragged one's place.
  ASSERT_TRUE(BeginPatchLineDrag(2));
  PatchData[state][0].patchSelected = 1;
  RemoveSelectedPatchLines(state);
  ASSERT_EQ(gMaxPatches[state], 3);
  EXPECT_FALSE(HandlePatchLineDragged(0));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(PatchData[state][i].patchSrc.timer, lines[i + 1]) << i;
}

// ---- Paste, Undo and Redo in every editor -------------------------------------------------------

TEST_F(EditorValuesTest, PasteUndoRedoInEveryEditor) {
  // Actions: a paste over an action that another action feeds keeps its mark through Undo and
  // Redo, while the feeder names it.
  {
    SwitchTabControlPart(2);
    Press(actionsWindow, "Anew");
    Press(actionsWindow, "Anew");
    ASSERT_EQ(gMaxActions, 3);
    {
      EnginePause pause;
      ActionList[0]->actOutNextAction = 1;
      ActionList[1]->actActionSourceNr = 1;
      CopyToField(ActionList[1]->actName, sizeof ActionList[1]->actName, "Fed");
      CopyToField(ActionList[2]->actName, sizeof ActionList[2]->actName, "Source");
      ActionList[2]->actFilter = 0.5f;
    }
    QTreeView* actions = List(actionsWindow, "Fzm2_1000");
    CallLink(Links().refreshActionList);
    SelectRow(actions, 2);
    ASSERT_TRUE(Menu(4));  // Copy
    SelectRow(actions, 1);
    ASSERT_EQ(gSelectedAction, 1);
    const float filterBefore = ActionList[1]->actFilter;
    struct Step {
      int item;
      const char* name;
      bool pasted;
    };
    for (const Step& step : {Step{5, "Source", true}, Step{1, "Fed", false}, Step{1, "Source", true},
                             Step{1, "Fed", false}}) {
      ASSERT_TRUE(Menu(step.item)) << step.name;
      CallLink(Links().refreshActionList);
      EXPECT_EQ(Name(ActionList[1]->actName, sizeof ActionList[1]->actName), step.name);
      EXPECT_EQ(ActionList[1]->actFilter, step.pasted ? 0.5f : filterBefore);
      EXPECT_EQ(ActionList[1]->actActionSourceNr, 1) << step.name;
      EXPECT_TRUE(RowText(actions, 1).startsWith(QStringLiteral("\u00BA"))) << RowText(actions, 1).toStdString();
    }
  }
  // Patch lines: a pasted line goes away with Undo and comes back with Redo.
  {
    AddTimerLine(0);
    SwitchTabControlPart(1);
    const int state = gCurrentState.load();
    CallLink(Links().showCurrentState);
    // A click on the line's source text selects it.
    QLabel* text = Controls().Get<QLabel>(mainWindow, "FbMJ", 1000);
    ASSERT_NE(text, nullptr);
    Mouse(text, QEvent::MouseButtonPress, text->rect().center(), Qt::LeftButton, Qt::LeftButton);
    ReleaseAt(text, text->rect().center());
    ASSERT_EQ(PatchData[state][0].patchSelected, 1);
    ASSERT_TRUE(Menu(4));
    for (auto [item, count] : {std::pair{5, 2}, {1, 1}, {1, 2}, {1, 1}}) {
      ASSERT_TRUE(Menu(item));
      EXPECT_EQ(gMaxPatches[state], count);
    }
  }
  // Tables.
  {
    SwitchTabControlPart(3);
    Press(tablesWindow, "Tnew");
    ASSERT_EQ(gMaxTables, 2);
    QTreeView* tables = List(tablesWindow, "Ftab_1000");
    ASSERT_NE(tables, nullptr);
    SelectRow(tables, 0);
    ASSERT_TRUE(Menu(4));
    SelectRow(tables, 1);
    ASSERT_EQ(gSelectedTable, 1);
    const std::string own = Name(TableList[1]->tabName, sizeof TableList[1]->tabName);
    const std::string copied = Name(TableList[0]->tabName, sizeof TableList[0]->tabName);
    const float ownFirst = TableList[1]->tabValues[0];
    const float copiedFirst = TableList[0]->tabValues[0];
    ASSERT_NE(ownFirst, copiedFirst);
    for (auto [item, pasted] : {std::pair{5, true}, {1, false}, {1, true}, {1, false}}) {
      ASSERT_TRUE(Menu(item));
      EXPECT_EQ(Name(TableList[1]->tabName, sizeof TableList[1]->tabName), pasted ? copied : own);
      EXPECT_EQ(TableList[1]->tabValues[0], pasted ? copiedFirst : ownFirst);
      EXPECT_EQ(RowText(tables, 1).mid(2).toStdString(), pasted ? copied : own);
    }
  }
  // Variables.
  {
    SwitchTabControlPart(4);
    Press(variablesWindow, "Vnew");
    ASSERT_EQ(gMaxVariables, 2);
    QTreeView* variables = List(variablesWindow, "Fvar_1000");
    {
      EnginePause pause;
      VariableList[0]->varInitValue = 0.25f;
    }
    SelectRow(variables, 0);
    ASSERT_TRUE(Menu(4));
    SelectRow(variables, 1);
    const std::string own = Name(VariableList[1]->varName, sizeof VariableList[1]->varName);
    const std::string copied = Name(VariableList[0]->varName, sizeof VariableList[0]->varName);
    const float ownInit = VariableList[1]->varInitValue;
    for (auto [item, pasted] : {std::pair{5, true}, {1, false}, {1, true}, {1, false}}) {
      ASSERT_TRUE(Menu(item));
      EXPECT_EQ(Name(VariableList[1]->varName, sizeof VariableList[1]->varName), pasted ? copied : own);
      EXPECT_EQ(VariableList[1]->varInitValue, pasted ? 0.25f : ownInit);
    }
  }
}

// ---- Drop onto an occupied line -----------------------------------------------------------------

TEST_F(EditorValuesTest, ADropOntoAnOccupiedLineCanBeUndone) {
  SwitchTabControlPart(1);
  auto* timers = Controls().Get<QTreeView>(sensorsWindow, "FbMJ", 9002);
  ASSERT_NE(timers, nullptr);
  ASSERT_GE(timers->model()->rowCount(), 1);
  const int state = gCurrentState.load();
  auto drop = [&](int row, int l) {
    std::unique_ptr<QMimeData> data(timers->model()->mimeData({timers->model()->index(row, 0)}));
    QLabel* target = Controls().Get<QLabel>(mainWindow, "FbMJ", 1000 + l);
    ASSERT_TRUE(data && target);
    ASSERT_TRUE(test::DropOnto(target, data.get()));
  };
  drop(0, 0);
  ASSERT_EQ(gMaxPatches[state], 1);
  {
    EnginePause pause;
    CopyToField(PatchData[state][0].patchSrc.timer->tsrcName, sizeof PatchData[state][0].patchSrc.timer->tsrcName,
                "Before");
    PatchData[state][0].patchActNr = 0;
  }
  const int row = timers->model()->rowCount() - 1;
  drop(row, 0);
  const int after = gMaxPatches[state];
  ASSERT_GE(after, 1);
  ASSERT_TRUE(Menu(1));  // Undo
  ASSERT_EQ(gMaxPatches[state], 1);
  EXPECT_EQ(Name(PatchData[state][0].patchSrc.timer->tsrcName, sizeof PatchData[state][0].patchSrc.timer->tsrcName),
            "Before");
  ASSERT_TRUE(Menu(1));  // Redo
  EXPECT_EQ(gMaxPatches[state], after);
}

// ---- Timer list ---------------------------------------------------------------------------------

TEST_F(EditorValuesTest, TheTimerListHighlightsTheTimerTheWindowShows) {
  auto* timers = Controls().Get<QTreeView>(sensorsWindow, "FbMJ", 9002);
  ASSERT_NE(timers, nullptr);
  ChangeTimersTo(4);
  ASSERT_EQ(gMaxTimers, 4);
  emit timers->doubleClicked(timers->model()->index(1, 0));
  ASSERT_TRUE(gTimerShown);
  ASSERT_EQ(gSelectedTimer, 1);
  for (int count : {5, 3, 4}) {
    ChangeTimersTo(count);
    ASSERT_EQ(gMaxTimers, count);
    EXPECT_EQ(gSelectedTimer, 1);
    EXPECT_EQ(SelectedRow(timers), 1) << count;
  }
}

}  // namespace
}  // namespace zm
