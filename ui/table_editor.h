// The table editor and the table list without Qt: the graph's geometry and mouse selection, the
// name and learned-range edits, creating, deleting, copying and restoring whole tables, and the
// one-level undo of the table edits.
//
// The Tables tab and drawer (ui/parts/table_pane.cpp) turn user signals into these entry points
// and show what they change through TableEditorView. Everything here runs on the GUI thread;
// every change the engine tick could see runs inside EnginePause.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/table.h"

namespace zm {

// ---- State of the editor ----------------------------------------------------------------------
extern int gSelectedTable;      // the table shown
extern bool gInvertTable;       // the invert checkbox
extern float gSelectRect[4];    // x, y, width, height in graph pixels; width and height 0: none
extern bool gTableNameEdit;     // the name field is being edited
extern bool gTableContentEdit;  // the numbers text is being edited
extern bool gAutoScale;         // the selected table has learned an input range
extern bool gMouseDownInTable;  // a button went down on the graph and is not up yet

// The table clipboard: a whole record on the heap; empty while null or its tabPoints is 0.
extern std::unique_ptr<_tab> gTableBuf;

// The undo record of the tables (one level, shared by all tables). The copies live on the heap.
struct TableEditBuffer {
  int mode = 0;   // 0 nothing, 1 undo snapshot stored, 2 redo snapshot stored
  int index = 0;  // the table the snapshots belong to
  std::unique_ptr<_tab> undo;
  std::unique_ptr<_tab> redo;
  // The data ranges the copies' descriptors are written in.
  float undoRange = 0.0f;
  float redoRange = 0.0f;
};
extern TableEditBuffer gTableEditBuf;

// What the editor reaches in the windows; the Qt pane implements it, tests fake it.
class TableEditorView {
 public:
  virtual ~TableEditorView() = default;
  // The name field, the numbers field and the graph show table `index`.
  virtual void ShowTable(int index) { (void)index; }
  // Only the name field shows the table's name again.
  virtual void ShowTableName(int index) { (void)index; }
  // The list's rows follow gMaxTables again.
  virtual void ListChanged() {}
  virtual void RefreshListRow(int index) { (void)index; }
  virtual void SelectListRow(int index) { (void)index; }
  // The action editor's table popups follow the table names and count.
  virtual void TablePopupsChanged() {}
  virtual void SwitchToTablesTab() {}
  virtual void FocusList() {}
  // The name field gives up the keyboard focus.
  virtual void EndNameEdit() {}
  // The numbers field gives up the keyboard focus.
  virtual void EndNumbersEdit() {}
  virtual void EditMenusChanged() {}
};
// Not owned; null restores a view that does nothing.
void SetTableEditorView(TableEditorView* view);
TableEditorView& GetTableEditorView();

// Installs the editor as the generators' hooks (undo snapshot, redraw, changed flag).
void InstallTableGeneratorHooks();
void RemoveTableGeneratorHooks();

// Back to the state at start-up: no selection, empty clipboard and undo record.
void ResetTableEditorState();

// ---- Graph geometry -----------------------------------------------------------------------------
// Height of the learned-range band below the curve area.
inline constexpr int kTableBandHeight = 10;

// The point drawn in each pixel column 0 .. width - 1 of a graph `width` pixels wide: a float
// that starts at 0 and grows by points / width per column, cut to an integer, never past the last
// point.
std::vector<int> CurveColumnPoints(int width, int points = kTablePoints);

// The read-outs of the mouse on the graph.
struct TableReadouts {
  bool started = false;  // a new rectangle began: the far corner's read-outs are stale
  bool pointer = false;  // 310/320 changed
  std::string x, y;      // "%.2f"
  float xAt = 0, yAt = 0;  // the pointer's graph x and y the read-outs follow
  bool farCorner = false;  // 311/321 changed
  std::string farX, farY;
  float farXAt = 0, farYAt = 0;  // the far corner's graph x and y
};

// Mouse kinds of ShowXYDataOfMouse.
inline constexpr int kTableMouseDown = 1;
inline constexpr int kTableMouseMoved = 5;
inline constexpr int kTableMouseDragged = 6;

// Mouse handling of the graph: x, y in graph pixels from its top-left corner; width and height of
// the whole view (the curve area is kTableBandHeight less); range the data range. A down starts
// a new rectangle at the pointer, a drag sets its far corner (kept inside the graph), a move only
// updates the pointer's read-outs.
TableReadouts ShowXYDataOfMouse(int kind, float x, float y, float width, float height,
                                float range);

// The learned-range texts under the graph; both blank (" ") while nothing is learned, which
// also clears gAutoScale.
struct TableRangeLabels {
  std::string min, max, last;
  float minAt = 0, maxAt = 0, lastAt = 0;  // graph x of the three points on the band
};
TableRangeLabels LearnedRangeLabels(const _tab& tab, int width, float range);

// ---- Table list ---------------------------------------------------------------------------------
// "• name" when an action names the table in either slot, else "  name".
std::string TableRowText(int index);
// True when any action names table i in its change or its store slot.
bool CheckTableInUse(int index);

// ---- Editing one table ---------------------------------------------------------------------------
void ShowSelectedTable(int index);
// Commits `text` as the selected table's name (cut to 31 characters); a "|" raises alert 38 and
// keeps the old name. True when stored.
bool ChangeTableName(const std::string& text);
// Forgets the learned input range of the selected table.
void ResetTableScale();
// 'Tgn1' .. 'Tgn6' on the selected table with the editor's selection and invert flag.
bool RunTableGenerator(int generator, float viewWidth, float viewHeight, float range,
                       const std::string& numbers);

// ---- Whole tables --------------------------------------------------------------------------------
// Each creator returns the new table's index, or -1 when the list is full or memory is short.
int NewTable();
// A table for one patch line of source kind `kind` at `line`.
int NewScaledTable(int kind, int line);
// Switches to the Tables tab and makes a table for action `action`: a scaled one when exactly one
// patch line uses the action, else a plain one.
int CreateAndJump2Table(int action);
// The first table ("Invert") of an empty list; does not mark the configuration changed.
int MakeFirstTable();

// Deletes the selected table after the checks (alert 11, question 4); true when deleted.
bool RemoveSelectedTable();
// RemoveSelectedTable and the configuration marked changed.
void DeleteTable();

void CopyTable();
void PasteTable();
void DuplicateTable();
bool TableClipboardFull();

void StoreTableEdit(int index, int mode);
void RecallTableUndo(int index);

// A configuration was cleared: the undo record belongs to tables that are gone. The clipboard
// holds a whole copy and stays.
void ClearTableUndo();

}  // namespace zm
