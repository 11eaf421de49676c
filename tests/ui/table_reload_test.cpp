// Every way a table gets its points in a session gives, at every one of its 65536 points and bit
// for bit, what the package gives when it is saved and read again: new tables at data ranges
// across the whole field, the first table, the scale tables of every source kind, each generator
// on the whole table and on selections (inverted or not, appended one after another, over number
// lists), the scaled generator over learned ranges, paste and undo and redo, also across a
// data-range change; and tables of every descriptor kind carried through a chain of data-range
// changes, with edits between them.
#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "config/prefs.h"
#include "config/prefs_vars_files.h"
#include "engine/table_descriptor.h"
#include "engine/table_generators.h"
#include "platform/pause.h"
#include "tests/config/files_fixture.h"
#include "ui/table_editor.h"

namespace zm::test {
namespace {

class TableReloadTest : public ConfigFilesTest {
 protected:
  void SetUp() override {
    ConfigFilesTest::SetUp();
    ResetPrefsState();
    ResetPrefsFilesState();
    SetDefaultPrefValues();
    ResetTables();
    ResetTableEditorState();
    InstallTableGeneratorHooks();
    SetRange(127);
  }
  void TearDown() override {
    RemoveTableGeneratorHooks();
    ResetTableEditorState();
    ResetTables();
    ResetPrefsFilesState();
    ResetPrefsState();
    gDataRange.store(127.0f);
    ConfigFilesTest::TearDown();
  }

  // The data range of the preferences, as the Preferences window sets it (without the rewrite of
  // the descriptors, which the tests that change it do themselves).
  static void SetRange(int range) {
    PrefList.PrefDataRange = range;
    gDataRange.store(static_cast<float>(range));
  }

  // A fresh list holding only the first table, as a new configuration has.
  static void StartList() {
    ResetTables();
    ResetTableEditorState();
    ASSERT_EQ(MakeFirstTable(), 0);
  }

  // Generator `g` ('Tgn1' .. 'Tgn6' as 1 .. 6) on the selected table with the selection
  // {x, y, w, h} on a graph of 400 x 210 pixels (both 0: the whole table).
  static bool Generate(int g, float x, float y, float w, float h, bool invert,
                       const std::string& numbers = "0,64,127;") {
    gSelectRect[0] = x;
    gSelectRect[1] = y;
    gSelectRect[2] = w;
    gSelectRect[3] = h;
    gInvertTable = invert;
    return RunTableGenerator(g, 400.0f, 210.0f, gDataRange.load(), numbers);
  }

  // Saves the tables into the package, reads them back into an emptied list and compares every
  // point of every table with the session's, bit for bit. `what` names each table.
  void ExpectReloadIsTheSession(const std::vector<std::string>& what) {
    ASSERT_EQ(static_cast<int>(what.size()), gMaxTables);
    std::vector<std::vector<uint32_t>> session;
    std::vector<std::string> inputs;
    for (int t = 0; t < gMaxTables; ++t) {
      session.emplace_back(kTablePoints);
      std::memcpy(session.back().data(), TableList[t]->tabValues, sizeof TableList[t]->tabValues);
      inputs.emplace_back(FieldText(TableList[t]->tabInput, sizeof TableList[t]->tabInput));
    }
    ASSERT_TRUE(Save(WriteTablesXMLDoc));
    const int count = gMaxTables;
    ResetTables();
    ASSERT_TRUE(LoadXMLConfigDir(package));
    ReadTablesXMLDoc();
    ReleaseXMLConfigPackage();
    ASSERT_EQ(gMaxTables, count);
    for (int t = 0; t < count; ++t) {
      SCOPED_TRACE(what[static_cast<size_t>(t)] + " (" + inputs[static_cast<size_t>(t)] + ")");
      EXPECT_EQ(std::string(FieldText(TableList[t]->tabInput, sizeof TableList[t]->tabInput)),
                inputs[static_cast<size_t>(t)]);
      std::vector<uint32_t> reloaded(kTablePoints);
      std::memcpy(reloaded.data(), TableList[t]->tabValues, sizeof TableList[t]->tabValues);
      int differ = 0;
      int first = -1;
      for (int i = 0; i < kTablePoints; ++i) {
        if (reloaded[static_cast<size_t>(i)] != session[static_cast<size_t>(t)][static_cast<size_t>(i)]) {
          if (first < 0) first = i;
          ++differ;
        }
      }
      if (differ != 0) {
        float a = 0.0f;
        float b = 0.0f;
        std::memcpy(&a, &session[static_cast<size_t>(t)][static_cast<size_t>(first)], sizeof a);
        std::memcpy(&b, &reloaded[static_cast<size_t>(first)], sizeof b);
        ADD_FAILURE() << differ << " points differ, the first at " << first << ": session " << a
                      << ", reloaded " << b;
      }
    }
  }
};

// New tables and the first table at data ranges across the whole field the preferences accept
// (1 to 65535): all of 1 to 300, then a stride over the rest, and the top.
TEST_F(TableReloadTest, NewAndFirstTablesAtEveryDataRange) {
  std::vector<int> ranges;
  for (int r = 1; r <= 300; ++r) ranges.push_back(r);
  for (int r = 301; r < 65535; r += 997) ranges.push_back(r);
  for (int r : {1000, 1024, 4096, 16383, 16384, 32767, 32768, 65534, 65535}) ranges.push_back(r);
  for (size_t k = 0; k < ranges.size();) {
    SetRange(ranges[k]);
    StartList();
    std::vector<std::string> what{"first table at " + std::to_string(ranges[k])};
    // Up to nine new tables, each at its own range: the file holds one range for all, so the
    // tables of one package share it.
    while (gMaxTables < kMaxTables && k < ranges.size() && ranges[k] == PrefList.PrefDataRange) {
      ASSERT_GE(NewTable(), 0);
      what.push_back("new table at " + std::to_string(ranges[k]));
      ++k;
    }
    ExpectReloadIsTheSession(what);
  }
}

// The scale table of every source kind, made for the one line of an action, and the timer line's
// for timers of any number of steps.
TEST_F(TableReloadTest, ScaleTablesOfEverySourceKind) {
  for (int range : {127, 100, 1, 1000, 65535}) {
    SetRange(range);
    StartList();
    std::vector<std::string> what{"first table"};
    for (int kind = 0; kind <= 7; ++kind) {
      ASSERT_GE(NewScaledTable(kind, kind), 0) << kind;
      what.push_back("scale table of kind " + std::to_string(kind));
    }
    ExpectReloadIsTheSession(what);
  }

  StartList();
  std::vector<std::string> what{"first table"};
  _action* a = new _action{};
  ActionList[0] = a;
  gMaxActions = 1;
  gMaxStates = 1;
  gMaxPatches[0] = 1;
  _tsrc timer{};
  PatchData[0][0].patchAction = a;
  PatchData[0][0].patchSrcType = kSrcTimer;
  PatchData[0][0].patchSrc.timer = &timer;
  for (int steps : {0, 1, 2, 3, 4, 7, 100, 9999}) {
    timer.tsrcSteps = steps;
    ASSERT_GE(CreateAndJump2Table(0), 0);
    what.push_back("timer line of " + std::to_string(steps) + " steps");
  }
  PatchData[0][0].patchSrc.timer = nullptr;
  ExpectReloadIsTheSession(what);
}

// Each generator but the random one (whose points are drawn afresh by every read) on the whole
// table and on selections, inverted and not; selections appended one after another, over number
// lists and over the scaled generator's segments; the scaled generator over learned ranges.
TEST_F(TableReloadTest, EveryGeneratorOnWholeTablesAndSelections) {
  struct Selection {
    float x, y, w, h;
  };
  const Selection selections[] = {
      {0, 0, 0, 0},          // the whole table
      {0, 0, 200, 100},      // left half, upper band
      {300, 150, -250, -140},  // dragged right to left and upwards
      {10, 20, 1, 1},        // a few points
      {-50, -20, 600, 300},  // beyond every edge
      {100, 50, 80, 0},      // a band of no height
      {399, 0, 1, 200},      // the last column
  };
  for (int range : {127, 100, 1, 3, 1000, 65535}) {
    SetRange(range);
    for (int g : {2, 3, 4, 6}) {
      for (bool invert : {false, true}) {
        StartList();
        std::vector<std::string> what{"first table"};
        // One table per selection, each generated over a new table; then one table with every
        // selection appended in turn.
        for (const Selection& s : selections) {
          if (gMaxTables >= kMaxTables - 1) break;
          ASSERT_GE(NewTable(), 0);
          ASSERT_TRUE(Generate(g, s.x, s.y, s.w, s.h, invert));
          what.push_back("generator " + std::to_string(g) + " at " + std::to_string(s.x) + "," +
                         std::to_string(s.y) + "," + std::to_string(s.w) + "," +
                         std::to_string(s.h) + (invert ? " inverted" : ""));
        }
        ASSERT_GE(NewTable(), 0);
        for (const Selection& s : selections) ASSERT_TRUE(Generate(g, s.x, s.y, s.w, s.h, invert));
        what.push_back("generator " + std::to_string(g) + " on every selection in turn");
        SCOPED_TRACE("range " + std::to_string(range));
        ExpectReloadIsTheSession(what);
      }
    }
  }

  // Selections over a number list, with numbers of every count, and over the scaled segments.
  for (int range : {127, 100, 7, 65535}) {
    SetRange(range);
    StartList();
    std::vector<std::string> what{"first table"};
    for (const char* numbers : {"0,64,127;", "1;", "5,;,6;", "0,1,2,3,4,5,6,7,8,9,10,11,12;", "200,-5;"}) {
      ASSERT_GE(NewTable(), 0);
      ASSERT_TRUE(Generate(6, 0, 0, 0, 0, false, numbers));
      ASSERT_TRUE(Generate(2, 50, 30, 120, 90, false));
      ASSERT_TRUE(Generate(6, 200, 0, 100, 10, false, numbers));
      what.push_back(std::string("numbers ") + numbers + " then selections");
    }
    for (const auto& learned : {std::pair<float, float>{0.25f, 0.75f}, {0.0f, 1.0f}, {0.0f, 0.5f},
                                {0.3f, 0.3f}, {0.1234567f, 0.9876543f}}) {
      for (bool invert : {false, true}) {
        if (gMaxTables >= kMaxTables) break;
        ASSERT_GE(NewTable(), 0);
        TableList[gMaxTables - 1]->tabInputMin = learned.first;
        TableList[gMaxTables - 1]->tabInputMax = learned.second;
        ASSERT_TRUE(Generate(1, 0, 0, 0, 0, invert));
        ASSERT_TRUE(Generate(4, 100, 20, 150, 150, invert));
        what.push_back("scaled " + std::to_string(learned.first) + ".." +
                       std::to_string(learned.second) + (invert ? " inverted" : "") +
                       " then a selection");
      }
    }
    SCOPED_TRACE("range " + std::to_string(range));
    ExpectReloadIsTheSession(what);
  }
}

// Selections over descriptors a package may hold that the generators never write: one whose
// interpretation stops before the end (the appended segment is then never read), one whose last
// segment lacks its parameters (the appended tokens become them), bare numbers, and a number
// list whose numbers do not fill the table evenly.
TEST_F(TableReloadTest, SelectionsOverDescriptorsReadFromAPackage) {
  StartList();
  std::vector<std::string> what{"first table"};
  for (const char* read : {"lin,100,0,127,lin,100,127,0;", "lin,10;", "lin,60,0,127,exp;", "64,10,20;",
                           "lofs,10,0.002,40,80;", "nofs,3,0,127,1,2;"}) {
    for (int g : {2, 6}) {
      ASSERT_GE(NewTable(), 0);
      _tab* t = TableList[gMaxTables - 1];
      CopyToField(t->tabInput, sizeof t->tabInput, read);
      std::fill(t->tabValues, t->tabValues + kTablePoints, 0.0f);
      RegenerateTable(t, gDataRange.load());  // as the tables file is read
      ASSERT_TRUE(Generate(g, 100, 30, 150, 120, false, "7,99;"));
      what.push_back(std::string(read) + " then generator " + std::to_string(g));
    }
    if (gMaxTables >= kMaxTables - 1) {
      ExpectReloadIsTheSession(what);
      StartList();
      what = {"first table"};
    }
  }
  ASSERT_GE(NewTable(), 0);
  _tab* t = TableList[gMaxTables - 1];
  CopyToField(t->tabInput, sizeof t->tabInput, "1,2,3,4,5,6,7;");
  t->tabType = 1;
  std::fill(t->tabValues, t->tabValues + kTablePoints, 0.0f);
  RegenerateTable(t, gDataRange.load());
  ASSERT_TRUE(Generate(3, 20, 30, 50, 120, true));
  what.push_back("number list of 7 then a selection");
  ExpectReloadIsTheSession(what);
}

// Tables of every descriptor kind and both table types, made at the range 127, carried through a
// chain of data-range changes as the Preferences make them (every descriptor rewritten while the
// engine waits): after each change the session is what a save and read give, at every point. A
// generator on a selection between the changes; and back at 127 every table has its first curve.
TEST_F(TableReloadTest, DataRangeChangesKeepEveryTableWhatAReadGives) {
  // A descriptor as a package holds it, read as the tables file reads it.
  const auto read = [](const char* text, int type) {
    return [text, type] {
      if (NewTable() < 0) return false;
      _tab* t = TableList[gMaxTables - 1];
      CopyToField(t->tabInput, sizeof t->tabInput, text);
      t->tabType = type;
      std::fill(t->tabValues, t->tabValues + kTablePoints, 0.0f);
      RegenerateTable(t, gDataRange.load());
      return true;
    };
  };
  const auto generated = [](std::vector<std::function<bool()>> steps) {
    return [steps] {
      if (NewTable() < 0) return false;
      for (const auto& step : steps)
        if (!step()) return false;
      return true;
    };
  };
  const auto gen = [](int g, float x, float y, float w, float h, bool invert,
                      const char* numbers = "0,64,127;") {
    return [=] { return Generate(g, x, y, w, h, invert, numbers); };
  };
  struct Made {
    const char* what;
    std::function<bool()> make;
  };
  const std::vector<std::vector<Made>> lists = {
      {{"new table", [] { return NewTable() >= 0; }},
       {"linear", generated({gen(2, 0, 0, 0, 0, false)})},
       {"logarithmic", generated({gen(3, 0, 0, 0, 0, false)})},
       {"exponential inverted", generated({gen(4, 0, 0, 0, 0, true)})},
       {"numbers", generated({gen(6, 0, 0, 0, 0, false, "0,64,127,3;")})},
       {"scaled over a learned range", generated({[] {
          TableList[gMaxTables - 1]->tabInputMin = 0.25f;
          TableList[gMaxTables - 1]->tabInputMax = 0.75f;
          return Generate(1, 0, 0, 0, 0, false);
        }})},
       {"selections appended", generated({gen(2, 0, 0, 0, 0, false), gen(3, 50, 30, 120, 90, false),
                                          gen(4, 300, 150, -250, -140, true), gen(6, 10, 20, 1, 1, false)})},
       {"numbers then a selection", generated({gen(6, 0, 0, 0, 0, false, "5,90,17;"),
                                               gen(2, 100, 20, 150, 150, true)})},
       {"scale table", [] { return NewScaledTable(3, 0) >= 0; }}},
      {{"stops early", read("lin,100,0,127,lin,100,127,0;", 0)},
       {"bare numbers", read("64,10,20;", 0)},
       {"one-point offset", read("lofs,10,0.002,40,80,lofs,63.5,1,0,127;", 0)},
       {"nofs cut short", read("nofs,3,0,127,1,2;", 0)},
       {"number list", read("1,2,3,4,5,6,7;", 1)},
       {"parameters cut off", read("lin,60,0,127,exp;", 0)},
       {"offset curves", read("gofs,120,20,127,0,xofs,0,30,0,127,log,127,50,50;", 0)},
       {"blanks", read("lin, 127, 0, 127;", 0)},
       {"levels beyond the range", read("lin,10,200,-5,exp,20.5,3.3333,126.9999,12.345;", 0)}},
  };
  const int chain[] = {100, 1000, 1, 65535, 127, 3, 128, 7, 16383, 2, 255, 1000, 100, 127};
  for (const auto& list : lists) {
    SetRange(127);
    StartList();
    std::vector<std::string> what{"first table"};
    for (const Made& m : list) {
      ASSERT_TRUE(m.make()) << m.what;
      what.push_back(m.what);
    }
    ExpectReloadIsTheSession(what);
    std::vector<std::vector<float>> first;
    for (int t = 0; t < gMaxTables; ++t)
      first.emplace_back(TableList[t]->tabValues, TableList[t]->tabValues + kTablePoints);

    int step = 0;
    for (int range : chain) {
      SCOPED_TRACE("range " + std::to_string(range));
      const float oldRange = gDataRange.load();
      {
        EnginePause pause;
        SetRange(range);
        for (int t = 0; t < gMaxTables; ++t)
          ASSERT_TRUE(ChangeTableDescriptor2NewRange(TableList[t], oldRange)) << what[static_cast<size_t>(t)];
      }
      ExpectReloadIsTheSession(what);
      if (range == 127) {
        // Back at the first range: every table not edited meanwhile has the curve it started
        // with, up to the last bit of a level that no number of the ranges between gave exactly.
        for (int t = 0; t < gMaxTables; ++t) {
          const std::vector<float>& was = first[static_cast<size_t>(t)];
          if (was.empty()) continue;
          int differ = 0;
          for (int i = 0; i < kTablePoints; ++i)
            if (std::fabs(was[static_cast<size_t>(i)] - TableList[t]->tabValues[i]) > 1e-6f) ++differ;
          EXPECT_EQ(differ, 0) << what[static_cast<size_t>(t)];
        }
        continue;
      }
      // An edit at the new range, then the next change: a selection on one table in turn.
      gSelectedTable = step++ % gMaxTables;
      ASSERT_TRUE(Generate(2 + step % 3, 40.0f + 10.0f * step, 20, 60, 100, step % 2 == 0));
      what[static_cast<size_t>(gSelectedTable)] += ", selection at " + std::to_string(range);
      ExpectReloadIsTheSession(what);
      first[static_cast<size_t>(gSelectedTable)].clear();
    }
  }
}

// Paste over another table, duplicate, undo and redo of a generator, also when the data range
// changed between the copy and the paste or between the edit and its undo.
TEST_F(TableReloadTest, PasteDuplicateUndoAndRedo) {
  StartList();
  std::vector<std::string> what{"first table"};
  ASSERT_GE(NewTable(), 0);
  ASSERT_TRUE(Generate(3, 0, 0, 0, 0, false));
  CopyTable();
  ASSERT_GE(NewTable(), 0);
  PasteTable();
  what.push_back("log table");
  what.push_back("pasted log table");
  DuplicateTable();
  what.push_back("duplicated log table");
  ASSERT_GE(NewTable(), 0);
  ASSERT_TRUE(Generate(4, 0, 0, 0, 0, true));
  ASSERT_TRUE(Generate(2, 40, 40, 100, 100, false));
  RecallTableUndo(gSelectedTable);  // undo: the inverted exponential curve
  what.push_back("undone selection");
  ASSERT_GE(NewTable(), 0);
  ASSERT_TRUE(Generate(6, 0, 0, 0, 0, false, "3,90,17;"));
  RecallTableUndo(gSelectedTable);
  RecallTableUndo(gSelectedTable);  // redo: the numbers again
  what.push_back("redone numbers");
  ExpectReloadIsTheSession(what);

  // Copied, and an edit taken, at range 127; pasted and undone at range 1000, as a change of the
  // data range in the Preferences leaves the tables of the list.
  StartList();
  what = {"first table"};
  ASSERT_GE(NewTable(), 0);
  ASSERT_TRUE(Generate(2, 0, 0, 0, 0, false));
  CopyTable();
  ASSERT_GE(NewTable(), 0);
  ASSERT_TRUE(Generate(6, 0, 0, 0, 0, false, "10,120;"));  // the undo copy is the new table
  const float oldRange = gDataRange.load();
  SetRange(1000);
  for (int t = 0; t < gMaxTables; ++t) ASSERT_TRUE(ChangeTableDescriptor2NewRange(TableList[t], oldRange));
  RecallTableUndo(gSelectedTable);
  ASSERT_GE(NewTable(), 0);
  PasteTable();
  // The points of the list's tables stay as the range change left them; the descriptors of the
  // pasted and the restored table are in the new range's units, as the list's are.
  for (int t : {2, 3}) {
    EXPECT_EQ(std::string(FieldText(TableList[t]->tabInput, 64)).rfind("lin,1000.0000,", 0), 0u)
        << FieldText(TableList[t]->tabInput, 64);
  }
}

}  // namespace
}  // namespace zm::test
