#include "operations/ComFileReaderGUI.h"

#include "link/Channel.h"
#include "link/DeviceAddress.h"
#include "operations/ComFileReaderSnapshot.h"
#include "operations/DeviceState.h"
#include "runtime/DebugLog.h"
#include "runtime/ReturnCode.h"

#include <new>

KTX_ComFileReaderGUI::KTX_ComFileReaderGUI(uint32_t p_u32FileId, KTX_Buffer *p_poBuffer, KTX_DeviceState *p_poDevice,
                                           const int32_t *p_pi32Options)
    : KTX_ComFileBaseGUI(KTX_BASE_CLASS_COM_FILE_READER_GUI, p_u32FileId, p_poBuffer, p_poDevice),
      c_bHasOptions(p_pi32Options != nullptr), c_ai32Options{0, 0} {
  if (p_pi32Options != nullptr) {
    c_ai32Options[0] = p_pi32Options[0];
    c_ai32Options[1] = p_pi32Options[1];
  }
}

int32_t KTX_ComFileReaderGUI::Start(void *p_pvContext, KTX_StateMachine *p_poParent) {
  if (WasStarted()) {
    return KTX_RC_ALREADY_STARTED_UNNAMED;
  }
  if (c_u32FileId != c_u32FileSnapshot && c_u32FileId != c_u32FileLog && c_u32FileId != c_u32FileConfig) {
    return KTX_RC_FILE_ACCESS_NOT_SUPPORTED;
  }
  if (c_poDevice == nullptr || c_poBuffer == nullptr) {
    return KTX_RC_INVALID_PARAMETER;
  }
  c_pvContext = p_pvContext;
  KTX_DeviceAddress address;
  address.SetStackVariable();
  c_poDevice->GetAddress(address);
  KTX_Channel *channel = c_poDevice->AcquireChannel();
  KTX_ComFileReader *reader = nullptr;
  if (c_u32FileId == c_u32FileSnapshot) {
    auto *snapshot = new (std::nothrow) KTX_ComFileReaderSnapshot(c_u32FileId, c_poBuffer, channel, &address);
    if (snapshot != nullptr) {
      const int32_t quality = c_bHasOptions && c_ai32Options[0] == 8 ? c_ai32Options[1] : c_i32DefaultQuality;
      snapshot->SetOptions(1, static_cast<uint32_t>(quality));
    }
    reader = snapshot;
  } else {
    reader = new (std::nothrow) KTX_ComFileReader(c_u32FileId, c_poBuffer, channel, &address);
  }
  if (channel != nullptr) {
    channel->DecReferenceCount();
  }
  if (reader == nullptr) {
    return KTX_RC_MALLOC_FAILED;
  }
  return StartWorker(reader, p_poParent);
}

void KTX_ComFileReaderGUI::ChildNotificationOfEvent(KTX_StateMachine *p_poChild) {
  // Decided under the lock; the worker is closed or detached after it.
  KTX_StateMachine *dropped = nullptr;
  KTX_ComFileReader *closing = nullptr;
  bool done = false;
  int32_t result = KTX_RC_OK;
  {
    OsalThreadMutexGuard guard(c_oLock);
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
      SetState(KTX_CFRG_STATE_READING, reader->GetProgress(), KTX_RC_IN_PROGRESS);
      break;
    case KTX_CFR_STATE_END_OF_FILE:
      KTX_LOG(KTX_DBG3, "FileReaderGUI reading complete");
      SetState(KTX_CFRG_STATE_CLOSING, 99, KTX_RC_IN_PROGRESS);
      closing = reader;
      break;
    case KTX_CFR_STATE_CLOSED:
      KTX_LOG(KTX_DBG3, "FileReaderGUI DONE");
      dropped = TakeWorker();
      done = true;
      break;
    default:
      KTX_LOG(KTX_ASSERT, "FileReaderGUI unknown state: %d", state);
      break;
    }
  }
  if (closing != nullptr) {
    const int32_t rc = closing->Close();
    if (rc != KTX_RC_IN_PROGRESS && rc != KTX_RC_OK) {
      OsalThreadMutexGuard guard(c_oLock);
      if (c_poWorker == closing && !c_bAborting) {
        SetState(KTX_SM_STATE_FAILED, 100, rc);
        dropped = TakeWorker();
      }
    }
  }
  Release(dropped);
  if (done) {
    OsalThreadMutexGuard guard(c_oLock);
    if (!c_bAborting) {
      SetState(KTX_CFRG_STATE_DONE, 100, result);
    }
  }
  NotifyParentOfEvent();
}
