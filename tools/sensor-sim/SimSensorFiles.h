#pragma once
// The file requests of one emulated sensor: open, close, direct reads and
// writes, and the flash commit with its countdown. Works on the sensor's
// state (its open-file table, flash contents, installed programs, log), which
// the sensor owns; the sensor hands each file request here.

#include "sensor-sim/SimOpenFiles.h"

#include <cstdint>

class KTX_MessageSupervisor;
class KTX_SimSensor;

class KTX_SimSensorFiles {
public:
  using OpenFile = KTX_SimOpenFiles::File;

  explicit KTX_SimSensorFiles(KTX_SimSensor &p_roSensor);
  KTX_SimSensorFiles(const KTX_SimSensorFiles &) = delete;
  KTX_SimSensorFiles &operator=(const KTX_SimSensorFiles &) = delete;

  int32_t HandleOpen(KTX_MessageSupervisor &p_roRequest, const KTX_SimPeer &p_roPeer, uint64_t p_u64NowMs,
                     KTX_MessageSupervisor &p_roResponse);
  int32_t HandleClose(KTX_MessageSupervisor &p_roRequest);
  int32_t HandleRead(KTX_MessageSupervisor &p_roRequest, uint64_t p_u64NowMs, KTX_MessageSupervisor &p_roResponse);
  int32_t HandleWrite(KTX_MessageSupervisor &p_roRequest, uint64_t p_u64NowMs, KTX_MessageSupervisor &p_roResponse);
  int32_t HandleFlash(KTX_MessageSupervisor &p_roRequest, uint64_t p_u64NowMs, KTX_MessageSupervisor &p_roResponse);

  // Stores every file whose flash write has run out by p_u64AtMs.
  void CommitFinishedFlashes(uint64_t p_u64AtMs);
  // When a file's flash write runs out (UINT64_MAX: never, or not started).
  uint64_t FlashEndMs(const OpenFile &p_roFile) const;

private:
  // What the flash writer checks before it starts: the length announced at the
  // open, and a software image's record.
  int32_t CheckCommit(const OpenFile &p_roFile) const;
  // Stores a file whose flash write has run out.
  int32_t Commit(OpenFile &p_roFile);
  uint32_t FlashCountdown(const OpenFile &p_roFile, uint64_t p_u64NowMs) const;

  KTX_SimSensor &c_roSensor;
};
