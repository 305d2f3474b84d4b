/*
 * Brings a sensor into a requested program and mode and checks that it rebooted into it. Run sends
 * a status request, and each settled request comes back through ChildNotificationOfEvent, which
 * keeps it in c_poAnswered and passes its result to OnAnswer. OnAnswer moves the state from asking
 * to ordered, confirmed and waiting, sending the next request at each step. The waiting step polls
 * until the time of last boot changes or the reboot limit runs out, and orders once more if the
 * sensor seems to have ignored the order. Only one request is in flight, held in c_poRequest;
 * Abort takes it away under c_oLock.
 */
#include "operations/ComSetMode.h"

#include "link/Channel.h"
#include "link/DeviceAddress.h"
#include "link/MessageSupervisor.h"
#include "runtime/DebugLog.h"
#include "runtime/OsalTime.h"
#include "runtime/ReturnCode.h"

KTX_ComSetMode::KTX_ComSetMode(KTX_Channel *p_poChannel, const KTX_DeviceAddress *p_poAddress,
                               int32_t p_i32RequestedMode, uint32_t p_u32Flags)
    : KTX_ComBase(KTX_BASE_CLASS_COM_SET_MODE, p_poChannel, p_poAddress), c_i32RequestedMode(p_i32RequestedMode),
      c_u32ExpectedProgramId(0), c_u32ProgramId(0), c_u32Mode(0), c_bForce((p_u32Flags & c_u32FlagForce) != 0),
      c_u32WaitStart(0), c_poRequest(nullptr) {
  // Requested mode 1 maps differently on serial addresses, so the address kind is checked once
  // here.
  const bool serial = p_poAddress != nullptr && p_poAddress->GetKind() == KTX_ADDRESS_SERIAL;
  MapMode(p_i32RequestedMode, serial, c_u32ProgramId, c_u32Mode, c_u32ExpectedProgramId);
}

KTX_ComSetMode::~KTX_ComSetMode() {
  ReleaseMessage(c_poRequest);
  ReleaseMessage(c_poAnswered);
}

void KTX_ComSetMode::MapMode(int32_t p_i32RequestedMode, bool p_bSerial, uint32_t &p_ru32ProgramId,
                             uint32_t &p_ru32Mode, uint32_t &p_ru32Expected) {
  // Example: mode 1 over serial gives program 1 and mode 256, and anywhere else program 3 and mode
  // 1024. An unlisted value is used as the program id, with mode 1024 and expected program 0.
  switch (p_i32RequestedMode) {
  case 1:
    p_ru32ProgramId = p_bSerial ? 1 : 3;
    p_ru32Mode = p_bSerial ? 256 : 1024;
    p_ru32Expected = p_ru32ProgramId;
    break;
  case 256:
    p_ru32ProgramId = 1;
    p_ru32Mode = 256;
    p_ru32Expected = 1;
    break;
  case 512:
    p_ru32ProgramId = 2;
    p_ru32Mode = 512;
    p_ru32Expected = 2;
    break;
  case 768:
  case 1024:
    p_ru32ProgramId = 3;
    p_ru32Mode = static_cast<uint32_t>(p_i32RequestedMode);
    p_ru32Expected = 3;
    break;
  default:
    p_ru32ProgramId = static_cast<uint32_t>(p_i32RequestedMode);
    p_ru32Mode = 1024;
    p_ru32Expected = 0;
    break;
  }
}

// The reply must list exactly the three items asked for, in the same order, each with its packed
// length. A wrong tag or bytes left over give KTX_RC_INTERNAL_ERROR, and a boot time shorter than
// c_i32TextLength gives KTX_RC_MESSAGE_CORRUPTED.
int32_t KTX_ComSetMode::DecodeStatus(KTX_MessageSupervisor &p_roResponse, uint32_t &p_ru32ProgramId,
                                     uint32_t &p_ru32ProgramMode, KTX_DateTime &p_roBootTime) {
  uint16_t item = 0;
  int32_t rc = p_roResponse.GetUint16(&item);
  if (rc == KTX_RC_OK && item != KTX_SMIG_PROGRAM_ID) rc = KTX_RC_INTERNAL_ERROR;
  if (rc == KTX_RC_OK) rc = p_roResponse.ExpectPackedUint32(4);
  if (rc == KTX_RC_OK) rc = p_roResponse.GetUint32(&p_ru32ProgramId);
  if (rc == KTX_RC_OK) rc = p_roResponse.GetUint16(&item);
  if (rc == KTX_RC_OK && item != KTX_SMIG_PROGRAM_MODE) rc = KTX_RC_INTERNAL_ERROR;
  if (rc == KTX_RC_OK) rc = p_roResponse.ExpectPackedUint32(4);
  if (rc == KTX_RC_OK) rc = p_roResponse.GetUint32(&p_ru32ProgramMode);
  if (rc == KTX_RC_OK) rc = p_roResponse.GetUint16(&item);
  if (rc == KTX_RC_OK && item != KTX_SMIG_TIME_LAST_BOOT) rc = KTX_RC_INTERNAL_ERROR;
  if (rc == KTX_RC_OK) rc = p_roResponse.ExpectPackedUint32(KTX_DateTime::c_i32TextLength);
  char text[KTX_DateTime::c_i32TextLength];
  if (rc == KTX_RC_OK) {
    rc = p_roResponse.GetRemaining() >= KTX_DateTime::c_i32TextLength
             ? p_roResponse.GetBytes(reinterpret_cast<uint8_t *>(text), KTX_DateTime::c_i32TextLength)
             : KTX_RC_MESSAGE_CORRUPTED;
  }
  if (rc == KTX_RC_OK) {
    // The text carries no terminator, so its length is passed along with it.
    p_roBootTime.FromText(text, KTX_DateTime::c_i32TextLength);
    if (p_roResponse.GetRemaining() != 0) rc = KTX_RC_INTERNAL_ERROR;
  }
  return rc;
}

int32_t KTX_ComSetMode::SendStatusRequest(int32_t p_i32Retries, int32_t p_i32SendDelay) {
  // Any earlier settled request is dropped before a new one is made.
  ReleaseMessage(c_poAnswered);
  KTX_MessageSupervisor *request = NewRequest();
  if (request == nullptr) {
    return KTX_RC_MALLOC_FAILED;
  }
  request->SetMessageId(KTX_SMI_GET);
  int32_t rc = request->PutUint16(KTX_SMIG_PROGRAM_ID);
  if (rc == KTX_RC_OK) rc = request->PutUint16(KTX_SMIG_PROGRAM_MODE);
  if (rc == KTX_RC_OK) rc = request->PutUint16(KTX_SMIG_TIME_LAST_BOOT);
  if (rc != KTX_RC_OK) {
    ReleaseMessage(request);
    return rc;
  }
  // A negative count keeps the request's default retries.
  if (p_i32Retries >= 0) {
    request->SetRetries(p_i32Retries);
  }
  request->c_i32SendDelay = p_i32SendDelay;
  return SubmitRequest(request, c_oLock, c_poRequest);
}

int32_t KTX_ComSetMode::SendModeChange(int32_t p_i32Delay, int32_t p_i32Retries) {
  ReleaseMessage(c_poAnswered);
  KTX_MessageSupervisor *request = NewRequest();
  if (request == nullptr) {
    return KTX_RC_MALLOC_FAILED;
  }
  request->SetMessageId(KTX_SMI_SET_MODE);
  // Six words: the delay, the program id, the mode and three zero words.
  int32_t rc = request->PutUint32(static_cast<uint32_t>(p_i32Delay));
  if (rc == KTX_RC_OK) rc = request->PutUint32(c_u32ProgramId);
  if (rc == KTX_RC_OK) rc = request->PutUint32(c_u32Mode);
  for (int32_t i = 0; i < 3 && rc == KTX_RC_OK; ++i) rc = request->PutUint32(0);
  if (rc != KTX_RC_OK) {
    ReleaseMessage(request);
    return rc;
  }
  if (p_i32Retries >= 0) {
    request->SetRetries(p_i32Retries);
  }
  return SubmitRequest(request, c_oLock, c_poRequest);
}

int32_t KTX_ComSetMode::Run() {
  {
    OsalThreadMutexGuard guard(c_oLock);
    // Refused while a request is in flight or once the operation has ended.
    if (c_poRequest != nullptr || IsOver()) {
      return KTX_RC_OPERATION_NOT_PERMITTED;
    }
    SetState(KTX_CSM_STATE_ASKING, 20, KTX_RC_IN_PROGRESS);
  }
  const int32_t rc = SendStatusRequest(-1, 0);
  if (rc != KTX_RC_IN_PROGRESS) {
    // A failed first submit fails the operation; the caller still gets the submit's result.
    FailStep(rc);
  }
  return rc;
}

void KTX_ComSetMode::FailStep(int32_t p_i32Result) {
  // The settled request is released first; the operation is then failed unless it has already
  // ended.
  ReleaseMessage(c_poAnswered);
  FailUnlessOver(c_oLock, p_i32Result);
}

void KTX_ComSetMode::OnAnswer(int32_t p_i32Result) {
  // The first child of the settled request is its response. It may be missing, which is reported
  // as an internal error only where the response is decoded.
  auto *response = static_cast<KTX_MessageSupervisor *>(c_poAnswered->GetNextChild(nullptr));
  uint32_t programId = 0;
  uint32_t programMode = 0;
  KTX_DateTime bootTime;
  int32_t rc = KTX_RC_OK;
  switch (GetState()) {
  case KTX_CSM_STATE_ASKING:
    rc = p_i32Result;
    if (rc == KTX_RC_OK) {
      rc = response != nullptr ? DecodeStatus(*response, programId, programMode, bootTime) : KTX_RC_INTERNAL_ERROR;
    }
    if (rc != KTX_RC_OK) {
      FailStep(rc);
      return;
    }
    c_oBootTime = bootTime;
    c_u32ProgramModeRead = programMode;
    // With force the order is always sent, even to a sensor already in the mode.
    if (!c_bForce) {
      // Example: requested mode 512 and a mode read of 0x0203. The low byte is masked off, 0x0200
      // equals 512, so nothing is sent and the operation is done.
      const bool there = c_i32RequestedMode == c_i32FlashWriterMode
                             ? programId == c_u32ExpectedProgramId
                             : (programMode & ~0xFFu) == static_cast<uint32_t>(c_i32RequestedMode);
      if (there) {
        ReleaseMessage(c_poAnswered);
        Advance(KTX_CSM_STATE_DONE, 100, KTX_RC_OK);
        return;
      }
    }
    Advance(KTX_CSM_STATE_ORDERED, 50, KTX_RC_IN_PROGRESS);
    // The first order goes out with c_i32FirstOrderDelayMs and the default retries; the
    // confirmation that follows uses delay 1 and no retries.
    rc = SendModeChange(c_i32FirstOrderDelayMs, -1);
    break;
  case KTX_CSM_STATE_ORDERED:
    // A sensor that refuses the order will not reboot: waiting for it is pointless.
    if (p_i32Result != KTX_RC_OK && p_i32Result != KTX_RC_TIME_OUT) {
      FailStep(p_i32Result);
      return;
    }
    Advance(KTX_CSM_STATE_CONFIRMED, 60, KTX_RC_IN_PROGRESS);
    // The reboot wait is timed from this confirmation.
    c_u32WaitStart = OsalGetTickCount();
    rc = SendModeChange(1, 0);
    break;
  case KTX_CSM_STATE_CONFIRMED:
    Advance(KTX_CSM_STATE_WAITING, 90, KTX_RC_IN_PROGRESS);
    // Only an answered confirmation restarts the wait; after a time-out the start set in the order
    // step stands.
    if (p_i32Result == KTX_RC_OK) {
      c_u32WaitStart = OsalGetTickCount();
    }
    rc = SendStatusRequest(c_i32PollRetries, 0);
    break;
  case KTX_CSM_STATE_WAITING: {
    bool decoded = false;
    if (p_i32Result == KTX_RC_OK) {
      rc = response != nullptr ? DecodeStatus(*response, programId, programMode, bootTime) : KTX_RC_INTERNAL_ERROR;
      if (rc != KTX_RC_OK) {
        FailStep(rc);
        return;
      }
      decoded = true;
    }
    // Unsigned subtraction keeps the elapsed time right across a wrap of the tick count.
    const uint32_t waited = OsalGetTickCount() - c_u32WaitStart;
    const bool late = waited > c_u32RebootLimitMs;
    // A reboot shows only in a decoded reply whose time of last boot differs by at least a second
    // from the one read in the asking step.
    const bool rebooted = p_i32Result != KTX_RC_TIME_OUT && decoded &&
                          KTX_DateTime::SecondsBetween(c_oBootTime, bootTime) != 0;
    // At most one new order, sent only after c_u32ReorderAfterMs and only on a reply that still
    // shows the old boot time.
    if (decoded && !rebooted && !late && !c_bReordered && waited > c_u32ReorderAfterMs) {
      c_bReordered = true;
      KTX_LOG(KTX_INFO, "Mode change: the sensor has not rebooted %u ms after the order, ordering again", waited);
      Advance(KTX_CSM_STATE_CONFIRMED, 60, KTX_RC_IN_PROGRESS);
      rc = SendModeChange(1, 0);
      break;
    }
    if (decoded) {
      c_u32ProgramModeRead = programMode;
      c_u32ModeAfterOrder = programMode;
    }
    // Past c_u32RebootLimitMs without a reboot, or after a reboot into another program, the
    // operation fails. Without a decoded reply, programId is still 0 in the log.
    if (late || rebooted) {
      ReleaseMessage(c_poAnswered);
      // A sensor whose time of last boot stayed put has not rebooted, whatever
      // program it runs: it ignored the order.
      if (rebooted && programId == c_u32ExpectedProgramId) {
        Advance(KTX_CSM_STATE_DONE, 100, KTX_RC_OK);
      } else {
        KTX_LOG(KTX_INFO, rebooted ? "Mode change: the sensor rebooted into program %u, not %u"
                                   : "Mode change: the sensor did not reboot (program %u, expected %u)",
                programId, c_u32ExpectedProgramId);
        FailStep(KTX_RC_OPERATION_FAILED);
      }
      return;
    }
    Advance(KTX_CSM_STATE_WAITING, 90, KTX_RC_IN_PROGRESS);
    // Polling goes on with c_i32PollDelayMs between requests.
    rc = SendStatusRequest(c_i32PollRetries, c_i32PollDelayMs);
    break;
  }
  default:
    ReleaseMessage(c_poAnswered);
    return;
  }
  // Any request that did not go out fails the operation; OK from a finishing step is accepted.
  if (rc != KTX_RC_IN_PROGRESS && rc != KTX_RC_OK) {
    FailStep(rc);
  }
}

void KTX_ComSetMode::ChildNotificationOfEvent(KTX_StateMachine *p_poChild) {
  // A null child, or a child of another class, fails the operation outright.
  if (p_poChild == nullptr || p_poChild->GetClassType() != KTX_BASE_CLASS_MESSAGE_SUPERVISOR) {
    SetFailed(KTX_RC_INTERNAL_ERROR);
  } else {
    // Taken out under the lock; the rest runs without it.
    KTX_MessageSupervisor *answered = TakeAnswered(p_poChild, c_oLock, c_poRequest);
    if (answered == nullptr) {
      // A request given up by an abort: its late settlement changes nothing.
      return;
    }
    if (IsOver()) {
      ReleaseMessage(answered);
      return;
    }
    c_poAnswered = answered;
    // The child's state decides the step: abort ends the operation as aborted, failure fails it,
    // and anything else is the answer for the current step.
    const int32_t state = p_poChild->GetState();
    const int32_t r = p_poChild->GetLeafResult();
    if (state == KTX_SM_STATE_ABORT_REQUESTED || state == KTX_SM_STATE_ABORTED) {
      ReleaseMessage(c_poAnswered);
      SetAborted(KTX_RC_ABORTED);
    } else if (state == KTX_SM_STATE_FAILED) {
      FailStep(r);
    } else {
      OnAnswer(r);
    }
  }
  // Reached after every handled answer and after a child of the wrong class.
  NotifyParentOfEvent();
}

int32_t KTX_ComSetMode::Abort() {
  KTX_MessageSupervisor *request = nullptr;
  {
    OsalThreadMutexGuard guard(c_oLock);
    if (IsOver()) {
      return KTX_RC_ABORTED;
    }
    // The request is taken out under the lock, then aborted and released after the lock is
    // dropped.
    c_bAborting = true;
    request = c_poRequest;
    c_poRequest = nullptr;
    SetState(KTX_SM_STATE_ABORT_REQUESTED, 99, KTX_RC_ABORTING);
  }
  if (request != nullptr) {
    request->Abort();
    ReleaseMessage(request);
  }
  SetAborted(KTX_RC_ABORTED);
  NotifyParentOfEvent();
  return KTX_RC_ABORTED;
}
