/*
 * Reads a snapshot, the log or the configuration for a page: NewWorker builds a plain reader, or
 * for the snapshot one whose open request carries a quality, and ChildNotificationOfEvent turns
 * each reader state into this machine's reading, closing, done, failed or aborted state. When the
 * reader reaches the end of the file the handler asks it to close, outside the lock, and its
 * CLOSED state then ends this machine as done through EndReport. Report sorts a state and result
 * pair into what the page acts on.
 */
#include "operations/ComFileReaderGUI.h"

#include "operations/ComFileReaderSnapshot.h"
#include "runtime/DebugLog.h"
#include "runtime/ReturnCode.h"

#include <new>

KTX_ComFileReaderGUI::KTX_ComFileReaderGUI(uint32_t p_u32FileId, KTX_Buffer *p_poBuffer, KTX_DeviceState *p_poDevice,
                                           const int32_t *p_pi32Options)
    : KTX_ComFileBaseGUI(KTX_BASE_CLASS_COM_FILE_READER_GUI, p_u32FileId, p_poBuffer, p_poDevice),
      c_bHasOptions(p_pi32Options != nullptr), c_ai32Options{0, 0} {
  // The pair is copied, so the caller's array need not outlive this machine.
  if (p_pi32Options != nullptr) {
    c_ai32Options[0] = p_pi32Options[0];
    c_ai32Options[1] = p_pi32Options[1];
  }
}

bool KTX_ComFileReaderGUI::SupportsFile(uint32_t p_u32FileId) const {
  return p_u32FileId == c_u32FileSnapshot || p_u32FileId == c_u32FileLog || p_u32FileId == c_u32FileConfig;
}

KTX_StateMachine *KTX_ComFileReaderGUI::NewWorker(KTX_Channel *p_poChannel, const KTX_DeviceAddress &p_roAddress) {
  if (c_u32FileId != c_u32FileSnapshot) {
    return new (std::nothrow) KTX_ComFileReader(c_u32FileId, c_poBuffer, p_poChannel, &p_roAddress);
  }
  auto *snapshot = new (std::nothrow) KTX_ComFileReaderSnapshot(c_u32FileId, c_poBuffer, p_poChannel, &p_roAddress);
  if (snapshot != nullptr) {
    // The options give the quality only when their first value is 8: (8, 90) gives 90, while (5,
    // 90) or no options give 50.
    const int32_t quality = c_bHasOptions && c_ai32Options[0] == 8 ? c_ai32Options[1] : c_i32DefaultQuality;
    snapshot->SetOptions(1, static_cast<uint32_t>(quality));
  }
  return snapshot;
}

void KTX_ComFileReaderGUI::ChildNotificationOfEvent(KTX_StateMachine *p_poChild) {
  // Decided under the lock; the worker is closed or detached after it.
  KTX_StateMachine *dropped = nullptr;
  KTX_ComFileReader *closing = nullptr;
  bool done = false;
  int32_t result = KTX_RC_OK;
  {
    OsalThreadMutexGuard guard(c_oLock);
    // Reports from a worker that is no longer linked, or after this machine ended, are ignored, so
    // a late report after Abort changes nothing.
    if (p_poChild == nullptr || IsOver() || p_poChild != c_poWorker) {
      return;
    }
    if (p_poChild->GetClassType() != KTX_BASE_CLASS_COM_FILE_READER) {
      KTX_LOG(KTX_ASSERT, "Unknown child for KTX_ComFileReaderGUI::ChildNotificationOfEvent");
      return;
    }
    auto *reader = static_cast<KTX_ComFileReader *>(p_poChild);
    const int32_t state = reader->GetState();
    result = reader->GetResult();
    switch (state) {
    case KTX_SM_STATE_ABORT_REQUESTED:
    case KTX_SM_STATE_ABORTED:
      KTX_LOG(KTX_DBG3, state == KTX_SM_STATE_ABORTED ? "FileReaderGUI aborted" : "FileReaderGUI aborting");
      // Both abort states of the reader end this machine as aborted, with the reader's result.
      SetState(KTX_SM_STATE_ABORTED, 100, result);
      dropped = TakeWorker();
      break;
    case KTX_SM_STATE_FAILED:
      KTX_LOG(KTX_DBG3, "FileReaderGUI failed: %d", result);
      SetState(KTX_SM_STATE_FAILED, 100, result);
      dropped = TakeWorker();
      break;
    case KTX_CFR_STATE_CREATED:
    case KTX_CFR_STATE_READING:
      KTX_LOG(KTX_DBG3, "FileReaderGUI reading");
      // CREATED is shown as reading too; the percentage is the reader's own.
      SetState(KTX_CFRG_STATE_READING, reader->GetProgress(), KTX_RC_IN_PROGRESS);
      break;
    case KTX_CFR_STATE_END_OF_FILE:
      KTX_LOG(KTX_DBG3, "FileReaderGUI reading complete");
      SetState(KTX_CFRG_STATE_CLOSING, 99, KTX_RC_IN_PROGRESS);
      // Close is called only after the lock is released, since it makes and sends a new request.
      closing = reader;
      break;
    case KTX_CFR_STATE_CLOSED:
      KTX_LOG(KTX_DBG3, "FileReaderGUI DONE");
      dropped = TakeWorker();
      // EndReport then enters DONE at 100 unless an abort came in meanwhile.
      done = true;
      break;
    default:
      // Other states change nothing here; EndReport still notifies the parent.
      KTX_LOG(KTX_ASSERT, "FileReaderGUI unknown state: %d", state);
      break;
    }
  }
  if (closing != nullptr) {
    const int32_t rc = closing->Close();
    // A close that is refused or fails to send ends this machine as failed, unless the worker was
    // taken away or an abort came in meanwhile.
    if (rc != KTX_RC_IN_PROGRESS && rc != KTX_RC_OK) {
      OsalThreadMutexGuard guard(c_oLock);
      if (c_poWorker == closing && !c_bAborting) {
        SetState(KTX_SM_STATE_FAILED, 100, rc);
        dropped = TakeWorker();
      }
    }
  }
  EndReport(dropped, done, KTX_CFRG_STATE_DONE, result);
}

KTX_ComFileReaderGUI::EReport KTX_ComFileReaderGUI::Report(int32_t p_i32State, int32_t p_i32Result) {
  // The result is checked before the state: (READING, IN_PROGRESS) gives UnderWay, (DONE, OK)
  // gives Done, (CLOSING, OK) gives Other, and (DONE, any error) gives Failed.
  if (p_i32Result == KTX_RC_ABORTED) {
    return EReport::Aborted;
  }
  if (p_i32Result != KTX_RC_OK && p_i32Result != KTX_RC_IN_PROGRESS &&
      p_i32Result != KTX_RC_STATE_MACHINE_IN_PROGRESS) {
    return EReport::Failed;
  }
  if (p_i32State == KTX_CFRG_STATE_OPENING || p_i32State == KTX_CFRG_STATE_READING) {
    return EReport::UnderWay;
  }
  return p_i32State == KTX_CFRG_STATE_DONE ? EReport::Done : EReport::Other;
}
