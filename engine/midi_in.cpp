// MIDI input: the read callback (thru, clock hand-off, parsing into the rings), the MIDI activity
// check, and the list of connected sources.
#include "engine/midi_in.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "engine/action_chain.h"
#include "engine/front_end.h"
#include "engine/midi_out.h"
#include "engine/sources.h"
#include "engine/tick.h"
#include "engine/timer.h"
#include "platform/display_news.h"
#include "platform/input_echo.h"
#include "platform/pause.h"
#include "platform/tick.h"
#include "platform/text.h"

namespace zm {

MidiEventBuffer MonitorBuffer;
int gMaxMidinPorts = 0;
std::atomic<int> gMidiSourceIDs[kMaxMidiSources] = {};
char gMidiSourceStrings[kMaxMidiSources][64] = {};
std::atomic<int> gThruPortID{0};
std::atomic<uint64_t> gMidiInputDrops{0};

namespace {

MidiEndpointRef gMidiSourceRefs[kMaxMidiSources] = {};
std::atomic<bool> gSetupChanged{false};

// One cell per connected source holding its unique id; the cell's address is the connection's
// reference, so it stays the same while the source stays connected however the list reorders.
std::atomic<int> gSourceCells[kMaxMidiSources] = {};
MidiEndpointRef gCellRefs[kMaxMidiSources] = {};  // the source of each cell, 0 = free

// ---- Read callback ---------------------------------------------------------------------------

// Thru to the synthesizer: the packet's messages, from its first byte.
void ThruToSynth(const MidiPacket& p) {
  const int length = p.length < kMidiPacketMaxBytes ? p.length : kMidiPacketMaxBytes;
  int i = 0;
  while (i < length) {
    const uint8_t b = p.data[i];
    if (b >= 0xF0) {
      ++i;
      continue;
    }
    const int hi = b & 0xF0;
    const int size = (hi == 0xC0 || hi == 0xD0) ? 2 : 3;
    if (i + size > length) return;  // does not fit: not played
    const short d1 = p.data[i + 1];
    const short d2 = size == 3 ? p.data[i + 2] : d1;
    if (hi == 0x90) {
      PlayNote(b, d1, d2);
    } else if (hi == 0x80) {
      PlayNote(b, d1, 0);
    } else {
      // Controllers, programs, pressure, pitch bend; anything else is ignored there.
      SendControlData(b, d1, d2);
    }
    i += size;
  }
}

// ---- Note-offs that found the input ring full -------------------------------------------------

// A note-off that finds the input ring full (a long pause with a fader flood) waits here, as one
// bit per source, channel and note, so that no note hangs. The read callback moves the waiting
// ones into the ring before any later message it writes; when no further input comes, a run
// that has taken every entry of the ring it would take takes those still waiting itself. Each
// bit is taken by one side only (an atomic and-not tells who had it). The counts rise after a
// bit is set and fall after it is taken, so the writer never sees fewer waiting than there are;
// a run that reads a count before it rises is followed by the run the writer's wake brings.
class WaitingNoteOffs {
 public:
  // Writer: keeps the note-off of `note` on `channel` from `port`; false when every row is kept
  // for other sources.
  bool Add(int port, int channel, int note) noexcept {
    Row* row = nullptr;
    for (Row& r : rows_)
      if (Count(r) > 0 && r.port.load(std::memory_order_relaxed) == port) {
        row = &r;
        break;
      }
    if (row == nullptr) {
      // A row whose count the writer sees at 0 holds no bit, and the reader has read its port
      // for every bit it took from it.
      for (Row& r : rows_)
        if (Count(r) <= 0) {
          r.port.store(port, std::memory_order_relaxed);
          row = &r;
          break;
        }
    }
    if (row == nullptr) return false;
    const int index = (channel & 0x0F) * 128 + (note & 0x7F);
    const uint64_t bit = uint64_t{1} << (index % 64);
    if ((row->bits[index / 64].fetch_or(bit, std::memory_order_acq_rel) & bit) == 0) {
      row->count.fetch_add(1, std::memory_order_release);
      total_.fetch_add(1, std::memory_order_release);
    }
    return true;
  }

  // Whether a note-off may wait (never below the truth on the writer's side).
  bool Any() const noexcept { return total_.load(std::memory_order_acquire) > 0; }

  // Writer: moves waiting note-offs into the ring from position *w on while it has room; true
  // when none waits any more.
  bool MoveInto(MidiEventBuffer& ring, int* w) noexcept {
    for (Row& row : rows_) {
      if (Count(row) <= 0) continue;
      for (int k = 0; k < kWords; ++k) {
        for (uint64_t word = Bits(row, k); word != 0; word &= word - 1) {
          if (ring.FullAt(*w)) return false;
          MidiEventEntry e;
          if (!TakeBit(row, k, word & (~word + 1), &e)) continue;  // a run took it
          ring.entries[*w] = e;
          ring.Mark(*w, kNoReturn, MidiOrderKey(e.evPort, 0x90, e.evChannel));
          *w = MidiEventBuffer::Next(*w);
        }
      }
    }
    return true;
  }

  // Reader: takes one waiting note-off, but none of a source and channel in `held` (entries of
  // theirs are held back in the ring); false when none is left to take.
  bool Take(MidiEventEntry* out, const HeldKeys& held) noexcept {
    if (!Any()) return false;
    for (Row& row : rows_) {
      if (Count(row) <= 0) continue;
      const int port = row.port.load(std::memory_order_relaxed);
      for (int k = 0; k < kWords; ++k)
        for (uint64_t word = Bits(row, k); word != 0; word &= word - 1) {
          const uint64_t bit = word & (~word + 1);
          const int index = k * 64 + std::countr_zero(bit);
          if (held.Has(MidiOrderKey(port, 0x90, index / 128), -1, nullptr, nullptr)) continue;
          if (TakeBit(row, k, bit, out)) return true;
        }
    }
    return false;
  }

  void Reset() noexcept {
    for (Row& row : rows_) {
      row.port.store(0);
      row.count.store(0);
      for (auto& word : row.bits) word.store(0);
    }
    total_.store(0);
  }

 private:
  static constexpr int kRows = kMaxMidiSources + 1;  // every source, and input without one
  static constexpr int kWords = 16 * 128 / 64;       // a bit per channel and note
  static_assert(kRows * kWords * 64 == kMaxWaitingNoteOffs);
  struct Row {
    std::atomic<int> port{0};
    std::atomic<int> count{0};
    std::atomic<uint64_t> bits[kWords] = {};
  };

  static int Count(const Row& row) noexcept { return row.count.load(std::memory_order_acquire); }
  static uint64_t Bits(const Row& row, int k) noexcept {
    return row.bits[k].load(std::memory_order_acquire);
  }

  // Takes `bit` of word k of `row` when it is still set, as the entry of its note-off.
  bool TakeBit(Row& row, int k, uint64_t bit, MidiEventEntry* out) noexcept {
    if ((row.bits[k].fetch_and(~bit, std::memory_order_acq_rel) & bit) == 0) return false;
    const int index = k * 64 + std::countr_zero(bit);
    const int port = row.port.load(std::memory_order_relaxed);
    *out = MidiEventEntry{port, 0x90, index / 128, index % 128, 0};
    row.count.fetch_sub(1, std::memory_order_release);
    total_.fetch_sub(1, std::memory_order_release);
    return true;
  }

  Row rows_[kRows];
  std::atomic<int> total_{0};
};

WaitingNoteOffs gWaitingNoteOffs;

// Parses one packet into both rings at the writers' positions w and m (not yet published). An
// entry that is a message the program itself sent a moment ago is marked as a return of its
// output (ReturnOfOutput), and every entry carries the order key of its control.
// `waiting` is set when a note-off was kept beside the full ring.
void ParsePacket(int port, const MidiPacket& p, int* w, int* m, bool* waiting) {
  const int length = p.length < kMidiPacketMaxBytes ? p.length : kMidiPacketMaxBytes;
  int i = 0;
  while (i < length) {
    const int b = p.data[i];
    const int s = b & 0xF0;
    const int c = b & 0x0F;
    int size = 1;
    switch (s) {
      case 0x80:
      case 0x90:
      case 0xB0:
      case 0xE0: size = 3; break;
      case 0xC0:
      case 0xD0: size = 2; break;
      default: break;  // poly pressure, system bytes, data without a status
    }
    if (size == 1) {
      ++i;
      continue;
    }
    if (i + size > length) return;  // a message cut at the packet's end is skipped
    // Input waits in the ring while the engine is paused: a full ring keeps what waits and the
    // newest message goes (counted), rather than overwriting unread entries; a note-off waits
    // beside it. Note-offs waiting there came before this message: they go into the ring first,
    // and while some still wait the ring is full. The writer's own slot is never read by the
    // runs, so it is the place to build the entry in.
    const bool room = (!gWaitingNoteOffs.Any() || gWaitingNoteOffs.MoveInto(MidiInputBuffer, w)) &&
                      !MidiInputBuffer.FullAt(*w);
    MidiEventEntry in = MidiInputBuffer.entries[*w];
    in.evPort = port;
    in.evChannel = c;
    in.evData1 = p.data[i + 1];
    if (s == 0x80) {
      in.evStatus = 0x90;  // a note-off is stored as a note-on with velocity 0
      in.evData2 = 0;
    } else {
      in.evStatus = s;
      if (size == 3) in.evData2 = p.data[i + 2];  // 2-byte messages keep the slot's data 2
    }
    if (room) {
      MidiInputBuffer.entries[*w] = in;
      MidiInputBuffer.Mark(*w,
                           ReturnOfOutput(MidiFingerprint(static_cast<uint8_t>(b), p.data[i + 1],
                                                          size == 3 ? p.data[i + 2] : uint8_t{0})),
                           MidiOrderKey(port, in.evStatus, c));
      *w = MidiEventBuffer::Next(*w);
    } else if (in.evStatus == 0x90 && in.evData2 == 0 &&
               gWaitingNoteOffs.Add(port, c, in.evData1)) {
      *waiting = true;
    } else {
      gMidiInputDrops.fetch_add(1, std::memory_order_relaxed);
    }
    MonitorBuffer.entries[*m] = in;
    *m = MidiEventBuffer::Next(*m);
    i += size;
  }
}

// ---- Source list -----------------------------------------------------------------------------

// The byte offset where the last `chars` characters of `text` begin.
size_t TailStart(std::string_view text, size_t chars) {
  const size_t total = Utf8Length(text);
  if (total <= chars) return 0;
  return CutUtf8Chars(text, total - chars).size();
}

}  // namespace

void MidiThruProc(const MidiPacketList* list, void* readRef, void* srcRef) {
  (void)readRef;
  if (list == nullptr || !gInPort.load(std::memory_order_acquire)) return;
  const int port = srcRef != nullptr
                       ? static_cast<const std::atomic<int>*>(srcRef)->load(std::memory_order_relaxed)
                       : 0;
  const uint32_t packets =
      list->numPackets < uint32_t(kMidiPacketListMax) ? list->numPackets : uint32_t(kMidiPacketListMax);

  // Thru.
  if (srcRef != nullptr && port == gThruPortID.load(std::memory_order_relaxed)) {
    if (QTSelected.load(std::memory_order_relaxed) == 0) {
      MidiSystem* midi = gMidi;
      const MidiEndpointRef dest = gThruDest.load(std::memory_order_relaxed);
      if (midi != nullptr) {
        if (dest != 0) {
          midi->Send(dest, list);
        } else if (const MidiEndpointRef virt = gVirtual.load(std::memory_order_relaxed); virt != 0) {
          midi->Received(virt, list);
        }
      }
    } else {
      for (uint32_t k = 0; k < packets; ++k) ThruToSynth(list->packet[k]);
    }
  }

  // Clock and start for the synced timers, never while the configuration changes.
  // Under the engine's run lock, like the rest of the input: a run may store into a synced timer.
  if (gExternalSyncInUse.load(std::memory_order_relaxed) != 0) {
    RunUnderEngineLock(
        [](void* l) {
          WalkGuard guard;
          if (guard) Check4ExternalSync(static_cast<const MidiPacketList*>(l));
        },
        const_cast<MidiPacketList*>(list));
  }

  // Both rings; the write indexes are published once, after the whole list.
  // Note-offs waiting beside the ring go in first, whatever the list holds.
  int w = MidiInputBuffer.WritePosition();
  int m = MonitorBuffer.WritePosition();
  if (gWaitingNoteOffs.Any()) gWaitingNoteOffs.MoveInto(MidiInputBuffer, &w);
  bool waiting = false;
  for (uint32_t k = 0; k < packets; ++k) ParsePacket(port, list->packet[k], &w, &m, &waiting);
  const bool wrote = w != MidiInputBuffer.WritePosition();
  const bool monitored = m != MonitorBuffer.WritePosition();
  MidiInputBuffer.Publish(w);
  MonitorBuffer.Publish(m);
  // The new entries are acted on at once rather than at the next tick; a run holds back what may
  // be the program's own output coming back (a feedback loop) until its paced time. A note-off
  // kept beside the full ring also asks for a run: one that emptied the ring just before may
  // have missed it.
  if (wrote || waiting) WakeForInput(kInputKindMidi);
  else if (monitored) RaiseDisplayNews();  // only the MIDI browser has something new
}

// ---- Activity check --------------------------------------------------------------------------

int GetRawMIDI(_msrc* s, int patchIndex, int ringIndex, int isLast) {
  (void)patchIndex;
  (void)isLast;
  if (s == nullptr || s->msrcNotFound != 0) return 0;
  if (ringIndex < 0 || (ringIndex > MidiEventBuffer::kLastSlot && ringIndex != kWaitingNoteOffSlot))
    return 0;
  // The writer's own slot holds nothing published yet.
  if (ringIndex == MidiInputBuffer.PublishedWriteIndex()) return 0;
  const MidiEventEntry& e = MidiInputBuffer.entries[ringIndex];
  if (e.evPort != s->msrcPortID || e.evChannel != s->msrcChannel || e.evStatus != s->msrcStatus)
    return 0;
  switch (e.evStatus) {
    case 0x90:
    case 0xB0:
    case 0xC0:
    case 0xD0:
    case 0xE0: break;
    default: return 0;
  }
  const float v1 = static_cast<float>(e.evData1) / 127.0f;
  const float v2 =
      (e.evStatus == 0xC0 || e.evStatus == 0xD0) ? v1 : static_cast<float>(e.evData2) / 127.0f;
  // The action editor shows the values while the reader's run writes them: written whole.
  std::atomic_ref<float>(s->msrcValue1).store(v1, std::memory_order_relaxed);
  std::atomic_ref<float>(s->msrcValue2).store(v2, std::memory_order_relaxed);
  s->msrcPrevValue1 = v1;
  s->msrcPrevValue2 = v2;
  s->msrcTakenSlot = ringIndex + 1;
  return 1;
}

namespace {
bool MidiStatusRead(int status) {
  switch (status) {
    case 0x90:
    case 0xB0:
    case 0xC0:
    case 0xD0:
    case 0xE0: return true;
    default: return false;
  }
}
}  // namespace

MidiOffer BeginMidiOffer(bool one, bool takeEchoes) {
  return MidiInputBuffer.BeginOffer(one, takeEchoes);
}

void EndMidiOffer(const MidiOffer& offer) { MidiInputBuffer.EndOffer(offer); }

bool NoteOffsMayWait() { return gWaitingNoteOffs.Any(); }

uint64_t MidiOrderKey(int port, int status, int channel) noexcept {
  // Lines match a source, a status kind and a channel (every controller and every note of it):
  // entries that reach the same lines keep their order. The status kind is at least 0x80, so
  // the key is never 0.
  return (uint64_t{static_cast<uint32_t>(port)} << 16) | (uint64_t(status & 0xF0) << 4) |
         uint64_t(channel & 0x0F);
}

MidiOffer TakeWaitingNoteOff(const HeldKeys& held) {
  MidiOffer offer;
  MidiEventEntry e;
  if (!gWaitingNoteOffs.Take(&e, held)) return offer;
  MidiInputBuffer.entries[kWaitingNoteOffSlot] = e;
  offer.first = offer.newest = kWaitingNoteOffSlot;
  offer.offered = 1;
  return offer;
}

int MidiOfferMatches(const _msrc* s, const MidiOffer& offer, int* out, int max) {
  if (s == nullptr || out == nullptr || max <= 0 || s->msrcNotFound != 0) return 0;
  if (offer.Empty()) return 0;
  if (!MidiStatusRead(s->msrcStatus)) return 0;
  return offer.NewestMatches(
      [s](int i) {
        const MidiEventEntry& e = MidiInputBuffer.entries[i];
        return e.evPort == s->msrcPortID && e.evChannel == s->msrcChannel && e.evStatus == s->msrcStatus;
      },
      out, max);
}

int CheckMIDIBehaviour(_msrc* s, _action* a, float* value) {
  SourceValueView view;
  view.value = value;
  view.last = a->actFilterTrigSelect == 0 ? &s->msrcLastUsed1 : &s->msrcLastUsed2;
  view.fields[0] = &s->msrcValue1;
  view.fields[1] = &s->msrcValue2;
  view.fieldCount = 2;
  return CheckSourceBehaviour(a, view);
}

ActionResult* CheckMIDIActivity(_msrc* s, _action* a, int patchIndex, int ringIndex, int isLast) {
  if (s == nullptr || a == nullptr) return nullptr;
  // The first value a line takes after it was made or loaded is measured against no earlier one.
  const bool first = s->msrcTakenSlot == 0;
  if (GetRawMIDI(s, patchIndex, ringIndex, isLast) == 0) return nullptr;
  if (a->actUseVariable != 0) {
    const float x = a->actBehaSelVar != nullptr ? *a->actBehaSelVar : 0.0f;
    std::atomic_ref<float>(s->msrcValue1).store(x, std::memory_order_relaxed);
    std::atomic_ref<float>(s->msrcValue2).store(x, std::memory_order_relaxed);
  }
  const bool second = a->actFilterTrigSelect != 0;
  float* vp = second ? &s->msrcValue2 : &s->msrcValue1;
  float* lp = second ? &s->msrcLastUsed2 : &s->msrcLastUsed1;
  if (!first && std::fabs(*vp - *lp) < a->actFilter) return nullptr;
  const float L = *lp;
  if (CheckMIDIBehaviour(s, a, vp) == 0) return nullptr;
  const float v = *vp;
  s->msrcLastUsed1 = s->msrcValue1;
  s->msrcLastUsed2 = s->msrcValue2;
  const float k = a->actBehaValue;
  switch (a->actBehaveMode) {
    case 4: {
      const float x = a->actValue + k * v * 10.0f;
      a->actValue = !(x > 0.0f) ? 0.0f : (x > 1.0f ? 1.0f : x);
      break;
    }
    case 5:
      a->actValue += std::fabs(v - L) / 20.0f;
      if (a->actValue > 1.0f) a->actValue = 1.0f;
      break;
    case 6:
      if (a->actIdleTicks > a->actBehaDeltaTime) *lp = v;
      a->actValue = std::fabs(v - L);
      break;
    case 7:
      a->actValue = (1.0f - k) * v + k * a->actSmoothState;
      a->actSmoothState = a->actValue;
      break;
    default:
      a->actValue = v;
      break;
  }
  return ContinuePatchActivity(a, patchIndex);
}

// ---- Source list -----------------------------------------------------------------------------

void ShortenMidiSourceName(const char* name, char* out, size_t cap) {
  if (out == nullptr || cap == 0) return;
  const std::string_view text = name != nullptr ? std::string_view(name) : std::string_view();
  if (Utf8Length(text) <= 7) {
    CopyToField(out, cap, text);
    return;
  }
  std::string shortName(CutUtf8Chars(text, 3));
  shortName += text.substr(TailStart(text, 5));
  CopyToField(out, cap, shortName);
}

void ConnectMidiSources(bool shortenNames) {
  MidiSystem* midi = gMidi;
  gMaxMidinPorts = 0;
  for (auto& name : gMidiSourceStrings) name[0] = '\0';
  for (auto& ref : gMidiSourceRefs) ref = 0;
  if (midi == nullptr) {
    GetMidiUiHooks().SourcesListed(gMidiSourceStrings, 0);
    return;
  }
  int n = midi->NumberOfSources();
  if (n < 0) n = 0;
  if (n > kMaxMidiSources) n = kMaxMidiSources;  // further sources are left out
  for (int i = 0; i < n; ++i) gMidiSourceRefs[i] = midi->GetSource(i);
  // Sources that left are let go; the ones still there stay connected, so that nothing they
  // send while the list is rebuilt is lost.
  for (int c = 0; c < kMaxMidiSources; ++c) {
    if (gCellRefs[c] == 0) continue;
    bool present = false;
    for (int i = 0; i < n && !present; ++i) present = gMidiSourceRefs[i] == gCellRefs[c];
    if (present) continue;
    midi->DisconnectSource(gCellRefs[c]);
    gCellRefs[c] = 0;
  }
  for (int i = 0; i < n; ++i) {
    const MidiEndpointRef ref = gMidiSourceRefs[i];
    // The id is read again: a renamed source keeps its connection and gets its new id.
    const int id = static_cast<int>(midi->UniqueID(ref));
    gMidiSourceIDs[i].store(id, std::memory_order_relaxed);
    int cell = -1;
    for (int c = 0; c < kMaxMidiSources && cell < 0; ++c)
      if (gCellRefs[c] == ref) cell = c;
    if (cell >= 0) {
      gSourceCells[cell].store(id, std::memory_order_relaxed);
    } else {
      for (int c = 0; c < kMaxMidiSources && cell < 0; ++c)
        if (gCellRefs[c] == 0) cell = c;
      if (cell >= 0) {
        gSourceCells[cell].store(id, std::memory_order_relaxed);
        if (midi->ConnectSource(ref, &gSourceCells[cell]) == 0) gCellRefs[cell] = ref;
      }
    }
    char name[64] = {};
    if (midi->Name(ref, name, sizeof name) != 0) name[0] = '\0';
    if (shortenNames) {
      ShortenMidiSourceName(name, gMidiSourceStrings[i], sizeof gMidiSourceStrings[i]);
    } else {
      CopyToField(gMidiSourceStrings[i], sizeof gMidiSourceStrings[i], name);
    }
  }
  gMaxMidinPorts = n;
  GetMidiUiHooks().SourcesListed(gMidiSourceStrings, n);
}

void DisconnectMidiSources() {
  MidiSystem* midi = gMidi;
  for (int c = 0; c < kMaxMidiSources; ++c) {
    if (midi != nullptr && gCellRefs[c] != 0) midi->DisconnectSource(gCellRefs[c]);
    gCellRefs[c] = 0;
  }
}

void MakeMIDIConnections() {
  for (int s = 0; s < kStateRows; ++s) {
    const int lines = gMaxPatches[s] < kLinesPerState ? gMaxPatches[s] : kLinesPerState;
    for (int l = 0; l < lines; ++l) {
      PatchRecord& line = PatchData[s][l];
      if (line.patchSrcType != kSrcMIDI || line.patchSrc.midi == nullptr) continue;
      _msrc* m = line.patchSrc.midi;
      int found = 0;
      for (int i = 0; i < gMaxMidinPorts && i < kMaxMidiSources; ++i)
        if (gMidiSourceIDs[i].load(std::memory_order_relaxed) == m->msrcPortID) found = 1;
      m->msrcNotFound = found ? 0 : 1;
    }
  }
}

void FreeMidiPorts() {
  GetMidiUiHooks().DestinationsOffered(gRealMidiPortNames, 0);
  DisconnectMidiSources();
}

void Check4InPorts() {
  ConnectMidiSources(false);
  MakeMIDIConnections();
}

void MidiSetupChanged(void* refCon) {
  (void)refCon;
  gSetupChanged.store(true, std::memory_order_release);
  RaiseDisplayNews();  // the GUI's refresh rebuilds the sources and the windows follow
}

bool RebuildMidiSourcesIfChanged() {
  ReportMidiSendFailures();
  if (!gSetupChanged.exchange(false, std::memory_order_acq_rel)) return false;
  // Only what changed is rebuilt: sources still there stay connected (their input goes on
  // arriving), and each destination keeps its slot, so the actions stay on their devices.
  EnginePause pause;
  Check4InPorts();
  RebuildMidiDestinations();
  CreateMidiMenus();
  return true;
}

void ResetMidiInput() {
  MidiInputBuffer.Reset();
  MonitorBuffer.Reset();
  gMaxMidinPorts = 0;
  for (auto& id : gMidiSourceIDs) id.store(0);
  for (auto& name : gMidiSourceStrings) name[0] = '\0';
  for (auto& ref : gMidiSourceRefs) ref = 0;
  for (auto& ref : gCellRefs) ref = 0;
  for (auto& cell : gSourceCells) cell.store(0);
  gThruPortID.store(0);
  gMidiInputDrops.store(0);
  gWaitingNoteOffs.Reset();
  gSetupChanged.store(false);
}

}  // namespace zm
