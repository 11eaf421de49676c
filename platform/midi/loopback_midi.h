// In-memory MIDI system for tests: sources and destinations are added by the test, packet lists
// sent to destinations or virtual sources are recorded, and input is injected on the caller's
// thread as the ALSA input thread would deliver it.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/midi/midi_system.h"

namespace zm {

class LoopbackMidiSystem : public MidiSystem {
 public:
  struct SentMessage {
    MidiEndpointRef endpoint;
    bool toVirtualSource;  // Received on one of our virtual sources, else Send to a destination
    std::vector<uint8_t> bytes;  // the bytes of every packet of the list, in order
  };
  using SendObserver = std::function<void(MidiEndpointRef, const MidiPacketList&)>;

  // ---- MidiSystem -----------------------------------------------------------------------------
  int CreateClient(const char* name) override;
  int CreateInputPort(const char* name, MidiReadProc proc, void* readRef) override;
  int CreateOutputPort(const char* name) override;
  MidiEndpointRef CreateVirtualSource(const char* name, uint32_t uniqueID) override;
  void SetSetupChangedProc(MidiSetupChangedProc proc, void* refCon) override;
  int NumberOfSources() override;
  MidiEndpointRef GetSource(int index) override;
  int NumberOfDestinations() override;
  MidiEndpointRef GetDestination(int index) override;
  uint32_t UniqueID(MidiEndpointRef endpoint) override;
  int Name(MidiEndpointRef endpoint, char* out, size_t cap) override;
  int ConnectSource(MidiEndpointRef source, void* srcRef) override;
  int DisconnectSource(MidiEndpointRef source) override;
  int ConnectDestination(MidiEndpointRef destination) override;
  int DisconnectDestination(MidiEndpointRef destination) override;
  int Send(MidiEndpointRef destination, const MidiPacketList* list) override;
  int Received(MidiEndpointRef virtualSource, const MidiPacketList* list) override;
  void Dispose() override;

  // ---- Test side ------------------------------------------------------------------------------
  // Adds an endpoint of another program; its id is MidiEndpointID(client, port).
  MidiEndpointRef AddSource(const std::string& client, const std::string& port);
  MidiEndpointRef AddDestination(const std::string& client, const std::string& port);
  // A destination that behaves like a kernel MIDI port: it takes what is sent only while the
  // output port is subscribed to it, and answers -ENODEV otherwise.
  MidiEndpointRef AddKernelDestination(const std::string& client, const std::string& port);
  // Removes an endpoint and reports the set-up change.
  void RemoveEndpoint(MidiEndpointRef endpoint);
  // Gives an endpoint new names (and so a new id) and reports the set-up change.
  void RenameEndpoint(MidiEndpointRef endpoint, const std::string& client, const std::string& port);
  // Reports a set-up change (after endpoints were added).
  void Announce();
  // Delivers a packet list from a connected source to the read procedure on this thread; false
  // when the source is not connected or there is no input port.
  bool Inject(MidiEndpointRef source, const MidiPacketList& list);
  bool InjectBytes(MidiEndpointRef source, std::initializer_list<uint8_t> bytes);

  std::vector<SentMessage> Sent() const;
  void ClearSent();
  // Called for every successful Send/Received (any thread); recording can be switched off.
  void SetSendObserver(SendObserver observer) { observer_ = std::move(observer); }
  void SetRecording(bool on) { recording_ = on; }
  // Makes the next virtual sources fail to be created.
  void FailVirtualSources(bool fail) { failVirtual_ = fail; }

  bool HasClient() const { return client_; }
  bool HasInputPort() const { return readProc_ != nullptr; }
  bool HasOutputPort() const { return outputPort_; }
  bool Disposed() const { return disposed_; }
  std::string ClientName() const { return clientName_; }
  bool IsConnected(MidiEndpointRef source) const;
  int ConnectedCount() const;
  bool IsDestinationConnected(MidiEndpointRef destination) const;
  // Calls that connected or disconnected sources or destinations since the start.
  int ConnectCalls() const { return connectCalls_; }
  int DisconnectCalls() const { return disconnectCalls_; }
  std::string VirtualSourceName(MidiEndpointRef endpoint) const;

 private:
  struct Endpoint {
    MidiEndpointRef ref;
    std::string name;
    uint32_t id;
    bool source;        // a source of another program, else a destination
    bool ours;          // one of our virtual sources
    bool connected = false;  // a source on our input port, or our output port on a destination
    void* srcRef = nullptr;
    bool kernel = false;     // takes sends only while connected
  };
  Endpoint* Find(MidiEndpointRef ref);
  const Endpoint* Find(MidiEndpointRef ref) const;
  int Record(MidiEndpointRef endpoint, bool toVirtual, const MidiPacketList* list);

  mutable std::mutex mutex_;  // guards the endpoint list and the record (test code only)
  std::vector<Endpoint> endpoints_;
  std::vector<SentMessage> sent_;
  MidiEndpointRef nextRef_ = 1;
  bool client_ = false;
  std::string clientName_;
  bool outputPort_ = false;
  bool disposed_ = false;
  bool failVirtual_ = false;
  bool recording_ = true;
  MidiReadProc readProc_ = nullptr;
  void* readRef_ = nullptr;
  MidiSetupChangedProc setupProc_ = nullptr;
  void* setupRef_ = nullptr;
  SendObserver observer_;
  int connectCalls_ = 0;
  int disconnectCalls_ = 0;
};

}  // namespace zm
