/*
 * Runs the reactor on POSIX with poll and eventfd. The reactor thread's Run loop starts one
 * Ethernet worker and one serial worker as transports of each kind appear, then beats its
 * heartbeat every 500 ms or whenever it is woken. Each worker pass starts new transports, takes a
 * referenced snapshot of its category, waits on their descriptors plus its own eventfd for the
 * smallest time the transports report, calls back the ready ones and releases the references. Wake
 * writes to the eventfds so registrations and stops end a wait early, and Run keeps waking workers
 * until both report finished.
 */
#include "link/MessageReactor.h"

#include "link/Transport.h"
#include "link/TransportList.h"
#include "runtime/ActiveObjectBuilder.h"
#include "runtime/ActiveObjectBuilderSupervisor.h"
#include "runtime/DebugLog.h"
#include "runtime/OsalTime.h"
#include "runtime/ReturnCode.h"
#include "runtime/Thread.h"

#include <cerrno>
#include <cstdint>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace {

// The reactor whose workers a registration or re-target request wakes.
std::atomic<KTX_MessageReactor *> g_poWakeTarget{nullptr};

KTX_ActiveObject *MakeReactor() { return new KTX_MessageReactor(); }

// Reading an eventfd resets its counter to zero, so the next poll does not wake at once. The
// descriptor is non-blocking, so reading it when already empty just returns.
void DrainEvent(int p_iFd) {
  uint64_t value = 0;
  (void)::read(p_iFd, &value, sizeof value);
}

// The transports of a category with a reference each, in list order.
int32_t SnapshotTransports(int32_t p_i32Category, KTX_Transport *(&p_rapoOut)[KTX_TransportList::c_i32MaxTransports]) {
  // Stops at the first empty slot. Each transport returned holds a reference that
  // ReleaseTransports must drop at the end of the pass.
  int32_t count = 0;
  for (int32_t i = 0; i < KTX_TransportList::c_i32MaxTransports; ++i) {
    KTX_Transport *t = KTX_TransportList::AcquireTransport(p_i32Category, i);
    if (t == nullptr) {
      break;
    }
    p_rapoOut[count++] = t;
  }
  return count;
}

void ReleaseTransports(KTX_Transport *const *p_papoTransports, int32_t p_i32Count) {
  for (int32_t i = 0; i < p_i32Count; ++i) {
    p_papoTransports[i]->DecReferenceCount();
  }
}

// The wait of one pass: 500 ms, lowered to the smallest non-zero answer of the
// transports. They are asked with the clock's time: the expected end of the
// previous wait lies ahead of it when traffic woke the worker early, and
// deadlines and send delays (a busy sensor's 500 ms, a flash poll's 2 s) would
// then fall due too soon.
int32_t PassWait(KTX_Transport *const *p_papoTransports, int32_t p_i32Count, uint32_t p_u32Reference) {
  // Example: transports answering 0, 120 and 800 give a wait of 120. A 0 answer is ignored rather
  // than causing a poll that returns at once.
  int32_t wait = KTX_MessageReactor::c_i32MaxWaitMs;
  for (int32_t i = 0; i < p_i32Count; ++i) {
    const int32_t t = p_papoTransports[i]->GetTimeOutMs(p_u32Reference);
    if (t > 0 && t < wait) {
      wait = t;
    }
  }
  return wait;
}

// What one Ethernet pass waits on: one descriptor per transport that has any
// handle (its read handle, else its write or exception handle, with the events
// of every handle it has), then the worker's wake-up.
struct EthernetWaitSet {
  pollfd afds[KTX_TransportList::c_i32MaxTransports + 1];
  // The transport (index in the snapshot) of each descriptor.
  int32_t ai32Owner[KTX_TransportList::c_i32MaxTransports + 1];
  // Descriptors of transports; the wake-up is the one after them.
  int32_t i32Count = 0;
};

void CollectEthernetHandles(KTX_Transport *const *p_papoTransports, int32_t p_i32Count, int p_iWake,
                            EthernetWaitSet &p_roSet) {
  for (int32_t i = 0; i < p_i32Count; ++i) {
    const int read = p_papoTransports[i]->GetReadHandle();
    const int write = p_papoTransports[i]->GetWriteHandle();
    const int except = p_papoTransports[i]->GetExceptHandle();
    if (read < 0 && write < 0 && except < 0) {
      continue;
    }
    short events = 0;
    events |= read >= 0 ? POLLIN : 0;
    events |= write >= 0 ? POLLOUT : 0;
    events |= except >= 0 ? POLLPRI : 0;
    p_roSet.afds[p_roSet.i32Count] = pollfd{read >= 0 ? read : (write >= 0 ? write : except), events, 0};
    p_roSet.ai32Owner[p_roSet.i32Count++] = i;
  }
  // The wake-up sits at index i32Count, which is why the poll is given i32Count+1 descriptors.
  p_roSet.afds[p_roSet.i32Count] = pollfd{p_iWake, POLLIN, 0};
}

// Calls back each transport whose descriptor is ready, for each event it has.
void DispatchEthernetEvents(KTX_Transport *const *p_papoTransports, const EthernetWaitSet &p_roSet) {
  // Only the i32Count transport descriptors are visited; the wake-up is drained by the caller. A
  // transport with several events gets its read, write and exception callbacks in that order.
  for (int32_t k = 0; k < p_roSet.i32Count; ++k) {
    KTX_Transport *t = p_papoTransports[p_roSet.ai32Owner[k]];
    const short revents = p_roSet.afds[k].revents;
    // An error or hang-up on a socket is reported to the reader, which sees the failure.
    if ((revents & (POLLIN | POLLERR | POLLHUP)) != 0) {
      t->ReadReady();
    }
    if ((revents & POLLOUT) != 0) {
      t->WriteReady();
    }
    if ((revents & POLLPRI) != 0) {
      t->ExceptReady();
    }
  }
}

} // namespace

void KTX_MessageReactor::RegisterWithBuilder() {
  KTX_ActiveObjectBuilderSupervisor::RegisterFactory(KTX_BASE_CLASS_MESSAGE_REACTOR, &MakeReactor);
}

// Both finished flags start true, so Run's shutdown loop does not wait for a worker that was never
// created. An eventfd that fails to open stays -1, which the destructor checks.
KTX_MessageReactor::KTX_MessageReactor()
    : KTX_ActiveObject(KTX_BASE_CLASS_MESSAGE_REACTOR, nullptr, "MessageReactor", c_i32Priority, c_i32StackSize,
                       nullptr, 0),
      c_bPreStarted(false), c_bStarted(false), c_i32WorkerCount(0), c_apoWorkers{}, c_bEthernetFinished(true),
      c_bSerialFinished(true), c_bReady(false), c_bEthernetClosed(false), c_bHasEthernetWorker(false),
      c_bHasSerialWorker(false), c_iWakeEthernet(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)),
      c_iWakeSerial(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)), c_oHeartbeatWake(true) {}

KTX_MessageReactor::~KTX_MessageReactor() {
  KTX_MessageReactor *self = this;
  // The global target is cleared only if it still points here, so a reactor registered later keeps
  // its wake-ups.
  g_poWakeTarget.compare_exchange_strong(self, nullptr);
  for (int32_t i = 0; i < c_i32WorkerCount.load(); ++i) {
    c_apoWorkers[i]->Delete();
    c_apoWorkers[i] = nullptr;
  }
  if (c_iWakeEthernet >= 0) {
    ::close(c_iWakeEthernet);
  }
  if (c_iWakeSerial >= 0) {
    ::close(c_iWakeSerial);
  }
}

KTX_Thread *KTX_MessageReactor::GetWorker(int32_t p_i32Index) const {
  return p_i32Index >= 0 && p_i32Index < c_i32WorkerCount.load(std::memory_order_acquire) ? c_apoWorkers[p_i32Index]
                                                                                           : nullptr;
}

void KTX_MessageReactor::WakeCategory(int32_t p_i32Category) {
  // This is the transport list's wake function; it does nothing while no reactor is registered.
  if (KTX_MessageReactor *reactor = g_poWakeTarget.load(std::memory_order_acquire)) {
    reactor->Wake(p_i32Category);
  }
}

void KTX_MessageReactor::Wake(int32_t p_i32Category) {
  const uint64_t one = 1;
  // Category 0 wakes both workers. Each write adds 1 to the eventfd counter, which makes its poll
  // readable.
  if (p_i32Category == KTX_TRANSPORT_ETHERNET || p_i32Category == 0) {
    (void)::write(c_iWakeEthernet, &one, sizeof one);
  }
  if (p_i32Category == KTX_TRANSPORT_SERIAL || p_i32Category == 0) {
    (void)::write(c_iWakeSerial, &one, sizeof one);
  }
  // The heartbeat wake ends Run's 500 ms wait early, so a worker for a newly registered transport
  // is created without delay.
  c_oHeartbeatWake.Signal();
}

int32_t KTX_MessageReactor::OnCreate() { return KTX_RC_OK; }

int32_t KTX_MessageReactor::OnPreStart() {
  // exchange makes a repeated call answer c_i32AlreadyDone without registering again.
  if (c_bPreStarted.exchange(true)) {
    return c_i32AlreadyDone;
  }
  g_poWakeTarget.store(this, std::memory_order_release);
  // From here on, transport registrations and re-target requests wake this reactor's workers.
  KTX_TransportList::SetWakeFunction(&WakeCategory);
  return KTX_RC_OK;
}

int32_t KTX_MessageReactor::OnStart() {
  if (c_bStarted.exchange(true)) {
    return c_i32AlreadyDone;
  }
  // Workers blocked in WaitUntilReady may proceed once this is set.
  c_bReady.store(true, std::memory_order_release);
  return KTX_RC_OK;
}

int32_t KTX_MessageReactor::OnPreStop() {
  // Clearing ready before waking makes the woken workers see the stop state.
  c_bReady.store(false, std::memory_order_release);
  Wake(0);
  return KTX_RC_OK;
}

int32_t KTX_MessageReactor::OnStop() {
  const int32_t rc = KTX_TransportList::ClearTransportList();
  // Polls every 50 ms until the Ethernet worker has closed its transports or c_bReady is clear.
  while (c_bReady.load(std::memory_order_acquire) && !c_bEthernetClosed.load(std::memory_order_acquire)) {
    OsalSleep(50);
  }
  return rc;
}

int32_t KTX_MessageReactor::OnDestroy() {
  KTX_MessageReactor *self = this;
  g_poWakeTarget.compare_exchange_strong(self, nullptr);
  ForgetMessageReactor(this);
  return KTX_RC_OK;
}

void KTX_MessageReactor::CreateWorker(const char *p_szName, int32_t (*p_pfnBody)(void *, int32_t)) {
  const int32_t index = c_i32WorkerCount.load(std::memory_order_acquire);
  // At most eight workers are created; a further request is ignored.
  if (index >= c_i32MaxWorkers) {
    return;
  }
  KTX_Thread *worker = new KTX_Thread(p_pfnBody, p_szName, c_i32Priority, c_i32WorkerStackSize, this, 0);
  // The pointer is stored before the count is published with release, so GetWorker's acquire load
  // never sees an unset slot.
  c_apoWorkers[index] = worker;
  c_i32WorkerCount.store(index + 1, std::memory_order_release);
  worker->Start();
}

int32_t KTX_MessageReactor::Run(void *, int32_t) {
  // After a restart the workers made before run again.
  for (int32_t i = 0; i < c_i32WorkerCount.load(); ++i) {
    if (!c_apoWorkers[i]->IsRunning()) {
      c_apoWorkers[i]->Start();
    }
  }
  while (!IsStopRequested()) {
    // Each kind gets one worker for the reactor's lifetime. The finished flag is cleared before
    // creation so the shutdown loop below waits for that worker.
    if (!c_bHasSerialWorker.load() && KTX_TransportList::GetTransportCount(KTX_TRANSPORT_SERIAL) > 0) {
      c_bHasSerialWorker.store(true);
      c_bSerialFinished.store(false, std::memory_order_release);
      CreateWorker("ReactorSerial", &SerialWorker);
    }
    if (!c_bHasEthernetWorker.load() && KTX_TransportList::GetTransportCount(KTX_TRANSPORT_ETHERNET) > 0) {
      c_bHasEthernetWorker.store(true);
      c_bEthernetFinished.store(false, std::memory_order_release);
      CreateWorker("ReactorEthernet", &EthernetWorker);
    }
    AdvanceHeartbeat();
    c_oHeartbeatWake.Wait(c_i32MaxWaitMs);
  }
  // Workers may be blocked in poll, so they are woken every 50 ms until both have set their
  // finished flags.
  while (!c_bEthernetFinished.load(std::memory_order_acquire) || !c_bSerialFinished.load(std::memory_order_acquire)) {
    Wake(0);
    OsalSleep(50);
  }
  for (int32_t i = 0; i < c_i32WorkerCount.load(); ++i) {
    c_apoWorkers[i]->Suspend();
  }
  SetBodyFinished();
  return KTX_RC_OK;
}

bool KTX_MessageReactor::WaitUntilReady() {
  // Checks every 100 ms and gives up as soon as stop is requested.
  while (!c_bReady.load(std::memory_order_acquire)) {
    if (IsStopRequested()) {
      return false;
    }
    OsalSleep(100);
  }
  return true;
}

int32_t KTX_MessageReactor::EthernetWorker(void *p_poUser, int32_t) {
  return static_cast<KTX_MessageReactor *>(p_poUser)->RunEthernet();
}

int32_t KTX_MessageReactor::SerialWorker(void *p_poUser, int32_t) {
  return static_cast<KTX_MessageReactor *>(p_poUser)->RunSerial();
}

int32_t KTX_MessageReactor::RunEthernet() {
  uint32_t reference = OsalGetTickCount();
  // The transport list learns which thread serves Ethernet; the ID is reset to 0 on every way out
  // below.
  KTX_TransportList::SetWorkerThread(KTX_TRANSPORT_ETHERNET, OsalGetCurrentThreadId());
  if (WaitUntilReady()) {
    int32_t position = 0;
    // position is kept across passes and handed back to StartTransports on each pass.
    const int32_t rc = KTX_TransportList::StartTransports(KTX_TRANSPORT_ETHERNET, position);
    if (rc != KTX_RC_OK) {
      KTX_LOG(KTX_ERROR, "*** ERROR %d *** -- ThreadPreStart failed", rc);
    } else {
      while (!IsStopRequested()) {
        RunEthernetPass(position, reference);
      }
      FinishEthernet();
    }
  }
  KTX_TransportList::SetWorkerThread(KTX_TRANSPORT_ETHERNET, 0);
  // Set last, after the transports are closed, so Run's shutdown wait covers the closing.
  c_bEthernetFinished.store(true, std::memory_order_release);
  return KTX_RC_OK;
}

void KTX_MessageReactor::RunEthernetPass(int32_t &p_ri32Position, uint32_t &p_ru32Reference) {
  KTX_TransportList::StartTransports(KTX_TRANSPORT_ETHERNET, p_ri32Position);
  KTX_Transport *transports[KTX_TransportList::c_i32MaxTransports];
  const int32_t count = SnapshotTransports(KTX_TRANSPORT_ETHERNET, transports);
  EthernetWaitSet set;
  CollectEthernetHandles(transports, count, c_iWakeEthernet, set);
  const int32_t wait = PassWait(transports, count, OsalGetTickCount());
  // The expected end of this wait is recorded here; the next PassWait still asks with the current
  // tick.
  p_ru32Reference = OsalGetTickCount() + static_cast<uint32_t>(wait);
  const int ready = ::poll(set.afds, static_cast<nfds_t>(set.i32Count + 1), OsalTicksToRealMs(wait));
  if (ready < 0 && errno != EINTR) {
    KTX_LOG(KTX_ASSERT, "select returned SOCKET_ERROR");
    // A failing poll would otherwise spin, so the worker pauses one second before the next pass.
    OsalSleep(1000);
  } else if (ready > 0) {
    if (set.afds[set.i32Count].revents != 0) {
      // Draining before dispatch ensures a wake-up that arrives during the callbacks is seen by
      // the next poll.
      DrainEvent(c_iWakeEthernet);
    }
    DispatchEthernetEvents(transports, set);
  }
  ReleaseTransports(transports, count);
}

void KTX_MessageReactor::FinishEthernet() {
  KTX_LOG(KTX_INFO, "ThreadFinishEthernet");
  const int32_t rc = KTX_TransportList::CloseTransports(KTX_TRANSPORT_ETHERNET);
  if (rc == KTX_RC_OK) {
    // Only a successful close sets the flag that OnStop waits for.
    c_bEthernetClosed.store(true, std::memory_order_release);
  } else {
    KTX_LOG(KTX_ASSERT, "KTX_MessageReactor ==> ThreadFinishEthernet failed: %d", rc);
  }
}

int32_t KTX_MessageReactor::WaitForReadReadySerial(const int *p_piHandles, int32_t p_i32Count,
                                                   int32_t &p_ri32Index, int32_t p_i32Milliseconds) {
  pollfd fds[KTX_TransportList::c_i32MaxTransports + 1];
  int32_t owner[KTX_TransportList::c_i32MaxTransports + 1];
  int32_t n = 0;
  // Negative handles are skipped; owner maps each polled descriptor back to its index in
  // p_piHandles. Example: handles {-1, 7, 9} poll 7, 9 and the wake-up with owner {1, 2}, so a
  // ready 9 gives index 2.
  for (int32_t i = 0; i < p_i32Count && i < KTX_TransportList::c_i32MaxTransports; ++i) {
    if (p_piHandles[i] >= 0) {
      fds[n] = pollfd{p_piHandles[i], POLLIN, 0};
      owner[n++] = i;
    }
  }
  fds[n] = pollfd{c_iWakeSerial, POLLIN, 0};
  const int ready = ::poll(fds, static_cast<nfds_t>(n + 1), p_i32Milliseconds);
  if (ready < 0) {
    if (errno == EINTR) {
      // An interrupted wait counts as a timeout, so the caller simply begins another pass.
      return KTX_RC_TIME_OUT;
    }
    KTX_LOG(KTX_ERROR, "KTX_MessageReactor::WaitForReadReadySerial  Unexpected Error %d", errno);
    return KTX_RC_INTERNAL_ERROR;
  }
  if (fds[n].revents != 0) {
    DrainEvent(c_iWakeSerial);
  }
  // Only the first ready descriptor in handle order is reported. Other ready ports wait for the
  // next pass. A wake-up alone returns KTX_RC_TIME_OUT.
  for (int32_t k = 0; k < n; ++k) {
    if ((fds[k].revents & (POLLIN | POLLERR | POLLHUP)) != 0) {
      p_ri32Index = owner[k];
      return KTX_RC_OK;
    }
  }
  return KTX_RC_TIME_OUT;
}

int32_t KTX_MessageReactor::RunSerial() {
  int32_t position = 0;
  KTX_TransportList::SetWorkerThread(KTX_TRANSPORT_SERIAL, OsalGetCurrentThreadId());
  // Unlike the Ethernet worker, this loop does not wait for c_bReady before starting transports.
  while (!IsStopRequested()) {
    KTX_TransportList::StartTransports(KTX_TRANSPORT_SERIAL, position);
    KTX_Transport *transports[KTX_TransportList::c_i32MaxTransports];
    const int32_t count = SnapshotTransports(KTX_TRANSPORT_SERIAL, transports);
    int handles[KTX_TransportList::c_i32MaxTransports];
    for (int32_t i = 0; i < count; ++i) {
      handles[i] = transports[i]->GetReadHandle();
    }
    const int32_t wait = PassWait(transports, count, OsalGetTickCount());
    int32_t index = -1;
    const int32_t rc = WaitForReadReadySerial(handles, count, index, OsalTicksToRealMs(wait));
    if (rc == KTX_RC_OK) {
      // Exactly one transport is called back per pass.
      transports[index]->ReadReady();
    } else if (rc != KTX_RC_TIME_OUT) {
      KTX_LOG(KTX_ERROR, "%s::ThreadSerial Error WaitForReadReadySerial returned unexpected result %d", GetName(), rc);
      // Pausing after an unexpected failure keeps the loop from spinning.
      OsalSleep(500);
    }
    ReleaseTransports(transports, count);
  }
  KTX_LOG(KTX_INFO, "ThreadFinishSerial");
  const int32_t rc = KTX_TransportList::CloseTransports(KTX_TRANSPORT_SERIAL);
  if (rc != KTX_RC_OK) {
    KTX_LOG(KTX_ASSERT, "KTX_MessageReactor ==> ThreadFinishSerial failed: %d", rc);
  }
  KTX_TransportList::SetWorkerThread(KTX_TRANSPORT_SERIAL, 0);
  // Set last, after closing, so Run's shutdown wait ends only when the serial ports are closed.
  c_bSerialFinished.store(true, std::memory_order_release);
  return KTX_RC_OK;
}
