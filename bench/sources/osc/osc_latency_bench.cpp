// OSC in -> action -> OSC out over UDP on 127.0.0.1, in this process: the real receiver thread,
// the engine (acting on the receiver's thread when no tick is running, as in the program) and the
// real sender. For 200, 1000 and 5000 messages/s: the time from sending a datagram to the arrival
// of the datagram the engine sent for it (p50, p99) and how many messages got an answer
// (delivered/sent), beside the same figures of an event-driven forwarder (one thread blocking in
// its receive that sends each datagram on at once) measured in the same run with the same harness. The
// figures are what a user waits for: nothing is taken out.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "bench/common/osc_rate.h"
#include "engine/model.h"
#include "engine/sources.h"
#include "engine/tick.h"
#include "platform/pause.h"
#include "sources/osc/osc_decode.h"
#include "sources/osc/osc_out.h"
#include "sources/osc/osc_receiver.h"
#include "sources/osc/osc_sources.h"

namespace zm {
namespace {

constexpr double kSeconds = 2.0;

void BM_OSCInToOSCOutLatency(benchmark::State& state) {
  const int rate = static_cast<int>(state.range(0));
  ResetPauseState();
  ResetEngineModel();
  ResetSourceChecks();
  gDontRun = true;

  // One OSC message source "/fader" with the range 0..1023, the input on a free port.
  int inPort = bench::FreeUdpPort();
  auto* src = new _osrc{};
  std::strcpy(src->osrcAdress, "/fader");
  src->osrcRangeMax = bench::kOscCodes - 1;
  src->osrcRange = float(bench::kOscCodes - 1);
  src->osrcType = kOSCTypeInt;
  OSCMessageList[0] = src;
  gMaxOSCMessages = 1;
  if (OSCinputPortsCreate(&inPort, 1, &OSCInputCallback) != 0) {
    state.SkipWithError("the OSC input could not start");
    return;
  }

  // The action sends its value to client 1, which is the bench's socket.
  int answerPort = 0;
  const int answers = bench::BoundUdp(&answerPort);
  gOSClient1.changeSocket("127.0.0.1", answerPort);
  InstallOSCSourceCheck();
  InstallOSCOutput();
  CreateAction(nullptr, 2);
  _action* a = ActionList[0];
  a->actFilter = 0.0f;
  a->outEvent.outStatus = kOutOSCControl;
  a->outEvent.oscAdress = 1;
  PatchRecord& line = PatchData[0][0];
  line.patchSrcType = kSrcOSC;
  line.patchSrc.osc = new _osrc(*src);
  line.patchSrcOSCMessageID = 0;
  line.patchAction = a;
  gMaxPatches[0] = 1;
  gMaxStates = 1;
  InstallEngineTick();
  gDontRun = false;
  std::this_thread::sleep_for(std::chrono::milliseconds(30));

  bench::RateResult program;
  for (auto _ : state) program = bench::RunAtRate(inPort, answers, rate, kSeconds, &bench::CodeOfFloatAnswer);

  gDontRun = true;
  RemoveEngineTick();
  OSCinputPortsDestroy();
  gOSClient1.closeSocket();
  ResetEngineModel();
  delete OSCMessageList[0];
  OSCMessageList[0] = nullptr;
  gMaxOSCMessages = 0;

  bench::RateResult peer;
  {
    bench::OscForwarder forwarder(answerPort);
    peer = bench::RunAtRate(forwarder.Port(), answers, rate, kSeconds, &bench::CodeOfIntAnswer);
  }
  ::close(answers);
  bench::ReportBesidePeer(state, program, peer);
}
BENCHMARK(BM_OSCInToOSCOutLatency)
    ->Arg(200)
    ->Arg(1000)
    ->Arg(5000)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zm
