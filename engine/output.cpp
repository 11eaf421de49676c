// The output stage: state changes, next actions, the OSC hand-off and the MIDI messages at 7-bit
// and 14-bit resolution.
#include "engine/output.h"

#include <atomic>
#include <cmath>
#include <cstdint>

#include "engine/midi_out.h"

namespace zm {

namespace {

OutputObserver* gObserver = nullptr;
std::atomic<OSCOutputSender> gOSCSender{nullptr};

int Clamp(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }
int Data7(int v) { return Clamp(v, 0, 127); }
// A variable may be a timer's value that the MIDI thread steps: read it whole.
float Read(const float* var) {
  return var != nullptr
             ? std::atomic_ref<float>(*const_cast<float*>(var)).load(std::memory_order_relaxed)
             : 0.0f;
}
// (int)(v × 127 + 0.5) for every float (NaN gives 0).
int Scale127(const float* var) {
  return TruncToInt(static_cast<double>(Read(var) * 127.0f) + 0.5);
}
// The integer part and the 7-bit fraction of v × 127 (the MSB and LSB of a 14-bit value).
void Split14(const float* var, int* msb, int* lsb) {
  const float u = Read(var) * 127.0f;
  const float whole = std::trunc(u);
  *msb = Data7(TruncToInt(whole));
  *lsb = Data7(TruncToInt(static_cast<double>((u - whole) * 127.0f)));
}

bool IsMidiKind(int kind) { return kind >= 0x80 && kind <= 0xE0 && (kind & 0x0F) == 0; }

void Prepare7BitMidiData(int patchIndex, _action* a) {
  _ome& o = a->outEvent;
  const int kind = o.outStatus;
  const int channel = Clamp(o.midiChanMode == 0 ? o.midiChannel : Scale127(o.midiChVar) - 1, 0, 15);
  const uint8_t status = static_cast<uint8_t>(kind + channel);
  const int d1 = Data7(o.midiDat1Mode == 0 ? o.midiDat1 : Scale127(o.midiD1Var));
  int d2 = Data7(o.midiDat2Mode == 0 ? o.midiDat2 : Scale127(o.midiD2Var));
  const bool twoBytes = kind == kOutMidiProgram || kind == kOutMidiPressure;

  if (a->actOutOnlyChanges != 0) {
    if (twoBytes) {
      if (d2 == o.midiLastDat2) return;
    } else {
      if (d1 == o.midiLastDat1 && d2 == o.midiLastDat2) return;
      o.midiLastDat1 = d1;
    }
    o.midiLastDat2 = d2;
  }
  if (twoBytes) {
    const uint8_t bytes[2] = {status, static_cast<uint8_t>(d2)};
    SendMidiMessage(patchIndex, a, bytes, 2);
    return;
  }
  if (kind == kOutMidiNote && a->actFilterTrigSelect == 0) {
    if (o.midiLastDat1 != d1 && a->actOutMultiNotes == 0) {
      // The previous note ends on the channel it was played on.
      const int offChannel = o.midiLastChannel > 0 ? Clamp(o.midiLastChannel - 1, 0, 15) : channel;
      const uint8_t off[3] = {static_cast<uint8_t>(kOutMidiNote + offChannel),
                              static_cast<uint8_t>(Data7(o.midiLastDat1)), 0};
      SendMidiMessage(patchIndex, a, off, 3);
    }
    o.midiLastDat1 = d1;
    o.midiLastChannel = channel + 1;
    if (a->actBehaveMode == 5) {
      // Activity: one note-on when activity starts, one note-off when it has decayed.
      if (a->actValue == 0.0f) {
        if (a->actBehaActStarted == 0) return;
        a->actBehaActStarted = 0;
        d2 = 0;
      } else {
        if (a->actBehaActStarted == 1) return;
        a->actBehaActStarted = 1;
      }
    }
  }
  const uint8_t bytes[3] = {status, static_cast<uint8_t>(d1), static_cast<uint8_t>(d2)};
  SendMidiMessage(patchIndex, a, bytes, 3);
}

// Kept out of line: the next-action hop of every chain goes through PrepareOutputData, and
// this part's registers and frame are not its to pay.
__attribute__((noinline)) void PrepareMidiData(int patchIndex, _action* action, int kind) {
  if ((kind == kOutMidiControl || kind == kOutMidiPitchBend) && action->outEvent.midiDoubleRez != 0) {
    Prepare14BitMidiData(patchIndex, action);
    return;
  }
  Prepare7BitMidiData(patchIndex, action);
}

}  // namespace

void SetOutputObserver(OutputObserver* observer) { gObserver = observer; }

void SetOSCOutputSender(OSCOutputSender sender) {
  gOSCSender.store(sender, std::memory_order_release);
}

void Prepare14BitMidiData(int patchIndex, _action* a) {
  if (a == nullptr) return;
  _ome& o = a->outEvent;
  const int kind = o.outStatus;
  if (kind != kOutMidiControl && kind != kOutMidiPitchBend) return;
  const int channel = Clamp(
      o.midiChanMode == 0 ? o.midiChannel
                          : TruncToInt(static_cast<double>(Read(o.midiChVar) * 15.0f) + 0.4),
      0, 15);
  const uint8_t status = static_cast<uint8_t>(kind + channel);
  int cc = 0;
  int lsb = 0;
  int msb = 0;
  if (kind == kOutMidiPitchBend) {
    if (o.midiDat1Mode == 0) {
      lsb = Data7(o.midiDat1);
    } else {
      int unused = 0;
      Split14(o.midiD1Var, &unused, &lsb);
    }
  } else {
    cc = Data7(o.midiDat1Mode == 0 ? o.midiDat1 : Scale127(o.midiD1Var));
  }
  if (o.midiDat2Mode == 0) {
    msb = Data7(o.midiDat2);
  } else {
    Split14(o.midiD2Var, &msb, &lsb);
  }
  if (a->actOutOnlyChanges != 0) {
    if (o.midiLastDat1 == lsb && o.midiLastDat2 == msb) return;
    o.midiLastDat1 = lsb;
    o.midiLastDat2 = msb;
  }
  const uint8_t l = static_cast<uint8_t>(lsb);
  const uint8_t m = static_cast<uint8_t>(msb);
  if (kind == kOutMidiPitchBend) {
    const uint8_t bytes[3] = {status, l, m};
    SendMidiMessage(patchIndex, a, bytes, 3);
  } else if (cc < 32) {
    const uint8_t bytes[6] = {status, static_cast<uint8_t>(cc), m,
                              status, static_cast<uint8_t>(cc + 32), l};
    SendMidiMessage(patchIndex, a, bytes, 6);
  } else {
    // Controllers from 32 up have no LSB partner: a plain controller with the MSB.
    const uint8_t bytes[3] = {status, static_cast<uint8_t>(cc), m};
    SendMidiMessage(patchIndex, a, bytes, 3);
  }
}

ActionResult* PrepareOutputData(int patchIndex, _action* action) {
  if (action == nullptr) return nullptr;
  if (gObserver != nullptr) gObserver->OutputGenerated(patchIndex, *action);
  const int kind = action->outEvent.outStatus;
  switch (kind) {
    case kOutOSCSwitch:
    case kOutOSCControl: {
      const OSCOutputSender send = gOSCSender.load(std::memory_order_acquire);
      if (send != nullptr) send(patchIndex, action, kind);
      return nullptr;
    }
    case kOutStateChange: {
      int s = action->actStateValue;
      if (action->actStateFixed != 0) s = Scale127(action->actStateVar) - 1;
      const int last = (gMaxStates < kStateRows ? gMaxStates : kStateRows) - 1;
      if (s > last) s = last;
      if (s < 0) s = 0;
      gCurrentState.store(s, std::memory_order_relaxed);
      return nullptr;
    }
    case kOutNextAction: {
      // A number out of range (a damaged file) sends nothing.
      const int n = action->actOutNextAction;
      if (n < 0 || n >= gMaxActions || n >= kMaxActions) return nullptr;
      _action* next = ActionList[n];
      if (next == nullptr) return nullptr;
      gNextActionData = ActionResult{next, patchIndex};
      next->actValue = next->actCalibrate != 0 ? action->actOutScaled : action->actOutValue;
      return &gNextActionData;
    }
    default:
      break;
  }
  if (IsMidiKind(kind)) PrepareMidiData(patchIndex, action, kind);
  return nullptr;
}

}  // namespace zm
