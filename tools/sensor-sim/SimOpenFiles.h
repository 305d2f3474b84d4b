#pragma once
// The files a sensor has open: at most 8, each under a handle of its own handed
// out in turn. The handles closed lately are remembered, so that a close
// repeated because its answer was lost is answered as done. What a file holds
// and how it is read, written and committed is the sensor's (SimSensor.h).

#include "sensor-sim/SimPeer.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <thread>
#include <vector>

class KTX_SimOpenFiles {
public:
  static constexpr int32_t c_i32MaxOpen = 8;

  // A snapshot being encoded on a thread of its own, so that the engine's
  // loop keeps answering every other request meanwhile (a picture takes long
  // on a slow or loaded machine). The thread fills the picture and the result,
  // then sets bDone; the loop reads them only after it has seen bDone.
  struct SnapshotEncoding {
    std::vector<uint8_t> vu8Jpeg;
    int32_t i32Result = 0;
    std::atomic<bool> bDone{false};
    std::thread oThread;
    ~SnapshotEncoding();
  };

  struct File {
    uint32_t u32Handle = 0;
    uint32_t u32FileId = 0;
    uint32_t u32Mode = 0;
    uint32_t u32Start = 0;
    uint32_t u32Announced = 0;
    uint32_t u32Limit = 0;
    std::vector<uint8_t> vu8Data;
    KTX_SimPeer oPeer;
    uint64_t u64LastUse = 0;
    // A flash write runs from its first FILE_WRITE_FLASH for the flash time;
    // the data is stored only when it has run out (countdown 0), and what the
    // store gave is the answer from then on.
    bool bFlashing = false;
    uint64_t u64FlashStartMs = 0;
    bool bCommitted = false;
    int32_t i32CommitResult = 0;
    uint32_t u32BusyLeft = 0;
    // Set while the file's contents are still being made: reads are answered busy.
    std::shared_ptr<SnapshotEncoding> poEncoding;
  };

  KTX_SimOpenFiles();

  File *Find(uint32_t p_u32Handle);
  bool IsFull() const { return static_cast<int32_t>(c_voFiles.size()) >= c_i32MaxOpen; }
  // Keeps the file under the next handle; the handle.
  uint32_t Add(File p_oFile);
  // Closes an open file; false when no file has the handle.
  bool Close(uint32_t p_u32Handle);
  void CloseAll();
  bool WasClosedLately(uint32_t p_u32Handle) const;
  std::vector<File> &All() { return c_voFiles; }
  const std::vector<File> &All() const { return c_voFiles; }

private:
  void ForgetOldClosed();

  std::vector<File> c_voFiles;
  std::deque<uint32_t> c_dqClosed;
  uint32_t c_u32NextHandle;
};
