// OSC output: SendOSCData per message (build, send, record) and packets per second to one
// destination, over loopback UDP to a socket nobody reads (the kernel drops what overflows).
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <unistd.h>

#include "engine/midi_out.h"
#include "engine/model.h"
#include "sources/osc/osc_out.h"

namespace {

int BoundSocketPort(int* fd) {
  *fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(*fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(*fd, reinterpret_cast<sockaddr*>(&a), &len);
  return ntohs(a.sin_port);
}

void BM_SendOSCData(benchmark::State& state) {
  int fd = -1;
  zm::gOSClient1.changeSocket("127.0.0.1", BoundSocketPort(&fd));
  zm::ResetEngineModel();
  zm::CreateAction(nullptr, 2);
  zm::_action* a = zm::ActionList[0];
  a->outEvent.outStatus = 0x130;
  a->outEvent.oscAdress = 1;
  a->outEvent.oscDat1Mode = static_cast<uint8_t>(state.range(0));
  a->outEvent.oscDat2 = 0.5f;
  for (auto _ : state) zm::SendOSCData(0, a, 0x130);
  state.SetItemsProcessed(state.iterations());
  zm::ResetEngineModel();
  close(fd);
}
BENCHMARK(BM_SendOSCData)->Arg(0)->Arg(1);

void BM_PacketsToOneDestination(benchmark::State& state) {
  int fd = -1;
  zm::OSC sender("127.0.0.1", BoundSocketPort(&fd));
  for (auto _ : state) benchmark::DoNotOptimize(sender.writeFloat("/zMcontrol/7", 0.5f));
  state.SetItemsProcessed(state.iterations());
  close(fd);
}
BENCHMARK(BM_PacketsToOneDestination);

}  // namespace
