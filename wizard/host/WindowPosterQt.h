#pragma once
// The Qt side of a page's state machine: each notification of a child
// operation is posted to the page widget as one registered QEvent type, and is
// handled there on the user-interface thread. Posting is safe from any thread;
// once Detach() has returned nothing more is posted.

#include "operations/WindowPoster.h"
#include "runtime/OsalThreadMutex.h"

#include <QEvent>

#include <atomic>
#include <cstdint>

class QObject;

// The event that carries a child's notification (message 1025) to its page.
class CStateMachineEvent : public QEvent {
public:
  CStateMachineEvent(uint32_t p_u32Message, KTX_StateMachine *p_poChild, uint32_t p_u32Param);

  // The event type, registered with Qt once per process.
  static QEvent::Type GetType();

  // What the poster wrote before the post is seen by the receiver through
  // Qt's queue. That queue's lock is invisible to the thread checker (the
  // toolkit is not built with it), so the event carries a release and acquire
  // pair of its own: Publish() on the posting thread, and each reader below
  // acquires.
  void Publish() { c_bPublished.store(true, std::memory_order_release); }
  uint32_t GetMessage() const { return Acquired().c_u32Message; }
  KTX_StateMachine *GetChild() const { return Acquired().c_poChild; }
  uint32_t GetParam() const { return Acquired().c_u32Param; }

private:
  const CStateMachineEvent &Acquired() const {
    (void)c_bPublished.load(std::memory_order_acquire);
    return *this;
  }

  uint32_t c_u32Message;
  KTX_StateMachine *c_poChild;
  uint32_t c_u32Param;
  std::atomic<bool> c_bPublished{false};
};

class CWindowPosterQt : public KTX_WindowPoster {
public:
  explicit CWindowPosterQt(QObject *p_poTarget);

  bool IsWindowAlive() override;
  bool PostNotification(uint32_t p_u32Message, KTX_StateMachine *p_poChild, uint32_t p_u32Param) override;

  // The target is going away: refuse every later post.
  void Detach();

private:
  OsalThreadMutex c_oLock;
  QObject *c_poTarget;
};
