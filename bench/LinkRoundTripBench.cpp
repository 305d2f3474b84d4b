// Lock-step request/answer round trips of 512-byte payloads through the whole
// device link (channel -> protocol -> UDP transport -> emulated sensor -> back
// through the Ethernet worker) against a bare UDP ping-pong of the same
// datagram size, measured in the same run with every thread pinned to the same
// CPU (placement on different CPUs changes loopback figures threefold). The last
// line printed is the stack's rate as a ratio of the bare ping-pong's, both the
// medians of short repetitions shuffled into each other.
//
// The stack side runs as operations do: the next request is sent from the
// notification of the previous answer, on the reactor's worker.

#include "BenchEmulatedLink.h"
#include "BenchResults.h"
#include "link/Channel.h"
#include "link/DeviceAddress.h"
#include "link/MessageIds.h"
#include "link/MessageSupervisor.h"
#include "operations/StateMachine.h"
#include "runtime/DebugLog.h"
#include "runtime/ReturnCode.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <netinet/in.h>
#include <sched.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr int32_t kPayload = 512;
constexpr int kBatch = 200;

// Sends kBatch ECHO requests one after the other, each from the notification
// of the previous answer.
class EchoLoop : public KTX_StateMachine {
public:
  EchoLoop(KTX_Channel *p_poChannel, const KTX_DeviceAddress &p_roSensor)
      : KTX_StateMachine(KTX_BASE_CLASS_COM_BASE), c_poChannel(p_poChannel), c_aPayload(kPayload, 0x5A) {
    c_oSensor.SetStackVariable();
    c_oSensor.CopyFrom(p_roSensor);
  }

  bool Run(int p_iCount) {
    {
      std::lock_guard<std::mutex> lock(c_oMutex);
      c_iLeft = p_iCount;
      c_bFailed = false;
    }
    SendNext();
    std::unique_lock<std::mutex> lock(c_oMutex);
    c_oDone.wait(lock, [&] { return c_iLeft == 0 || c_bFailed; });
    return !c_bFailed;
  }

  void ChildNotificationOfEvent(KTX_StateMachine *p_poChild) override {
    KTX_Message *request = static_cast<KTX_Message *>(p_poChild);
    const bool answered = request->GetNextChild(nullptr) != nullptr;
    request->DeregisterParent(this);
    request->Delete();
    bool more = false;
    {
      std::lock_guard<std::mutex> lock(c_oMutex);
      if (!answered) {
        c_bFailed = true;
      } else if (--c_iLeft > 0) {
        more = true;
      }
    }
    if (more) {
      SendNext();
    } else {
      c_oDone.notify_all();
    }
  }

private:
  void SendNext() {
    KTX_MessageSupervisor *m = KTX_MessageSupervisor::NewMessage();
    m->SetMessageId(KTX_SMI_ECHO);
    m->SetDestination(c_oSensor);
    m->PutBytes(c_aPayload.data(), kPayload);
    m->RegisterParent(this);
    if (c_poChannel->Submit(m) != KTX_RC_OK) {
      std::lock_guard<std::mutex> lock(c_oMutex);
      c_bFailed = true;
      c_oDone.notify_all();
    }
  }

  KTX_Channel *c_poChannel;
  KTX_DeviceAddress c_oSensor;
  std::vector<uint8_t> c_aPayload;
  std::mutex c_oMutex;
  std::condition_variable c_oDone;
  int c_iLeft = 0;
  bool c_bFailed = false;
};

// The size of one encoded ECHO request with the 512-byte payload, so the bare
// ping-pong moves datagrams of the same size.
int32_t EncodedSize() {
  KTX_DeviceAddress to;
  to.SetStackVariable();
  to.Parse("127.0.0.1:5150");
  KTX_MessageSupervisor *m = KTX_MessageSupervisor::NewMessage();
  m->SetMessageId(KTX_SMI_ECHO);
  m->SetDestination(to);
  std::vector<uint8_t> payload(kPayload, 0x5A);
  m->PutBytes(payload.data(), kPayload);
  m->Encode();
  const int32_t n = m->GetMessageLength();
  m->Delete();
  return n;
}

void BM_StackRoundTrip(benchmark::State &state) {
  KTX_SimOptions options;
  KTX_SimSensorConfig sensor;
  sensor.u16Port = 0;
  options.voSensors.push_back(sensor);
  CBenchEmulatedLink link(options);
  if (!link.Start()) {
    state.SkipWithError("emulator or channel did not start");
    return;
  }
  {
    KTX_Channel *channel = link.GetChannel();
    const KTX_DeviceAddress &address = link.GetAddress();
    EchoLoop *loop = new EchoLoop(channel, address);
    loop->Run(10); // opens the channel and warms up
    for (auto _ : state) {
      if (!loop->Run(kBatch)) {
        state.SkipWithError("a request was not answered");
        break;
      }
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
    loop->Delete();
  }
}

void BM_BareUdpPingPong(benchmark::State &state) {
  const int32_t size = EncodedSize();
  const int server = ::socket(AF_INET, SOCK_DGRAM, 0);
  const int client = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in any{};
  any.sin_family = AF_INET;
  any.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(server, reinterpret_cast<sockaddr *>(&any), sizeof any);
  ::bind(client, reinterpret_cast<sockaddr *>(&any), sizeof any);
  sockaddr_in serverAddress{};
  socklen_t length = sizeof serverAddress;
  ::getsockname(server, reinterpret_cast<sockaddr *>(&serverAddress), &length);
  std::atomic<bool> stop{false};
  std::thread echo([&] {
    std::vector<uint8_t> buffer(2048);
    timeval tv{0, 200000};
    ::setsockopt(server, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    while (!stop.load()) {
      sockaddr_in from{};
      socklen_t fromLength = sizeof from;
      const ssize_t n = ::recvfrom(server, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr *>(&from), &fromLength);
      if (n > 0) {
        ::sendto(server, buffer.data(), static_cast<size_t>(n), 0, reinterpret_cast<sockaddr *>(&from), fromLength);
      }
    }
  });
  // A lost datagram ends the run with an error instead of hanging it.
  timeval clientWait{2, 0};
  ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &clientWait, sizeof clientWait);
  std::vector<uint8_t> out(static_cast<size_t>(size), 0x5A), in(2048);
  bool lost = false;
  for (auto _ : state) {
    if (lost) {
      break;
    }
    for (int i = 0; i < kBatch; ++i) {
      ::sendto(client, out.data(), out.size(), 0, reinterpret_cast<sockaddr *>(&serverAddress), sizeof serverAddress);
      if (::recv(client, in.data(), in.size(), 0) <= 0) {
        state.SkipWithError("no echo within 2 s");
        lost = true;
        break;
      }
    }
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
  stop = true;
  echo.join();
  ::close(server);
  ::close(client);
}

} // namespace

BENCHMARK(BM_BareUdpPingPong)->Name("bare_udp_ping_pong")->UseRealTime()->MinTime(0.3)->Repetitions(9);
BENCHMARK(BM_StackRoundTrip)->Name("stack_round_trip")->UseRealTime()->MinTime(0.3)->Repetitions(9);

int main(int argc, char **argv) {
  // Every thread of the process (the emulator's, the reactor's, the echo's)
  // inherits this placement.
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  CPU_SET(0, &cpus);
  if (sched_setaffinity(0, sizeof cpus, &cpus) != 0) {
    std::perror("sched_setaffinity");
  }
  SetLogFileName("/dev/null");
  CBenchResults::InitializeInterleaved(argc, argv);
  CBenchResults results;
  benchmark::RunSpecifiedBenchmarks(&results);
  benchmark::Shutdown();
  const double bare = results.MedianCounter("bare_udp_ping_pong", "items_per_second");
  const double stack = results.MedianCounter("stack_round_trip", "items_per_second");
  std::printf("round trips/s, medians of the repetitions: stack %.0f, bare UDP ping-pong %.0f\n", stack, bare);
  std::printf("stack/bare ratio: %.3f\n", CBenchResults::Ratio(stack, bare));
  return 0;
}
