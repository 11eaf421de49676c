/*
 * Routes each patch line's activity check by source kind. HID and timer checks are built here on
 * the shared front end (CheckSourceBehaviour, FinishSourceCheck), each through a view of its
 * source's value fields. MIDI goes to its own check, and the five module kinds go to function
 * pointers installed with SetSourceCheck. A kind whose pointer is null yields no result. The file
 * also holds the installed HID reader and the OSC input, and ResetSourceChecks clears every hook.
 */
#include "engine/sources.h"

#include <atomic>
#include <cmath>

#include "engine/front_end.h"
#include "engine/midi_events.h"

namespace zm {

MidiEventBuffer MidiInputBuffer;

namespace {

HIDReader gHIDReader;
OSCCheck gOSCCheck = nullptr;
WiiCheck gWiiCheck = nullptr;
AudioCheck gAudioCheck = nullptr;
SerialCheck gSerialCheck = nullptr;
VideoCheck gVideoCheck = nullptr;
void (*gAdvanceOSC)() = nullptr;
// The installed OSC input. It is installed while the engine is paused, and a paused run still
// reads it (to drop what came meanwhile, on every period of a tick that never sleeps): each
// installation is written into a slot of its own and then published whole, so that a run reads
// either the hooks before or the hooks after.
constexpr int kOSCInputSlots = 4;
OSCInput gOSCInputSlots[kOSCInputSlots];
std::atomic<int> gOSCInputSlot{0};

void PublishOSCInput(const OSCInput& input) {
  // Writes the slot after the current one and only then stores its index with release, pairing
  // with the acquire in GetOSCInput, so a reader never sees a half-written installation; the
  // relaxed load holds as long as installations come from one thread.
  const int next = (gOSCInputSlot.load(std::memory_order_relaxed) + 1) % kOSCInputSlots;
  gOSCInputSlots[next] = input;
  gOSCInputSlot.store(next, std::memory_order_release);
}

SourceValueView HIDView(_sens* s, const _action* a) {
  SourceValueView v;
  // The calibrate switch chooses which field the engine passes on; fields list raw, scaled and
  // calibrated in that order, fieldCount of them filled.
  v.value = a->actCalibrate != 0 ? &s->hsrcCalibratedValue : &s->hsrcScaledValue;
  v.last = &s->hsrcLastValue;
  v.fields[0] = &s->hsrcValue;
  v.fields[1] = &s->hsrcScaledValue;
  v.fields[2] = &s->hsrcCalibratedValue;
  v.fieldCount = 3;
  return v;
}

SourceValueView TimerView(_tsrc* s) {
  SourceValueView v;
  v.value = &s->tsrcValue;
  v.last = &s->tsrcLastValue;
  v.fields[0] = &s->tsrcValue;
  v.fieldCount = 1;
  return v;
}

}  // namespace

void SetHIDReader(const HIDReader& reader) { gHIDReader = reader; }

int ReadHIDSource(_sens* source) {
  return gHIDReader.getRawData != nullptr ? gHIDReader.getRawData(source) : 0;
}

int GetHIDElementScaledMaximum(const _sens* source) {
  return gHIDReader.elementScaledMaximum != nullptr ? gHIDReader.elementScaledMaximum(source) : 0;
}

int CheckHIDBehaviour(_sens* source, _action* action) {
  return CheckSourceBehaviour(action, HIDView(source, action));
}

ActionResult* CheckHIDActivity(_sens* source, _action* action, int patchIndex) {
  if (source == nullptr || action == nullptr) return nullptr;
  // Nothing happens on periods the HID polling divider skips; a read reporting no change only
  // counts an idle tick.
  if (!PassPollingDivider(kDividerHID)) return nullptr;
  if (ReadHIDSource(source) == 0) {
    CountIdleTick(action);
    return nullptr;
  }
  FrontEndOptions o;
  o.idleCount = true;
  o.clip = ClipAfterModes::kAlways;
  o.mode4Raw = &source->hsrcValue;
  if (action->actBehaveMode == 4) {
    const double e = GetHIDElementScaledMaximum(source);
    // The mode 4 gain is 2 * log2(max + 1). For example, a scaled maximum of 255 gives 2 * 8 = 16;
    // an unknown maximum (0) gives 0, as does any maximum of -1 or less.
    o.mode4Gain = e + 1.0 > 0.0 ? static_cast<float>(2.0 * std::log2(e + 1.0)) : 0.0f;
  }
  return FinishSourceCheck(action, patchIndex, HIDView(source, action), o);
}

int CheckTIMERBehaviour(_tsrc* source, _action* action) {
  return CheckSourceBehaviour(action, TimerView(source));
}

ActionResult* CheckTIMERActivity(_tsrc* source, _action* action, int patchIndex) {
  if (source == nullptr || action == nullptr) return nullptr;
  // Timer lines have no divider or change test: the value is refreshed on every call, and clipping
  // applies only in behaviour modes 4 and 5.
  GetTimerData(source);
  FrontEndOptions o;
  o.clip = ClipAfterModes::kModes4And5;
  return FinishSourceCheck(action, patchIndex, TimerView(source), o);
}

void SetSourceCheck(OSCCheck check) { gOSCCheck = check; }
void SetSourceCheck(WiiCheck check) { gWiiCheck = check; }
void SetSourceCheck(AudioCheck check) { gAudioCheck = check; }
void SetSourceCheck(SerialCheck check) { gSerialCheck = check; }
void SetSourceCheck(VideoCheck check) { gVideoCheck = check; }

// The MIDI ring index and last-line flag reach only MIDI lines; an unknown source kind gives no
// result.
ActionResult* RunActivityCheck(PatchRecord& line, int patchIndex, int midiRingIndex, int isLastMidi) {
  _action* a = line.patchAction;
  const sourcetype& s = line.patchSrc;
  switch (line.patchSrcType) {
    case kSrcHID: return CheckHIDActivity(s.hid, a, patchIndex);
    case kSrcMIDI: return CheckMIDIActivity(s.midi, a, patchIndex, midiRingIndex, isLastMidi);
    case kSrcTimer: return CheckTIMERActivity(s.timer, a, patchIndex);
    case kSrcOSC: return gOSCCheck != nullptr ? gOSCCheck(s.osc, a, patchIndex) : nullptr;
    case kSrcWii: return gWiiCheck != nullptr ? gWiiCheck(s.wii, a, patchIndex) : nullptr;
    case kSrcAudio: return gAudioCheck != nullptr ? gAudioCheck(s.audio, a, patchIndex) : nullptr;
    case kSrcSerial: return gSerialCheck != nullptr ? gSerialCheck(s.serial, a, patchIndex) : nullptr;
    case kSrcVideo: return gVideoCheck != nullptr ? gVideoCheck(s.video, a, patchIndex) : nullptr;
    default: return nullptr;
  }
}

void SetOSCInput(const OSCInput& input) { PublishOSCInput(input); }
// The returned reference stays valid until four more publishes reuse its slot.
const OSCInput& GetOSCInput() { return gOSCInputSlots[gOSCInputSlot.load(std::memory_order_acquire)]; }

void SetOSCInputDrain(void (*drain)()) { gAdvanceOSC = drain; }
void DrainOSCInputRing() {
  // Without an installed drain, this does nothing.
  if (gAdvanceOSC != nullptr) gAdvanceOSC();
}

void ResetSourceChecks() {
  gHIDReader = HIDReader{};
  gOSCCheck = nullptr;
  gWiiCheck = nullptr;
  gAudioCheck = nullptr;
  gSerialCheck = nullptr;
  gVideoCheck = nullptr;
  gAdvanceOSC = nullptr;
  // Reset publishes an all-null input into a fresh slot instead of overwriting the one a running
  // tick may be reading.
  PublishOSCInput(OSCInput{});
}

}  // namespace zm
