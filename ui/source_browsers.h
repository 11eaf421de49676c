// The rows of the Sensors drawer's source browsers, without Qt: for every kind of source the
// tree of item ids (each browser numbers its rows by its own scheme), the texts of the columns,
// the drag of a row and whether it is a whole device, remote, board or object. The drawer's Qt
// model shows one of these; the values refresh by comparing the texts shown. Also the HID
// browser's own texts (the device list of the HID sources). GUI thread.
#pragma once

#include <string>
#include <vector>

namespace zm {

// Popup 9500's items and the browsers they show ('FbMJ' 9000 + offset).
inline constexpr int kSourcePopupItems = 8;
// The browser control number of popup item 1..8 (item 7 video shows 9007, item 8 serial 9006).
int SourceBrowserControl(int item);

class SourceBrowserKind {
 public:
  virtual ~SourceBrowserKind() = default;
  // Popup item and drag type (patchSrcType) of the kind.
  virtual int PopupItem() const = 0;
  virtual int DragType() const = 0;
  virtual int Columns() const { return 2; }
  virtual std::string Header(int column) const { return column == 0 ? "Name" : "Value"; }
  // The ids under row `id`, in order; 0 is the top level.
  virtual std::vector<int> Children(int id) const = 0;
  virtual std::string Text(int id, int column) const = 0;
  // False for rows that can never start a drag (no side effects).
  virtual bool CanDrag(int id) const { return id > 0; }
  // The drag of row `id`: sets the drag state as the browser's drag does; false when the row
  // cannot be dragged. *text: the text the patch line shows; *whole: a whole-item row.
  virtual bool Drag(int id, std::string* text, bool* whole) const = 0;
  virtual std::string ToolTip(int id) const {
    (void)id;
    return {};
  }
  // A container row was opened or closed in the view.
  virtual void Opened(int id, bool open) const {
    (void)id;
    (void)open;
  }
  // A row was selected (doubleClick false) or double-clicked.
  virtual void Activated(int id, bool doubleClick) const {
    (void)id;
    (void)doubleClick;
  }
};

// The kind of popup item 1..8; null for 3 (the timer list is its own browser) and other items.
const SourceBrowserKind* BrowserKindForItem(int item);

// Whether popup item 1..8 offers anything now (OSC: messages while the input runs; audio and
// video: their input on; serial: boards found; the others always).
bool SourceKindAvailable(int item);

// ---- HID browser texts ----------------------------------------------------------------------------
// Item ids: device d (DevInfoList index) is d + 1; its kept element e is (d + 1) x 512 + e + 1.
std::string HidRowName(int id);       // "%d    %s" / "%d    %s %d" for a maker's box; usage name
std::string HidRowValue(int id);      // "%3.2f" of an element's RawData; "" for devices
std::string HidRangeTag(int id);      // "Range: %d values (%d-bit)" for an element row
bool SensorAddDragItem(int id, std::string* text);

}  // namespace zm
