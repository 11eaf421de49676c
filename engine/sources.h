// The activity checks of the eight source kinds, which the tick calls for every patch line.
//
// HID, MIDI and timer checks belong to the engine. The checks of OSC, Wii, audio, serial and video
// lines live with their source modules, which depend on the engine; a module installs its check at
// start-up with SetSourceCheck (while the engine is paused). Until a check is installed, lines of
// that kind read nothing. The HID device layer likewise installs its element read with
// SetHIDReader.
#pragma once

#include "engine/model.h"
#include "platform/ring.h"

namespace zm {

// ---- HID ----------------------------------------------------------------------------------------
// Reads one element into the source copy through the installed HID reader (the HID module's
// GetRawData); 1 when its value changed, 0 when nothing is installed.
int ReadHIDSource(_sens* source);
// The element's scaled maximum from the HID layer (gain of behaviour mode 4); 0 when unknown.
int GetHIDElementScaledMaximum(const _sens* source);
struct HIDReader {
  int (*getRawData)(_sens*) = nullptr;
  int (*elementScaledMaximum)(const _sens*) = nullptr;
};
void SetHIDReader(const HIDReader& reader);

ActionResult* CheckHIDActivity(_sens* source, _action* action, int patchIndex);
int CheckHIDBehaviour(_sens* source, _action* action);

// ---- Timer --------------------------------------------------------------------------------------
ActionResult* CheckTIMERActivity(_tsrc* source, _action* action, int patchIndex);
int CheckTIMERBehaviour(_tsrc* source, _action* action);

// ---- MIDI ---------------------------------------------------------------------------------------
// ringIndex: the MIDI input entry offered this tick; isLast: this is the state's last MIDI line.
ActionResult* CheckMIDIActivity(_msrc* source, _action* action, int patchIndex, int ringIndex,
                                int isLast);

// ---- Kinds of the source modules ----------------------------------------------------------------
ActionResult* CheckOSCActivity(_osrc* source, _action* action, int patchIndex);
ActionResult* CheckWiiActivity(_wsrc* source, _action* action, int patchIndex);
ActionResult* CheckAUDIOActivity(_asrc* source, _action* action, int patchIndex);
ActionResult* CheckSerialActivity(_ssrc* source, _action* action, int patchIndex);
ActionResult* CheckVIDEOActivity(_vsrc* source, _action* action, int patchIndex);

using OSCCheck = ActionResult* (*)(_osrc*, _action*, int);
using WiiCheck = ActionResult* (*)(_wsrc*, _action*, int);
using AudioCheck = ActionResult* (*)(_asrc*, _action*, int);
using SerialCheck = ActionResult* (*)(_ssrc*, _action*, int);
using VideoCheck = ActionResult* (*)(_vsrc*, _action*, int);
// Installs the check of a kind (null removes it).
void SetSourceCheck(OSCCheck check);
void SetSourceCheck(WiiCheck check);
void SetSourceCheck(AudioCheck check);
void SetSourceCheck(SerialCheck check);
void SetSourceCheck(VideoCheck check);

// Runs the installed check of the line's kind (HID, MIDI and timer lines run the engine's own).
ActionResult* RunActivityCheck(PatchRecord& line, int patchIndex, int midiRingIndex, int isLastMidi);

// ---- Input entries ------------------------------------------------------------------------------
// Most entries one MIDI or OSC line acts on in one walk: all a ring can hold.
inline constexpr int kMaxEntriesPerLine = kInputRingSlots;

// The OSC input of a run, installed by the OSC message sources:
// - ring: the OSC input ring's indexes and marks, on which the run opens and closes its offer;
// - prepare, before the walk: each offered entry gives its type and value to every listed source
//   with its address (so the newest value of each source wins);
// - matches: for one line, the offered entries sent to its source's address, oldest first, at most
//   max;
// - check: the line's activity check on one of those entries.
struct OSCInput {
  InputRingIndexes* ring = nullptr;
  void (*prepare)(const InputOffer& offer) = nullptr;
  int (*matches)(_osrc* copy, const InputOffer& offer, int* out, int max) = nullptr;
  ActionResult* (*check)(_osrc* copy, _action* action, int patchIndex, int slot) = nullptr;
};
void SetOSCInput(const OSCInput& input);
const OSCInput& GetOSCInput();

// Without an installed OSC input, the tick calls this drain before each walk (tests).
void SetOSCInputDrain(void (*drain)());
void DrainOSCInputRing();

// Removes every installed check and reader (tests).
void ResetSourceChecks();

}  // namespace zm
