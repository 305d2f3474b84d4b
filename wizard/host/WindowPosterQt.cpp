/*
 * Turns notifications into CStateMachineEvent objects posted to a target QObject. One mutex
 * serialises each post against Detach, so a post either completes before the target is cleared or
 * is refused.
 */
#include "host/WindowPosterQt.h"

#include <QCoreApplication>

CStateMachineEvent::CStateMachineEvent(uint32_t p_u32Message, KTX_StateMachine *p_poChild, uint32_t p_u32Param)
    : QEvent(GetType()), c_u32Message(p_u32Message), c_poChild(p_poChild), c_u32Param(p_u32Param) {}

QEvent::Type CStateMachineEvent::GetType() {
  // The function-local static registers the type on the first call only, and its initialisation is
  // thread-safe.
  static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

CWindowPosterQt::CWindowPosterQt(QObject *p_poTarget) : c_poTarget(p_poTarget) {}

bool CWindowPosterQt::IsWindowAlive() {
  OsalThreadMutexGuard guard(c_oLock);
  return c_poTarget != nullptr;
}

bool CWindowPosterQt::PostNotification(uint32_t p_u32Message, KTX_StateMachine *p_poChild, uint32_t p_u32Param) {
  OsalThreadMutexGuard guard(c_oLock);
  // False tells the caller nothing was queued: after Detach, or when no QCoreApplication exists.
  // Otherwise Qt owns the event and deletes it after delivery.
  if (c_poTarget == nullptr || QCoreApplication::instance() == nullptr) {
    return false;
  }
  auto *event = new CStateMachineEvent(p_u32Message, p_poChild, p_u32Param);
  event->Publish();
  QCoreApplication::postEvent(c_poTarget, event);
  return true;
}

void CWindowPosterQt::Detach() {
  OsalThreadMutexGuard guard(c_oLock);
  c_poTarget = nullptr;
}
