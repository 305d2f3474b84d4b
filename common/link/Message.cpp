/*
 * Makes a request's retries and expected responses restorable across repeated submissions.
 * BeginSubmission records both on the first call. Each later call drops the earlier round's
 * responses, restores both counts and resets the result to in progress, and UseRetry counts the
 * restored retries down.
 */
#include "link/Message.h"

#include "runtime/ReturnCode.h"

KTX_Message::KTX_Message(int32_t p_i32ClassType)
    : KTX_StateMachine(p_i32ClassType), c_i32TimeOut(0), c_u32Deadline(0), c_i32ExpectedResponses(1), c_i32SendDelay(0),
      c_u32SendTime(0), c_i32Sequence(0), c_i32Retries(c_i32DefaultRetries), c_bSubmitted(false),
      c_i32SubmittedRetries(c_i32DefaultRetries), c_i32SubmittedExpectedResponses(1) {
  c_oDestination.SetStackVariable();
  c_oSource.SetStackVariable();
}

KTX_Message::~KTX_Message() = default;

void KTX_Message::BeginSubmission() {
  if (!c_bSubmitted) {
    c_bSubmitted = true;
    c_i32SubmittedRetries = c_i32Retries;
    c_i32SubmittedExpectedResponses = c_i32ExpectedResponses;
    return;
  }
  // The responses of the earlier round are children of this request.
  DeregisterAllChildren();
  c_i32Retries = c_i32SubmittedRetries;
  c_i32ExpectedResponses = c_i32SubmittedExpectedResponses;
  SetResult(KTX_RC_STATE_MACHINE_IN_PROGRESS);
}

bool KTX_Message::UseRetry() {
  if (c_i32Retries <= 0) {
    return false;
  }
  --c_i32Retries;
  return true;
}
