/*
 * Turns the flash file writer's states and progress into the page-level states of a configuration
 * write. NewWorker builds the worker: a flash writer that reboots first and ends in mode
 * c_i32FinalMode. ChildNotificationOfEvent receives each worker report. Under c_oLock it maps the
 * worker state to a page state and a share of the 0 to 100 bar. On an end it keeps the outcome and
 * takes the worker out, then hands both to EndReport once the lock is released. WayBackState lets
 * the base class show the bring-back state while the worker returns the sensor to its normal
 * program.
 */
#include "operations/ComFileWriterGUI.h"

#include "operations/ComFlashFileWriter.h"
#include "runtime/DebugLog.h"
#include "runtime/ReturnCode.h"

#include <new>

KTX_ComFileWriterGUI::KTX_ComFileWriterGUI(uint32_t p_u32FileId, KTX_Buffer *p_poBuffer, KTX_DeviceState *p_poDevice)
    : KTX_ComFileBaseGUI(KTX_BASE_CLASS_COM_FILE_WRITER_GUI, p_u32FileId, p_poBuffer, p_poDevice) {}

bool KTX_ComFileWriterGUI::SupportsFile(uint32_t p_u32FileId) const { return p_u32FileId == c_u32FileConfig; }

// Built with nothrow new, so a failed allocation returns nullptr to the caller instead of
// throwing.
KTX_StateMachine *KTX_ComFileWriterGUI::NewWorker(KTX_Channel *p_poChannel, const KTX_DeviceAddress &p_roAddress) {
  return new (std::nothrow) KTX_ComFlashFileWriter(c_u32FileId, c_poBuffer, p_poChannel, &p_roAddress,
                                                   c_i32FinalMode, KTX_ComFlashFileWriter::c_u32FlagRebootFirst);
}

// Only the worker's bring-back state has a page counterpart; every other worker state gives 0.
int32_t KTX_ComFileWriterGUI::WayBackState(int32_t p_i32WorkerState) const {
  return p_i32WorkerState == KTX_CFFW_STATE_BRINGING_BACK ? KTX_CFWG_STATE_BRINGING_BACK : 0;
}

void KTX_ComFileWriterGUI::ChildNotificationOfEvent(KTX_StateMachine *p_poChild) {
  // Decided under the lock; the worker is detached after it.
  KTX_StateMachine *dropped = nullptr;
  bool done = false;
  int32_t result = KTX_RC_OK;
  {
    OsalThreadMutexGuard guard(c_oLock);
    // Reports from a worker that has already been taken out, or that arrive after the page has
    // ended, are dropped.
    if (p_poChild == nullptr || IsOver() || p_poChild != c_poWorker) {
      return;
    }
    if (p_poChild->GetClassType() != KTX_BASE_CLASS_COM_FLASH_FILE_WRITER) {
      KTX_LOG(KTX_ASSERT, "Unknown child for KTX_ComFileWriterGUI::ChildNotificationOfEvent");
      return;
    }
    const int32_t state = p_poChild->GetState();
    const int32_t progress = p_poChild->GetProgress();
    result = p_poChild->GetLeafResult();
    switch (state) {
    case KTX_CFFW_STATE_REBOOTING_FLASH_WRITER:
      // The first reboot reports its steps; the page sees the sending start.
      return;
    case KTX_SM_STATE_ABORT_REQUESTED:
    case KTX_SM_STATE_ABORTED:
      KTX_LOG(KTX_DBG3, "FileWriterGUI aborted");
      KeepOutcome(p_poChild);
      SetState(KTX_SM_STATE_ABORTED, 100, KTX_RC_ABORTED);
      dropped = TakeWorker();
      break;
    case KTX_SM_STATE_FAILED:
      KTX_LOG(KTX_DBG3, "FileWriterGUI child failed: %d", result);
      KeepOutcome(p_poChild);
      SetState(KTX_SM_STATE_FAILED, 100, result);
      dropped = TakeWorker();
      break;
    case KTX_CFFW_STATE_SENDING:
      KTX_LOG(KTX_DBG3, "FileWriterGUI sending");
      // Sending fills 0 to 80 of the page's bar: worker progress 50 gives 50 * 80 / 100 = 40.
      SetState(KTX_CFWG_STATE_SENDING, progress * 80 / 100, KTX_RC_IN_PROGRESS);
      break;
    case KTX_CFFW_STATE_WRITING_FLASH:
      KTX_LOG(KTX_DBG3, "FileWriterGUI writing flash");
      // The flash commit maps onto the bar from 80 upward: worker progress 49 gives 49 * 19 / 100
      // + 80 = 89, because integer division drops the fraction.
      SetState(KTX_CFWG_STATE_WRITING_FLASH, progress * 19 / 100 + 80, KTX_RC_IN_PROGRESS);
      break;
    case KTX_CFFW_STATE_CLOSING:
      KTX_LOG(KTX_DBG3, "FileWriterGUI closing file");
      SetState(KTX_CFWG_STATE_CLOSING, progress * 19 / 100 + 81, KTX_RC_IN_PROGRESS);
      break;
    case KTX_CFFW_STATE_REBOOTING_FINAL:
      KTX_LOG(KTX_DBG3, "FileWriterGUI rebooting");
      SetState(KTX_CFWG_STATE_REBOOTING, 99, KTX_RC_IN_PROGRESS);
      break;
    case KTX_CFFW_STATE_BRINGING_BACK:
      KTX_LOG(KTX_DBG3, "FileWriterGUI bringing the sensor back");
      SetState(KTX_CFWG_STATE_BRINGING_BACK, 99, KTX_RC_IN_PROGRESS);
      break;
    // Unlike failure and abort, no page state is set here; the finished state reaches EndReport
    // through done and KTX_CFWG_STATE_DONE.
    case KTX_CFFW_STATE_DONE:
      KTX_LOG(KTX_DBG3, "FileWriterGUI DONE");
      KeepOutcome(p_poChild);
      dropped = TakeWorker();
      done = true;
      break;
    default:
      KTX_LOG(KTX_ASSERT, "FileWriterGUI unknown child state: %d", state);
      break;
    }
  }
  // On an in-progress state, dropped stays nullptr and done stays false, so only the page's new
  // state is reported.
  EndReport(dropped, done, KTX_CFWG_STATE_DONE, result);
}
