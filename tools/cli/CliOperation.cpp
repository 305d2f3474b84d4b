/*
 * Carries out one sensor operation for a command. The constructor points the output at the sensor,
 * and Open fetches the device state and holds a reference that the destructor gives back. Start
 * hangs a machine under the runner's parent, and Finish waits on the runner. Finish turns an
 * interrupt, a timeout, a failure or a missing file into an exit status and a message. ReadItems
 * and ReadFile are whole operations built from these steps, and each reports its failures through
 * the context's output before returning the status.
 */
#include "CliOperation.h"

#include "CliContext.h"
#include "CliProgress.h"
#include "CliRunner.h"
#include "CliSensor.h"

#include "buffers/BufferBytes.h"
#include "buffers/BufferHeap.h"
#include "operations/ComFileReaderGUI.h"
#include "operations/DeviceState.h"
#include "operations/DeviceStateReader.h"
#include "operations/OperationOutcome.h"
#include "operations/StateMachine.h"
#include "operations/StateMachineGUI.h"
#include "runtime/ReturnCode.h"

#include <cctype>

CCliOperation::CCliOperation(CCliContext &p_roContext, CCliRunner &p_roRunner, const std::string &p_strSensor)
    : c_roContext(p_roContext), c_roRunner(p_roRunner), c_strSensor(p_strSensor), c_poDevice(nullptr) {
  // The output has a sensor target from the start; Open refreshes it with the device once it is
  // reached.
  p_roContext.GetOutput().SetSensor(CCliSensorTarget(p_strSensor));
}

CCliOperation::~CCliOperation() {
  // A reference is held only if Open obtained a device, so only then is one given back.
  if (c_poDevice != nullptr) c_poDevice->DecReferenceCount();
}

int CCliOperation::Open() {
  const int status = CCliSensor::Open(c_roContext, c_roRunner, c_strSensor, c_poDevice);
  if (status == 0) c_roContext.GetOutput().GetSensor().Update(*c_poDevice);
  return status;
}

int CCliOperation::RefuseSimulated() { return CCliSensor::RefuseSimulated(c_roContext, c_strSensor); }

int CCliOperation::OpenRealSensor() {
  const int refused = RefuseSimulated();
  // A refused simulated sensor is never opened, and the status of the reported refusal is
  // returned.
  return refused != CCliOutput::c_iExitOk ? refused : Open();
}

uint32_t CCliOperation::TimeoutMs(CCliContext &p_roContext) {
  const uint32_t seconds = p_roContext.GetOptions().u32TimeoutSeconds;
  // 0 means no bound, and 30 seconds gives 30000 ms.
  return seconds == 0 ? CCliRunner::c_u32NoTimeout : seconds * 1000u;
}

int32_t CCliOperation::Start(KTX_StateMachine *p_poMachine, int32_t p_i32ClassType) {
  // The runner watches the class before the machine runs.
  c_roRunner.Watch(p_i32ClassType);
  p_poMachine->RegisterParent(c_roRunner.GetParent());
  const int32_t rc = p_poMachine->Run();
  // IN_PROGRESS counts as started. Any other failure means no wait will follow, so the machine is
  // taken off the parent again.
  if (rc != KTX_RC_OK && rc != KTX_RC_IN_PROGRESS) p_poMachine->DeregisterParent(c_roRunner.GetParent());
  return rc;
}

void CCliOperation::Interrupt() { c_roRunner.Interrupt(); }

int CCliOperation::Finish(KTX_StateMachine *p_poMachine, int32_t p_i32StartResult, int32_t p_i32Done,
                          const std::string &p_strLabel, const std::string &p_strWhat, const Missing &p_roMissing) {
  CCliOutput &output = c_roContext.GetOutput();
  // A failed start is reported at once, with no progress bar and no wait.
  if (p_i32StartResult != KTX_RC_OK && p_i32StartResult != KTX_RC_IN_PROGRESS) {
    return output.Fail(p_i32StartResult, p_strWhat);
  }
  CCliProgress progress(p_strLabel, output.IsQuiet());
  const CCliRunner::Outcome outcome = c_roRunner.Wait(p_poMachine, {p_i32Done}, TimeoutMs(c_roContext), &progress);
  // Where an operation that reboots the sensor left it, what the sensor
  // reported, and whether it may hold the new data.
  const std::string reboot = "tarnvel reboot " + c_strSensor;
  // The reboot command for this sensor is handed over for the description to offer where the
  // operation left the sensor mid-reboot.
  const std::string aftermath = KTX_DescribeOutcome(p_poMachine->GetOutcome(), reboot.c_str());
  if (outcome.bInterrupted) {
    std::string activity = p_strLabel;
    // The label is lowercased at the start to fit the message: "Reading from x" becomes "reading
    // from x".
    if (!activity.empty()) activity[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(activity[0])));
    return output.Interrupted(activity, aftermath);
  }
  if (outcome.bTimedOut) {
    return output.Fail(KTX_RC_TIME_OUT, p_strWhat + " (stopped after --timeout " +
                                            std::to_string(c_roContext.GetOptions().u32TimeoutSeconds) + " s)",
                       aftermath);
  }
  // The machine ended in another state. The caller's missing-file message replaces the generic one
  // only for FILE_NOT_FOUND, and only when such a message was given.
  if (outcome.i32State != p_i32Done) {
    if (outcome.i32Result == KTX_RC_FILE_NOT_FOUND && !p_roMissing.strMessage.empty()) {
      return output.Fail(outcome.i32Result, p_roMissing.strMessage, p_roMissing.strHint);
    }
    return output.Fail(outcome.i32Result, p_strWhat, aftermath);
  }
  return CCliOutput::c_iExitOk;
}

int CCliOperation::ReadItems(const uint16_t *p_pu16Items, int32_t p_i32Count, const std::string &p_strWhat,
                             const std::string &p_strActivity) {
  CCliOutput &output = c_roContext.GetOutput();
  c_roRunner.Watch(KTX_BASE_CLASS_DEVICE_STATE_READER);
  // The device state issues the requests itself, so Wait gets no machine and waits for the
  // reader's finished state. That wait is bounded by the request timeout, not by --timeout.
  const int32_t rc = c_poDevice->ReadItems(p_pu16Items, p_i32Count, c_roRunner.GetParent());
  if (rc != KTX_RC_OK && rc != KTX_RC_IN_PROGRESS) return output.Fail(rc, p_strWhat);
  CCliProgress progress("Reading", output.IsQuiet());
  const CCliRunner::Outcome outcome =
      c_roRunner.Wait(nullptr, {KTX_DSR_STATE_FINISHED}, c_u32RequestTimeoutMs, &progress);
  if (outcome.bInterrupted) return output.Interrupted(p_strActivity);
  if (outcome.i32State != KTX_DSR_STATE_FINISHED) return output.Fail(outcome.i32Result, p_strWhat);
  // The output's sensor picks up the values just read.
  c_roContext.GetOutput().GetSensor().Update(*c_poDevice);
  return CCliOutput::c_iExitOk;
}

int CCliOperation::ReadFile(uint32_t p_u32FileId, const int32_t *p_pi32Options, const std::string &p_strLabel,
                            const std::string &p_strWhat, std::vector<uint8_t> &p_rvu8Bytes,
                            const Missing &p_roMissing) {
  if (const int status = OpenRealSensor(); status != CCliOutput::c_iExitOk) return status;
  c_roRunner.Watch(KTX_BASE_CLASS_COM_FILE_READER_GUI);
  // The reader is created on the heap and ended by Delete further down, whatever the outcome.
  auto *reader = new KTX_ComFileReaderGUI(p_u32FileId, new KTX_BufferHeap(), c_poDevice, p_pi32Options);
  const int32_t rc = reader->Start(nullptr, c_roRunner.GetParent());
  int status = Finish(reader, rc, KTX_CFRG_STATE_DONE, p_strLabel + " from " + c_strSensor, p_strWhat, p_roMissing);
  if (status == CCliOutput::c_iExitOk) {
    // Bytes are copied out only once the transfer reached its done state.
    const int32_t copied = KTX_BufferBytes::Read(*reader->GetBuffer(), p_rvu8Bytes);
    if (copied != KTX_RC_OK) status = c_roContext.GetOutput().Fail(copied, p_strWhat);
  }
  // Delete runs on every path after the reader was made, including a failed start or a failed
  // wait.
  reader->Delete();
  return status;
}
