/*
 * Keeps every endpoint, whether added by the test or one of our virtual sources, in one vector
 * guarded by mutex_, each with a ref from a counter that starts at 1 so 0 never names one.
 * CreateClient has to come first; ConnectSource then needs the read procedure from
 * CreateInputPort, and Send and ConnectDestination need CreateOutputPort. Calls look endpoints up
 * under the lock and release it before calling the read, set-up or observer procedure, so those
 * procedures may call back into this object without deadlock.
 */
#include "platform/midi/loopback_midi.h"

#include <cerrno>
#include <cstring>

#include "platform/text.h"

namespace zm {

// Always succeeds; a null name is kept as an empty string.
int LoopbackMidiSystem::CreateClient(const char* name) {
  client_ = true;
  clientName_ = name != nullptr ? name : "";
  return 0;
}

// The port name is ignored; a null proc is refused because HasInputPort, ConnectSource and Inject
// treat a set readProc_ as the input port.
int LoopbackMidiSystem::CreateInputPort(const char*, MidiReadProc proc, void* readRef) {
  if (!client_ || proc == nullptr) return -1;
  readProc_ = proc;
  readRef_ = readRef;
  return 0;
}

int LoopbackMidiSystem::CreateOutputPort(const char*) {
  if (!client_) return -1;
  outputPort_ = true;
  return 0;
}

MidiEndpointRef LoopbackMidiSystem::CreateVirtualSource(const char* name, uint32_t uniqueID) {
  // 0 is the "none" ref, returned before a client exists or while FailVirtualSources is on.
  if (!client_ || failVirtual_) return 0;
  std::lock_guard<std::mutex> lock(mutex_);
  // Virtual sources are stored with source false and ours true, so both enumerations skip them.
  endpoints_.push_back(Endpoint{nextRef_++, name != nullptr ? name : "", uniqueID, false, true});
  return endpoints_.back().ref;
}

void LoopbackMidiSystem::SetSetupChangedProc(MidiSetupChangedProc proc, void* refCon) {
  setupProc_ = proc;
  setupRef_ = refCon;
}

int LoopbackMidiSystem::NumberOfSources() {
  std::lock_guard<std::mutex> lock(mutex_);
  int n = 0;
  for (const auto& e : endpoints_) n += (e.source && !e.ours) ? 1 : 0;
  return n;
}

MidiEndpointRef LoopbackMidiSystem::GetSource(int index) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The post-decrement counts matches down: for index 1 the first match sees 1, the second sees 0
  // and is returned; a negative or too large index returns 0.
  for (const auto& e : endpoints_)
    if (e.source && !e.ours && index-- == 0) return e.ref;
  return 0;
}

int LoopbackMidiSystem::NumberOfDestinations() {
  std::lock_guard<std::mutex> lock(mutex_);
  int n = 0;
  for (const auto& e : endpoints_) n += (!e.source && !e.ours) ? 1 : 0;
  return n;
}

MidiEndpointRef LoopbackMidiSystem::GetDestination(int index) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& e : endpoints_)
    if (!e.source && !e.ours && index-- == 0) return e.ref;
  return 0;
}

uint32_t LoopbackMidiSystem::UniqueID(MidiEndpointRef endpoint) {
  std::lock_guard<std::mutex> lock(mutex_);
  const Endpoint* e = Find(endpoint);
  return e != nullptr ? e->id : 0;
}

int LoopbackMidiSystem::Name(MidiEndpointRef endpoint, char* out, size_t cap) {
  std::lock_guard<std::mutex> lock(mutex_);
  const Endpoint* e = Find(endpoint);
  if (e == nullptr || out == nullptr || cap == 0) return -1;
  CopyToField(out, cap, e->name);
  return 0;
}

int LoopbackMidiSystem::ConnectSource(MidiEndpointRef source, void* srcRef) {
  std::lock_guard<std::mutex> lock(mutex_);
  Endpoint* e = Find(source);
  // Connecting an already connected source succeeds again, replaces srcRef and counts another
  // call.
  if (e == nullptr || !e->source || e->ours || readProc_ == nullptr) return -1;
  e->connected = true;
  e->srcRef = srcRef;
  ++connectCalls_;
  return 0;
}

int LoopbackMidiSystem::ConnectDestination(MidiEndpointRef destination) {
  std::lock_guard<std::mutex> lock(mutex_);
  Endpoint* e = Find(destination);
  // An already connected destination returns 0 again; our virtual sources are never destinations.
  if (e == nullptr || e->source || e->ours || !outputPort_) return -ENODEV;
  e->connected = true;
  return 0;
}

int LoopbackMidiSystem::DisconnectDestination(MidiEndpointRef destination) {
  std::lock_guard<std::mutex> lock(mutex_);
  Endpoint* e = Find(destination);
  // A second disconnect fails with -ENOENT because connected was cleared.
  if (e == nullptr || e->source || e->ours || !e->connected) return -ENOENT;
  e->connected = false;
  return 0;
}

int LoopbackMidiSystem::DisconnectSource(MidiEndpointRef source) {
  std::lock_guard<std::mutex> lock(mutex_);
  Endpoint* e = Find(source);
  if (e == nullptr || !e->source || !e->connected) return -1;
  e->connected = false;
  e->srcRef = nullptr;
  ++disconnectCalls_;
  return 0;
}

// Concatenates the bytes of at most kMidiPacketListMax packets into one record, then calls the
// observer outside the lock even when recording is off; always 0.
int LoopbackMidiSystem::Record(MidiEndpointRef endpoint, bool toVirtual, const MidiPacketList* list) {
  if (recording_) {
    std::lock_guard<std::mutex> lock(mutex_);
    SentMessage m{endpoint, toVirtual, {}};
    for (uint32_t i = 0; i < list->numPackets && i < uint32_t(kMidiPacketListMax); ++i)
      m.bytes.insert(m.bytes.end(), list->packet[i].data, list->packet[i].data + list->packet[i].length);
    sent_.push_back(std::move(m));
  }
  if (observer_) observer_(endpoint, *list);
  return 0;
}

int LoopbackMidiSystem::Send(MidiEndpointRef destination, const MidiPacketList* list) {
  if (!outputPort_ || list == nullptr) return -1;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const Endpoint* e = Find(destination);
    if (e == nullptr || e->source || e->ours) return -1;
    // A kernel destination without a subscription answers -ENODEV and nothing is recorded or
    // observed.
    if (e->kernel && !e->connected) return -ENODEV;
  }
  return Record(destination, false, list);
}

int LoopbackMidiSystem::Received(MidiEndpointRef virtualSource, const MidiPacketList* list) {
  if (list == nullptr) return -1;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const Endpoint* e = Find(virtualSource);
    // Accepts only our virtual sources and, unlike Send, needs no output port.
    if (e == nullptr || !e->ours) return -1;
  }
  return Record(virtualSource, true, list);
}

// Keeps the test's endpoints but drops our virtual sources and every connection; with readProc_
// cleared, later ConnectSource and Inject fail. The set-up procedure stays registered.
void LoopbackMidiSystem::Dispose() {
  std::lock_guard<std::mutex> lock(mutex_);
  disposed_ = true;
  readProc_ = nullptr;
  outputPort_ = false;
  std::erase_if(endpoints_, [](const Endpoint& e) { return e.ours; });
  for (auto& e : endpoints_) e.connected = false;
}

MidiEndpointRef LoopbackMidiSystem::AddSource(const std::string& client, const std::string& port) {
  std::lock_guard<std::mutex> lock(mutex_);
  endpoints_.push_back(
      Endpoint{nextRef_++, port, MidiEndpointID(client.c_str(), port.c_str()), true, false});
  return endpoints_.back().ref;
}

MidiEndpointRef LoopbackMidiSystem::AddDestination(const std::string& client,
                                                   const std::string& port) {
  std::lock_guard<std::mutex> lock(mutex_);
  endpoints_.push_back(
      Endpoint{nextRef_++, port, MidiEndpointID(client.c_str(), port.c_str()), false, false});
  return endpoints_.back().ref;
}

MidiEndpointRef LoopbackMidiSystem::AddKernelDestination(const std::string& client,
                                                         const std::string& port) {
  // AddDestination takes the lock itself and std::mutex is not recursive, so the kernel flag is
  // set under a second lock.
  const MidiEndpointRef ref = AddDestination(client, port);
  std::lock_guard<std::mutex> lock(mutex_);
  Find(ref)->kernel = true;
  return ref;
}

void LoopbackMidiSystem::RenameEndpoint(MidiEndpointRef endpoint, const std::string& client,
                                        const std::string& port) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    Endpoint* e = Find(endpoint);
    if (e == nullptr) return;
    e->name = port;
    e->id = MidiEndpointID(client.c_str(), port.c_str());
  }
  // Announced after the lock is released, since a set-up procedure that enumerates endpoints would
  // lock mutex_ again.
  Announce();
}

void LoopbackMidiSystem::Announce() {
  if (setupProc_ != nullptr) setupProc_(setupRef_);
}

void LoopbackMidiSystem::RemoveEndpoint(MidiEndpointRef endpoint) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // An unknown ref erases nothing but the change is still reported; refs are never reused since
    // nextRef_ only grows.
    std::erase_if(endpoints_, [endpoint](const Endpoint& e) { return e.ref == endpoint; });
  }
  if (setupProc_ != nullptr) setupProc_(setupRef_);
}

bool LoopbackMidiSystem::Inject(MidiEndpointRef source, const MidiPacketList& list) {
  void* srcRef = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const Endpoint* e = Find(source);
    if (e == nullptr || !e->connected || readProc_ == nullptr) return false;
    srcRef = e->srcRef;
  }
  // srcRef is copied under the lock and the read procedure called without it, so it may call Send
  // or Received as MIDI thru does.
  readProc_(&list, readRef_, srcRef);
  return true;
}

bool LoopbackMidiSystem::InjectBytes(MidiEndpointRef source, std::initializer_list<uint8_t> bytes) {
  MidiPacketList list;
  list.Add(bytes.begin(), static_cast<int>(bytes.size()));
  return Inject(source, list);
}

std::vector<LoopbackMidiSystem::SentMessage> LoopbackMidiSystem::Sent() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // Returns a copy, so the caller can read it while other threads keep sending.
  return sent_;
}

void LoopbackMidiSystem::ClearSent() {
  std::lock_guard<std::mutex> lock(mutex_);
  sent_.clear();
}

bool LoopbackMidiSystem::IsConnected(MidiEndpointRef source) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const Endpoint* e = Find(source);
  return e != nullptr && e->connected;
}

int LoopbackMidiSystem::ConnectedCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  int n = 0;
  // Counts connected sources only; destinations are checked with IsDestinationConnected.
  for (const auto& e : endpoints_) n += (e.connected && e.source) ? 1 : 0;
  return n;
}

bool LoopbackMidiSystem::IsDestinationConnected(MidiEndpointRef destination) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const Endpoint* e = Find(destination);
  return e != nullptr && !e->source && e->connected;
}

std::string LoopbackMidiSystem::VirtualSourceName(MidiEndpointRef endpoint) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const Endpoint* e = Find(endpoint);
  // Empty for unknown refs and for endpoints that are not our virtual sources.
  return e != nullptr && e->ours ? e->name : std::string();
}

// Linear search; the pointer is valid only under the lock and until the vector next grows or
// shrinks.
LoopbackMidiSystem::Endpoint* LoopbackMidiSystem::Find(MidiEndpointRef ref) {
  for (auto& e : endpoints_)
    if (e.ref == ref) return &e;
  return nullptr;
}

const LoopbackMidiSystem::Endpoint* LoopbackMidiSystem::Find(MidiEndpointRef ref) const {
  for (const auto& e : endpoints_)
    if (e.ref == ref) return &e;
  return nullptr;
}

}  // namespace zm
