/*
 * Sends one message through the link and blocks until the message's child notification settles it,
 * until the time-out, or until Ctrl-C. ChildNotificationOfEvent runs on another thread; it stores
 * the answer and signals under the mutex that Exchange waits on.
 */
#include "CliRequest.h"

#include "CliInterrupt.h"

#include "link/Channel.h"
#include "link/MessageSupervisor.h"
#include "runtime/ReturnCode.h"

#include <chrono>

CCliRequest::CCliRequest() : KTX_StateMachine(KTX_BASE_CLASS_COM_BASE), c_bSettled(false), c_oAnswer{} {}

void CCliRequest::ChildNotificationOfEvent(KTX_StateMachine *p_poChild) {
  Answer answer{};
  answer.i32Result = p_poChild->GetResult();
  // A response child means the sensor answered: the transport result becomes OK, and the sensor's
  // own code, the message id and the payload are copied from the child.
  if (KTX_StateMachine *child = p_poChild->GetNextChild(nullptr)) {
    auto *response = static_cast<KTX_MessageSupervisor *>(child);
    answer.i32Result = KTX_RC_OK;
    answer.i32SensorResult = response->GetResult();
    answer.u16MessageId = response->GetMessageId();
    answer.vu8Payload.resize(static_cast<size_t>(response->GetRemaining()));
    if (!answer.vu8Payload.empty()) {
      response->GetBytes(answer.vu8Payload.data(), static_cast<int32_t>(answer.vu8Payload.size()));
    }
  } else if (answer.i32Result == KTX_RC_OK) {
    // Finishing with OK but without any response is turned into KTX_RC_OPERATION_FAILED, so a
    // request never reads as answered without data.
    answer.i32Result = KTX_RC_OPERATION_FAILED;
  }
  std::lock_guard<std::mutex> lock(c_oMutex);
  c_oAnswer = std::move(answer);
  c_bSettled = true;
  c_oSettled.notify_all();
}

int32_t CCliRequest::Exchange(KTX_Channel &p_roChannel, KTX_MessageSupervisor *p_poMessage, int32_t p_i32TimeoutMs,
                              Answer &p_roAnswer) {
  {
    std::lock_guard<std::mutex> lock(c_oMutex);
    // Cleared before the message is registered, so an answer left over from an earlier exchange
    // cannot end this wait.
    c_bSettled = false;
  }
  int32_t rc = p_poMessage->RegisterParent(this);
  if (rc == KTX_RC_OK) {
    rc = p_roChannel.Submit(p_poMessage);
  }
  if (rc == KTX_RC_OK) {
    // Waited for in short slices so that Ctrl-C gives the request up at once.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(p_i32TimeoutMs);
    std::unique_lock<std::mutex> lock(c_oMutex);
    for (;;) {
      // Each slice of c_i32SliceMs (20 ms) returns early once the answer is settled; otherwise the
      // interrupt and the deadline are checked.
      if (c_oSettled.wait_for(lock, std::chrono::milliseconds(c_i32SliceMs), [&] { return c_bSettled; })) {
        p_roAnswer = c_oAnswer;
        break;
      }
      if (CCliInterrupt::IsInterrupted()) {
        rc = KTX_RC_ABORTED;
        break;
      }
      if (std::chrono::steady_clock::now() >= deadline) {
        rc = KTX_RC_TIME_OUT;
        break;
      }
    }
  }
  // The message is detached and deleted on every path, including a failed registration or
  // submission.
  p_poMessage->DeregisterParent(this);
  p_poMessage->Delete();
  // A transport failure wins; otherwise the result is the answer's i32Result, which may still
  // carry KTX_RC_OPERATION_FAILED.
  return rc != KTX_RC_OK ? rc : p_roAnswer.i32Result;
}
