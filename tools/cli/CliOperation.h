#pragma once
// One operation against one sensor from the command line: the sensor's device
// state, opened and released; the machine started under the runner's parent;
// the wait for its end with the progress bar, Ctrl-C and --timeout; and what
// to tell the user when it did not finish (where it left the sensor). Several
// operations may share one runner so that they run at once.

#include <cstdint>
#include <string>
#include <vector>

class CCliContext;
class CCliRunner;
class KTX_DeviceState;
class KTX_StateMachine;

class CCliOperation {
public:
  // What to say when the sensor answers that the file asked for does not exist.
  struct Missing {
    std::string strMessage;
    std::string strHint;
  };

  // p_strSensor is SENSOR as the user gave it.
  CCliOperation(CCliContext &p_roContext, CCliRunner &p_roRunner, const std::string &p_strSensor);
  ~CCliOperation();
  CCliOperation(const CCliOperation &) = delete;
  CCliOperation &operator=(const CCliOperation &) = delete;

  // Reaches the sensor (its device state and channel); the exit status, errors
  // reported. The output's sensor follows it.
  int Open();
  // Simulated sensors are served by the desktop program's sensor objects: the
  // command line reaches only real ones for transfers and program changes. 0,
  // or the exit status of the refusal (reported).
  int RefuseSimulated();
  // RefuseSimulated, then Open.
  int OpenRealSensor();
  KTX_DeviceState &Device() { return *c_poDevice; }
  CCliRunner &Runner() { return c_roRunner; }
  const std::string &GetSensor() const { return c_strSensor; }

  // Starts a machine that is run by Run (its parent: the runner's), watching
  // machines of p_i32ClassType; the start's result.
  int32_t Start(KTX_StateMachine *p_poMachine, int32_t p_i32ClassType);
  // Waits for p_poMachine (started with p_i32StartResult) to reach p_i32Done;
  // the exit status, errors reported. p_strLabel names the step (the progress
  // bar's label), p_strWhat the error.
  int Finish(KTX_StateMachine *p_poMachine, int32_t p_i32StartResult, int32_t p_i32Done, const std::string &p_strLabel,
             const std::string &p_strWhat, const Missing &p_roMissing = {});
  // Reads p_pu16Items of the device state with its GET requests; the exit status.
  int ReadItems(const uint16_t *p_pu16Items, int32_t p_i32Count, const std::string &p_strWhat,
                const std::string &p_strActivity);
  // Reads sensor file p_u32FileId (KTX_ComFileReaderGUI's ids, with its
  // options) into p_rvu8Bytes; the exit status. Opens the sensor first.
  int ReadFile(uint32_t p_u32FileId, const int32_t *p_pi32Options, const std::string &p_strLabel,
               const std::string &p_strWhat, std::vector<uint8_t> &p_rvu8Bytes, const Missing &p_roMissing = {});
  // Aborts the runner's operations (Ctrl-C does it on its own).
  void Interrupt();

  // The wait's bound: none unless --timeout gives one, since each step of a
  // transfer, commit or reboot is bounded by the operation itself, however
  // large the file or slow the line.
  static uint32_t TimeoutMs(CCliContext &p_roContext);
  // One request with the protocol's five sends 2 s apart, and some slack.
  static constexpr uint32_t c_u32RequestTimeoutMs = 15000;

private:
  CCliContext &c_roContext;
  CCliRunner &c_roRunner;
  std::string c_strSensor;
  KTX_DeviceState *c_poDevice;
};
