#pragma once
// Reboots a sensor into a program mode: asks what it runs, orders the change
// twice (the second order with a 1 ms delay makes it happen at once), then
// polls the sensor's status until its time of last boot moves on, for at most
// ten seconds, and checks that it runs the program expected.

#include "operations/ComBase.h"
#include "runtime/OsalThreadMutex.h"
#include "runtime/DateTime.h"

#include <atomic>
#include <cstdint>

enum KTX_ComSetModeState : int32_t {
  KTX_CSM_STATE_ASKING = 2049,
  KTX_CSM_STATE_ORDERED = 2050,
  KTX_CSM_STATE_CONFIRMED = 2051,
  KTX_CSM_STATE_WAITING = 2052,
  KTX_CSM_STATE_DONE = 2053,
};

class KTX_ComSetMode : public KTX_ComBase {
public:
  // Flag bit 0: reboot even when the sensor already runs what is asked.
  static constexpr uint32_t c_u32FlagForce = 1;
  // The requested mode meaning "the flash-writing program of the link".
  static constexpr int32_t c_i32FlashWriterMode = 1;
  static constexpr int32_t c_i32FirstOrderDelayMs = 3800;
  static constexpr uint32_t c_u32RebootLimitMs = 9999;
  static constexpr int32_t c_i32PollDelayMs = 500;
  static constexpr int32_t c_i32PollRetries = 15;
  // A sensor that still answers with its old time of last boot this long after
  // the order has not heard it (a lost order): it is ordered once more.
  static constexpr uint32_t c_u32ReorderAfterMs = 3000;

  KTX_ComSetMode(KTX_Channel *p_poChannel, const KTX_DeviceAddress *p_poAddress, int32_t p_i32RequestedMode,
                 uint32_t p_u32Flags);
  ~KTX_ComSetMode() override;

  int32_t Run() override;
  void ChildNotificationOfEvent(KTX_StateMachine *p_poChild) override;
  // Ends at once in 259; the request in flight is given up.
  int32_t Abort() override;

  int32_t GetRequestedMode() const { return c_i32RequestedMode; }
  // The program mode the sensor reported last (after the reboot, once done); 0 before any answer.
  uint32_t GetProgramMode() const { return c_u32ProgramModeRead.load(); }
  // The program mode the sensor reported after the order; 0 when it has not answered since.
  uint32_t GetProgramModeAfterOrder() const { return c_u32ModeAfterOrder.load(); }
  uint32_t GetExpectedProgramId() const { return c_u32ExpectedProgramId; }

  // The program id and mode a SET_MODE carries for a requested mode on a link
  // of the given kind, and the program id expected afterwards.
  static void MapMode(int32_t p_i32RequestedMode, bool p_bSerial, uint32_t &p_ru32ProgramId, uint32_t &p_ru32Mode,
                      uint32_t &p_ru32Expected);
  // Decodes a status response: exactly program id, program mode and time of last boot.
  static int32_t DecodeStatus(KTX_MessageSupervisor &p_roResponse, uint32_t &p_ru32ProgramId,
                              uint32_t &p_ru32ProgramMode, KTX_DateTime &p_roBootTime);

private:
  int32_t SendStatusRequest(int32_t p_i32Retries, int32_t p_i32SendDelay);
  int32_t SendModeChange(int32_t p_i32Delay, int32_t p_i32Retries);
  // Fail, the answered request released first.
  void FailStep(int32_t p_i32Result);
  void OnAnswer(int32_t p_i32Result);
  int32_t FinishedState() const override { return KTX_CSM_STATE_DONE; }

  int32_t c_i32RequestedMode;
  uint32_t c_u32ExpectedProgramId;
  uint32_t c_u32ProgramId;
  uint32_t c_u32Mode;
  bool c_bForce;
  uint32_t c_u32WaitStart;
  bool c_bReordered = false;
  KTX_DateTime c_oBootTime;
  std::atomic<uint32_t> c_u32ProgramModeRead{0};
  std::atomic<uint32_t> c_u32ModeAfterOrder{0};
  // The handler takes the answered request out of c_poRequest (under
  // c_oLock) into c_poAnswered; only one request is in flight, so one step at
  // a time touches c_poAnswered and the fields above.
  KTX_MessageSupervisor *c_poRequest;
  KTX_MessageSupervisor *c_poAnswered = nullptr;
};
