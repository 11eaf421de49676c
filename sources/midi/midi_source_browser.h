// The MIDI source browser of the Sensors drawer: the connected MIDI sources, under each source its
// 16 channels, under each channel the five kinds of MIDI event a patch line can react to with the
// data bytes last received. An event row is dragged onto a patch line to make a MIDI line.
//
// This is the browser's logic without widgets: the rows' ids and item data, the notifications,
// the drag, and the value refresh from the MIDI monitor ring. The Sensors drawer reaches it
// through the functions below and is reached through MidiBrowserHooks.
//
// Threads: everything here runs on the GUI thread. The MIDI read callback writes the monitor
// ring; the refresh only reads its entries and keeps its own position in the ring's read index.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/midi_browser.h"
#include "engine/midi_in.h"

namespace zm {

// ---- Rows ---------------------------------------------------------------------------------------
// For the source at index p of the connected sources, channel ch (0..15) and event kind t (0..4):
//   source row  p + 1                       (1..19)
//   channel row 0xF1 + 16 p + ch            (0xF1..0x220)
//   event row   0x401 + 80 p + 5 ch + t     (0x401..0x9F0)
// The root container, the browser's target, is 20: no source row uses it (there are at most 19).
inline constexpr int kMidiRootItem = 20;
inline constexpr int kMidiFirstChannelItem = 0xF1;
inline constexpr int kMidiChannels = 16;
inline constexpr int kMidiBrowserFirstEventItem = 0x401;
inline constexpr int kMidiEventItemsPerPort = kMidiChannels * kMidiEventKinds;  // 80
// Rows added "at the top level" are added to this container.
inline constexpr int kMidiTopLevel = 0;

inline constexpr int kMidiBrowserID = 9001;     // the browser ('FbMJ' 9001)
inline constexpr int kMidiSourcePopupItem = 2;  // its item of the Sensors drawer's popup

// Columns and properties of the item data.
inline constexpr uint32_t kMidiColumnName = 0x6D747970;           // 'mtyp', the disclosure column
inline constexpr uint32_t kMidiColumnData1 = 0x6D736431;          // 'msd1'
inline constexpr uint32_t kMidiColumnData2 = 0x6D736432;          // 'msd2'
inline constexpr uint32_t kMidiPropertyIsContainer = 0x63746E72;  // 'ctnr'
inline constexpr uint32_t kMidiPropertyIsEditable = 0x65646974;   // 'edit'
// Results of MidiGetSetItemData.
inline constexpr int kMidiItemDataDone = 0;
inline constexpr int kMidiPropertyNotSupported = -4979;

// What a row is.
enum class MidiRowKind { kNone, kRoot, kSource, kChannel, kEvent };
struct MidiRow {
  MidiRowKind kind = MidiRowKind::kNone;
  int port = -1;     // index among the connected sources
  int channel = -1;  // 0..15
  int event = -1;    // 0..4
};
// Decodes an item id; a row of a source beyond gMaxMidinPorts is kNone.
MidiRow DecodeMidiItem(int itemID);
int MidiSourceItem(int port);
int MidiChannelItem(int port, int channel);
int MidiEventItem(int port, int channel, int event);

// ---- Last values --------------------------------------------------------------------------------
// The data bytes of the last event of each kind per source and channel; -1: nothing received yet.
inline constexpr int8_t kMidiNothingReceived = -1;
extern int8_t LastNON[kMaxMidiSources][kMidiChannels][2];  // note: data 1, data 2
extern int8_t LastCTR[kMaxMidiSources][kMidiChannels][2];  // controller: data 1, data 2
extern int8_t LastPBD[kMaxMidiSources][kMidiChannels][2];  // pitch bend: data 1, data 2
extern int8_t LastPGC[kMaxMidiSources][kMidiChannels];     // program change: data 1
extern int8_t LastPRS[kMaxMidiSources][kMidiChannels];     // channel pressure: data 1
// Every last value back to "nothing received".
void ClearMidiLastValues();

// ---- What the browser needs from the Sensors drawer ---------------------------------------------
// The program installs an implementation; tests install a fake. Every call comes from the GUI
// thread.
class MidiBrowserHooks {
 public:
  virtual ~MidiBrowserHooks() = default;
  // Finds the browser ('FbMJ' 9001) in the Sensors drawer; false when there is none.
  virtual bool FindMidiBrowser() { return true; }
  // Installs MidiGetSetItemData, MidiItemNotification and MidiAddDragItem as the browser's
  // callbacks and turns on automatic drag tracking for the drawer.
  virtual void InstallMidiBrowserCallbacks() {}
  // Makes `disclosureColumn` the disclosure column and `target` the root; the browser then
  // tells MidiItemNotification that the root was opened.
  virtual void SetUpMidiBrowser(uint32_t disclosureColumn, int target) {
    (void)disclosureColumn;
    (void)target;
  }
  // Rows: add `ids` under `container` (kMidiTopLevel: at the top level); remove every row;
  // redraw `ids` under `container`.
  virtual void AddMidiRows(int container, const std::vector<int>& ids) {
    (void)container;
    (void)ids;
  }
  virtual void RemoveAllMidiRows() {}
  virtual void UpdateMidiRows(int container, const std::vector<int>& ids) {
    (void)container;
    (void)ids;
  }
};

// Not owned; null restores the do-nothing hooks.
void SetMidiBrowserHooks(MidiBrowserHooks* hooks);
MidiBrowserHooks& GetMidiBrowserHooks();

// ---- Set-up -------------------------------------------------------------------------------------
// At start-up, with the other source browsers: finds the browser, installs its callbacks, makes
// 'mtyp' the disclosure column and the root its target, fills the event tables and clears every
// last value.
void InitMidiBrowser();
void InstallMidiBrowserCallbacks();
// After the list of connected sources was rebuilt (the set-up of the MIDI system changed): the
// last values, which belong to source positions, are cleared and the top level is filled again.
void MidiSourcesChanged();

// ---- Data browser callbacks ---------------------------------------------------------------------
enum class MidiNotification { kContainerOpened, kOther };
// Container opened: the root adds the source rows, a source row its 16 channel rows, a channel
// row its five event rows. Other notices and ids that name no row change nothing.
void MidiItemNotification(int itemID, MidiNotification message);

struct MidiItemValue {
  bool flag = false;  // is-container, is-editable
  std::string text;   // column text (UTF-8)
};
// Answers `property` of row `itemID` into *out: kMidiItemDataDone; a set request, a property
// the row does not have or an id that names no row: kMidiPropertyNotSupported.
int MidiGetSetItemData(int itemID, uint32_t property, bool setValue, MidiItemValue* out);

// The drag of row `itemID`: only event rows of connected sources. Sets *text to
// "source/channel/event", gItemDragged, gDragType (1) and clears the whole-item flags; false for
// any other row, leaving the drag state alone.
bool MidiAddDragItem(int itemID, std::string* text);

// The text a data byte shows: the byte itself with the data range 127, else the whole part of
// byte / 127 x the data range; three blanks for nothing received.
std::string MidiDataText(int byte);

// ---- Value refresh ------------------------------------------------------------------------------
// Called by the activity display while the MIDI browser is shown: takes the newest entry of the
// monitor ring when one arrived since the last refresh, stores its data bytes as the last values
// of its source, channel and kind and redraws that event row. Returns true when a row changed.
bool UpdateMidiList();

// The name a source row shows: the MIDI system's name of connected source `port`, or its listed
// name when the system no longer has it at that position.
std::string MidiSourceRowName(int port);

// Tests: every last value cleared, the event tables filled and the hooks restored.
void ResetMidiBrowser();

}  // namespace zm
