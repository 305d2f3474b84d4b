/*
 * Stands in as the window for a KTX_StateMachineGUI, so state-machine notifications that would go
 * to a window are queued here instead. The worker thread queues them under a mutex through
 * PostNotification. WaitAll drains the queue on the caller's thread, maps each notification to the
 * machine it waits for, feeds the progress bar, and decides when each machine has ended. On Ctrl-C
 * or time-out it aborts the children, then allows a grace period for the sensor to be brought
 * back. Notifications that belong to no current wait are kept for the next one. Every machine that
 * ended holds a reference until the runner is destroyed.
 */
#include "CliRunner.h"

#include "CliInterrupt.h"
#include "CliProgress.h"

#include "operations/ComEraseConfig.h"
#include "operations/ComFileWriterGUI.h"
#include "operations/ComFlashFileWriter.h"
#include "operations/SoftwareUpdater.h"
#include "operations/StateMachine.h"
#include "operations/StateMachineGUI.h"
#include "runtime/ReturnCode.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace {

// The states in which an operation brings the sensor back to its normal
// program before it reports how it ended.
bool IsWayBack(int32_t p_i32State) {
  return p_i32State == KTX_CFWG_STATE_BRINGING_BACK || p_i32State == KTX_SU_STATE_BRINGING_BACK ||
         p_i32State == KTX_CEC_STATE_BRINGING_BACK || p_i32State == KTX_CFFW_STATE_BRINGING_BACK;
}

} // namespace

// The GUI object posts to this runner; c_bAlive stays true until the destructor.
CCliRunner::CCliRunner() : c_poGui(new KTX_StateMachineGUI(this)), c_bAlive(true) {}

// Teardown order: running children are aborted and deregistered, and then posting is refused. Only
// after that are the queued and kept notifications released, the references taken for ended
// machines dropped, and the GUI deleted.
CCliRunner::~CCliRunner() {
  c_poGui->AbortChildren();
  c_poGui->DeregisterAllChildren();
  {
    std::lock_guard<std::mutex> lock(c_oMutex);
    c_bAlive = false;
  }
  c_poGui->SetWindow(nullptr);
  Release(TakePosted(0));
  Release(c_voKept);
  for (KTX_StateMachine *ended : c_vpoEnded) ended->DecReferenceCount();
  c_poGui->Delete();
}

void CCliRunner::Watch(int32_t p_i32ClassType) {
  c_poGui->SetMessage(p_i32ClassType, KTX_WM_STATE_MACHINE_NOTIFICATION);
}

bool CCliRunner::IsWindowAlive() {
  std::lock_guard<std::mutex> lock(c_oMutex);
  return c_bAlive;
}

// Returns false once the destructor has started, so late notifications from the worker are not
// queued.
bool CCliRunner::PostNotification(uint32_t /*p_u32Message*/, KTX_StateMachine *p_poChild, uint32_t p_u32Param) {
  std::lock_guard<std::mutex> lock(c_oMutex);
  if (!c_bAlive) return false;
  c_voPosted.push_back(Posted{p_poChild, p_u32Param});
  c_oPosted.notify_all();
  return true;
}

std::vector<CCliRunner::Posted> CCliRunner::TakePosted(uint32_t p_u32WaitMs) {
  std::unique_lock<std::mutex> lock(c_oMutex);
  if (p_u32WaitMs > 0) {
    // Waits at most p_u32WaitMs for a first notification; with 0 it takes whatever is queued at
    // once.
    c_oPosted.wait_for(lock, std::chrono::milliseconds(p_u32WaitMs), [this] { return !c_voPosted.empty(); });
  }
  std::vector<Posted> taken;
  taken.swap(c_voPosted);
  return taken;
}

void CCliRunner::Release(const std::vector<Posted> &p_voPosted) {
  for (const Posted &posted : p_voPosted) {
    // Each notification taken from the queue is handed back to the GUI as no longer pending.
    c_poGui->RemovePendingObject(posted.poChild);
  }
}

CCliRunner::Outcome CCliRunner::Wait(KTX_StateMachine *p_poMachine, const std::vector<int32_t> &p_vi32Ends,
                                     uint32_t p_u32TimeoutMs, CCliProgress *p_poProgress) {
  // A wait for one machine; nullptr waits for the next end of any watched child.
  return WaitAll({p_poMachine}, p_vi32Ends, p_u32TimeoutMs, p_poProgress).front();
}

void CCliRunner::Interrupt() { c_poGui->AbortChildren(); }

std::vector<CCliRunner::Outcome> CCliRunner::WaitAll(const std::vector<KTX_StateMachine *> &p_vpoMachines,
                                                     const std::vector<int32_t> &p_vi32Ends, uint32_t p_u32TimeoutMs,
                                                     CCliProgress *p_poProgress) {
  using Clock = std::chrono::steady_clock;
  // A machine that never ends keeps state 0 and a null poChild; only its result is overwritten
  // below.
  std::vector<Outcome> outcomes(p_vpoMachines.size(), Outcome{0, KTX_RC_OK, false, false, nullptr});
  std::vector<bool> ended(p_vpoMachines.size(), false);
  // Ended on their own, before any abort: their outcome stands.
  std::vector<bool> endedFirst(p_vpoMachines.size(), false);
  std::vector<int> percents(p_vpoMachines.size(), 0);
  size_t endedCount = 0;
  const bool bounded = p_u32TimeoutMs != c_u32NoTimeout;
  // Without a bound the deadline is never checked, so its value does not matter.
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(bounded ? p_u32TimeoutMs : 0);
  Clock::time_point abortDeadline{};
  bool aborting = false;
  bool interrupted = false;
  bool timedOut = false;
  bool announced = false;
  int interruptsAtAbort = 0;
  // Which of the machines waited for p_poChild is (nullptr: any watched child).
  auto indexOf = [&p_vpoMachines](KTX_StateMachine *p_poChild) -> size_t {
    for (size_t i = 0; i < p_vpoMachines.size(); ++i) {
      if (p_vpoMachines[i] == nullptr || p_vpoMachines[i] == p_poChild) return i;
    }
    return p_vpoMachines.size();
  };
  std::vector<Posted> pending;
  // Notifications kept by an earlier wait are handled before new ones, in their original order.
  pending.swap(c_voKept);
  while (endedCount < p_vpoMachines.size()) {
    // The queue is polled in c_u32SliceMs steps only when nothing kept is waiting to be handled.
    std::vector<Posted> posted = TakePosted(pending.empty() ? c_u32SliceMs : 0);
    posted.insert(posted.begin(), pending.begin(), pending.end());
    pending.clear();
    std::vector<Posted> consumed;
    for (const Posted &p : posted) {
      const size_t i = indexOf(p.poChild);
      // A wait for any machine takes one end; the others that came with it
      // are the next wait's.
      if (i == p_vpoMachines.size() || (ended[i] && p_vpoMachines[i] == nullptr)) {
        c_voKept.push_back(p);
        continue;
      }
      consumed.push_back(p);
      // Notifications for a machine that has already ended are taken off the queue but otherwise
      // ignored.
      if (ended[i]) continue;
      const int32_t state = KTX_StateMachineGUI::GetParamState(p.u32Param);
      if (p_poProgress != nullptr) {
        // The bar shows the mean of all machines' progress: two machines at 40 and 80 show 60.
        percents[i] = p.poChild->GetProgress();
        int sum = 0;
        for (int percent : percents) sum += percent;
        p_poProgress->Update(sum / static_cast<int>(percents.size()));
      }
      // The stopping message appears once, at the first way-back state after an abort began.
      if (aborting && !announced && IsWayBack(state)) {
        announced = true;
        if (p_poProgress != nullptr) p_poProgress->Finish();
        std::fprintf(stderr, "stopping; bringing the sensor back to its normal program, Ctrl-C again to leave it as it is\n");
      }
      // An empty list of end states makes the first notification the end; aborted and failed
      // states always end the wait.
      const bool end = p_vi32Ends.empty() || std::find(p_vi32Ends.begin(), p_vi32Ends.end(), state) != p_vi32Ends.end() ||
                       state == KTX_SM_STATE_ABORTED || state == KTX_SM_STATE_FAILED;
      if (!end) continue;
      ended[i] = true;
      endedFirst[i] = !aborting;
      ++endedCount;
      Outcome &outcome = outcomes[i];
      outcome.i32State = state;
      outcome.i32Result = p.poChild->GetLeafResult();
      outcome.poChild = p.poChild;
      // The reference keeps outcome.poChild valid for the caller until the runner's destructor
      // drops it.
      p.poChild->IncReferenceCount();
      c_vpoEnded.push_back(p.poChild);
      // An abort whose leaf result is still OK is reported as KTX_RC_ABORTED.
      if (state == KTX_SM_STATE_ABORTED && outcome.i32Result == KTX_RC_OK) outcome.i32Result = KTX_RC_ABORTED;
    }
    Release(consumed);
    if (c_fnTick) c_fnTick();
    if (endedCount == p_vpoMachines.size()) break;
    const Clock::time_point now = Clock::now();
    // The first Ctrl-C, or reaching the deadline, starts one abort; interrupted and timedOut
    // record which of the two it was.
    if (!aborting && (CCliInterrupt::IsInterrupted() || (bounded && now >= deadline))) {
      aborting = true;
      interrupted = CCliInterrupt::IsInterrupted();
      timedOut = !interrupted;
      interruptsAtAbort = CCliInterrupt::Count();
      // Long enough for an operation to bring its sensor back (a mode change
      // with its reboot), which a second interrupt cuts short.
      abortDeadline = now + std::chrono::milliseconds(c_u32WayBackGraceMs);
      Interrupt();
    } else if (aborting && CCliInterrupt::Count() > interruptsAtAbort) {
      // Again: the operation gives the way back up and ends at once.
      interruptsAtAbort = CCliInterrupt::Count();
      interrupted = true;
      // A second Ctrl-C cuts the grace period down to c_u32AbortGraceMs, but never lengthens it.
      abortDeadline = std::min(abortDeadline, now + std::chrono::milliseconds(c_u32AbortGraceMs));
      Interrupt();
    } else if (aborting && now >= abortDeadline) {
      break;
    }
  }
  if (p_poProgress != nullptr) p_poProgress->Finish();
  // Machines that ended before the abort keep their outcome; all others get KTX_RC_ABORTED after
  // an interrupt or KTX_RC_TIME_OUT after a time-out, an interrupt taking precedence.
  for (size_t i = 0; i < outcomes.size(); ++i) {
    if (endedFirst[i]) continue;
    Outcome &outcome = outcomes[i];
    outcome.bInterrupted = interrupted;
    outcome.bTimedOut = timedOut && !interrupted;
    if (interrupted) {
      outcome.i32Result = KTX_RC_ABORTED;
    } else if (outcome.bTimedOut) {
      outcome.i32Result = KTX_RC_TIME_OUT;
    }
  }
  return outcomes;
}
