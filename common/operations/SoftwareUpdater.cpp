/*
 * Installs a software file on a sensor. Start either installs at once or first runs a
 * KTX_DeviceStateReader child for the boot-loader and software versions. Once that read ends,
 * Install parses the file header, picks the mode the final reboot should reach, and skips the
 * write when the installed version already matches. Otherwise Install starts a
 * KTX_ComFlashFileWriter child. ChildNotificationOfEvent maps the children's states onto the
 * updater's own state and progress, while Abort stops whichever child runs. Children are detached
 * under c_oLock and aborted or released outside it.
 */
#include "operations/SoftwareUpdater.h"

#include "app/RuntimeDriver.h"
#include "buffers/BufferDiskFile.h"
#include "link/Channel.h"
#include "link/DeviceAddress.h"
#include "link/MessageIds.h"
#include "operations/ComFlashFileWriter.h"
#include "operations/DeviceState.h"
#include "operations/DeviceStateReader.h"
#include "runtime/DebugLog.h"
#include "runtime/ReturnCode.h"

#include <new>

namespace {

// Little-endian: the bytes 00 00 01 00 give 65536.
uint32_t LoadLe32(const uint8_t *p_pu8Bytes) {
  return uint32_t{p_pu8Bytes[0]} | (uint32_t{p_pu8Bytes[1]} << 8) | (uint32_t{p_pu8Bytes[2]} << 16) |
         (uint32_t{p_pu8Bytes[3]} << 24);
}

// Byte offsets within the file header: the load address and the program id, both read as 32-bit
// little-endian, and the version text.
constexpr int32_t c_i32LoadAddressAt = 12;
constexpr int32_t c_i32ProgramIdAt = 28;
constexpr int32_t c_i32VersionAt = 80;

} // namespace

KTX_SoftwareUpdater::KTX_SoftwareUpdater(uint32_t p_u32Options)
    : KTX_ComBase(KTX_BASE_CLASS_SOFTWARE_UPDATER, nullptr, nullptr), c_poDevice(nullptr),
      c_u32Options(p_u32Options), c_poReader(nullptr), c_poWriter(nullptr) {}

KTX_SoftwareUpdater::~KTX_SoftwareUpdater() {
  TakeAndReleaseChild(c_oLock, c_poWriter);
  TakeAndReleaseChild(c_oLock, c_poReader);
  if (c_poDevice != nullptr) {
    c_poDevice->DecReferenceCount();
  }
}

// Needs at least c_i32HeaderLength bytes. The result is the version parse's, so both numbers are
// filled in even when the version text fails.
int32_t KTX_SoftwareUpdater::ParseHeader(const uint8_t *p_pu8Header, int32_t p_i32Length,
                                         KTX_SoftwareFileHeader &p_roHeader) {
  if (p_pu8Header == nullptr || p_i32Length < c_i32HeaderLength) {
    return KTX_RC_FILE_INVALID_FORMAT;
  }
  p_roHeader.u32LoadAddress = LoadLe32(p_pu8Header + c_i32LoadAddressAt);
  p_roHeader.u32ProgramId = LoadLe32(p_pu8Header + c_i32ProgramIdAt);
  return p_roHeader.oVersion.FromText(reinterpret_cast<const char *>(p_pu8Header + c_i32VersionAt),
                                      KTX_Version::c_i32TextLength);
}

// Picks the program mode the writer's final reboot should reach. Program id 1 gives 256 over a
// serial address and 768 otherwise, 2 gives 512, and 3 gives 768. Any other id gives 0, which
// Install treats as an invalid file. The values match the Boot Loader, Burn In and Normal entries
// among the mode names.
int32_t KTX_SoftwareUpdater::FinalMode(uint32_t p_u32ProgramId, bool p_bSerial) {
  switch (p_u32ProgramId) {
  case 1:
    return p_bSerial ? 256 : 768;
  case 2:
    return 512;
  case 3:
    return 768;
  default:
    return 0;
  }
}



int32_t KTX_SoftwareUpdater::Start(KTX_DeviceState *p_poDevice, const char *p_szFileName,
                                   KTX_StateMachine *p_poParent) {
  {
    OsalThreadMutexGuard guard(c_oLock);
    // A running updater holds c_poDevice, so a second Start fails until a failed start clears it
    // again.
    if (c_poDevice != nullptr) {
      return KTX_RC_ALREADY_STARTED_UNNAMED;
    }
    if (p_poDevice == nullptr) {
      return KTX_RC_INVALID_PARAMETER;
    }
    c_strFileName = p_szFileName != nullptr ? p_szFileName : "";
    p_poDevice->IncReferenceCount();
    c_poDevice = p_poDevice;
  }
  if (p_poParent != nullptr) {
    RegisterParent(p_poParent);
  }
  int32_t rc = KTX_RC_OK;
  // With the skip option the file is installed at once with no version check. Otherwise Install
  // runs later, from ChildNotificationOfEvent, when the reader ends.
  if ((c_u32Options & c_u32OptionSkipVersionCheck) != 0) {
    rc = Install(false);
  } else {
    static const uint16_t items[2] = {KTX_SMIG_BOOT_LOADER_VERSION, KTX_SMIG_SOFTWARE_VERSION};
    SetState(KTX_SU_STATE_READING_VERSIONS, 1, KTX_RC_IN_PROGRESS);
    // The reader takes its own reference on c_poDevice and is kept in c_poReader until it ends.
    rc = StartChild(new (std::nothrow) KTX_DeviceStateReader(c_poDevice, items, 2), c_poReader);
  }
  // A child may already have ended the updater while starting. Only an updater that is still
  // running takes rc as its result.
  if (rc == KTX_RC_OK || rc == KTX_RC_IN_PROGRESS) {
    OsalThreadMutexGuard guard(c_oLock);
    if (GetState() != KTX_SU_STATE_DONE && !IsOver()) {
      SetResult(rc);
    }
    return rc;
  }
  // On failure the device reference is dropped outside the lock and the parent registration is
  // undone.
  KTX_DeviceState *device = nullptr;
  {
    OsalThreadMutexGuard guard(c_oLock);
    SetState(KTX_SM_STATE_CREATED, 0, rc);
    // Nothing runs: the updater may be started again.
    device = c_poDevice;
    c_poDevice = nullptr;
  }
  device->DecReferenceCount();
  if (p_poParent != nullptr && GetParent() == p_poParent) {
    DeregisterParent(p_poParent);
  }
  return rc;
}

int32_t KTX_SoftwareUpdater::Install(bool p_bCheckVersion) {
  // Every early return after this point deletes the file object created here.
  auto *file = new (std::nothrow) KTX_BufferDiskFile(c_strFileName.c_str());
  if (file == nullptr) {
    return KTX_RC_MALLOC_FAILED;
  }
  uint32_t remaining = 0;
  uint32_t total = 0;
  int32_t rc = file->GetByteCount(&remaining, &total);
  uint8_t bytes[c_i32HeaderLength];
  KTX_SoftwareFileHeader header;
  // A file shorter than the header, or a short read, gives KTX_RC_FILE_INVALID_FORMAT.
  if (rc == KTX_RC_OK && remaining < static_cast<uint32_t>(c_i32HeaderLength)) {
    rc = KTX_RC_FILE_INVALID_FORMAT;
  }
  if (rc == KTX_RC_OK) {
    uint32_t count = c_i32HeaderLength;
    rc = file->Read(bytes, &count);
    if (rc == KTX_RC_OK && count != static_cast<uint32_t>(c_i32HeaderLength)) rc = KTX_RC_FILE_INVALID_FORMAT;
  }
  if (rc == KTX_RC_OK) {
    rc = ParseHeader(bytes, c_i32HeaderLength, header);
    if (rc != KTX_RC_OK && (c_u32Options & c_u32OptionSkipVersionCheck) != 0) {
      // A whole header was read, so only its version text failed; a forced
      // install does not look at it.
      KTX_LOG(KTX_INFO, "Software Installer: version text unreadable (%s), installing anyway", GetReturnCodeText(rc));
      rc = KTX_RC_OK;
    }
    // The file is based at the header's load address.
    if (rc == KTX_RC_OK) rc = file->SetBaseAddress(header.u32LoadAddress);
  }
  KTX_DeviceAddress address;
  address.SetStackVariable();
  c_poDevice->GetAddress(address);
  int32_t finalMode = 0;
  // With c_u32OptionNoFinalReboot set, finalMode stays 0 and the program id is not checked.
  if (rc == KTX_RC_OK && (c_u32Options & c_u32OptionNoFinalReboot) == 0) {
    finalMode = FinalMode(header.u32ProgramId, address.GetKind() == KTX_ADDRESS_SERIAL);
    if (finalMode == 0) rc = KTX_RC_FILE_INVALID_FORMAT;
  }
  if (rc == KTX_RC_OK && p_bCheckVersion) {
    KTX_Version installed;
    // Which installed version is compared depends on the program id: 1 uses the boot-loader
    // version, 2 and 3 the software version, and any other id this program's own version.
    if (header.u32ProgramId == 1) {
      installed = c_poDevice->GetBootLoaderVersion();
    } else if (header.u32ProgramId == 2 || header.u32ProgramId == 3) {
      installed = c_poDevice->GetSoftwareVersion();
    } else {
      installed = KTX_RuntimeDriver::GetProgramVersion();
    }
    // Equal versions end the update as done, with nothing written.
    if (installed == header.oVersion) {
      file->Delete();
      OsalThreadMutexGuard guard(c_oLock);
      if (!IsOver()) {
        SetState(KTX_SU_STATE_DONE, 100, KTX_RC_OK);
      }
      return KTX_RC_OK;
    }
  }
  if (rc != KTX_RC_OK) {
    file->Delete();
    return rc;
  }
  KTX_Channel *channel = c_poDevice->AcquireChannel();
  auto *writer = new (std::nothrow) KTX_ComFlashFileWriter(c_u32SoftwareFileId, file, channel, &address, finalMode,
                                                           KTX_ComFlashFileWriter::c_u32FlagRebootFirst);
  // The reference from AcquireChannel is dropped once the writer has been constructed.
  if (channel != nullptr) {
    channel->DecReferenceCount();
  }
  // The writer holds the file from here on.
  file->Delete();
  if (writer == nullptr) {
    return KTX_RC_MALLOC_FAILED;
  }
  return StartChild(writer, c_poWriter);
}

// Handles events only from the current reader or writer; events from a detached child, or after
// the updater is over, are ignored.
void KTX_SoftwareUpdater::ChildNotificationOfEvent(KTX_StateMachine *p_poChild) {
  // Decided under the lock; steps are detached and made after it.
  KTX_StateMachine *dropped = nullptr;
  bool install = false;
  bool read = false;
  bool done = false;
  {
    OsalThreadMutexGuard guard(c_oLock);
    if (p_poChild == nullptr || IsOver()) {
      return;
    }
    const int32_t state = p_poChild->GetState();
    if (p_poChild->GetClassType() == KTX_BASE_CLASS_DEVICE_STATE_READER) {
      if (p_poChild != c_poReader) {
        return;
      }
      // An aborted version read aborts the whole update; nothing is installed.
      if (state == KTX_SM_STATE_ABORT_REQUESTED || state == KTX_SM_STATE_ABORTED) {
        KTX_LOG(KTX_ASSERT, "Software Installer reading software version ....aborted");
        SetState(KTX_SM_STATE_ABORTED, 100, KTX_RC_ABORTED);
        dropped = c_poReader;
        c_poReader = nullptr;
      } else if (state == KTX_SM_STATE_FAILED || state == KTX_DSR_STATE_FINISHED) {
        read = state == KTX_DSR_STATE_FINISHED;
        KTX_LOG(KTX_DBG3, read ? "Software Installer reading software version complete...."
                               : "Software Installer reading software version error. Skipping version check.");
        dropped = c_poReader;
        c_poReader = nullptr;
        install = true;
      } else if (state == KTX_DSR_STATE_REQUEST_SENT) {
        KTX_LOG(KTX_DBG3, "Software Installer reading software version ....");
        SetState(KTX_SU_STATE_READING_VERSIONS, 1, KTX_RC_IN_PROGRESS);
      }
    } else if (p_poChild->GetClassType() == KTX_BASE_CLASS_COM_FLASH_FILE_WRITER) {
      if (p_poChild != c_poWriter) {
        return;
      }
      const int32_t progress = p_poChild->GetProgress();
      const int32_t r = p_poChild->GetLeafResult();
      KTX_StateMachine *writer = c_poWriter;
      switch (state) {
      case KTX_SM_STATE_ABORT_REQUESTED:
      case KTX_SM_STATE_ABORTED:
        KTX_LOG(KTX_DBG3, "Flash Writer ....aborted");
        // The writer's outcome is copied on abort, failure and completion, so GetOutcome can tell
        // where the sensor was left.
        c_oOutcome = p_poChild->GetOutcome();
        SetState(KTX_SM_STATE_ABORTED, 100, KTX_RC_ABORTED);
        c_poWriter = nullptr;
        dropped = writer;
        break;
      case KTX_SM_STATE_FAILED:
        KTX_LOG(KTX_DBG3, "Flash Writer ....Error");
        c_oOutcome = p_poChild->GetOutcome();
        SetState(KTX_SM_STATE_FAILED, 100, r);
        c_poWriter = nullptr;
        dropped = writer;
        break;
      case KTX_CFFW_STATE_REBOOTING_FLASH_WRITER:
        KTX_LOG(KTX_DBG3, "Flash Writer ....Rebooting 1");
        SetState(KTX_SU_STATE_REBOOTING_FLASH_WRITER, 1, KTX_RC_IN_PROGRESS);
        break;
      case KTX_CFFW_STATE_SENDING:
        // Sending maps the writer's 0–100 progress onto 2–82: progress 50 gives 50*80/100+2 = 42.
        SetState(KTX_SU_STATE_SENDING, progress * 80 / 100 + 2, KTX_RC_IN_PROGRESS);
        break;
      case KTX_CFFW_STATE_WRITING_FLASH:
        KTX_LOG(KTX_DBG3, "Flash Writer ....Writing Flash");
        // Flash writing maps onto 83–98: progress 40 gives 40*15/100+83 = 89.
        SetState(KTX_SU_STATE_WRITING_FLASH, progress * 15 / 100 + 83, KTX_RC_IN_PROGRESS);
        break;
      case KTX_CFFW_STATE_CLOSING:
        KTX_LOG(KTX_DBG3, "Flash Writer Closing File");
        SetState(KTX_SU_STATE_WRITING_FLASH, 98, KTX_RC_IN_PROGRESS);
        break;
      case KTX_CFFW_STATE_REBOOTING_FINAL:
        KTX_LOG(KTX_DBG3, "Flash Writer ....Rebooting 2");
        SetState(KTX_SU_STATE_REBOOTING_FINAL, 99, KTX_RC_IN_PROGRESS);
        break;
      case KTX_CFFW_STATE_BRINGING_BACK:
        KTX_LOG(KTX_DBG3, "Flash Writer ....Bringing the sensor back");
        SetState(KTX_SU_STATE_BRINGING_BACK, 99, KTX_RC_IN_PROGRESS);
        break;
      case KTX_CFFW_STATE_DONE:
        KTX_LOG(KTX_INFO, "INSTALL  DONE: %d", static_cast<int32_t>(GetHistory(0).u32Tick));
        c_oOutcome = p_poChild->GetOutcome();
        c_poWriter = nullptr;
        dropped = writer;
        KTX_LOG(KTX_DBG3, "Flash Writer ..............DONE");
        done = true;
        break;
      default:
        KTX_LOG(KTX_DBG3, "Flash Writer ....???");
        break;
      }
    } else {
      KTX_LOG(KTX_ASSERT, "Unknown Child for KTX_SoftwareUpdater::ChildNotificationOfEvent");
    }
  }
  // The detached child is released, and Install runs, after the lock is let go, so a child's lock
  // is never taken under the updater's.
  ReleaseChild(dropped);
  if (install) {
    const int32_t rc = Install(read);
    // KTX_RC_OK without a writer means the versions matched and Install already set the done
    // state.
    if (rc != KTX_RC_IN_PROGRESS && rc != KTX_RC_OK) {
      OsalThreadMutexGuard guard(c_oLock);
      if (!IsOver()) {
        SetState(KTX_SM_STATE_FAILED, 100, rc);
      }
    }
  }
  if (done) {
    OsalThreadMutexGuard guard(c_oLock);
    // An abort in progress keeps the updater from being marked done.
    if (!c_bAborting) {
      SetState(KTX_SU_STATE_DONE, 100, KTX_RC_OK);
    }
  }
  NotifyParentOfEvent();
}

// A copy taken under the lock, filled in when the writer ends.
KTX_OperationOutcome KTX_SoftwareUpdater::GetOutcome() const {
  OsalThreadMutexGuard guard(c_oLock);
  return c_oOutcome;
}

// Works in two steps. First the current writer, held by an extra reference, is aborted on its own.
// If that writer must still bring the sensor back, the update stays attached to it. Otherwise both
// children are detached, aborted and released, and the updater ends in KTX_SM_STATE_ABORTED.
int32_t KTX_SoftwareUpdater::Abort() {
  KTX_StateMachine *reader = nullptr;
  KTX_StateMachine *writer = nullptr;
  {
    OsalThreadMutexGuard guard(c_oLock);
    if (IsOver()) {
      return KTX_RC_ABORTED;
    }
    writer = c_poWriter;
    if (writer != nullptr) {
      // The extra reference keeps the writer alive while it is aborted outside the lock, even if a
      // notification detaches and releases it in the meantime.
      writer->IncReferenceCount();
    }
  }
  if (writer != nullptr) {
    writer->Abort();
    // A writer that must bring the sensor back first reports its end once
    // that is over (or given up by another abort); the update ends with it.
    const bool wayBack = writer->GetState() == KTX_CFFW_STATE_BRINGING_BACK;
    if (wayBack) {
      {
        OsalThreadMutexGuard guard(c_oLock);
        // Reflected only while this writer is still current. The writer stays attached, so its
        // final event ends the update through ChildNotificationOfEvent.
        if (!IsOver() && c_poWriter == writer) {
          SetState(KTX_SU_STATE_BRINGING_BACK, 99, KTX_RC_ABORTING);
        }
      }
      writer->DecReferenceCount();
      NotifyParentOfEvent();
      return KTX_RC_ABORTED;
    }
    writer->DecReferenceCount();
    writer = nullptr;
  }
  {
    // Checked again: the writer's Abort may already have ended the updater through
    // ChildNotificationOfEvent.
    OsalThreadMutexGuard guard(c_oLock);
    if (IsOver()) {
      return KTX_RC_ABORTED;
    }
    c_bAborting = true;
    reader = c_poReader;
    writer = c_poWriter;
    c_poReader = nullptr;
    c_poWriter = nullptr;
    SetState(KTX_SM_STATE_ABORT_REQUESTED, 99, KTX_RC_ABORTING);
  }
  // Outside the lock: a child's lock is never taken after its parent's.
  if (reader != nullptr) {
    reader->Abort();
    ReleaseChild(reader);
  }
  if (writer != nullptr) {
    writer->Abort();
    ReleaseChild(writer);
  }
  // Set without the lock, once both detached children have been aborted and released.
  SetState(KTX_SM_STATE_ABORTED, 100, KTX_RC_ABORTED);
  NotifyParentOfEvent();
  return KTX_RC_ABORTED;
}
