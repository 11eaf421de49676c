// The MIDI system layer: endpoint ids, message splitting, the loopback and the ALSA backend.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <vector>

#include <gtest/gtest.h>

#include "platform/midi/alsa_midi.h"
#include "platform/midi/loopback_midi.h"

namespace zm {
namespace {

// The id hashes the client name, ':' and the port name, with a null pointer treated as empty. So
// (nullptr, nullptr) hashes just ":".
TEST(MidiSystem, EndpointIdIsFnv1aOfClientAndPort) {
  // FNV-1a of "" is the offset basis; of ":" one step from it.
  EXPECT_EQ(MidiEndpointID(nullptr, nullptr), (2166136261u ^ ':') * 16777619u);
  EXPECT_EQ(MidiEndpointID("Synth", "Out"), MidiEndpointID("Synth", "Out"));
  // "Synth:Out" with an empty port hashes "Synth:Out:", which differs from "Synth:Out". The
  // separator is always added after the client name.
  EXPECT_NE(MidiEndpointID("Synth", "Out"), MidiEndpointID("Synth:Out", ""));
  EXPECT_NE(MidiEndpointID("A", "Out 1"), MidiEndpointID("A", "Out 2"));
  // The four characters are packed first-to-high: 'z' lands in the top byte.
  EXPECT_EQ(FourCharCode("zMp1"), 0x7A4D7031u);
}

// Each table entry lists the bytes of one packet and the messages expected from it. Data bytes
// without a status in front are dropped, and so is an incomplete message. A real-time byte is
// reported on its own, a new status abandons a partial message, and system common messages are
// skipped along with their data.
TEST(MidiSystem, SplittingPacketsIntoMessages) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    std::vector<std::vector<uint8_t>> messages;
  };
  const Case cases[] = {
      {"note and controller", {0x90, 60, 100, 0xB1, 7, 9}, {{0x90, 60, 100}, {0xB1, 7, 9}}},
      {"program change is 2 bytes", {0xC5, 10, 0xB5, 7, 100}, {{0xC5, 10}, {0xB5, 7, 100}}},
      {"running status skipped", {0x90, 60, 100, 62, 100}, {{0x90, 60, 100}}},
      {"truncated tail", {0xB0, 7, 1, 0xB0, 7}, {{0xB0, 7, 1}}},
      {"real-time bytes", {0xF8, 0xFA, 0x90, 1, 2}, {{0xF8}, {0xFA}, {0x90, 1, 2}}},
      {"status inside a message", {0x90, 60, 0xB0, 7, 1}, {{0xB0, 7, 1}}},
      {"system common skipped", {0xF2, 1, 2, 0xD0, 5}, {{0xD0, 5}}},
      {"empty", {}, {}},
  };
  for (const auto& c : cases) {
    std::vector<std::vector<uint8_t>> got;
    // The callback receives each message as a pointer and a length into the packet bytes.
    ForEachMidiMessage(c.bytes.data(), int(c.bytes.size()),
                       [&](const uint8_t* m, int n) { got.emplace_back(m, m + n); });
    EXPECT_EQ(got, c.messages) << c.what;
  }
}

struct Received {
  // Proc is a plain function pointer, so what it receives is kept in static storage. Each packet
  // is stored with the source reference it arrived with.
  static inline std::vector<std::pair<void*, std::vector<uint8_t>>> lists;
  static void Proc(const MidiPacketList* list, void*, void* srcRef) {
    for (uint32_t i = 0; i < list->numPackets; ++i)
      lists.push_back({srcRef, {list->packet[i].data, list->packet[i].data + list->packet[i].length}});
  }
};

TEST(LoopbackMidi, ConnectInjectSendAndSetupChanges) {
  Received::lists.clear();
  LoopbackMidiSystem sys;
  const MidiEndpointRef src = sys.AddSource("Keys", "Keys Out");
  const MidiEndpointRef dst = sys.AddDestination("Synth", "Synth In");
  // A source cannot be connected before an input port exists.
  EXPECT_NE(sys.ConnectSource(src, nullptr), 0);  // no input port yet
  ASSERT_EQ(sys.CreateClient("ZalMora"), 0);
  ASSERT_EQ(sys.CreateInputPort("Input port", &Received::Proc, nullptr), 0);
  ASSERT_EQ(sys.CreateOutputPort("Output port"), 0);
  const MidiEndpointRef port1 = sys.CreateVirtualSource("ZalMora Port 1", FourCharCode("zMp1"));
  ASSERT_NE(port1, 0u);
  // Our own virtual source is not among the system's endpoints.
  EXPECT_EQ(sys.NumberOfSources(), 1);
  EXPECT_EQ(sys.NumberOfDestinations(), 1);
  EXPECT_EQ(sys.UniqueID(src), MidiEndpointID("Keys", "Keys Out"));
  char name[8];
  ASSERT_EQ(sys.Name(src, name, sizeof name), 0);
  // An 8-byte buffer holds seven characters and the terminator, so "Keys Out" is cut to "Keys Ou".
  EXPECT_STREQ(name, "Keys Ou");

  int ref = 5;
  // Injecting into an unconnected source delivers nothing. After connecting, the reference passed
  // to ConnectSource comes back as the source reference.
  EXPECT_FALSE(sys.InjectBytes(src, {0x90, 1, 2}));  // not connected
  ASSERT_EQ(sys.ConnectSource(src, &ref), 0);
  EXPECT_TRUE(sys.InjectBytes(src, {0x90, 1, 2}));
  ASSERT_EQ(Received::lists.size(), 1u);
  EXPECT_EQ(Received::lists[0].first, &ref);

  MidiPacketList list;
  const uint8_t cc[] = {0xB0, 7, 64};
  list.Add(cc, 3);
  // Send accepts only destinations, and Received accepts only the program's own virtual sources.
  // Both successful calls appear in Sent, in order, with the second one flagged as going to the
  // virtual source.
  EXPECT_EQ(sys.Send(dst, &list), 0);
  EXPECT_NE(sys.Send(port1, &list), 0);  // a virtual source is not a destination
  EXPECT_EQ(sys.Received(port1, &list), 0);
  EXPECT_NE(sys.Received(dst, &list), 0);
  const auto sent = sys.Sent();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_FALSE(sent[0].toVirtualSource);
  EXPECT_TRUE(sent[1].toVirtualSource);
  EXPECT_EQ(sent[1].bytes, (std::vector<uint8_t>{0xB0, 7, 64}));

  static int changes = 0;
  changes = 0;
  // The proc is a captureless lambda, so it counts through a static. Removing one endpoint calls
  // it exactly once.
  sys.SetSetupChangedProc([](void*) { ++changes; }, nullptr);
  sys.RemoveEndpoint(src);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(sys.NumberOfSources(), 0);
}

// Two clients on the real sequencer: one sends on its virtual source, the other reads it.
TEST(AlsaMidi, VirtualSourceReachesAnotherClient) {
  // The test needs read and write access to the sequencer device and is skipped without it.
  if (access("/dev/snd/seq", R_OK | W_OK) != 0)
    GTEST_SKIP() << "no ALSA sequencer here (/dev/snd/seq is missing or not accessible)";
  std::string why;
  auto a = OpenAlsaMidiSystem(&why);
  auto b = OpenAlsaMidiSystem(&why);
  ASSERT_TRUE(a && b) << why;
  ASSERT_EQ(a->CreateClient("ZalMora test sender"), 0);
  ASSERT_EQ(b->CreateClient("ZalMora test reader"), 0);

  // The input callback cannot capture, so it reaches the statics. Bytes are appended across packet
  // lists because one sent list may arrive split into several.
  static std::mutex m;
  static std::condition_variable cv;
  static std::vector<uint8_t> got;
  got.clear();
  ASSERT_EQ(b->CreateInputPort("Input port",
                               [](const MidiPacketList* list, void*, void*) {
                                 std::lock_guard<std::mutex> lock(m);
                                 for (uint32_t i = 0; i < list->numPackets; ++i)
                                   got.insert(got.end(), list->packet[i].data,
                                              list->packet[i].data + list->packet[i].length);
                                 cv.notify_all();
                               },
                               nullptr),
            0);
  const MidiEndpointRef port = a->CreateVirtualSource("ZalMora Port 1", FourCharCode("zMp1"));
  ASSERT_NE(port, 0u);
  // The owner sees the code it registered, but another client sees an id hashed from the sender's
  // client name and port name.
  EXPECT_EQ(a->UniqueID(port), FourCharCode("zMp1"));

  // b finds a's virtual source; a does not list its own.
  MidiEndpointRef found = 0;
  for (int i = 0, n = b->NumberOfSources(); i < n; ++i) {
    char name[64];
    if (b->Name(b->GetSource(i), name, sizeof name) == 0 && std::strcmp(name, "ZalMora Port 1") == 0)
      found = b->GetSource(i);
  }
  ASSERT_NE(found, 0u);
  EXPECT_EQ(b->UniqueID(found), MidiEndpointID("ZalMora test sender", "ZalMora Port 1"));
  for (int i = 0, n = a->NumberOfSources(); i < n; ++i) EXPECT_NE(a->GetSource(i), port);
  int ref = 1;
  ASSERT_EQ(b->ConnectSource(found, &ref), 0);

  MidiPacketList list;
  const uint8_t bytes[] = {0x91, 60, 100, 0xE0, 0, 64, 0xC2, 5};
  list.Add(bytes, sizeof bytes);
  // Three messages sent in one list must arrive in order.
  ASSERT_EQ(a->Received(port, &list), 0);
  std::unique_lock<std::mutex> lock(m);
  // The wait ends after five seconds at most, and the comparison below then reports whatever
  // arrived.
  cv.wait_for(lock, std::chrono::seconds(5), [] { return got.size() >= sizeof bytes; });
  EXPECT_EQ(got, std::vector<uint8_t>(bytes, bytes + sizeof bytes));
  // The lock is released before Dispose so that a callback still running can take it.
  lock.unlock();
  b->Dispose();
  a->Dispose();
}

TEST(AlsaMidi, OpeningWithoutASequencerFailsWithAReason) {
  // This test runs only on machines with no sequencer device. Opening there must fail and give a
  // non-empty reason.
  if (access("/dev/snd/seq", F_OK) == 0) GTEST_SKIP() << "a sequencer exists on this machine";
  std::string why;
  EXPECT_EQ(OpenAlsaMidiSystem(&why), nullptr);
  EXPECT_FALSE(why.empty());
}

}  // namespace
}  // namespace zm
