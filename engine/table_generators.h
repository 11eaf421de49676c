// The table generators: a straight line, a logarithmic or an exponential curve, random values, a
// list of typed numbers, or a ramp over the learned input range, written into a table's points
// with the descriptor kept in step, so that reading the configuration back rebuilds the curve.
//
// The first five work on the whole table, or on the part marked by the selection rectangle on the
// table graph; the scaled generator always works on the whole table. Working on the whole table
// replaces the descriptor by one segment, working on a selection appends one offset segment.
// They run on the GUI thread and pause the engine while they rewrite the table.
#pragma once

#include <string_view>

#include "engine/table.h"

namespace zm {

// What the table editor hands the generators: the selection rectangle on the graph in pixels
// (x from the view's left edge, y from its top; width and height may be negative; both 0 mean no
// selection), the graph view's size, the invert checkbox and the data range.
struct TableGeneratorView {
  float selectX = 0.0f;
  float selectY = 0.0f;
  float selectWidth = 0.0f;
  float selectHeight = 0.0f;
  float viewWidth = 0.0f;   // W
  float viewHeight = 0.0f;  // the curve area is 10 pixels less (the learned range shows below)
  bool invert = false;
  float range = 127.0f;     // gDataRange
};

// What the generators need from the table editor and the table list.
class TableEditHooks {
 public:
  virtual ~TableEditHooks() = default;
  // The undo snapshot of a table before an edit (mode 1).
  virtual void StoreTableEdit(int index, int mode) {
    (void)index;
    (void)mode;
  }
  // Shows the table again in the editor.
  virtual void ShowSelectedTable(int index) { (void)index; }
  // The configuration has unsaved changes.
  virtual void SetConfigChanged() {}
  // The numbers text is read: the main window gives up its keyboard focus and the cursor is reset.
  virtual void EndNumbersEdit() {}
};

// Not owned; null restores hooks that do nothing.
void SetTableEditHooks(TableEditHooks* hooks);
TableEditHooks& GetTableEditHooks();

// The part of the table a generator works on, from the selection rectangle.
struct TableSpan {
  int start;     // first point
  int count;     // points
  float yLow;    // band, 0 .. 0.999999
  float yHigh;
  bool whole;    // no selection: the whole table
};
TableSpan ComputeTableSpan(const TableGeneratorView& view);

// Each works on TableList[index] and returns true when it changed the table. A descriptor that
// would no longer fit its field is refused with alert 7 before anything changes.
bool GenerateScaledTable(int index, const TableGeneratorView& view);  // 'Tgn1'
bool GenerateLinearTable(int index, const TableGeneratorView& view);  // 'Tgn2'
bool GenerateLogTable(int index, const TableGeneratorView& view);     // 'Tgn3'
bool GenerateExpTable(int index, const TableGeneratorView& view);     // 'Tgn4'
bool GenerateRandomTable(int index, const TableGeneratorView& view);  // 'Tgn5'
// 'Tgn6': the numbers text of the editor; empty raises alert 19, without ";" alert 35, with "|"
// (which would corrupt the tables file) alert 38.
bool GenerateScriptTable(int index, const TableGeneratorView& view, std::string_view numbers);

}  // namespace zm
