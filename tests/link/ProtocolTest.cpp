// Protocol, transport list and reactor rules that need no peer.

#include "LinkPeer.h"

#include "link/ChannelList.h"
#include "link/ChannelOffline.h"
#include "link/DeviceAddress.h"
#include "link/ProtocolSupervisorMaster.h"
#include "link/TransportList.h"
#include "link/TransportRs485.h"
#include "link/TransportUdp.h"
#include "runtime/OsalTime.h"
#include "runtime/ReturnCode.h"
#include "support/LogReader.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace {

// A transport whose writes succeed or fail as the test says: it stands for the
// failures a real socket or port cannot be made to show on demand (a refused
// SO_BROADCAST, an abort seen by the transport at the last moment).
class ScriptedTransport : public KTX_Transport {
public:
  ScriptedTransport() : KTX_Transport(KTX_BASE_CLASS_TRANSPORT_UDP, KTX_TRANSPORT_ETHERNET) {}
  int GetReadHandle() override { return c_iNoHandle; }
  int GetWriteHandle() override { return c_iNoHandle; }
  int GetExceptHandle() override { return c_iNoHandle; }
  int32_t GetTimeOutMs(uint32_t) override { return 0; }
  int32_t ReadReady() override { return 0; }
  int32_t WriteReady() override { return 0; }
  int32_t ExceptReady() override { return 0; }
  int32_t SendMessage(KTX_Message *p_poMessage) override {
    ++c_i32Writes;
    if (c_i32Result == KTX_RC_ABORTING) {
      // As the serial transport does when it sees the abort request itself.
      p_poMessage->SetState(KTX_SM_STATE_ABORTED, 100, KTX_RC_ABORTED);
    }
    return c_i32Result;
  }
  std::atomic<int32_t> c_i32Result{KTX_RC_OK};
  std::atomic<int32_t> c_i32Writes{0};
};

// A protocol with a scripted transport, driven by the test thread alone.
struct ScriptedLink {
  KTX_ProtocolSupervisorMaster *poProtocol = new KTX_ProtocolSupervisorMaster();
  ScriptedTransport *poTransport = new ScriptedTransport();
  ScriptedLink() { EXPECT_EQ(poProtocol->Register(poTransport), KTX_RC_OK); }
  ~ScriptedLink() {
    poProtocol->Close();
    poTransport->Delete();
    poProtocol->Delete();
  }
};

KTX_DeviceAddress &Sensor() {
  static KTX_DeviceAddress address;
  address.SetStackVariable();
  address.Parse("127.0.0.1:9");
  return address;
}

TEST(TransportList, RegistersATransportOnceAndRefusesAFifth) {
  UseFreshLogFile("register");
  KTX_ProtocolSupervisorMaster *protocol = new KTX_ProtocolSupervisorMaster();
  KTX_TransportUdp *transports[5];
  for (auto *&t : transports) t = new KTX_TransportUdp();
  EXPECT_EQ(KTX_TransportList::Register(protocol, transports[0]), KTX_RC_OK);
  EXPECT_EQ(KTX_TransportList::Register(protocol, transports[0]), KTX_RC_OK);
  EXPECT_EQ(KTX_TransportList::GetTransportCount(KTX_TRANSPORT_ETHERNET), 1);
  for (int i = 1; i < 4; ++i) EXPECT_EQ(KTX_TransportList::Register(protocol, transports[i]), KTX_RC_OK);
  EXPECT_EQ(KTX_TransportList::Register(protocol, transports[4]), KTX_RC_INTERNAL_ERROR);
  EXPECT_TRUE(LogContains("KTX_TransportList::Register exceeded max count.  Ignored"));
  EXPECT_EQ(KTX_TransportList::GetTransportCount(KTX_TRANSPORT_ETHERNET), 4);
  KTX_TransportList::ClearTransportList();
  EXPECT_EQ(KTX_TransportList::GetTransportCount(KTX_TRANSPORT_ETHERNET), 0);
  for (auto *t : transports) t->Delete();
  protocol->Delete();
}

TEST(Protocol, RequestsThatCannotBeSentAreSettledAtOnce) {
  UseFreshLogFile("settle");
  KTX_ProtocolSupervisorMaster *protocol = new KTX_ProtocolSupervisorMaster();
  RecordingOperation *op = new RecordingOperation();
  KTX_DeviceAddress sensor;
  sensor.SetStackVariable();
  sensor.Parse("127.0.0.1:9");

  KTX_MessageSupervisor *noTransport = op->NewRequest(sensor, KTX_SMI_HELLO);
  EXPECT_EQ(protocol->SendMessage(noTransport), KTX_RC_OPERATION_FAILED);
  EXPECT_TRUE(LogContains("SendMessageOrResponse(MESSAGE_SUPERVISOR_"));

  KTX_MessageSupervisor *aborted = op->NewRequest(sensor, KTX_SMI_HELLO);
  aborted->SetState(KTX_SM_STATE_ABORT_REQUESTED, 0, 0);
  EXPECT_EQ(protocol->SendMessage(aborted), KTX_RC_ABORTING);

  ASSERT_TRUE(op->WaitForCount(2, 1000));
  const auto outcomes = op->Outcomes();
  ASSERT_EQ(outcomes.size(), 2u);
  EXPECT_EQ(outcomes[0].i32RequestResult, KTX_RC_OPERATION_FAILED);
  EXPECT_EQ(aborted->GetState(), KTX_SM_STATE_ABORTED);
  EXPECT_EQ(outcomes[1].i32RequestResult, KTX_RC_ABORTED);
  for (const auto &o : outcomes) op->Release(o.poRequest);
  op->Delete();
  protocol->Delete();
}

TEST(Protocol, DeadlineIsTheTimeOutPlusTwoSecondsCappedAtTen) {
  ReactorUnderTest reactor;
  KTX_ChannelList channels;
  KTX_DeviceAddress nobody;
  nobody.SetStackVariable();
  nobody.Parse("127.0.0.1:9");
  KTX_Channel *channel = nullptr;
  ASSERT_EQ(channels.GetChannel(nobody, channel), KTX_RC_OK);
  RecordingOperation *op = new RecordingOperation();
  struct Case {
    int32_t timeout;
    uint32_t expected;
  } cases[] = {{0, 2000}, {500, 2500}, {9000, 10000}};
  for (const Case &c : cases) {
    KTX_MessageSupervisor *m = op->NewRequest(nobody, KTX_SMI_HELLO);
    m->c_i32TimeOut = c.timeout;
    const uint32_t before = OsalGetTickCount();
    ASSERT_EQ(channel->Submit(m), KTX_RC_OK);
    const uint32_t after = OsalGetTickCount();
    EXPECT_GE(m->c_u32Deadline - before, c.expected);
    EXPECT_LE(m->c_u32Deadline - after, c.expected);
    // Settle it before the next one goes out.
    KTX_Message *taken = channel->GetProtocol()->TakePending(m->GetSequence());
    ASSERT_EQ(taken, m);
    taken->DecReferenceCount();
    op->Release(m);
  }
  op->Delete();
}

// Requests the protocol had accepted (re-sent after a time-out, or held back)
// and that the transport then refuses are settled with the refusal; before,
// codes that looked like "already settled" left them waiting for ever.
TEST(Protocol, AcceptedRequestsThatTheTransportRefusesAreSettled) {
  UseFreshLogFile("refused");
  ManualClock clock;
  struct Case {
    const char *name;
    bool heldBack; // the refused one was held back behind another, else re-sent
    int32_t refusal;
    int32_t state;
    int32_t result;
  } cases[] = {
      {"re-send, SO_BROADCAST refused", false, KTX_RC_OPERATION_FAILED, KTX_SM_STATE_CREATED, KTX_RC_OPERATION_FAILED},
      {"re-send, abort seen by the transport", false, KTX_RC_ABORTING, KTX_SM_STATE_ABORTED, KTX_RC_ABORTED},
      {"re-send, port gone", false, KTX_RC_COM_OPEN_FAILED, KTX_SM_STATE_CREATED, KTX_RC_COM_OPEN_FAILED},
      {"held back, SO_BROADCAST refused", true, KTX_RC_OPERATION_FAILED, KTX_SM_STATE_CREATED,
       KTX_RC_OPERATION_FAILED},
      {"held back, abort seen by the transport", true, KTX_RC_ABORTING, KTX_SM_STATE_ABORTED, KTX_RC_ABORTED},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedLink link;
    RecordingOperation *op = new RecordingOperation(true);
    KTX_MessageSupervisor *first = op->NewRequest(Sensor(), KTX_SMI_HELLO);
    first->SetRetries(c.heldBack ? 0 : 1);
    first->SetState(KTX_SM_STATE_CREATED, 0, KTX_RC_STATE_MACHINE_IN_PROGRESS);
    ASSERT_EQ(link.poProtocol->SendMessage(first), KTX_RC_OK);
    KTX_MessageSupervisor *refused = first;
    if (c.heldBack) {
      refused = op->NewRequest(Sensor(), KTX_SMI_HELLO);
      refused->SetState(KTX_SM_STATE_CREATED, 0, KTX_RC_STATE_MACHINE_IN_PROGRESS);
      bool settled = true;
      ASSERT_EQ(link.poProtocol->SendMessage(refused, &settled), KTX_RC_OK);
      EXPECT_FALSE(settled);
      EXPECT_EQ(link.poProtocol->GetHeldBackCount(), 1);
    }
    link.poTransport->c_i32Result = c.refusal;
    // The first one's deadline passes: it is re-sent, or it times out and the
    // held-back one goes out.
    clock.Set(clock.Get() + 2000);
    link.poProtocol->GetTimeOutMs(clock.Get());
    const auto outcomes = op->Outcomes();
    ASSERT_EQ(outcomes.size(), c.heldBack ? 2u : 1u);
    const auto &o = outcomes.back();
    EXPECT_FALSE(o.bAnswered);
    EXPECT_EQ(o.i32RequestState, c.state);
    EXPECT_EQ(o.i32RequestResult, c.result);
    EXPECT_EQ(link.poProtocol->GetPendingCount(), 0);
    EXPECT_EQ(link.poProtocol->GetHeldBackCount(), 0);
    EXPECT_EQ(link.poTransport->c_i32Writes, 2);
    op->Delete();
  }
  EXPECT_EQ(KTX_BaseClass::GetClassCounts(KTX_BASE_CLASS_MESSAGE_SUPERVISOR).i32Current, 0);
}

// The no-transport and abort paths notify with neither the protocol's nor the
// channel's lock held: another thread can take both while the handler runs.
TEST(Protocol, SettlingNotifiesWithNoLinkLockHeld) {
  UseFreshLogFile("locks");
  struct ProbingOperation : RecordingOperation {
    std::vector<KTX_BaseClass *> vpoLocks;
    std::vector<bool> vbFree;
    void ChildNotificationOfEvent(KTX_StateMachine *p_poChild) override {
      // Another thread takes the locks; held here, it would block until we return.
      auto taken = std::make_shared<std::promise<void>>();
      std::future<void> done = taken->get_future();
      std::vector<KTX_BaseClass *> locks = vpoLocks;
      std::thread probe([locks, taken] {
        for (KTX_BaseClass *object : locks) {
          KTX_ObjectLockGuard guard(*object);
        }
        taken->set_value();
      });
      vbFree.push_back(done.wait_for(std::chrono::seconds(2)) == std::future_status::ready);
      RecordingOperation::ChildNotificationOfEvent(p_poChild);
      probe.detach();
    }
  };
  ReactorUnderTest reactor;
  KTX_ChannelList channels;
  KTX_Channel *channel = nullptr;
  ASSERT_EQ(channels.GetChannel(Sensor(), channel), KTX_RC_OK);
  ASSERT_EQ(channel->Open(), KTX_RC_OK);
  ProbingOperation *op = new ProbingOperation();
  op->vpoLocks = {channel, channel->GetProtocol()};
  KTX_MessageSupervisor *aborted = op->NewRequest(Sensor(), KTX_SMI_HELLO);
  aborted->SetState(KTX_SM_STATE_ABORT_REQUESTED, 0, 0);
  bool settled = false;
  EXPECT_EQ(channel->Submit(aborted, &settled), KTX_RC_ABORTING);
  EXPECT_TRUE(settled);
  // Once the reactor has closed the link the protocol has no transport.
  reactor.Stop();
  KTX_MessageSupervisor *noTransport = op->NewRequest(Sensor(), KTX_SMI_HELLO);
  settled = false;
  EXPECT_EQ(channel->Submit(noTransport, &settled), KTX_RC_OPERATION_FAILED);
  EXPECT_TRUE(settled);
  ASSERT_EQ(op->vbFree.size(), 2u);
  EXPECT_TRUE(op->vbFree[0]) << "aborted";
  EXPECT_TRUE(op->vbFree[1]) << "no transport";
  for (const auto &o : op->Outcomes()) op->Release(o.poRequest);
  op->Delete();
}

// A re-target nobody will serve is answered at once, not after 60 s.
TEST(TransportList, RetargetThatNoWorkerServesIsAnsweredAtOnce) {
  UseFreshLogFile("retarget");
  OsalSetTestClockSpeed(100); // a 60 s wait would end as a time-out in 0.6 s
  KTX_TransportRs485 *transport = new KTX_TransportRs485();
  KTX_DeviceAddress port;
  port.SetStackVariable();
  ASSERT_EQ(port.Parse("COM5"), KTX_RC_OK);
  struct Case {
    const char *name;
    bool worker;                 // a worker is recorded when the request is made
    void (*end)();               // how it ends while the request waits
  } cases[] = {
      {"no worker at all", false, nullptr},
      {"the worker ends", true, [] { KTX_TransportList::SetWorkerThread(KTX_TRANSPORT_SERIAL, 0); }},
      {"the list is cleared at shutdown", true, [] { KTX_TransportList::ClearTransportList(); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Another thread stands for the worker; it never serves the request.
    KTX_TransportList::SetWorkerThread(KTX_TRANSPORT_SERIAL, c.worker ? OsalGetCurrentThreadId() + 1 : 0);
    std::future<int32_t> moved =
        std::async(std::launch::async, [&] { return KTX_TransportList::RetargetTransport(transport, port); });
    if (c.end != nullptr) {
      ASSERT_TRUE(WaitFor([] { return KTX_TransportList::GetRetargetRequestCount(KTX_TRANSPORT_SERIAL) == 1; }));
      c.end();
    }
    ASSERT_EQ(moved.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(moved.get(), KTX_RC_ABORTED);
    EXPECT_EQ(KTX_TransportList::GetRetargetRequestCount(KTX_TRANSPORT_SERIAL), 0);
  }
  KTX_TransportList::SetWorkerThread(KTX_TRANSPORT_SERIAL, 0);
  OsalSetTestClockSpeed(1);
  EXPECT_EQ(transport->GetReferenceCount(), 1) << "every queued request gave its reference back";
  transport->Delete();
}

TEST(MessageReactor, StartHooksRunOnceAndAnIdleReactorStopsQuickly) {
  ReactorUnderTest reactor;
  EXPECT_EQ(reactor.Get()->OnStart(), KTX_MessageReactor::c_i32AlreadyDone);
  EXPECT_EQ(reactor.Get()->OnPreStart(), KTX_MessageReactor::c_i32AlreadyDone);
  EXPECT_EQ(reactor.Get()->GetWorkerCount(), 0) << "no channel, no worker";
  // Stopped just as its thread begins a full wait: only the stop's wake-up
  // ends that wait before its time (the body's end is polled every 50 ms).
  const int32_t beat = reactor.Get()->GetHeartbeat();
  ASSERT_TRUE(WaitFor([&] { return reactor.Get()->GetHeartbeat() != beat; }));
  const uint32_t start = OsalGetTickCount();
  reactor.Stop();
  EXPECT_LT(OsalGetTickCount() - start, static_cast<uint32_t>(KTX_MessageReactor::c_i32MaxWaitMs / 2))
      << "a stop that waits out the reactor's pass lost its wake-up";
}

TEST(Channel, OfflineChannelSendsNothing) {
  KTX_ChannelList channels;
  KTX_DeviceAddress offline;
  offline.SetStackVariable();
  ASSERT_EQ(offline.Parse("Offline"), KTX_RC_OK);
  KTX_Channel *channel = nullptr;
  ASSERT_EQ(channels.GetChannel(offline, channel), KTX_RC_OK);
  EXPECT_EQ(channel->Open(), KTX_RC_OK);
  KTX_MessageSupervisor *m = KTX_MessageSupervisor::NewMessage();
  EXPECT_EQ(channel->Submit(m), KTX_RC_OPERATION_NOT_PERMITTED);
  m->Delete();
  KTX_DeviceAddress none;
  none.SetStackVariable();
  EXPECT_EQ(channels.GetChannel(none, channel), KTX_RC_INVALID_PARAMETER);
}

} // namespace
