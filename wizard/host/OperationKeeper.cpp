/*
 * Holds the state machines of destroyed pages until their operations end, with one process-wide
 * instance set from outside. Adopt points a machine's notifications at the keeper's own poster.
 * event() hands each arriving notification back to the machine that owns its child, and
 * ReleaseEnded then deletes every machine with no child and nothing pending. WaitForAll runs a
 * nested event loop that event() quits once the list is empty, or that a timer quits at the bound.
 */
#include "host/OperationKeeper.h"

#include "operations/StateMachineGUI.h"
#include "runtime/DebugLog.h"
#include "runtime/ReturnCode.h"

#include <QEventLoop>
#include <QTimer>

#include <algorithm>

namespace {

KTX_OperationKeeper *g_poKeeper = nullptr;

} // namespace

KTX_OperationKeeper::KTX_OperationKeeper() : c_oPoster(this) {}

KTX_OperationKeeper::~KTX_OperationKeeper() {
  // Detach comes first, so that nothing more is posted to the keeper while it is torn down; the
  // machines still listed are deleted whether or not they ended.
  c_oPoster.Detach();
  for (KTX_StateMachineGUI *machine : c_vpoMachines) {
    // Still running at the end of the bound: no notification reaches anybody any more.
    machine->SetWindow(nullptr);
    machine->Delete();
  }
  if (g_poKeeper == this) {
    g_poKeeper = nullptr;
  }
}

KTX_OperationKeeper *KTX_OperationKeeper::GetInstance() { return g_poKeeper; }

void KTX_OperationKeeper::SetInstance(KTX_OperationKeeper *p_poKeeper) { g_poKeeper = p_poKeeper; }

void KTX_OperationKeeper::Adopt(KTX_StateMachineGUI *p_poMachine) {
  p_poMachine->SetWindow(&c_oPoster);
  c_vpoMachines.push_back(p_poMachine);
}

bool KTX_OperationKeeper::WaitForAll(int p_iTimeoutMs) {
  ReleaseEnded();
  if (c_vpoMachines.empty()) {
    return true;
  }
  // The notification that ends the last one quits the loop.
  QEventLoop loop;
  QTimer bound;
  bound.setSingleShot(true);
  QObject::connect(&bound, &QTimer::timeout, &loop, &QEventLoop::quit);
  bound.start(p_iTimeoutMs);
  // c_poWaiting lets event() quit this loop early. It is cleared after exec returns, so a later
  // notification cannot quit a loop that no longer exists.
  c_poWaiting = &loop;
  loop.exec();
  c_poWaiting = nullptr;
  if (!c_vpoMachines.empty()) {
    KTX_LOG(KTX_WARNING, "%d operations of closed pages did not end within %d ms",
            static_cast<int>(c_vpoMachines.size()), p_iTimeoutMs);
  }
  return c_vpoMachines.empty();
}

bool KTX_OperationKeeper::event(QEvent *p_poEvent) {
  if (p_poEvent->type() != CStateMachineEvent::GetType()) {
    return QObject::event(p_poEvent);
  }
  auto *notification = static_cast<CStateMachineEvent *>(p_poEvent);
  // The first machine that accepts the child (KTX_RC_OK) owns it, so the search stops there.
  for (KTX_StateMachineGUI *machine : c_vpoMachines) {
    if (machine->RemovePendingObject(notification->GetChild()) == KTX_RC_OK) {
      break;
    }
  }
  ReleaseEnded();
  if (c_vpoMachines.empty() && c_poWaiting != nullptr) {
    c_poWaiting->quit();
  }
  return true;
}

void KTX_OperationKeeper::ReleaseEnded() {
  std::erase_if(c_vpoMachines, [](KTX_StateMachineGUI *p_poMachine) {
    if (p_poMachine->GetChildCount() > 0 || p_poMachine->GetPendingCount() > 0) {
      return false;
    }
    p_poMachine->SetWindow(nullptr);
    p_poMachine->Delete();
    return true;
  });
}
