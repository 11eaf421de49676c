// Values in data units edited by hand in a package's actions file, in the whole program on the
// offscreen platform. A package is made and saved in the windows, its actions file is edited as a
// user with a text editor would, and the package is opened: for each of the six values of an
// action (change operand, continue X and Y, store value, generate-output X and Y) and every way a
// hand can break them, the Error Alerts window names the value and says which number was used, the
// action editor shows that number, the engine uses it (the action's value and what comes out for
// inputs on an OSC line), a number field cannot be dragged past the top of the value's range, and
// after Save, quit and reopen the same numbers come back without a word.
// The HID kit first: its records use a name that Qt defines as a macro.
#include "sources/hid/hid_kit.h"
// clang-format off
#include "ui/shell.h"
// clang-format on

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTreeView>
#include <QTreeWidget>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <pugixml.hpp>
#include <set>
#include <string>
#include <vector>

#include "config/nodesmith_static.h"
#include "engine/connect/needs.h"
#include "engine/source_lists.h"
#include "platform/pause.h"
#include "engine/tick.h"
#include "nodesmith/qt_services.h"
#include "ui/action_editor.h"
#include "sources/osc/osc_input.h"
#include "sources/osc/osc_receiver.h"
#include "sources/osc/osc_sources.h"
#include "tests/ui/program_journey_fixture.h"
#include "tests/ui/queued_file_panels.h"
#include "tests/ui/shown_numbers.h"
#include "tests/ui/window_hands.h"

namespace zm {
namespace {

// "%.2f" of a number of hundredths of a data unit.
std::string Text2(int64_t hundredths) { return test::ShownText(static_cast<double>(hundredths) / 100.0); }
std::string Num(int64_t v) { return std::to_string(v); }

// The six values: where each is in the file, its box in the action editor, and whether the
// window also fine-tunes it with a drag-a-number field (which reaches one drag above the slider).
struct Field {
  const char* element;
  const char* name;
  int coarse;      // 1-based place of its 65536ths in the element
  int hundredths;  // 1-based place of its hundredths
  bool numberField;
  int box;
  float _action::*member;
};
const Field kFields[6] = {
    {"Change", "actChangeValue", 4, 7, false, 406, &_action::actChangeValue},
    {"Continue", "actContValue", 3, 7, true, 503, &_action::actContValue},
    {"Continue", "actCont2Value", 6, 8, true, 506, &_action::actCont2Value},
    {"Store", "actStoreValue", 9, 10, true, 607, &_action::actStoreValue},
    {"GenerateOutput", "actGenOutValue", 4, 7, true, 705, &_action::actGenOutValue},
    {"GenerateOutput", "actGenOut2Value", 6, 8, true, 710, &_action::actGenOut2Value},
};

// One field's numbers in the file: its 65536ths and its hundredths (none: the element ends
// before them).
struct Numbers {
  std::string coarse;
  std::optional<std::string> hundredths;
};

// One way a hand changes an action: what General's ninth value becomes (none: General has eight
// values), each field's numbers, the hundredths each field is then read as, and the report lines
// (warning text after the node's query, then the line under it) of the divisor and of each field.
struct Case {
  std::string what;
  std::optional<std::string> divisor;
  std::function<Numbers(int field)> numbers;
  std::function<int64_t(int field)> used;
  std::vector<std::string> divisorLines;
  std::function<std::vector<std::string>(int field)> lines;
};

class HandEditedValuesTest : public test::OscLinesJourneyTest, public testing::WithParamInterface<int> {
 protected:
  static std::string BoxText(int n) {
    auto* box = Fzm2<QLabel>(n);
    EXPECT_TRUE(box != nullptr && box->isVisibleTo(mainWindow)) << n;
    return box != nullptr ? box->text().toStdString() : std::string();
  }
  // Every text of the Error Alerts window that is open, depth first.
  static std::vector<std::string> ReportWindowTexts() {
    std::vector<std::string> texts;
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (w->objectName() != QLatin1String("ErrorAlertsWindow") || !w->isVisible()) continue;
      auto* tree = w->findChild<QTreeWidget*>();
      if (tree == nullptr) continue;
      std::function<void(QTreeWidgetItem*)> walk = [&](QTreeWidgetItem* item) {
        texts.push_back(item->text(0).toStdString());
        for (int i = 0; i < item->childCount(); ++i) walk(item->child(i));
      };
      for (int i = 0; i < tree->topLevelItemCount(); ++i) walk(tree->topLevelItem(i));
    }
    return texts;
  }

  // The lines (0-based) that send their controller for one input on OSC message 1.
  std::set<int> Passing(float in) { return OscLinesJourneyTest::Passing(in, 2); }

  // The value the variable named `name` shows in the Variables list.
  static std::string VariableShown(const QString& name) {
    ShowTab(4);
    auto* list = Controls().Get<QTreeView>(variablesWindow, "Fvar", 1000);
    EXPECT_NE(list, nullptr);
    if (list == nullptr) return {};
    QAbstractItemModel* m = list->model();
    for (int row = 0; row < m->rowCount(); ++row)
      if (m->data(m->index(row, 0)).toString().mid(2) == name) return m->data(m->index(row, 1)).toString().toStdString();
    ADD_FAILURE() << "no variable " << name.toStdString();
    return {};
  }
};

// Each way a hand breaks one of the six values x the six values (one action per way, each of its
// values broken alike), at the data range of the test: the Error Alerts window, the number the
// action editor shows, the value the engine uses and, on two OSC lines, what the engine does with
// a store value held to its top and a threshold held to its bottom; then Save, quit, reopen.
TEST_P(HandEditedValuesTest, EachValueIsHeldToItsRangeNamedWithTheNumberUsedAndKeptAfterSave) {
  const int range = GetParam();
  const int64_t full = 100LL * range;
  const int step = (static_cast<int>(full) + 1) / 128;  // one drag of a number field
  const auto top = [&](int k) { return full + (kFields[k].numberField && step > 1 ? step : 0); };
  // What this program writes for a value of h hundredths over `divisor`: its 65536ths.
  const auto coarse = [](int64_t h, double divisor) {
    return Num(static_cast<int64_t>(std::nearbyint(static_cast<double>(static_cast<float>(h / divisor)) * 65536.0)));
  };
  // The hundredths at this range that 65536ths n stand for.
  const auto ofCoarse = [&](const std::string& n) {
    return static_cast<int64_t>(
        std::nearbyint(static_cast<double>(static_cast<float>(std::stoll(n) / 65536.0)) * full));
  };
  // A value of an older version, which cut its 65536ths off below.
  const auto olderCoarse = [&](int64_t h) {
    return Num(static_cast<int64_t>(std::floor(static_cast<double>(static_cast<float>(h / static_cast<double>(full))) * 65536.0)));
  };
  // A number inside the range for each field, each its own.
  const auto inside = [&](int k) { return full * (k + 2) / 9 + k; };
  const auto fitting = [&](int64_t h) { return Numbers{coarse(h, static_cast<double>(full)), Num(h)}; };
  const auto clean = [](int) { return std::vector<std::string>{}; };
  const std::string rangeText = std::to_string(range);
  const std::string divided = "-> The hundredths are divided by " + Num(full) + " (100 x the data range " + rangeText + ")";
  const auto notFitting = [&](const std::string& d) {
    return "value 9 " + d + ", the divisor of the hundredths, is not 100 x the data range " + rangeText + " (" +
           Num(full) + ")";
  };
  const auto heldTo = [&](int k, int64_t h, int place) {
    const bool below = h < 0;
    return std::vector<std::string>{std::string(kFields[k].name) + ": " + Text2(h) + (below ? " is below" : " is above") +
                                        " its range 0.00 to " + Text2(top(k)),
                                    "-> Value " + Num(place) + " is used, held to its range: " +
                                        Text2(below ? 0 : top(k))};
  };
  const int other = range == 1000 ? 127 : 1000;  // a data range other than the package's
  const int64_t otherFull = 100LL * other;
  const auto insideOther = [&](int k) { return otherFull * (k + 2) / 9 + k; };
  const auto away = [&](int k) { return (inside(k) + full / 2) % full; };  // far from inside(k)
  const auto awayRead = [&](int k) { return ofCoarse(coarse(away(k), full)); };
  const auto insideRead = [&](int k) { return ofCoarse(coarse(inside(k), full)); };
  const auto unit = [&](int k) { return 100 * (((k + 2) * static_cast<int64_t>(range) + 8) / 9); };
  const int64_t farAbove = 470000;  // 4700.00

  std::vector<Case> cases = {
      {"in range: the bottom", Num(full), [&](int) { return fitting(0); }, [](int) { return 0; }, {}, clean},
      {"in range: inside", Num(full), [&](int k) { return fitting(inside(k)); }, inside, {}, clean},
      {"in range: the top", Num(full), [&](int k) { return fitting(top(k)); }, top, {}, clean},
      {"a hundredth below", Num(full), [&](int) { return fitting(-1); }, [](int) { return 0; }, {},
       [&](int k) { return heldTo(k, -1, kFields[k].hundredths); }},
      {"far below", Num(full), [&](int) { return fitting(-500); }, [](int) { return 0; }, {},
       [&](int k) { return heldTo(k, -500, kFields[k].hundredths); }},
      {"a hundredth above", Num(full), [&](int k) { return fitting(top(k) + 1); }, top, {},
       [&](int k) { return heldTo(k, top(k) + 1, kFields[k].hundredths); }},
      {"far above", Num(full), [&](int) { return fitting(farAbove); }, top, {},
       [&](int k) { return heldTo(k, farAbove, kFields[k].hundredths); }},
      {"divisor 0", "0", [&](int k) { return fitting(inside(k)); }, inside, {notFitting("0"), divided}, clean},
      {"divisor 1", "1", [&](int k) { return fitting(inside(k)); }, inside, {notFitting("1"), divided}, clean},
      {"divisor negative", Num(-full), [&](int k) { return fitting(inside(k)); }, inside,
       {notFitting(Num(-full)), divided}, clean},
      {"divisor no number", "12x", [&](int k) { return fitting(inside(k)); }, inside,
       {"value 9 \"12x\", the divisor of the hundredths, is not a number", divided}, clean},
      {"divisor missing", std::nullopt, [&](int k) { return fitting(inside(k)); }, inside,
       {"value 9, the divisor of the hundredths, is missing", divided}, clean},
      {"divisor of another data range, the hundredths of this one", Num(otherFull),
       [&](int k) { return fitting(inside(k)); }, inside, {notFitting(Num(otherFull)), divided}, clean},
      // The data range of the preferences file changed by hand: the hundredths and the 65536ths
      // agree over the divisor given, and the values are those numbers at the package's range.
      {"divisor of another data range, the hundredths of it", Num(otherFull),
       [&](int k) { return Numbers{coarse(insideOther(k), otherFull), Num(insideOther(k))}; },
       [&](int k) {
         const float v = static_cast<float>(insideOther(k) / static_cast<double>(otherFull));
         return static_cast<int64_t>(std::nearbyint(static_cast<double>(v) * full));
       },
       {notFitting(Num(otherFull)),
        "-> The hundredths are divided by " + Num(otherFull) + ", with which they agree with the 65536ths"},
       clean},
      {"hundredths that disagree with the 65536ths", Num(full),
       [&](int k) { return Numbers{coarse(away(k), full), Num(inside(k))}; }, awayRead, {},
       [&](int k) {
         return std::vector<std::string>{
             std::string(kFields[k].name) + ": value " + Num(kFields[k].hundredths) + ", " + Num(inside(k)) +
                 " hundredths (" + Text2(inside(k)) + "), disagrees with value " + Num(kFields[k].coarse) + ", " +
                 coarse(away(k), full) + " (" + Text2(awayRead(k)) + ")",
             "-> Value " + Num(kFields[k].coarse) + " is used: " + Text2(awayRead(k))};
       }},
      {"hundredths that disagree, the 65536ths far above", Num(full),
       [&](int k) { return Numbers{coarse(farAbove, full), Num(inside(k))}; }, top, {},
       [&](int k) {
         return std::vector<std::string>{
             std::string(kFields[k].name) + ": value " + Num(kFields[k].hundredths) + ", " + Num(inside(k)) +
                 " hundredths (" + Text2(inside(k)) + "), disagrees with value " + Num(kFields[k].coarse) + ", " +
                 coarse(farAbove, full) + " (" + Text2(ofCoarse(coarse(farAbove, full))) + "); " +
                 Text2(ofCoarse(coarse(farAbove, full))) +
                 " is above its range 0.00 to " + Text2(top(k)),
             "-> Value " + Num(kFields[k].coarse) + " is used, held to its range: " + Text2(top(k))};
       }},
      {"hundredths no number", Num(full), [&](int k) { return Numbers{coarse(inside(k), full), "4x7"}; },
       insideRead, {},
       [&](int k) {
         return std::vector<std::string>{
             std::string(kFields[k].name) + ": value " + Num(kFields[k].hundredths) + " \"4x7\" is not a number",
             "-> Value " + Num(kFields[k].coarse) + " is used: " + Text2(insideRead(k))};
       }},
      {"65536ths no number", Num(full), [&](int k) { return Numbers{"half", Num(inside(k))}; }, inside, {},
       [&](int k) {
         return std::vector<std::string>{
             std::string(kFields[k].name) + ": value " + Num(kFields[k].coarse) + " \"half\" is not a number",
             "-> Value " + Num(kFields[k].hundredths) + " is used: " + Text2(inside(k))};
       }},
      {"neither a number", Num(full), [&](int) { return Numbers{"half", "4x7"}; }, [](int) { return 0; }, {},
       [&](int k) {
         return std::vector<std::string>{std::string(kFields[k].name) + ": value " + Num(kFields[k].hundredths) +
                                             " \"4x7\" is not a number; value " + Num(kFields[k].coarse) +
                                             " \"half\" is not a number",
                                         "-> The value is set to default: 0.00"};
       }},
      // A package of an older version: 65536ths alone.
      {"older package, below", std::nullopt, [&](int) { return Numbers{"-65536", std::nullopt}; },
       [](int) { return 0; }, {}, [&](int k) { return heldTo(k, -full, kFields[k].coarse); }},
      {"older package, in range", std::nullopt,
       [&](int k) { return Numbers{olderCoarse(unit(k)), std::nullopt}; }, unit, {}, clean},
  };
  constexpr int kEngineActions = 2;  // the store line's action and the threshold line's
  ASSERT_LE(kEngineActions + static_cast<int>(cases.size()), kMaxActions);
  const auto query = [](int action, const char* element) {
    return ".//Actions/Action" + Num(action + 1) + "/" + element;
  };

  // ---- Made in the windows: two OSC lines and an action per case, saved ----
  // The linked XML core, with the report window the plug-in shows.
  SetNodesmithBinder(&BindStaticNodesmith);
  SetReportWindowFactory([] { return std::make_unique<AlertWindowCtrl>(); });
  test::QueuedFilePanels panels;
  SetFilePanelService(&panels);
  const std::string package = root + "/hand edited.zxml";
  ASSERT_NO_FATAL_FAILURE(SetOscInput(oscPort, 1));
  Ok();
  ASSERT_GE(gMaxOSCMessages, 1);
  address = OSCMessageList[0]->osrcAdress;
  SetCustomDataRange(range);
  if (HasFatalFailure()) return;
  // Line 1 stores its fixed value into a variable of its own on every input.
  MakeControllerLine(0);
  if (HasFatalFailure()) return;
  ChooseItem(600, 7);  // fixed -> variable
  ChooseInMenu(604, "New Variable");
  const QString stored = Fzm2<QPushButton>(604)->text();
  // Line 2 passes what lies above its threshold X.
  MakeControllerLine(1);
  if (HasFatalFailure()) return;
  ChooseItem(500, 4);  // value > X
  ChooseItem(501, 1);  // a fixed X
  ASSERT_EQ(gMaxActions, kEngineActions);
  for (size_t c = 0; c < cases.size(); ++c) NewActionButton();
  ASSERT_EQ(gMaxActions, kEngineActions + static_cast<int>(cases.size()));
  panels.answers.push_back(package);
  ASSERT_TRUE(zalmoraEventHandler(FourCC("svas")));

  // ---- Edited by hand ----
  const std::string actionsFile = package + "/zalMActionsFile1.xml";
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_file(actionsFile.c_str()));
  pugi::xml_node actions = doc.child("Actions");
  const auto split = [](const std::string& text) {
    std::vector<std::string> v;
    size_t from = 0;
    for (size_t at; (at = text.find(" | ", from)) != std::string::npos; from = at + 3) v.push_back(text.substr(from, at - from));
    v.push_back(text.substr(from));
    return v;
  };
  const auto join = [](const std::vector<std::string>& v) {
    std::string text;
    for (size_t i = 0; i < v.size(); ++i) text += (i ? " | " : "") + v[i];
    return text;
  };
  const auto setValues = [&](int action, const char* element, const std::vector<std::string>& values) {
    pugi::xml_node e = actions.child(("Action" + Num(action + 1)).c_str()).child(element);
    ASSERT_TRUE(e) << action << " " << element;
    e.text().set(join(values).c_str());
  };
  const auto valuesOf = [&](int action, const char* element) {
    return split(actions.child(("Action" + Num(action + 1)).c_str()).child(element).text().get());
  };
  // The store line's value far above, the threshold far below (as written with a text editor: the
  // hundredths and the 65536ths alike).
  {
    std::vector<std::string> store = valuesOf(0, "Store");
    ASSERT_EQ(store.size(), 10u);
    ASSERT_EQ(store[0], "5");
    store[8] = coarse(farAbove, full);
    store[9] = Num(farAbove);
    setValues(0, "Store", store);
    std::vector<std::string> cont = valuesOf(1, "Continue");
    ASSERT_EQ(cont.size(), 8u);
    ASSERT_EQ(cont[0], "2");
    cont[2] = coarse(-500, full);
    cont[6] = "-500";
    setValues(1, "Continue", cont);
  }
  for (size_t c = 0; c < cases.size(); ++c) {
    const Case& k = cases[c];
    const int a = kEngineActions + static_cast<int>(c);
    std::vector<std::string> general = valuesOf(a, "General");
    ASSERT_EQ(general.size(), 9u);
    ASSERT_EQ(general[8], Num(full));
    if (k.divisor) general[8] = *k.divisor;
    else general.pop_back();
    setValues(a, "General", general);
    Numbers n[6];
    for (int f = 0; f < 6; ++f) n[f] = k.numbers(f);
    const auto with = [&](std::vector<std::string> v, std::initializer_list<int> fs) {
      for (int f : fs)
        if (n[f].hundredths) v.push_back(*n[f].hundredths);
      return v;
    };
    // Add a fixed operand; X <= value < Y; fixed -> variable; X <= value <= Y.
    setValues(a, "Change", with({"2", "0", "0", n[0].coarse, "0", "0"}, {0}));
    setValues(a, "Continue", with({"12", "false", n[1].coarse, "0", "0", n[2].coarse}, {1, 2}));
    setValues(a, "Store", with({"5", "0", "0", "0", "0", "0", "0", "0", n[3].coarse}, {3}));
    setValues(a, "GenerateOutput", with({"5", "false", "0", n[4].coarse, "0", n[5].coarse}, {4, 5}));
  }
  ASSERT_TRUE(doc.save_file(actionsFile.c_str()));

  // ---- Opened ----
  std::vector<std::string> expected = {"Corrupt entries are set to default values",
                                       "In file " + actionsFile + ": "};
  const auto warn = [&](int action, const char* element, const std::vector<std::string>& lines) {
    ASSERT_EQ(lines.size() % 2, 0u);
    for (size_t i = 0; i < lines.size(); i += 2) {
      expected.push_back("Warning:XML Node " + query(action, element) + " " + lines[i]);
      expected.push_back(lines[i + 1]);
    }
  };
  warn(0, "Store", heldTo(3, farAbove, 10));
  warn(1, "Continue", heldTo(1, -500, 7));
  for (size_t c = 0; c < cases.size(); ++c) {
    const int a = kEngineActions + static_cast<int>(c);
    warn(a, "General", cases[c].divisorLines);
    for (int f = 0; f < 6; ++f) warn(a, kFields[f].element, cases[c].lines(f));
  }
  panels.answers.push_back(package);
  ASSERT_TRUE(zalmoraEventHandler(FourCC("open")));
  ASSERT_EQ(gMaxActions, kEngineActions + static_cast<int>(cases.size()));
  EXPECT_EQ(ReportWindowTexts(), expected);

  // What the action editor shows and the engine uses, for every case and value.
  const auto checkValues = [&](const char* phase) {
    SCOPED_TRACE(phase);
    for (size_t c = 0; c < cases.size(); ++c) {
      SCOPED_TRACE(cases[c].what);
      const int a = kEngineActions + static_cast<int>(c);
      SelectAction(a);
      if (HasFatalFailure()) return;
      for (int f = 0; f < 6; ++f) {
        const int64_t used = cases[c].used(f);
        EXPECT_EQ(BoxText(kFields[f].box), Text2(used)) << kFields[f].name;
        EXPECT_EQ(ActionList[a]->*kFields[f].member, test::ValueOfHundredthsAt(used, range)) << kFields[f].name;
      }
    }
  };
  checkValues("opened");

  // The engine: an input of 1 passes both lines (1 > 0.00) and stores the value held to its top;
  // an input of 0 no longer passes the threshold held to 0.00.
  EXPECT_EQ(Passing(1.0f), (std::set<int>{0, 1}));
  EXPECT_EQ(VariableShown(stored), Text2(top(3)));
  EXPECT_EQ(Passing(0.0f), (std::set<int>{0}));

  // A number field stops at the top of its value's range: a drag up from the top leaves it, a
  // drag from 0 goes no further than one drag.
  if (step > 1) {
    SelectAction(kEngineActions + 2);  // every value at its top
    DragNumber(Fzm2<QLabel>(503), 60);
    EXPECT_EQ(BoxText(503), Text2(top(1)));
    EXPECT_EQ(ActionList[kEngineActions + 2]->actContValue, test::ValueOfHundredthsAt(top(1), range));
    ASSERT_TRUE(zalmoraEventHandler(FourCC("zund")));  // Undo: back as read
    SelectAction(kEngineActions);  // every value at 0
    DragNumber(Fzm2<QLabel>(607), step + 40);
    EXPECT_EQ(BoxText(607), Text2(step));
    ASSERT_TRUE(zalmoraEventHandler(FourCC("zund")));
  }

  // ---- Saved, quit, reopened: the same numbers, and nothing to report ----
  ASSERT_TRUE(zalmoraEventHandler(FourCC("save")));
  Restart();
  SetNodesmithBinder(&BindStaticNodesmith);
  alerts.answers = {3};  // were it asked: the configuration of the new start is not saved
  panels.answers.push_back(package);
  ASSERT_TRUE(zalmoraEventHandler(FourCC("open")));
  alerts.answers.clear();
  ASSERT_EQ(gDataRange.load(), static_cast<float>(range));
  EXPECT_EQ(ReportWindowTexts(), std::vector<std::string>{});
  checkValues("saved and reopened");
  address = OSCMessageList[0]->osrcAdress;
  EXPECT_EQ(Passing(0.0f), (std::set<int>{0}));
  SetFilePanelService(nullptr);
  SetReportWindowFactory(nullptr);
}

// 127: the default; 1000: a number field reaches 7.81 above the top; 1: its field cannot move, so
// every value's top is the data range.
INSTANTIATE_TEST_SUITE_P(DataRanges, HandEditedValuesTest, testing::Values(127, 1000, 1));

}  // namespace
}  // namespace zm
