/*
 * Keeps the boards found by the serial driver as patch sources. A scan builds one board record per
 * driver port and matches each to a settings record by board name, creating one when none matches.
 * It then sends every board the default inputs and starts streaming. When a board reports its
 * inputs, the reader-thread callback raises gDontGetRawSerialData and the GUI thread drains the
 * driver's replies, rebuilding that board's input records and then each patch line's private copy
 * through MakeSERIALConnections. The tick reads only through those copies and reads nothing while
 * the flag is up. The display pair fills RawSerialData and redraws changed browser rows, whose ids
 * encode board and input.
 */
#include "sources/serial/serial_sources.h"

#include <chrono>
#include <cstring>
#include <memory>
#include <string_view>
#include <thread>

#include "engine/connect/connect.h"
#include "engine/front_end.h"
#include "engine/sources.h"
#include "platform/numbers.h"
#include "platform/pause.h"
#include "platform/text.h"
#include "sources/serial/serial_driver.h"
#include "platform/alert_table.h"
#include "platform/hook_families.h"

namespace zm {

std::atomic<int32_t> gSerialEnabled{0};
std::atomic<int32_t> gDontGetRawSerialData{0};
int32_t gChangedSerialInputs = 0;
int32_t gPrefSelectedSer = -1;
int32_t gSerialBaudrate = 115200;
// Row is the board's list index and column the input index; ShowRawSerialData writes it, and
// UpdateSerialList compares it with OldRawSerialData to find rows to redraw.
float RawSerialData[kMaxSerialDevices][kSerialDisplayColumns] = {};
float OldRawSerialData[kMaxSerialDevices][kSerialDisplayColumns] = {};
SerialControlID serID{kSerialBrowserSignature, kSerialBrowserID};

// Character codes paired by position with kSerialDefaultPinNumbers: positions 0..5 are analog,
// 6..19 digital, the same split SetSerialPinEnabled uses.
const int kSerialDefaultPinTypes[kSerialDefaultInputs] = {'a', 'a', 'a', 'a', 'a', 'a', 'd',
                                                          'd', 'd', 'd', 'd', 'd', 'd', 'd',
                                                          'd', 'd', 'd', 'd', 'd', 'd'};
const int kSerialDefaultPinNumbers[kSerialDefaultInputs] = {0, 1, 2, 3, 4,  5,  0,  1,  2,  3,
                                                            4, 5, 6, 7, 8, 9, 10, 11, 12, 13};

namespace {

SerialHooks gNoHooks;
// Never null: SetSerialHooks substitutes the do-nothing gNoHooks for null, so every Hooks() call
// can dereference without a check.
std::atomic<SerialHooks*> gHooks{&gNoHooks};
// Reports installed only while something other than the do-nothing hooks is in place.
const HookFamilyRegistration kSerialHooksFamily{"SerialHooks", [] { return gHooks.load() != &gNoHooks; }};

// Settings records for board names beyond the ten of SerialPrefList that could not take over a
// free record. They live until the sources are reset, since patch lines may point at them.
std::vector<std::unique_ptr<SerialPref>> gSpareSerialPrefs;

SerialHooks& Hooks() { return *gHooks.load(); }

// Maps the preferences' speed choice to baud; for example choice 2 gives 19200, and 0 or any
// unknown choice gives 115200.
int BaudFromChoice(int choice) {
  switch (choice) {
    case 1: return 57600;
    case 2: return 19200;
    case 3: return 9600;
    default: return 115200;
  }
}

std::string_view FieldView(const char* field, size_t size) { return FieldText(field, size); }

// The board of list index `dev`, or null.
SerialDevice* Device(int dev) {
  // Bounded both by the boards of the last scan and by the array's capacity; an in-range slot can
  // still hold null after FreeBoardRecords.
  if (dev < 0 || dev >= gMaxSerialDevices || dev >= kMaxSerialDevices) return nullptr;
  return SerialDeviceList[dev];
}

// The driver's index of board `dev` (its port index), or -1.
int PortOf(int dev) {
  const SerialDevice* d = Device(dev);
  return d != nullptr ? d->serDevPortIndex : -1;
}

// Keeps every loop over serDevElements inside the array; for example -3 becomes 0 and a count
// above kSerialDeviceElements becomes kSerialDeviceElements.
int ClampInputs(int n) { return n < 0 ? 0 : (n > kSerialDeviceElements ? kSerialDeviceElements : n); }

// Slots are nulled after delete so later scans of the array, such as DecodeInputItem and
// MakeSERIALConnections, see them as absent rather than freed.
void FreeElements(SerialDevice* d) {
  for (auto*& e : d->serDevElements) {
    delete e;
    e = nullptr;
  }
  d->serDevNumElements = 0;
}

// Frees every board record (the settings records stay).
void FreeBoardRecords() {
  // Settings records are left alone because patch line copies keep pointers to them through
  // ssrcPref.
  for (auto*& d : SerialDeviceList) {
    if (d != nullptr) FreeElements(d);
    delete d;
    d = nullptr;
  }
  gMaxSerialDevices = 0;
}

// True when a patch line of any state reads through settings record `pref`.
bool UsedByPatchLine(const SerialPref* pref) {
  // Scans every line of every state, not just the current one, because any state's line may later
  // be shown or run.
  for (auto& state : PatchData)
    for (auto& line : state)
      if (line.patchSrcType == kSrcSerial && line.patchSrc.serial != nullptr &&
          line.patchSrc.serial->ssrcPref == pref)
        return true;
  return false;
}

// A new settings record for board name `name`: the next free entry of SerialPrefList; with the
// list full, a record whose board is absent and that no patch line uses; failing that a record
// kept outside the list (its lines work, but a saved configuration cannot name it).
SerialPref* AddSerialPref(std::string_view name, int dev, int port) {
  SerialPref* rec = nullptr;
  int index = -1;
  // A free slot below kMaxSerialPrefs is used first and gets a saved-configuration index; only a
  // full list falls back to reuse or a spare.
  if (gNumSerialPrefs >= 0 && gNumSerialPrefs < kMaxSerialPrefs) {
    index = gNumSerialPrefs;
    if (SerialPrefList[index] == nullptr) SerialPrefList[index] = new SerialPref{};
    rec = SerialPrefList[index];
    ++gNumSerialPrefs;
  } else {
    for (int k = 0; k < kMaxSerialPrefs && rec == nullptr; ++k) {
      SerialPref* p = SerialPrefList[k];
      // A record is reused only if its board was not found in this scan and no patch line reads
      // through it, so no live line changes boards.
      if (p != nullptr && p->serPrefConnected == 0 && !UsedByPatchLine(p)) {
        SerialLog("Serial settings %d of %s now belong to %.*s\n", k, p->serPrefName,
                  static_cast<int>(name.size()), name.data());
        rec = p;
        index = k;
      }
    }
    if (rec == nullptr) {
      SerialLog("Error: more than %d serial board names, the settings of %.*s are not kept\n",
                kMaxSerialPrefs, static_cast<int>(name.size()), name.data());
      // Spare records have serPrefIndex -1 and are found by no later FindSerialPref, so the same
      // name gets another spare on the next scan.
      gSpareSerialPrefs.push_back(std::make_unique<SerialPref>());
      rec = gSpareSerialPrefs.back().get();
    }
  }
  *rec = SerialPref{};
  CopyToField(rec->serPrefName, sizeof rec->serPrefName, name);
  rec->serPrefDeviceIndex = dev;
  rec->serPrefPortIndex = port;
  rec->serPrefIndex = index;
  rec->serPrefConnected = 1;
  return rec;
}

// The first settings record named `name`, or null; `doubles` counts further records of that name.
SerialPref* FindSerialPref(std::string_view name, int* doubles) {
  SerialPref* found = nullptr;
  // Only the counted part of the list is searched, clamped in case gNumSerialPrefs exceeds the
  // array.
  const int n = gNumSerialPrefs < kMaxSerialPrefs ? gNumSerialPrefs : kMaxSerialPrefs;
  for (int k = 0; k < n; ++k) {
    SerialPref* p = SerialPrefList[k];
    // Compares the fixed-size name field as text, so two boards with the same name share one
    // record and the later ones only add to `doubles`.
    if (p == nullptr || FieldView(p->serPrefName, sizeof p->serPrefName) != name) continue;
    if (found == nullptr) found = p;
    else if (doubles != nullptr) ++*doubles;
  }
  return found;
}

void DisconnectAllPrefs() {
  for (auto* p : SerialPrefList)
    if (p != nullptr) p->serPrefConnected = 0;
  // Spare records are disconnected too, so a line reading through one is marked not found until
  // its board reappears.
  for (auto& p : gSpareSerialPrefs) p->serPrefConnected = 0;
}

// The board and the input records it has now share the record; inputs built later take it from
// serDevPref in ApplySettingsReply.
void SetDevicePref(SerialDevice* d, SerialPref* pref) {
  d->serDevPref = pref;
  for (auto* e : d->serDevElements)
    if (e != nullptr) e->ssrcPref = pref;
}

// Stops the tick's serial reads before records it reads change: after this the tick sees
// gDontGetRawSerialData set and reads nothing until it is cleared again.
void HoldSerialReads() {
  // The pause ends at return, so the flag is raised while the engine is stopped and the next tick
  // already sees it.
  EnginePause pause;
  gDontGetRawSerialData.store(1);
}

std::string InputName(char pinType, int pinNumber) {
  // For example type 'd' with number 7 gives "Digital Pin " followed by FormatInt(7); any type
  // other than 'a' or 'd' gives "Own Input ".
  const char* base = pinType == 'a' ? "Analog Pin " : (pinType == 'd' ? "Digital Pin " : "Own Input ");
  return std::string(base) + FormatInt(pinNumber);
}

// Rebuilds the input records of board `b` from a settings reply and refreshes the patch copies.
void ApplySettingsReply(int b, const SerialSettingsReply& reply) {
  SerialDevice* d = Device(b);
  if (d == nullptr) return;
  // A reply the board pushed clears the sent mark, so MatchSerialPreferences with `send` does not
  // resend defaults to this board.
  if (reply.pushed && d->serDevPref != nullptr) d->serDevPref->serPrefSettingsSent = 0;
  const int n = ClampInputs(reply.numInputs);
  const bool wasOpen = d->serDevExpanded != 0;
  // An open board row is closed before its input records are freed and reopened after, which makes
  // the browser ask for the new rows through SerialItemNotification.
  if (wasOpen) {
    Hooks().SerialBrowserCloseContainer(b + 1);
    d->serDevExpanded = 0;
  }
  {
    // Freeing and rebuilding happen with the engine stopped, and MakeSERIALConnections refreshes
    // every line's copy before the tick runs again.
    EnginePause pause;
    FreeElements(d);
    for (int k = 0; k < n; ++k) {
      auto* e = new _ssrc{};
      e->ssrcPref = d->serDevPref;
      CopyToField(e->ssrcName, sizeof e->ssrcName, InputName(reply.pinTypes[k], reply.pinNumbers[k]));
      e->ssrcElemIndex = k;
      e->ssrcPinType = reply.pinTypes[k];
      e->ssrcPinNumber = reply.pinNumbers[k];
      e->ssrcResolution = reply.resolutions[k];
      e->ssrcNotFound = 0;
      d->serDevElements[k] = e;
    }
    d->serDevNumElements = n;
    MakeSERIALConnections();
  }
  if (wasOpen) Hooks().SerialBrowserOpenContainer(b + 1);
  // Streaming resumes here because sendSerialDeviceSettings stopped it before asking for the
  // settings.
  startGrabData(d->serDevPortIndex);
}

// Takes every waiting reply of every board; returns how many.
int DrainSettingsReplies() {
  int handled = 0;
  for (int b = 0; b < gMaxSerialDevices && b < kMaxSerialDevices; ++b) {
    const SerialDevice* d = SerialDeviceList[b];
    // Boards whose port index is outside the driver's current device count are skipped rather than
    // queried.
    if (d == nullptr || d->serDevPortIndex < 0 || d->serDevPortIndex >= deviceCount.load()) continue;
    SerialSettingsReply reply;
    while (takeSettingsReply(d->serDevPortIndex, &reply)) {
      ApplySettingsReply(b, reply);
      ++handled;
    }
  }
  return handled;
}

// Points the generic front end at the line copy's value and previous value, with the value as its
// single field.
SourceValueView SerialView(_ssrc* s) {
  SourceValueView v;
  v.value = &s->ssrcValue;
  v.last = &s->ssrcOldValue;
  v.fields[0] = &s->ssrcValue;
  v.fieldCount = 1;
  return v;
}

// Board and input (0-based) of an input row id; false when the id names no present input.
bool DecodeInputItem(int item, int* board, int* input) {
  if (item < kSerialFirstInputItem) return false;
  // Inverse of the row id formula (b + 1) x 25 + i + 1; for example 53 gives b = 53 / 25 - 1 = 1
  // and i = 53 % 25 - 1 = 2, while 50 gives i = -1 and is rejected.
  const int b = item / kSerialRowsPerBoard - 1;
  const int i = item % kSerialRowsPerBoard - 1;
  const SerialDevice* d = Device(b);
  if (d == nullptr || i < 0 || i >= ClampInputs(d->serDevNumElements) || d->serDevElements[i] == nullptr)
    return false;
  *board = b;
  *input = i;
  return true;
}

std::string DeviceName(const SerialDevice* d) {
  return std::string(FieldView(d->serDevName, sizeof d->serDevName));
}

std::string ElementName(const _ssrc* e) { return std::string(FieldView(e->ssrcName, sizeof e->ssrcName)); }

}  // namespace

void SetSerialHooks(SerialHooks* hooks) { gHooks.store(hooks != nullptr ? hooks : &gNoHooks); }
SerialHooks& GetSerialHooks() { return Hooks(); }

// ---- Boards and settings ------------------------------------------------------------------------

void ScanForSerialDevices() {
  SerialHooks& h = Hooks();
  // With the preference off nothing changes, not even the boards of an earlier scan.
  if (h.PrefSerialEnabled() == 0) return;
  gSerialBaudrate = BaudFromChoice(h.PrefSerialBaudrate());
  const bool wasOn = gSerialEnabled.load() != 0;
  // The hold stays up after a successful scan; HandleSerialSettingsReplies or
  // RebuildSerialDeviceList lowers it.
  HoldSerialReads();
  // Boards of an earlier scan go with their ports; their records go with them.
  if (gMaxSerialDevices > 0 || deviceCount.load() > 0) {
    EnginePause pause;
    quitSerialPorts();
    FreeBoardRecords();
  }
  // A name's record is connected again only when its board is found now.
  DisconnectAllPrefs();

  const int found = initSerialDevicePorts();
  if (found <= 0) {
    // Failure path: serial input goes off, the popup and checkbox follow, and every serial line is
    // marked not found before reads are allowed again.
    gMaxSerialDevices = 0;
    gSerialEnabled.store(0);
    CreateSerialInputMenus();  // the boards of an earlier scan leave the popup
    h.SetSerialCheckbox(false);
    MakeSERIALConnections();
    gDontGetRawSerialData.store(0);
    return;
  }

  // The driver may report more boards than the list holds; extra boards are never given records.
  const int count = found < kMaxSerialDevices ? found : kMaxSerialDevices;
  gMaxSerialDevices = count;
  // The callback is installed before any board is sent settings, so no reply comes back before
  // there is a handler for it.
  setQueryCallbacks(setElementSettingsCallback);
  SerialDeviceInfo infos[kMaxSerialDevices];
  SerialDeviceInfo* list[kMaxSerialDevices];
  // The driver fills the records through this pointer array.
  for (int k = 0; k < kMaxSerialDevices; ++k) list[k] = &infos[k];
  getSerialDeviceList(list);
  for (int b = 0; b < count; ++b) {
    auto* d = new SerialDevice{};
    d->serDevPortIndex = infos[b].sdiIndex;
    // A board reported without a name gets an empty name, and all such boards match the same
    // settings record.
    CopyToField(d->serDevName, sizeof d->serDevName, infos[b].sdiName != nullptr ? infos[b].sdiName : "");
    SerialDeviceList[b] = d;
  }

  for (int b = 0; b < count; ++b) {
    SerialDevice* d = SerialDeviceList[b];
    const std::string name = DeviceName(d);
    int doubles = 0;
    if (SerialPref* p = FindSerialPref(name, &doubles)) {
      p->serPrefDeviceIndex = b;
      p->serPrefPortIndex = d->serDevPortIndex;
      p->serPrefConnected = 1;
      SetDevicePref(d, p);
      if (doubles > 0) SerialLog("Double Match for Serial Pref Settings\n");
      // A board with a known name is reconnected to its old record, so patch lines saved against
      // it find it again in MakeSERIALConnections.
      sendSerialDeviceSettings(b);
    } else {
      SetDevicePref(d, AddSerialPref(name, b, d->serDevPortIndex));
      // A new name only gets a fresh record and a query here; the defaults reach it in the loop
      // below.
      if (queryInputSettings(d->serDevPortIndex)) SerialLog("input Query error 1\n");
    }
  }

  // The browser is enabled only when serial input was off before this scan.
  if (!wasOn) EnableSerialBrowser(1);
  for (int b = 0; b < count; ++b) sendSerialDeviceSettings(b);
  for (int b = 0; b < count; ++b) startGrabData(SerialDeviceList[b]->serDevPortIndex);
  // Turned on only after every board streams, so the tick's GetRawData sees no enabled state
  // without ports.
  gSerialEnabled.store(1);
  CreateSerialInputMenus();
  h.SetSerialCheckbox(true);
}

void ReleaseSerialDevices() {
  if (gSerialEnabled.load() != 0) {
    // Streaming is stopped only while serial input is on, since ports are not streaming otherwise.
    for (int b = 0; b < gMaxSerialDevices; ++b) {
      const int port = PortOf(b);
      if (port >= 0) stopGrabData(port);
    }
  }
  {
    EnginePause pause;
    gSerialEnabled.store(0);
    quitSerialPorts();
    FreeBoardRecords();
    // Records stay allocated and only lose their board, so patch lines keep their pointers and
    // read nothing until a scan reconnects them.
    DisconnectAllPrefs();
  }
  // The boards just released leave the board popup; their lines read nothing until a scan finds
  // their boards again.
  CreateSerialInputMenus();
  MakeSERIALConnections();
}

void RebuildSerialDeviceList() {
  // Held across release and scan so the tick reads nothing from half-built lists; a reply arriving
  // after the final store raises the flag again through the callback.
  gDontGetRawSerialData.store(1);
  ReleaseSerialDevices();
  EnableSerialBrowser(0);
  Hooks().SerialBrowserRemoveAllRows();
  ScanForSerialDevices();
  std::vector<int> rows;
  // Board rows are ids 1..count at the browser root, matching the board row ids decoded elsewhere.
  for (int b = 0; b < gMaxSerialDevices; ++b) rows.push_back(b + 1);
  if (!rows.empty()) Hooks().SerialBrowserAddRows(0, rows);
  gDontGetRawSerialData.store(0);
}

int FollowSerialPreferences() {
  SerialHooks& h = Hooks();
  gSerialBaudrate = BaudFromChoice(h.PrefSerialBaudrate());
  const bool wanted = h.PrefSerialEnabled() != 0;
  // For example, preference on while serial input is off triggers a full rebuild; when both agree
  // only the speed is taken over.
  if (wanted != (gSerialEnabled.load() != 0)) RebuildSerialDeviceList();
  return gSerialEnabled.load();
}

void StartGrabSerialData() {
  if (gSerialEnabled.load() == 0) return;
  for (int b = 0; b < gMaxSerialDevices; ++b)
    if (PortOf(b) >= 0) startGrabData(PortOf(b));
}

void StopGrabSerialData() {
  if (gSerialEnabled.load() == 0) return;
  for (int b = 0; b < gMaxSerialDevices; ++b)
    if (PortOf(b) >= 0) stopGrabData(PortOf(b));
}

void sendSerialDeviceSettings(int dev) {
  const int port = PortOf(dev);
  if (port < 0) return;
  // Streaming stops and reads are held until the board's reply is applied; ApplySettingsReply
  // restarts streaming.
  stopGrabData(port);
  gDontGetRawSerialData.store(1);
  int types[kSerialDefaultInputs];
  int numbers[kSerialDefaultInputs];
  // Every board is always sent the same twenty defaults, copied into local arrays for the driver
  // call.
  std::memcpy(types, kSerialDefaultPinTypes, sizeof types);
  std::memcpy(numbers, kSerialDefaultPinNumbers, sizeof numbers);
  setInputSettings(port, types, numbers, kSerialDefaultInputs);
  // A short wait of 300 microseconds separates the settings from the query on the same port.
  std::this_thread::sleep_for(std::chrono::microseconds(300));
  if (queryInputSettings(port)) SerialLog("input Query error 2\n");
}

void ChangeSerialInputSettings(int dev) {
  if (gSerialEnabled.load() == 0) return;
  SerialDevice* d = Device(dev);
  if (d == nullptr) return;
  stopGrabData(d->serDevPortIndex);
  gDontGetRawSerialData.store(1);
  if (SerialPref* p = d->serDevPref) {
    // Every pin flag is set on; the settings actually sent are still the defaults from
    // sendSerialDeviceSettings.
    for (auto& f : p->AnalogPinEnabled) f = 1;
    for (auto& f : p->DigitalPinEnabled) f = 1;
  }
  sendSerialDeviceSettings(dev);
  // Set after sending so a later MatchSerialPreferences with `send` resends this board's settings.
  if (d->serDevPref != nullptr) d->serDevPref->serPrefSettingsSent = 1;
  gChangedSerialInputs = 0;
}

void setElementSettingsCallback(int dev, int n, char* pinTypes, int* pinNumbers, int* resolutions,
                                bool pushed) {
  // The reply itself waits in the driver's mailbox; the GUI thread takes it from there.
  (void)n;
  (void)pinTypes;
  (void)pinNumbers;
  (void)resolutions;
  (void)pushed;
  // Raised before the GUI is notified so the tick stops reading before the GUI thread starts
  // rebuilding the inputs.
  gDontGetRawSerialData.store(1);
  Hooks().SerialSettingsArrived(dev);
}

void setBaudrateElementsCallback(int dev, int baud) {
  (void)dev;
  (void)baud;
}

int HandleSerialSettingsReplies() {
  int handled = 0;
  // Repeats until a pass finds no reply; for example 2 replies then 0 returns 2, with the flag
  // lowered after each pass.
  for (;;) {
    const int n = DrainSettingsReplies();
    handled += n;
    // A reply that arrives after this store raises the flag again and asks for another run.
    gDontGetRawSerialData.store(0);
    if (n == 0) break;
  }
  return handled;
}

void MakeSERIALConnections() {
  EnginePause pause;
  const int current = gCurrentState.load();
  const bool on = gSerialEnabled.load() != 0;
  for (int s = 0; s < kStateRows; ++s) {
    for (int l = 0; l < kLinesPerState; ++l) {
      PatchRecord& line = PatchData[s][l];
      if (line.patchSrcType != kSrcSerial || line.patchSrc.serial == nullptr) continue;
      _ssrc* copy = line.patchSrc.serial;
      // Marked not found first, so a line whose board, record or pin is missing keeps reading
      // nothing in GetRawData.
      copy->ssrcNotFound = 1;
      const SerialPref* pref = copy->ssrcPref;
      const SerialDevice* d = pref != nullptr && pref->serPrefConnected != 0 && on
                                  ? Device(pref->serPrefDeviceIndex)
                                  : nullptr;
      if (d != nullptr) {
        const int n = ClampInputs(d->serDevNumElements);
        auto same = [&](const _ssrc* e) {
          return e != nullptr && e->ssrcPinType == copy->ssrcPinType &&
                 e->ssrcPinNumber == copy->ssrcPinNumber;
        };
        const _ssrc* live = nullptr;
        // The input at the saved index is preferred when its pin still matches; otherwise the
        // first input with the same pin type and number is taken, so a reordered board still
        // connects.
        if (copy->ssrcElemIndex >= 0 && copy->ssrcElemIndex < n && same(d->serDevElements[copy->ssrcElemIndex]))
          live = d->serDevElements[copy->ssrcElemIndex];
        for (int k = 0; k < n && live == nullptr; ++k)
          if (same(d->serDevElements[k])) live = d->serDevElements[k];
        if (live != nullptr) {
          *copy = *live;
          // The line's id now follows the input index the pin was found at.
          line.patchSrcSerialID = copy->ssrcElemIndex;
          if (copy->ssrcNotFound != 0) SerialLog("ERROR element not Found\n");
        }
      }
      // Only lines of the current state are redrawn.
      if (s == current) Hooks().ShowPatchLine(l % kLinesPerState);
    }
  }
}

void MatchSerialPreferences(SerialPref** list, unsigned char send) {
  // With no list nothing is held or changed; otherwise gNumSerialPrefs must already give the
  // number of entries in `list`.
  if (list == nullptr) return;
  HoldSerialReads();
  // Clamped to 0..kMaxSerialPrefs so the copy loop stays inside SerialPrefList.
  if (gNumSerialPrefs < 0) gNumSerialPrefs = 0;
  if (gNumSerialPrefs > kMaxSerialPrefs) {
    SerialLog("Error: %d serial settings, only %d are kept\n", gNumSerialPrefs, kMaxSerialPrefs);
    gNumSerialPrefs = kMaxSerialPrefs;
  }
  // The records are copied into the records patch lines point at, which stay where they are.
  for (int k = 0; k < gNumSerialPrefs; ++k) {
    if (SerialPrefList[k] == nullptr) SerialPrefList[k] = new SerialPref{};
    // Skips self-copy when the caller passes SerialPrefList itself.
    if (list[k] != nullptr && list[k] != SerialPrefList[k]) *SerialPrefList[k] = *list[k];
    SerialPrefList[k]->serPrefIndex = k;
  }
  // Every record is disconnected so only names found among the present boards are connected below.
  DisconnectAllPrefs();

  for (int b = 0; b < gMaxSerialDevices; ++b) {
    SerialDevice* d = SerialDeviceList[b];
    if (d == nullptr) continue;
    const std::string name = DeviceName(d);
    if (SerialPref* p = FindSerialPref(name, nullptr)) {
      p->serPrefDeviceIndex = b;
      p->serPrefPortIndex = d->serDevPortIndex;
      p->serPrefConnected = 1;
      SetDevicePref(d, p);
      SerialLog("SerialPref %d has found device %d\n", p->serPrefIndex, b);
      // Resends only when asked and when the record says settings had been sent; other boards keep
      // what they have.
      if (send != 0 && p->serPrefSettingsSent != 0) {
        sendSerialDeviceSettings(b);
        p->serPrefSettingsSent = 1;
        if (queryInputSettings(d->serDevPortIndex)) SerialLog("input Query error 3\n");
      } else {
        SerialLog("SerialPref %d: the settings of device %d are not sent again\n", p->serPrefIndex, b);
      }
    } else {
      // A board whose name is not in the list gets a new record as in a scan.
      SetDevicePref(d, AddSerialPref(name, b, d->serDevPortIndex));
      if (queryInputSettings(d->serDevPortIndex)) SerialLog("input Query error 1\n");
    }
  }
  MakeSERIALConnections();
  gDontGetRawSerialData.store(0);
}

void CreateSerialInputMenus() {
  std::vector<std::string> names;
  for (int b = 0; b < gMaxSerialDevices; ++b)
    if (const SerialDevice* d = Device(b)) names.push_back(DeviceName(d));
  Hooks().SetSerialBoardMenu(names);
  // Selects the last board; for example 3 boards give 2, and none gives -1.
  gPrefSelectedSer = static_cast<int32_t>(names.size()) - 1;
}

void SelectSerialPrefBoard(int item) {
  const int previous = gPrefSelectedSer;
  if (gChangedSerialInputs != 0 && Device(previous) != nullptr) {
    // Question 9 answers true when "No" was hit: the edits are dropped.
    if (!Question(kSerialChangeInputsQuestion)) ChangeSerialInputSettings(previous);
  }
  // Cleared whatever the answer, and even when `item` names no board, in which case the previous
  // selection stays.
  gChangedSerialInputs = 0;
  if (Device(item - 1) != nullptr) gPrefSelectedSer = item - 1;
}

void SetSerialPinEnabled(int position, bool on) {
  SerialDevice* d = Device(gPrefSelectedSer);
  if (d == nullptr || d->serDevPref == nullptr || position < 0 || position >= kSerialDefaultInputs) return;
  // For example position 8 sets DigitalPinEnabled[2]; positions outside 0..19 or no selected board
  // change nothing.
  if (position < 6) d->serDevPref->AnalogPinEnabled[position] = on ? 1 : 0;
  else d->serDevPref->DigitalPinEnabled[position - 6] = on ? 1 : 0;
  gChangedSerialInputs = 1;
}

// ---- Engine side --------------------------------------------------------------------------------

bool GetRawData(_ssrc* patchCopy) {
  if (patchCopy == nullptr) return false;
  // Held reads, serial off, an unmatched pin or a missing record all return false without touching
  // ssrcValue.
  if (gSerialEnabled.load() == 0 || gDontGetRawSerialData.load() != 0 || patchCopy->ssrcNotFound != 0)
    return false;
  const SerialPref* pref = patchCopy->ssrcPref;
  if (pref == nullptr) return false;
  // The record's port index and the copy's element index pick the driver value; true only when it
  // differs from ssrcOldValue.
  patchCopy->ssrcValue = getInputData(pref->serPrefPortIndex, patchCopy->ssrcElemIndex);
  return patchCopy->ssrcValue != patchCopy->ssrcOldValue;
}

int CheckSerialBehaviour(_ssrc* source, _action* action) {
  return CheckSourceBehaviour(action, SerialView(source));
}

ActionResult* CheckSerialActivity(_ssrc* source, _action* action, int patchIndex) {
  if (source == nullptr || action == nullptr) return nullptr;
  // Returns nothing on ticks the polling divider skips, without reading.
  if (!PassPollingDivider(kDividerSerial)) return nullptr;
  if (!GetRawData(source)) {
    // An unchanged or unreadable input is counted as idle for the action.
    CountIdleTick(action);
    return nullptr;
  }
  const float read = source->ssrcValue;
  const int toggleBefore = action->actBehaToggleState;
  FrontEndOptions o;
  o.idleCount = true;
  ActionResult* result = FinishSourceCheck(action, patchIndex, SerialView(source), o);
  // A toggle switched off by this press remembers the pressed value, so that the same press,
  // still held on the next read, is not taken for a new one.
  if (action->actBehaveMode == 3 && toggleBefore == 1 && action->actBehaToggleState == 0)
    source->ssrcOldValue = read;
  return result;
}

void InstallSerialSourceCheck() {
  EnginePause pause;
  SetSourceCheck(&CheckSerialActivity);
}

// ---- Display ------------------------------------------------------------------------------------

void ShowRawSerialData() {
  // Skipped while the engine is not running or reads are held, so no stale values from rebuilt
  // inputs are shown.
  if (gSerialEnabled.load() == 0 || gDontRun.load() || gDontGetRawSerialData.load() != 0) return;
  const float range = gDataRange.load();
  for (int b = 0; b < gMaxSerialDevices; ++b) {
    const SerialDevice* d = Device(b);
    // Only boards whose row is open are refreshed; a closed board's values keep their last
    // numbers.
    if (d == nullptr || d->serDevExpanded == 0) continue;
    const int n = ClampInputs(d->serDevNumElements);
    for (int i = 0; i < n; ++i) {
      float v = getInputData(d->serDevPortIndex, i) * range;
      // Scales the 0..1 input to the data range and clamps it; for example with range 200, 0.5
      // gives 100, 1.2 gives 200, and a NaN becomes 0 because the comparison is false.
      if (!(v > 0.0f)) v = 0.0f;
      if (v > range) v = range;
      RawSerialData[b][i] = v;
    }
  }
}

void UpdateSerialList() {
  for (int b = 0; b < gMaxSerialDevices; ++b) {
    const SerialDevice* d = Device(b);
    if (d == nullptr) continue;
    std::vector<int> changed;
    const int n = ClampInputs(d->serDevNumElements);
    for (int i = 0; i < n; ++i) {
      // Each change is reported once, since the old value is updated as it is found.
      if (RawSerialData[b][i] != OldRawSerialData[b][i]) {
        OldRawSerialData[b][i] = RawSerialData[b][i];
        // Row id by the same formula DecodeInputItem reverses; for example board 0, input 4 gives
        // 25 + 5 = 30.
        changed.push_back((b + 1) * kSerialRowsPerBoard + i + 1);
      }
    }
    if (!changed.empty()) Hooks().SerialBrowserUpdateRows(b + 1, changed);
  }
}

// ---- Browser ------------------------------------------------------------------------------------

void InitSerialBrowser() {
  // Restores the control id before handing it to the hooks.
  serID = SerialControlID{kSerialBrowserSignature, kSerialBrowserID};
  InstallSerialBrowserCallbacks();
}

void InstallSerialBrowserCallbacks() { Hooks().InstallSerialBrowserCallbacks(serID); }

int SerialGetSetItemData(int item, SerialItemProperty property, SerialItemData* data, bool set) {
  // The browser may only read items; every set is refused.
  if (set) return kSerialPropertyNotSupported;
  if (data == nullptr) return 0;
  *data = SerialItemData{};
  int board = -1;
  int input = -1;
  const bool boardRow = item >= 1 && item < kSerialFirstInputItem;
  if (boardRow) {
    if (Device(item - 1) != nullptr) board = item - 1;
  } else if (!DecodeInputItem(item, &board, &input)) {
    return 0;
  }
  switch (property) {
    case SerialItemProperty::kIsContainer:
      // Any id 1..25 answers as a container, its board present or not; input rows answer as
      // non-containers.
      if (boardRow || board >= 0) {
        data->filled = true;
        data->isContainer = boardRow;
      }
      break;
    case SerialItemProperty::kParentContainer:
      if (board < 0) break;
      data->filled = true;
      // Inputs report their board's row id as parent; board rows report the root, 0.
      data->parent = input >= 0 ? board + 1 : 0;
      break;
    case SerialItemProperty::kNameColumn:
      if (board < 0) break;
      data->filled = true;
      // The row was checked present above, so these list slots are not null.
      data->text = input >= 0 ? ElementName(SerialDeviceList[board]->serDevElements[input])
                              : DeviceName(SerialDeviceList[board]);
      break;
    case SerialItemProperty::kValueColumn:
      if (input < 0) break;
      data->filled = true;
      data->text = FormatFixed(RawSerialData[board][input], 2);
      // Pads on the left with spaces to at least three characters.
      if (data->text.size() < 3) data->text.insert(0, 3 - data->text.size(), ' ');
      break;
  }
  return 0;
}

void SerialItemNotification(int item, int message) {
  if (message == kSerialContainerOpened) {
    // Opening a board row marks it expanded, so ShowRawSerialData refreshes its values, and adds
    // one row per input.
    SerialDevice* d = item >= 1 ? Device(item - 1) : nullptr;
    if (d != nullptr) {
      d->serDevExpanded = 1;
      std::vector<int> ids;
      const int n = ClampInputs(d->serDevNumElements);
      for (int i = 0; i < n; ++i) ids.push_back(item * kSerialRowsPerBoard + i + 1);
      if (!ids.empty()) Hooks().SerialBrowserAddRows(item, ids);
    } else if (item >= 0 && item < kSerialFirstInputItem) {
      // The browser's target container: the board rows at the root.
      std::vector<int> ids;
      // An id 0..25 that is not a present board is taken as the target container, which receives
      // the board rows.
      for (int b = 0; b < gMaxSerialDevices; ++b) ids.push_back(b + 1);
      if (!ids.empty()) Hooks().SerialBrowserAddRows(0, ids);
    }
  } else if (message == kSerialContainerClosed) {
    // Closing stops the display refresh of that board.
    if (SerialDevice* d = item >= 1 ? Device(item - 1) : nullptr) d->serDevExpanded = 0;
  }
}

bool SerialAddDragItem(int item, std::string* text) {
  int board = -1;
  int input = -1;
  const bool boardRow = item >= 1 && item < kSerialFirstInputItem;
  if (boardRow) {
    if (Device(item - 1) == nullptr) return false;
    board = item - 1;
  } else if (!DecodeInputItem(item, &board, &input)) {
    return false;
  }
  const SerialDevice* d = SerialDeviceList[board];
  // A board row drags with the text of its first input.
  const int shown = boardRow ? 0 : input;
  // A board without inputs drags with its label and a space only.
  const _ssrc* e = shown < ClampInputs(d->serDevNumElements) ? d->serDevElements[shown] : nullptr;
  if (text != nullptr)
    *text = SerialBoardLabel(d->serDevName) + " " + (e != nullptr ? ElementName(e) : std::string());
  gItemDragged = item;
  gDragType = kSrcSerial;
  gDeviceDragged = 0;
  gWiiDragged = 0;
  gVideoDragged = 0;
  // Marks a whole-board drag; every other drag kind is cleared so only the serial drag is current.
  gSerialDragged = boardRow ? 1 : 0;
  return true;
}

void EnableSerialBrowser(unsigned char on) {
  SerialHooks& h = Hooks();
  h.EnableSourcePopupItem(kSerialSourceItem, on != 0);
  if (on == 0) {
    // Disabling moves the source popup to item 1 and, when tab 1 was last selected, shows that
    // item's browser.
    h.SetSourcePopupItem(1);
    if (h.LastTabSelect() == 1) h.SetInputBrowser();
  }
  std::vector<int> rows;
  for (int b = 0; b < gMaxSerialDevices; ++b) rows.push_back(b + 1);
  if (!rows.empty()) h.SerialBrowserUpdateRows(0, rows);
}

void SetSerialElementNames(int firstLine, int board) {
  const SerialDevice* d = Device(board);
  if (d == nullptr || firstLine < 0) return;
  const std::string label = SerialBoardLabel(d->serDevName);
  const int n = ClampInputs(d->serDevNumElements);
  // One line per input from `firstLine` on, stopping at the last line of the page.
  for (int k = 0; k < n && firstLine + k < kLinesPerState; ++k) {
    const _ssrc* e = d->serDevElements[k];
    Hooks().SetPatchSourceText(firstLine + k, label + " " + (e != nullptr ? ElementName(e) : std::string()));
  }
}

std::string SerialBoardLabel(const char* name) {
  if (name == nullptr) return {};
  // Reads at most the size of serDevName, so a name filling the field without a terminator is
  // still bounded.
  const std::string_view text(name, strnlen(name, sizeof(SerialDevice::serDevName)));
  // For example "SensorBoard" has 11 characters, so it becomes "SensorBo:", while a name of up to
  // 7 characters is returned whole without a colon.
  if (Utf8Length(text) > 7) return std::string(CutUtf8Chars(text, 8)) + ":";
  return std::string(text);
}

void ResetSerialSources() {
  {
    EnginePause pause;
    gSerialEnabled.store(0);
    quitSerialPorts();
    FreeBoardRecords();
    // Unlike a release, settings records and spares are freed too, and the list count returns to
    // zero.
    for (auto*& p : SerialPrefList) {
      delete p;
      p = nullptr;
    }
    gNumSerialPrefs = 0;
    gSpareSerialPrefs.clear();
  }
  gDontGetRawSerialData.store(0);
  gChangedSerialInputs = 0;
  gPrefSelectedSer = -1;
  gSerialBaudrate = 115200;
  std::memset(RawSerialData, 0, sizeof RawSerialData);
  std::memset(OldRawSerialData, 0, sizeof OldRawSerialData);
  serID = SerialControlID{kSerialBrowserSignature, kSerialBrowserID};
  // Hooks are removed last, after every hook call above has run.
  SetSerialHooks(nullptr);
}

}  // namespace zm
