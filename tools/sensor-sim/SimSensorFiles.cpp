/*
 * Serves one sensor's file requests, working through friend access on its open-file table,
 * configuration record, state store and log. An open either captures what reads will serve (log
 * bytes, configuration data, or a snapshot encoded on a thread of its own) or sets up a bounded
 * write buffer. Reads and writes then move at most 512 bytes per request, at addresses counted
 * from the file's start. A flash request checks the written data and starts a timed commit.
 * CommitFinishedFlashes, called from the sensor's Tick and from every flash request, stores the
 * data once the flash time has run out, and later flash requests report the countdown until it
 * reaches 0.
 */
#include "sensor-sim/SimSensorFiles.h"

#include "sensor-sim/SimSensor.h"
#include "sensor-sim/SimSnapshot.h"
#include "sensor-sim/SimSoftwareImage.h"

#include "buffers/Crc32.h"
#include "link/MessageIds.h"
#include "link/MessageSupervisor.h"
#include "runtime/ByteOrder.h"
#include "runtime/DebugLog.h"
#include "runtime/ReturnCode.h"

#include <algorithm>
#include <cstring>

namespace {

// File modes and file ids as they appear in an open request.
constexpr uint32_t c_u32ReadMode = 1;
constexpr uint32_t c_u32WriteMode = 2;
constexpr uint32_t c_u32FileSoftware = 1;
constexpr uint32_t c_u32FileSnapshot = 2;
constexpr uint32_t c_u32FileLog = 3;
constexpr uint32_t c_u32FileConfig = 4;

} // namespace

KTX_SimSensorFiles::KTX_SimSensorFiles(KTX_SimSensor &p_roSensor) : c_roSensor(p_roSensor) {}

int32_t KTX_SimSensorFiles::HandleOpen(KTX_MessageSupervisor &p_roRequest, const KTX_SimPeer &p_roPeer,
                                  uint64_t p_u64NowMs, KTX_MessageSupervisor &p_roResponse) {
  // fields[0] is the file id, [1] the mode, [2] the start address and [4] the length a writer
  // announces.
  uint32_t fields[5] = {};
  for (uint32_t &field : fields) {
    const int32_t rc = p_roRequest.GetUint32(&field);
    if (rc != KTX_RC_OK) {
      return rc;
    }
  }
  // Snapshot options: the first is kept as given, the second is the JPEG quality.
  uint32_t options[2] = {1, 50};
  // Each option is read only if four bytes remain, so a request may carry none, one or both;
  // missing options keep their defaults.
  for (uint32_t &option : options) {
    if (p_roRequest.GetRemaining() >= 4) {
      p_roRequest.GetUint32(&option);
    }
  }
  const uint32_t fileId = fields[0];
  const uint32_t mode = fields[1];
  OpenFile file;
  file.u32FileId = fileId;
  file.u32Mode = mode;
  file.u32Start = fields[2];
  file.oPeer = p_roPeer;
  file.u64LastUse = p_u64NowMs;
  file.u32BusyLeft = c_roSensor.c_oConfig.u32BusyReads;
  // The entry is filled before the checks, but it goes into the table only at the end, once every
  // check has passed.
  if (mode != c_u32ReadMode && mode != c_u32WriteMode) {
    return KTX_RC_INVALID_PARAMETER;
  }
  if (mode == c_u32WriteMode) {
    if (fileId != c_u32FileSoftware && fileId != c_u32FileConfig) {
      // Snapshot and log exist but can only be read (not permitted); any other id is not a
      // writable file (not supported).
      return fileId == c_u32FileSnapshot || fileId == c_u32FileLog ? KTX_RC_OPERATION_NOT_PERMITTED
                                                                   : KTX_RC_FILE_ACCESS_NOT_SUPPORTED;
    }
    // Writes are bounded at 1 MiB for a configuration and 8 MiB for an image. An announced length
    // of 0 leaves only this bound, because CheckCommit then skips the length check.
    file.u32Limit =
        fileId == c_u32FileConfig ? KTX_SimSensor::c_u32MaxConfigLength : KTX_SimSensor::c_u32MaxImageLength;
    file.u32Announced = fields[4];
    if (file.u32Announced > file.u32Limit) {
      return KTX_RC_FILE_TOO_BIG;
    }
    // A second writer of the same file: from the same peer it is a retried open
    // whose answer was lost, and replaces the first; from anyone else it
    // conflicts while the first writer is active, and takes over a handle left
    // idle (a master that aborts or fails a write sends no close).
    for (auto it = c_roSensor.c_oFiles.All().begin(); it != c_roSensor.c_oFiles.All().end(); ++it) {
      if (it->u32FileId == fileId && it->u32Mode == c_u32WriteMode) {
        // Example with a 5000 ms take-over time: a handle last used at 1000 blocks other peers
        // until 6000, and at 7000 it is logged and closed. The same peer's handle is closed
        // whatever its age.
        if (!(it->oPeer == p_roPeer) && p_u64NowMs - it->u64LastUse < c_roSensor.c_oConfig.u32WriteTakeOverMs) {
          return KTX_RC_FILE_CONFLICTING_FILE_ALREADY_OPEN;
        }
        if (!(it->oPeer == p_roPeer)) {
          c_roSensor.AddLogEntry("Idle write handle %08X taken over", it->u32Handle);
        }
        // The loop stops right after Close, so its iterator is never used once the table has
        // changed.
        c_roSensor.c_oFiles.Close(it->u32Handle);
        break;
      }
    }
  }
  // Checked after a replaced writer is closed, so a retried open from the same peer frees its old
  // slot first.
  if (c_roSensor.c_oFiles.IsFull()) {
    // Every handle belongs to someone: a master that leaks handles is told so
    // rather than having another peer's transfer cut off under it.
    KTX_LOG(KTX_WARNING, "SimSensor - open of file %u refused: %d files are open", fileId,
            KTX_SimSensor::c_i32MaxOpenFiles);
    return KTX_RC_FILE_TOO_MANY_FILES_ALREADY_OPEN;
  }
  if (mode != c_u32WriteMode) {
    switch (fileId) {
    case c_u32FileSnapshot: {
      if (c_roSensor.c_oConfig.i32SnapshotResult != 0) {
        return c_roSensor.c_oConfig.i32SnapshotResult;
      }
      // The picture is taken now and encoded meanwhile: the open is answered at
      // once and reads are answered busy until the picture is ready, as the
      // sensor's own camera does, so a slow encoding never delays an answer.
      const int32_t width = c_roSensor.c_i32SnapshotWidth;
      const int32_t height = c_roSensor.c_i32SnapshotHeight;
      // The picture number is the count before this open; the count then rises, so with
      // u32BadSnapshotEvery 3 the 3rd, 6th and later multiples are spoiled.
      const uint32_t frame = c_roSensor.c_u32SnapshotCount;
      // A quality above 100 is taken as 100.
      const int32_t quality = static_cast<int32_t>(std::min<uint32_t>(options[1], 100));
      const KTX_SampleScene::Kind scene = KTX_SimSnapshot::SceneOfModel(c_roSensor.c_oConfig.u32Model);
      ++c_roSensor.c_u32SnapshotCount;
      const uint32_t every = c_roSensor.c_oConfig.u32BadSnapshotEvery;
      const bool spoil = every != 0 && c_roSensor.c_u32SnapshotCount % every == 0;
      auto encoding = std::make_shared<KTX_SimOpenFiles::SnapshotEncoding>();
      KTX_SimOpenFiles::SnapshotEncoding *job = encoding.get();
      // The thread holds a raw pointer while the shared_ptr stored in the file owns the job, and
      // HandleRead joins the thread before releasing it. bDone is stored with release after the
      // result and the bytes are written, so a reader that sees it with acquire also sees both.
      job->oThread = std::thread([job, width, height, frame, quality, scene, spoil] {
        job->i32Result = KTX_SimSnapshot::Encode(width, height, frame, quality, job->vu8Jpeg, scene);
        if (spoil && job->vu8Jpeg.size() >= 2) {
          // Zeroing the first two bytes removes the JPEG start-of-image marker.
          job->vu8Jpeg[0] = 0;
          job->vu8Jpeg[1] = 0;
        }
        job->bDone.store(true, std::memory_order_release);
      });
      file.poEncoding = std::move(encoding);
      break;
    }
    case c_u32FileLog:
      // The log is copied at open, so entries added later are not in this file.
      file.vu8Data = c_roSensor.c_oLog.Bytes();
      break;
    case c_u32FileConfig: {
      const uint32_t condition = c_roSensor.ConfigCondition();
      // Conditions 1 (none) and 3 (corrupted) refuse the open; 0 and 2 serve the data, bad CRC
      // included.
      if (condition == 1) {
        return KTX_RC_FILE_NOT_FOUND;
      }
      if (condition == 3) {
        return KTX_RC_FILE_INVALID_FORMAT;
      }
      c_roSensor.ConfigData(file.vu8Data);
      break;
    }
    case c_u32FileSoftware:
      return KTX_RC_OPERATION_NOT_PERMITTED;
    default:
      return KTX_RC_FILE_ACCESS_NOT_SUPPORTED;
    }
  }
  // The table assigns the handle, and that handle is the whole open answer.
  return p_roResponse.PutUint32(c_roSensor.c_oFiles.Add(std::move(file)));
}

int32_t KTX_SimSensorFiles::HandleClose(KTX_MessageSupervisor &p_roRequest) {
  uint32_t handle = 0;
  const int32_t rc = p_roRequest.GetUint32(&handle);
  if (rc != KTX_RC_OK) {
    return rc;
  }
  // An unknown handle is refused unless the table recalls closing it lately.
  if (c_roSensor.c_oFiles.Close(handle)) {
    return KTX_RC_OK;
  }
  // A close repeated because its answer was lost finds the file closed already.
  return c_roSensor.c_oFiles.WasClosedLately(handle) ? KTX_RC_OK : KTX_RC_INVALID_PARAMETER;
}

int32_t KTX_SimSensorFiles::HandleRead(KTX_MessageSupervisor &p_roRequest, uint64_t p_u64NowMs,
                                  KTX_MessageSupervisor &p_roResponse) {
  uint32_t handle = 0;
  uint32_t address = 0;
  uint32_t wanted = 0;
  // Request: handle, address and wanted byte count, each a uint32.
  int32_t rc = p_roRequest.GetUint32(&handle);
  if (rc == KTX_RC_OK) {
    rc = p_roRequest.GetUint32(&address);
  }
  if (rc == KTX_RC_OK) {
    rc = p_roRequest.GetUint32(&wanted);
  }
  if (rc != KTX_RC_OK) {
    return rc;
  }
  OpenFile *file = c_roSensor.c_oFiles.Find(handle);
  // A write handle cannot be read.
  if (file == nullptr || file->u32Mode != c_u32ReadMode) {
    return KTX_RC_INVALID_PARAMETER;
  }
  if (file->poEncoding != nullptr) {
    if (!file->poEncoding->bDone.load(std::memory_order_acquire)) {
      // Still encoding: busy, nothing read yet.
      if (address != file->u32Start) {
        return KTX_RC_INVALID_PARAMETER;
      }
      file->u64LastUse = p_u64NowMs;
      rc = p_roResponse.PutUint32(handle);
      if (rc == KTX_RC_OK) rc = p_roResponse.PutUint32(file->u32Start);
      if (rc == KTX_RC_OK) rc = p_roResponse.PutUint32(file->u32Start);
      if (rc == KTX_RC_OK) rc = p_roResponse.PutUint32(address);
      if (rc == KTX_RC_OK) rc = p_roResponse.PutUint32(0);
      if (rc == KTX_RC_OK) rc = p_roResponse.PutUint8(2);
      return rc;
    }
    // The thread has finished, so the join returns at once. The picture bytes move into the file,
    // and later reads take the normal path.
    file->poEncoding->oThread.join();
    const int32_t encoded = file->poEncoding->i32Result;
    file->vu8Data = std::move(file->poEncoding->vu8Jpeg);
    file->poEncoding.reset();
    if (encoded != KTX_RC_OK) {
      // No picture: the file is gone, the master hears why.
      c_roSensor.c_oFiles.Close(handle);
      return encoded;
    }
  }
  const uint64_t end = static_cast<uint64_t>(file->u32Start) + file->vu8Data.size();
  // The address may equal the end; that read gets count 0 and status 1.
  if (address < file->u32Start || address > end) {
    return KTX_RC_INVALID_PARAMETER;
  }
  file->u64LastUse = p_u64NowMs;
  const uint32_t offset = address - file->u32Start;
  // Where the reads stop: the end, or halfway for a sensor that ends them early.
  const uint64_t stop = c_roSensor.c_oConfig.bEarlyEnd ? file->u32Start + file->vu8Data.size() / 2 : end;
  // Example without early end: start 0 and 1000 bytes, with 512 wanted at address 512, leave 488,
  // so count is 488 and status 1. With bEarlyEnd the stop is 500: a read at 0 gets 500 bytes and
  // status 1, a read at 512 gets none, and the announced end stays 1000.
  const uint64_t left = stop > address ? stop - address : 0;
  uint32_t count = static_cast<uint32_t>(std::min<uint64_t>({wanted, KTX_SimSensor::c_u32MaxBlock, left}));
  uint8_t status = (static_cast<uint64_t>(address) + count >= stop) ? 1 : 0;
  // Busy reads are counted only after the range check, so an out-of-range address spends none; a
  // busy read moves no data.
  if (file->u32BusyLeft > 0 || c_roSensor.c_oConfig.bBusyForever) {
    // Busy: no data, the master asks again for the same address.
    if (file->u32BusyLeft > 0) {
      --file->u32BusyLeft;
    }
    count = 0;
    status = 2;
  }
  // Answer: handle, start, end, address and count as uint32 values, the status byte, then count
  // data bytes.
  rc = p_roResponse.PutUint32(handle);
  if (rc == KTX_RC_OK) {
    rc = p_roResponse.PutUint32(file->u32Start);
  }
  if (rc == KTX_RC_OK) {
    rc = p_roResponse.PutUint32(static_cast<uint32_t>(end));
  }
  if (rc == KTX_RC_OK) {
    rc = p_roResponse.PutUint32(address);
  }
  if (rc == KTX_RC_OK) {
    rc = p_roResponse.PutUint32(count);
  }
  if (rc == KTX_RC_OK) {
    rc = p_roResponse.PutUint8(status);
  }
  if (rc == KTX_RC_OK && count > 0) {
    rc = p_roResponse.PutBytes(file->vu8Data.data() + offset, static_cast<int32_t>(count));
  }
  return rc;
}

int32_t KTX_SimSensorFiles::HandleWrite(KTX_MessageSupervisor &p_roRequest, uint64_t p_u64NowMs,
                                   KTX_MessageSupervisor &p_roResponse) {
  uint32_t handle = 0;
  uint32_t address = 0;
  uint32_t count = 0;
  int32_t rc = p_roRequest.GetUint32(&handle);
  if (rc == KTX_RC_OK) {
    rc = p_roRequest.GetUint32(&address);
  }
  if (rc == KTX_RC_OK) {
    rc = p_roRequest.GetUint32(&count);
  }
  if (rc != KTX_RC_OK) {
    return rc;
  }
  OpenFile *file = c_roSensor.c_oFiles.Find(handle);
  if (file == nullptr || file->u32Mode != c_u32WriteMode) {
    return KTX_RC_INVALID_PARAMETER;
  }
  // A block is at most 512 bytes and must be fully present in the request.
  if (count > KTX_SimSensor::c_u32MaxBlock || static_cast<uint32_t>(p_roRequest.GetRemaining()) < count) {
    return KTX_RC_INVALID_PARAMETER;
  }
  // Computed in 64 bits so that a large address cannot wrap. With the 1 MiB configuration limit
  // and start 0, address 0xFFF00 plus 512 bytes reaches 0x100100 and overflows.
  if (address < file->u32Start || static_cast<uint64_t>(address) - file->u32Start + count > file->u32Limit) {
    return KTX_RC_BUFFER_OVERFLOW;
  }
  // Once a flash has started the buffer is frozen, so what gets committed is what CheckCommit saw.
  if (file->bFlashing) {
    return KTX_RC_OPERATION_NOT_PERMITTED;
  }
  const uint8_t *data = p_roRequest.GetPayloadPointer(static_cast<int32_t>(count));
  const size_t offset = address - file->u32Start;
  // Blocks may arrive in any order and gaps are filled with zeros: a first block at offset 1000
  // grows an empty buffer to 1000 plus its count. A repeated block overwrites the same bytes.
  if (file->vu8Data.size() < offset + count) {
    file->vu8Data.resize(offset + count, 0);
  }
  if (count > 0 && data != nullptr) {
    std::memcpy(file->vu8Data.data() + offset, data, count);
  }
  file->u64LastUse = p_u64NowMs;
  // The answer echoes handle, address and count.
  rc = p_roResponse.PutUint32(handle);
  if (rc == KTX_RC_OK) {
    rc = p_roResponse.PutUint32(address);
  }
  if (rc == KTX_RC_OK) {
    rc = p_roResponse.PutUint32(count);
  }
  return rc;
}

int32_t KTX_SimSensorFiles::CheckCommit(const OpenFile &p_roFile) const {
  // An announced length must be met exactly, neither short nor long; 0 means no length was
  // announced.
  if (p_roFile.u32Announced != 0 && p_roFile.vu8Data.size() != p_roFile.u32Announced) {
    return KTX_RC_FILE_INVALID_FORMAT;
  }
  // A software file must parse as an image record before its flash may start.
  if (p_roFile.u32FileId == c_u32FileSoftware &&
      KTX_SimSoftwareImage::ReadRecord(p_roFile.vu8Data.data(), static_cast<uint32_t>(p_roFile.vu8Data.size()),
                                       nullptr, nullptr) != KTX_RC_OK) {
    return KTX_RC_FILE_INVALID_FORMAT;
  }
  return KTX_RC_OK;
}

int32_t KTX_SimSensorFiles::Commit(OpenFile &p_roFile) {
  const uint32_t length = static_cast<uint32_t>(p_roFile.vu8Data.size());
  if (p_roFile.u32FileId == c_u32FileConfig) {
    // The stored record has the layout ConfigCondition reads: CRC and length, little-endian, then
    // the data.
    std::vector<uint8_t> record(8 + length);
    uint32_t crc = KTX_Crc32Update(0, p_roFile.vu8Data.data(), length);
    if (c_roSensor.c_oConfig.u32FlashErrors != 0) {
      // Cells that did not take the data: the record's check fails at the next
      // boot (a CRC of all ones would read as "no configuration" instead).
      crc ^= (crc ^ 1u) == 0xFFFFFFFFu ? 2u : 1u;
    }
    // Example: flipping bit 0 of a CRC of 0xFFFFFFFE would give all ones, so bit 1 is flipped
    // instead, giving 0xFFFFFFFC. Any other CRC just has bit 0 flipped.
    KTX_ByteOrder::StoreLe32(record.data(), crc);
    KTX_ByteOrder::StoreLe32(record.data() + 4, length);
    if (length > 0) {
      std::memcpy(record.data() + 8, p_roFile.vu8Data.data(), length);
    }
    // The record in memory changes only after the store has taken it, so a failed save leaves the
    // previous configuration in force.
    const int32_t rc = c_roSensor.c_oStore.Save(KTX_SimStateStore::c_szConfigFile, record);
    if (rc != KTX_RC_OK) {
      return KTX_RC_FLASH_WRITE_ERROR;
    }
    c_roSensor.c_vu8ConfigRecord.swap(record);
    c_roSensor.AddLogEntry("Configuration written (%u bytes, %u errors)", length, c_roSensor.c_oConfig.u32FlashErrors);
    return KTX_RC_OK;
  }
  uint32_t program = 0;
  KTX_Version version;
  // The image names its own program, which chooses both the file it is kept in and the version
  // slot it updates; the running version changes only at the next Boot.
  if (KTX_SimSoftwareImage::ReadRecord(p_roFile.vu8Data.data(), length, &program, &version) != KTX_RC_OK) {
    c_roSensor.AddLogEntry("Software image refused (%u bytes)", length);
    return KTX_RC_FILE_INVALID_FORMAT;
  }
  if (c_roSensor.c_oStore.Save(KTX_SimStateStore::ImageFileName(program), p_roFile.vu8Data) != KTX_RC_OK) {
    return KTX_RC_FLASH_WRITE_ERROR;
  }
  c_roSensor.c_aoInstalled[program] = version;
  c_roSensor.AddLogEntry("Software installed: program %u, version %s", program, version.GetDisplay().c_str());
  return KTX_RC_OK;
}

uint64_t KTX_SimSensorFiles::FlashEndMs(const OpenFile &p_roFile) const {
  // A file that is not flashing, or a stuck countdown, has no end, so neither Tick nor
  // CommitFinishedFlashes ever commits it.
  if (!p_roFile.bFlashing || c_roSensor.c_oConfig.bStuckCountdown) {
    return UINT64_MAX;
  }
  return p_roFile.u64FlashStartMs + c_roSensor.c_oConfig.u32FlashMs;
}

void KTX_SimSensorFiles::CommitFinishedFlashes(uint64_t p_u64AtMs) {
  for (OpenFile &file : c_roSensor.c_oFiles.All()) {
    // Each file is committed once, and its result is kept for the flash requests that follow.
    if (!file.bCommitted && FlashEndMs(file) <= p_u64AtMs) {
      file.i32CommitResult = Commit(file);
      file.bCommitted = true;
    }
  }
}

uint32_t KTX_SimSensorFiles::FlashCountdown(const OpenFile &p_roFile, uint64_t p_u64NowMs) const {
  if (c_roSensor.c_oConfig.bStuckCountdown) {
    return KTX_SimSensor::c_u32FlashCountdown;
  }
  if (p_roFile.bCommitted) {
    return 0;
  }
  // Example with 3000 ms: 1000 ms elapsed gives 2000 * 500 / 3000 = 333; at 2999 ms the division
  // gives 0, so 1 is reported. A flash time of 0 returns 0 below, before any division.
  const uint64_t elapsed = p_u64NowMs - p_roFile.u64FlashStartMs;
  if (elapsed >= c_roSensor.c_oConfig.u32FlashMs) {
    return 0;
  }
  // Never 0 before the data is stored: 0 is the master's sign that it is.
  const uint32_t countdown =
      static_cast<uint32_t>((c_roSensor.c_oConfig.u32FlashMs - elapsed) * KTX_SimSensor::c_u32FlashCountdown /
                            c_roSensor.c_oConfig.u32FlashMs);
  return countdown == 0 ? 1 : countdown;
}

int32_t KTX_SimSensorFiles::HandleFlash(KTX_MessageSupervisor &p_roRequest, uint64_t p_u64NowMs,
                                   KTX_MessageSupervisor &p_roResponse) {
  uint32_t handle = 0;
  int32_t rc = p_roRequest.GetUint32(&handle);
  if (rc != KTX_RC_OK) {
    return rc;
  }
  OpenFile *file = c_roSensor.c_oFiles.Find(handle);
  // Only a write handle can be flashed.
  if (file == nullptr || file->u32Mode != c_u32WriteMode) {
    return KTX_RC_INVALID_PARAMETER;
  }
  file->u64LastUse = p_u64NowMs;
  // Only the first flash request checks the data and starts the clock; repeats report the progress
  // of the same write.
  if (!file->bFlashing) {
    rc = CheckCommit(*file);
    if (rc != KTX_RC_OK) {
      if (file->u32FileId == c_u32FileSoftware) {
        c_roSensor.AddLogEntry("Software image refused (%u bytes)", static_cast<uint32_t>(file->vu8Data.size()));
      }
      return rc;
    }
    file->bFlashing = true;
    file->u64FlashStartMs = p_u64NowMs;
  }
  // The engine's timers store a finished flash write on time; without links
  // (and with no flash time at all) it is stored here.
  CommitFinishedFlashes(p_u64NowMs);
  // A failed commit becomes the result of this and every later flash request on the handle, with
  // no countdown.
  if (file->bCommitted && file->i32CommitResult != KTX_RC_OK) {
    return file->i32CommitResult;
  }
  // The error count is sent only with the final countdown of 0.
  const uint32_t countdown = FlashCountdown(*file, p_u64NowMs);
  rc = p_roResponse.PutUint32(handle);
  if (rc == KTX_RC_OK) {
    rc = p_roResponse.PutUint32(countdown);
  }
  if (rc == KTX_RC_OK) {
    rc = p_roResponse.PutUint32(countdown == 0 ? c_roSensor.c_oConfig.u32FlashErrors : 0);
  }
  return rc;
}
