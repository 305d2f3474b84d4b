/*
 * Implements the commands that move files to and from a sensor (configuration read, write and
 * erase, snapshot, operation log, software install and reboot) and registers them with CLI11.
 * Every command first refuses simulated sensors, either itself or through ReadFile. It then opens
 * the sensor through a SensorHandle tied to a CCliRunner, starts one operation object with the
 * runner's parent, and hands it to Finish. Finish waits on that operation with a progress bar and
 * turns interruption, timeout or a wrong end state into an exit status. Read commands get the
 * sensor's bytes from ReadFile and then check, convert or split them before writing a file,
 * standard output or JSON.
 */
#include "CliFileCommands.h"

#include "CliConfigFile.h"
#include "CliContext.h"
#include "CliOperationLog.h"
#include "CliProgress.h"
#include "CliRunner.h"
#include "CliSensor.h"
#include "CliSnapshotImage.h"

#include "buffers/BufferHeap.h"
#include "buffers/BufferToken.h"
#include "config/ConfigDevice.h"
#include "config/ConfigValidator.h"
#include "link/Channel.h"
#include "link/DeviceAddress.h"
#include "operations/ComEraseConfig.h"
#include "operations/ComFileReaderGUI.h"
#include "operations/ComFileWriterGUI.h"
#include "operations/ComSetMode.h"
#include "operations/DeviceState.h"
#include "operations/OperationOutcome.h"
#include "operations/SoftwareUpdater.h"
#include "operations/StateMachineGUI.h"
#include "runtime/DateTime.h"
#include "runtime/ReturnCode.h"

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <cctype>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

// No flat limit unless --timeout gives one: each step of a transfer, commit
// or reboot is bounded by the operation itself, however large the file or
// slow the line.
uint32_t TransferTimeoutMs(CCliContext &p_roContext) {
  const uint32_t seconds = p_roContext.GetOptions().u32TimeoutSeconds;
  // Zero means no --timeout was given, so the runner waits without a flat limit; for example, 30
  // gives 30000 ms.
  return seconds == 0 ? CCliRunner::c_u32NoTimeout : seconds * 1000u;
}

// The sensor of one command: its device state, released at the end.
class SensorHandle {
public:
  // CCliSensor::Open fills c_poDevice through its reference argument, and the status it returns is
  // kept for Status().
  SensorHandle(CCliContext &p_roContext, CCliRunner &p_roRunner, const std::string &p_strSensor)
      : c_iStatus(CCliSensor::Open(p_roContext, p_roRunner, p_strSensor, c_poDevice)) {}
  // The reference is given back only when Open produced a device, so a failed open leaves nothing
  // to release.
  ~SensorHandle() {
    if (c_poDevice != nullptr) c_poDevice->DecReferenceCount();
  }
  // Copying is forbidden so that the reference is released exactly once.
  SensorHandle(const SensorHandle &) = delete;
  SensorHandle &operator=(const SensorHandle &) = delete;
  int Status() const { return c_iStatus; }
  // Dereferences without a check: callers use it only after Status() returned c_iExitOk.
  KTX_DeviceState &Device() { return *c_poDevice; }

private:
  // Declared before c_iStatus on purpose. Its nullptr initializer runs before Open writes the
  // pointer; with the order swapped, the initializer would run after Open and overwrite the device
  // Open stored.
  KTX_DeviceState *c_poDevice = nullptr;
  int c_iStatus;
};

// Simulated sensors are served by the desktop program's sensor objects; the
// command line reaches only real ones for transfers.
int RefuseSimulated(CCliContext &p_roContext, const std::string &p_strSensor) {
  // An offline number of zero lets the command go on with exit 0; any other number is refused
  // before the sensor is opened.
  if (CCliSensor::OfflineNumber(p_strSensor) == 0) return CCliOutput::c_iExitOk;
  return p_roContext.GetOutput().FailWithMessage(KTX_RC_OPERATION_NOT_PERMITTED,
                                                 p_strSensor + " is a simulated sensor: it has no files");
}

// What to say when the sensor answers that the file asked for does not exist.
struct Missing {
  // An empty message means Finish reports a missing file with the generic error text instead.
  std::string strMessage;
  std::string strHint;
};

// Runs p_poMachine (already started with the runner's parent, or failing to
// start with p_i32StartResult) to p_i32Done; the exit status. p_strLabel names
// the step (the progress bar's label), p_strWhat the error.
int Finish(CCliContext &p_roContext, CCliRunner &p_roRunner, KTX_StateMachine *p_poMachine, int32_t p_i32StartResult,
           int32_t p_i32Done, const std::string &p_strLabel, const std::string &p_strWhat,
           const std::string &p_strSensor, const Missing &p_roMissing = {}) {
  CCliOutput &output = p_roContext.GetOutput();
  // Any start result other than OK or IN_PROGRESS means the machine never ran, so the failure is
  // reported without waiting.
  if (p_i32StartResult != KTX_RC_OK && p_i32StartResult != KTX_RC_IN_PROGRESS) {
    return output.Fail(p_i32StartResult, p_strWhat);
  }
  CCliProgress progress(p_strLabel, output.IsQuiet());
  const uint32_t timeoutMs = TransferTimeoutMs(p_roContext);
  // Blocks until the machine reaches p_i32Done, ends in another state, is interrupted or runs past
  // timeoutMs.
  const CCliRunner::Outcome outcome = p_roRunner.Wait(p_poMachine, {p_i32Done}, timeoutMs, &progress);
  // Where an operation that reboots the sensor left it, what the sensor
  // reported, and whether it may hold the new data.
  const std::string reboot = "tarnvel reboot " + p_strSensor;
  // Computed before the branches because interruption, timeout and failure all report it; the
  // reboot command line is offered as the way out.
  const std::string aftermath = KTX_DescribeOutcome(p_poMachine->GetOutcome(), reboot.c_str());
  if (outcome.bInterrupted) {
    std::string activity = p_strLabel;
    // Lowercases only the first letter of the label, so "Reading snapshot from COM5" becomes
    // "reading snapshot from COM5" inside the interruption message.
    if (!activity.empty()) activity[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(activity[0])));
    return output.Interrupted(activity, aftermath);
  }
  if (outcome.bTimedOut) {
    // The timeout is reported in the seconds the user gave, not in the milliseconds passed to
    // Wait.
    return output.Fail(KTX_RC_TIME_OUT, p_strWhat + " (stopped after --timeout " +
                                            std::to_string(p_roContext.GetOptions().u32TimeoutSeconds) + " s)",
                       aftermath);
  }
  if (outcome.i32State != p_i32Done) {
    // A missing file gets its own wording only when the caller supplied one; otherwise it falls
    // through to the generic failure.
    if (outcome.i32Result == KTX_RC_FILE_NOT_FOUND && !p_roMissing.strMessage.empty()) {
      return output.Fail(outcome.i32Result, p_roMissing.strMessage, p_roMissing.strHint);
    }
    return output.Fail(outcome.i32Result, p_strWhat, aftermath);
  }
  return CCliOutput::c_iExitOk;
}

// FILE "-" is standard output, which then carries the file alone.
bool IsStandardOutput(const std::string &p_strFile) { return p_strFile == "-"; }

int RefuseJsonToStandardOutput(CCliContext &p_roContext, const std::string &p_strFile) {
  // Only the pair FILE "-" with --json is refused, because both would write to standard output;
  // either alone is allowed.
  if (!IsStandardOutput(p_strFile) || !p_roContext.GetOutput().IsJson()) return CCliOutput::c_iExitOk;
  return p_roContext.GetOutput().UsageError("--json and FILE - both write to standard output: give a file name");
}

// Copies what is left to read in p_roBuffer into p_rvu8Bytes; only the remaining count is used,
// and total is ignored.
int32_t BufferBytes(KTX_Buffer &p_roBuffer, std::vector<uint8_t> &p_rvu8Bytes) {
  uint32_t remaining = 0;
  uint32_t total = 0;
  int32_t rc = p_roBuffer.GetByteCount(&remaining, &total);
  if (rc != KTX_RC_OK) return rc;
  p_rvu8Bytes.resize(remaining);
  uint32_t count = remaining;
  // An empty buffer is not read at all and yields an empty vector.
  rc = remaining > 0 ? p_roBuffer.Read(p_rvu8Bytes.data(), &count) : KTX_RC_OK;
  // Shrinks to the count Read reports, so a short read leaves no trailing zero bytes.
  p_rvu8Bytes.resize(count);
  return rc;
}

// Reads sensor file p_u32FileId into p_rvu8Bytes; the exit status.
int ReadFile(CCliContext &p_roContext, const std::string &p_strSensor, uint32_t p_u32FileId,
             const int32_t *p_pi32Options, const std::string &p_strLabel, const std::string &p_strWhat,
             std::vector<uint8_t> &p_rvu8Bytes, const Missing &p_roMissing = {}) {
  // The simulated check comes before the runner and the sensor handle, so a refused sensor is
  // never opened.
  if (const int refused = RefuseSimulated(p_roContext, p_strSensor); refused != 0) return refused;
  CCliRunner runner;
  SensorHandle sensor(p_roContext, runner, p_strSensor);
  if (sensor.Status() != CCliOutput::c_iExitOk) return sensor.Status();
  runner.Watch(KTX_BASE_CLASS_COM_FILE_READER_GUI);
  auto *reader = new KTX_ComFileReaderGUI(p_u32FileId, new KTX_BufferHeap(), &sensor.Device(), p_pi32Options);
  // Start gets no device argument of its own; the reader was given the device in its constructor.
  const int32_t rc = reader->Start(nullptr, runner.GetParent());
  int status = Finish(p_roContext, runner, reader, rc, KTX_CFRG_STATE_DONE, p_strLabel + " from " + p_strSensor,
                      p_strWhat, p_strSensor, p_roMissing);
  if (status == CCliOutput::c_iExitOk) {
    // The bytes are copied out before the reader is deleted, since the buffer is reached through
    // the reader. Nothing is copied when Finish failed.
    const int32_t copied = BufferBytes(*reader->GetBuffer(), p_rvu8Bytes);
    if (copied != KTX_RC_OK) status = p_roContext.GetOutput().Fail(copied, p_strWhat);
  }
  // Reached on every path once the reader exists, whether Finish succeeded or not.
  reader->Delete();
  return status;
}

std::string EncodingText(bool p_bText) { return p_bText ? "text" : "binary"; }

} // namespace

// Reads the configuration file from the sensor and saves it as it came, or re-encoded as text with
// --text.
int CCliFileCommands::ConfigRead(CCliContext &p_roContext, const std::string &p_strSensor,
                                 const std::string &p_strFile, bool p_bText) {
  CCliOutput &output = p_roContext.GetOutput();
  // Checked before the sensor is contacted, so a bad pair of arguments costs no transfer.
  if (const int refused = RefuseJsonToStandardOutput(p_roContext, p_strFile); refused != 0) return refused;
  std::vector<uint8_t> bytes;
  const std::string what = "Error reading configuration from " + p_strSensor;
  // A sensor that keeps no configuration answers that the file is missing; this message replaces
  // the generic error in that case.
  const Missing missing{"No configuration on the sensor " + p_strSensor,
                        "it keeps none yet (new or erased); write one with 'tarnvel config write " + p_strSensor +
                            " FILE'"};
  int status = ReadFile(p_roContext, p_strSensor, KTX_ComFileReaderGUI::c_u32FileConfig, nullptr,
                        "Reading configuration", what, bytes, missing);
  if (status != CCliOutput::c_iExitOk) return status;
  // The sensor's bytes are kept as they are unless the text form is asked
  // for; either way they must be a configuration.
  std::unique_ptr<KTX_ConfigDevice> root;
  KTX_DateTime fileDate;
  // Decoding also rejects sensor bytes that are not a configuration, even when they will be saved
  // unchanged.
  int32_t rc = CCliConfigFile::Decode(bytes, root, nullptr, &fileDate);
  if (rc != KTX_RC_OK) return output.Fail(rc, what + ": not a configuration", CCliConfigFile::RefusalHint(rc));
  // The file date read from the sensor's data is passed to the text encoding.
  if (p_bText) rc = CCliConfigFile::Encode(*root, KTX_BufferToken::c_u32EncodingText, bytes, &fileDate);
  if (rc == KTX_RC_OK) rc = CCliConfigFile::WriteBytes(p_strFile, bytes);
  if (rc != KTX_RC_OK) return output.Fail(rc, "cannot write the configuration " + p_strFile);
  // With "-" standard output holds the file alone, so no summary line or JSON is added.
  if (IsStandardOutput(p_strFile)) return CCliOutput::c_iExitOk;
  output.PrintLine("read the configuration of " + p_strSensor + " into " + p_strFile + " (" +
                   std::to_string(bytes.size()) + " bytes, " + EncodingText(p_bText) + ")");
  if (output.IsJson()) {
    output.PrintJson({{"file", p_strFile}, {"encoding", EncodingText(p_bText)}, {"bytes", bytes.size()}});
  }
  return CCliOutput::c_iExitOk;
}

// Reads a token file in either encoding, optionally validates it, converts it to binary if needed
// and downloads it to the sensor.
int CCliFileCommands::ConfigWrite(CCliContext &p_roContext, const std::string &p_strSensor,
                                  const std::string &p_strFile, bool p_bValidate) {
  CCliOutput &output = p_roContext.GetOutput();
  // The sensor is opened only after the file has been read, decoded and validated, so a bad file
  // never reaches the link.
  if (const int refused = RefuseSimulated(p_roContext, p_strSensor); refused != 0) return refused;
  std::vector<uint8_t> bytes;
  int32_t rc = CCliConfigFile::ReadBytes(p_strFile, bytes);
  if (rc != KTX_RC_OK) return output.Fail(rc, "cannot read the configuration " + p_strFile);
  std::unique_ptr<KTX_ConfigDevice> root;
  uint32_t encoding = 0;
  KTX_DateTime fileDate;
  rc = CCliConfigFile::Decode(bytes, root, &encoding, &fileDate);
  if (rc != KTX_RC_OK) {
    return output.Fail(rc, "cannot read the configuration " + p_strFile, CCliConfigFile::RefusalHint(rc));
  }
  if (p_bValidate) {
    // As the Verify Configuration page: the first problem stops the download.
    KTX_ValidationContext context;
    context.poConfiguration = root.get();
    if (KTX_ConfigValidator(nullptr, &context).Validate() != KTX_RC_OK) {
      char message[512];
      // The validator's error code is turned into text in a fixed 512-byte buffer, which bounds
      // the message length.
      KTX_ConfigValidator::FormatMessage(context.i32ErrorCode, KTX_RC_OPERATION_FAILED, message, sizeof message);
      return output.FailWithMessage(KTX_RC_OPERATION_FAILED, std::string(message) + " (nothing was written)");
    }
  }
  // The sensor takes the binary token stream; a binary file goes as it is.
  if (encoding != KTX_BufferToken::c_u32EncodingBinary) {
    rc = CCliConfigFile::Encode(*root, KTX_BufferToken::c_u32EncodingBinary, bytes, &fileDate);
    if (rc != KTX_RC_OK) return output.Fail(rc, "Config download failed");
  }
  CCliRunner runner;
  SensorHandle sensor(p_roContext, runner, p_strSensor);
  if (sensor.Status() != CCliOutput::c_iExitOk) return sensor.Status();
  auto *buffer = new KTX_BufferHeap();
  uint32_t count = static_cast<uint32_t>(bytes.size());
  // Write may change count; an empty configuration skips the write and sends an empty buffer.
  rc = count > 0 ? buffer->Write(bytes.data(), &count) : KTX_RC_OK;
  if (rc != KTX_RC_OK) {
    // The buffer is deleted here only because no writer has been given it yet.
    buffer->Delete();
    return output.Fail(rc, "Config download failed");
  }
  runner.Watch(KTX_BASE_CLASS_COM_FILE_WRITER_GUI);
  auto *writer = new KTX_ComFileWriterGUI(KTX_ComFileWriterGUI::c_u32FileConfig, buffer, &sensor.Device());
  rc = writer->Start(nullptr, runner.GetParent());
  const int status = Finish(p_roContext, runner, writer, rc, KTX_CFWG_STATE_DONE,
                            "Downloading configuration to " + p_strSensor,
                            "An error occurred while downloading the configuration " + p_strFile + " to " +
                                p_strSensor,
                            p_strSensor);
  // Deleted before any printing, on success and failure alike.
  writer->Delete();
  if (status == CCliOutput::c_iExitOk) {
    // The byte count is the binary stream sent, which differs from the file's size when the file
    // was text.
    output.PrintLine("Configuration download complete: " + p_strFile + " (" + std::to_string(bytes.size()) +
                     " bytes) on " + p_strSensor);
  }
  if (status == CCliOutput::c_iExitOk && output.IsJson()) {
    output.PrintJson({{"file", p_strFile}, {"sensor", p_strSensor}, {"bytes", bytes.size()}});
  }
  return status;
}

// Erases the stored configuration through a one-shot erase operation addressed over the sensor's
// channel.
int CCliFileCommands::ConfigErase(CCliContext &p_roContext, const std::string &p_strSensor) {
  if (const int refused = RefuseSimulated(p_roContext, p_strSensor); refused != 0) return refused;
  CCliRunner runner;
  SensorHandle sensor(p_roContext, runner, p_strSensor);
  if (sensor.Status() != CCliOutput::c_iExitOk) return sensor.Status();
  KTX_DeviceAddress address;
  address.SetStackVariable();
  // The erase operation is built from the sensor's channel and this copied address rather than
  // from the device state.
  sensor.Device().GetAddress(address);
  runner.Watch(KTX_BASE_CLASS_COM_ERASE_CONFIG);
  auto *erase = new KTX_ComEraseConfig(sensor.Device().GetChannel(), &address);
  // The parent is registered before Run so the runner sees the operation from its first step.
  erase->RegisterParent(runner.GetParent());
  const int32_t rc = erase->Run();
  // On an immediate failure Finish returns without waiting, so the parent is deregistered here
  // instead.
  if (rc != KTX_RC_OK && rc != KTX_RC_IN_PROGRESS) erase->DeregisterParent(runner.GetParent());
  const int status = Finish(p_roContext, runner, erase, rc, KTX_CEC_STATE_DONE, "Erasing configuration of " + p_strSensor,
                            "Error erasing the configuration of " + p_strSensor, p_strSensor);
  erase->Delete();
  if (status == CCliOutput::c_iExitOk) p_roContext.GetOutput().PrintLine("erased the configuration of " + p_strSensor);
  return status;
}

// Reads a snapshot from the sensor, keeps one camera's image or checks the whole picture, and
// saves it.
int CCliFileCommands::Snapshot(CCliContext &p_roContext, const std::string &p_strSensor, const std::string &p_strFile,
                               int32_t p_i32Quality, int32_t p_i32Camera) {
  CCliOutput &output = p_roContext.GetOutput();
  if (const int refused = RefuseJsonToStandardOutput(p_roContext, p_strFile); refused != 0) return refused;
  // The reader gets a two-entry option array; the requested JPEG quality is the second entry.
  const int32_t options[2] = {8, p_i32Quality};
  std::vector<uint8_t> bytes;
  const std::string what = "Error reading a snapshot from " + p_strSensor;
  int status = ReadFile(p_roContext, p_strSensor, KTX_ComFileReaderGUI::c_u32FileSnapshot, options,
                        "Reading snapshot", what, bytes);
  if (status != CCliOutput::c_iExitOk) return status;
  // A picture that does not decode is never saved as a success, whichever
  // camera was asked for.
  const std::string undecodable = "the sensor sent a picture that does not decode; nothing was saved; try again";
  int32_t rc = KTX_RC_OK;
  // Camera 0 is left and 1 is right, as mapped in Register; only those two are cut out of the
  // sensor's picture.
  if (p_i32Camera != 2) {
    std::vector<uint8_t> half;
    rc = CCliSnapshotImage::ExtractCamera(bytes, p_i32Camera, p_i32Quality, half);
    // Only an invalid format gets the "does not decode" hint; other errors carry no hint.
    if (rc != KTX_RC_OK) return output.Fail(rc, what, rc == KTX_RC_FILE_INVALID_FORMAT ? undecodable : "");
    // The extracted image replaces the full picture, so the write and the byte count below refer
    // to one camera.
    bytes.swap(half);
  } else {
    // With both cameras the picture is saved whole, but only after it has been checked to decode.
    rc = CCliSnapshotImage::Check(bytes);
    if (rc != KTX_RC_OK) return output.Fail(rc, what, rc == KTX_RC_FILE_INVALID_FORMAT ? undecodable : "");
  }
  rc = CCliConfigFile::WriteBytes(p_strFile, bytes);
  if (rc != KTX_RC_OK) return output.Fail(rc, "cannot write " + p_strFile);
  if (IsStandardOutput(p_strFile)) return CCliOutput::c_iExitOk;
  output.PrintLine("saved a snapshot of " + p_strSensor + " to " + p_strFile + " (" + std::to_string(bytes.size()) +
                   " bytes)");
  if (output.IsJson()) output.PrintJson({{"file", p_strFile}, {"bytes", bytes.size()}});
  return CCliOutput::c_iExitOk;
}

// Reads the operation log, splits it into entries and writes them to --out, to standard output or
// as JSON.
int CCliFileCommands::OperationLog(CCliContext &p_roContext, const std::string &p_strSensor,
                                   const std::string &p_strOut) {
  CCliOutput &output = p_roContext.GetOutput();
  if (const int refused = RefuseJsonToStandardOutput(p_roContext, p_strOut); refused != 0) return refused;
  std::vector<uint8_t> bytes;
  const int status = ReadFile(p_roContext, p_strSensor, KTX_ComFileReaderGUI::c_u32FileLog, nullptr,
                              "Uploading operation log", "Error uploading operation log", bytes);
  if (status != CCliOutput::c_iExitOk) return status;
  const std::vector<std::string> entries = CCliOperationLog::Split(bytes.data(), bytes.size());
  // An empty p_strOut means --out was not given. With --out, each entry is followed by a newline,
  // the last one included.
  if (!p_strOut.empty()) {
    std::vector<uint8_t> text;
    for (const std::string &entry : entries) {
      text.insert(text.end(), entry.begin(), entry.end());
      text.push_back('\n');
    }
    const int32_t rc = CCliConfigFile::WriteBytes(p_strOut, text);
    if (rc != KTX_RC_OK) return output.Fail(rc, "cannot write " + p_strOut);
  } else if (!output.IsJson()) {
    for (const std::string &entry : entries) output.PrintLine(entry);
  }
  // The JSON list is printed even when --out also wrote the entries to a file.
  if (output.IsJson()) {
    // Entries are 8-bit texts of the sensor: bytes outside ASCII are shown as Latin-1.
    nlohmann::json list = nlohmann::json::array();
    for (const std::string &entry : entries) {
      std::string utf8;
      // Each byte at or above 0x80 becomes two UTF-8 bytes: for example 0xE9 gives 0xC3 0xA9
      // (0xC0|3 and 0x80|0x29).
      for (unsigned char c : entry) {
        if (c < 0x80) {
          utf8 += static_cast<char>(c);
        } else {
          utf8 += static_cast<char>(0xC0 | (c >> 6));
          utf8 += static_cast<char>(0x80 | (c & 0x3F));
        }
      }
      list.push_back(utf8);
    }
    output.PrintJson(list);
  }
  return CCliOutput::c_iExitOk;
}

// Installs a software file on the sensor, reporting a skip when the sensor already runs that
// version and --force is absent.
int CCliFileCommands::Install(CCliContext &p_roContext, const std::string &p_strSensor, const std::string &p_strFile,
                              bool p_bForce, bool p_bNoReboot) {
  if (const int refused = RefuseSimulated(p_roContext, p_strSensor); refused != 0) return refused;
  CCliRunner runner;
  SensorHandle sensor(p_roContext, runner, p_strSensor);
  if (sensor.Status() != CCliOutput::c_iExitOk) return sensor.Status();
  // --no-reboot and --force each set one option bit; both can be combined.
  uint32_t options = 0;
  if (p_bNoReboot) options |= KTX_SoftwareUpdater::c_u32OptionNoFinalReboot;
  if (p_bForce) options |= KTX_SoftwareUpdater::c_u32OptionSkipVersionCheck;
  runner.Watch(KTX_BASE_CLASS_SOFTWARE_UPDATER);
  auto *updater = new KTX_SoftwareUpdater(options);
  const int32_t rc = updater->Start(&sensor.Device(), p_strFile.c_str(), runner.GetParent());
  int status = CCliOutput::c_iExitOk;
  // Equal versions end the update before anything is sent.
  if ((rc == KTX_RC_OK || rc == KTX_RC_IN_PROGRESS) && updater->GetState() == KTX_SU_STATE_DONE) {
    updater->DeregisterParent(runner.GetParent());
  } else {
    status = Finish(p_roContext, runner, updater, rc, KTX_SU_STATE_DONE, "Installing " + p_strFile + " on " + p_strSensor,
                    "Error installing " + p_strFile + " on " + p_strSensor, p_strSensor);
  }
  // The updater goes from reading the versions straight to done only when the
  // sensor runs the file's version already.
  const bool skipped = !p_bForce && updater->GetHistory(1).i32State == KTX_SU_STATE_READING_VERSIONS;
  // The updater is deleted only after its history has been read.
  updater->Delete();
  if (status == CCliOutput::c_iExitOk) {
    CCliOutput &output = p_roContext.GetOutput();
    const std::string reason = p_strSensor + " runs the version of " + p_strFile + " already";
    if (skipped) {
      output.PrintLine("skipped: " + reason + "; nothing was installed (--force installs it again)");
    } else {
      output.PrintLine("installed " + p_strFile + " on " + p_strSensor);
    }
    if (output.IsJson()) {
      nlohmann::json document{{"file", p_strFile}, {"sensor", p_strSensor}, {"installed", !skipped}, {"skipped", skipped}};
      if (skipped) document["reason"] = reason;
      output.PrintJson(document);
    }
  }
  return status;
}

// Restarts the sensor into p_i32Mode; with p_bForce false, a sensor already in that mode is left
// alone and reported as skipped.
int CCliFileCommands::Reboot(CCliContext &p_roContext, const std::string &p_strSensor, int32_t p_i32Mode,
                             bool p_bForce) {
  if (const int refused = RefuseSimulated(p_roContext, p_strSensor); refused != 0) return refused;
  CCliRunner runner;
  SensorHandle sensor(p_roContext, runner, p_strSensor);
  if (sensor.Status() != CCliOutput::c_iExitOk) return sensor.Status();
  KTX_DeviceAddress address;
  address.SetStackVariable();
  sensor.Device().GetAddress(address);
  runner.Watch(KTX_BASE_CLASS_COM_SET_MODE);
  auto *mode = new KTX_ComSetMode(sensor.Device().GetChannel(), &address, p_i32Mode,
                                  p_bForce ? KTX_ComSetMode::c_u32FlagForce : 0);
  mode->RegisterParent(runner.GetParent());
  const int32_t rc = mode->Run();
  if (rc != KTX_RC_OK && rc != KTX_RC_IN_PROGRESS) mode->DeregisterParent(runner.GetParent());
  const int status = Finish(p_roContext, runner, mode, rc, KTX_CSM_STATE_DONE, "Rebooting " + p_strSensor,
                            "Error rebooting " + p_strSensor, p_strSensor);
  // The change goes from asking the sensor what it runs straight to done only
  // when it runs the mode asked for already (and no --force).
  const bool skipped = !p_bForce && mode->GetHistory(1).i32State == KTX_CSM_STATE_ASKING;
  mode->Delete();
  if (status == CCliOutput::c_iExitOk) {
    CCliOutput &output = p_roContext.GetOutput();
    const std::string reason = p_strSensor + " runs mode " + std::to_string(p_i32Mode) + " already";
    if (skipped) {
      output.PrintLine("skipped: " + reason + "; it was not rebooted (--force reboots it)");
    } else {
      output.PrintLine(p_strSensor + ": mode change to " + std::to_string(p_i32Mode) + " done");
    }
    if (output.IsJson()) {
      nlohmann::json document{{"sensor", p_strSensor}, {"mode", p_i32Mode}, {"skipped", skipped}};
      if (skipped) document["reason"] = reason;
      output.PrintJson(document);
    }
  }
  return status;
}

// Registers the config subcommands on p_roConfig and the other commands on p_roApp; each callback
// stores its exit status in p_riStatus.
void CCliFileCommands::Register(CLI::App &p_roApp, CLI::App &p_roConfig, CCliContext &p_roContext, int &p_riStatus) {
  // One Args object serves every subcommand; each subcommand binds only the fields it uses.
  // Defaults: quality 50, camera both, mode -1 as unset.
  struct Args {
    std::string strSensor;
    std::string strFile;
    bool bText = false;
    bool bNoValidate = false;
    bool bForce = false;
    bool bNoReboot = false;
    bool bBootLoader = false;
    int32_t i32Mode = -1;
    int32_t i32Quality = 50;
    std::string strCamera = "both";
  };
  // Shared ownership keeps the parsed values alive in the callbacks after Register returns.
  auto args = std::make_shared<Args>();
  // The context's StartUp runs first; the command runs only when StartUp returned 0, and otherwise
  // its status is kept.
  auto run = [&p_roContext, &p_riStatus](const std::function<int()> &p_fnCommand) {
    p_riStatus = p_roContext.StartUp();
    if (p_riStatus == 0) p_riStatus = p_fnCommand();
  };
  const char *sensorHelp = "192.168.0.10, 127.0.0.1:5150 or COM5";

  CLI::App *read = p_roConfig.add_subcommand("read", "Read the sensor's configuration into a token file");
  read->add_option("SENSOR", args->strSensor, sensorHelp)->required();
  read->add_option("FILE", args->strFile, "the token file to write (.ktxcfg), - for standard output")->required();
  read->add_flag("--text", args->bText, "in the text encoding (default: as the sensor sends it, binary)");
  read->footer("No configuration on the sensor (a new or erased one) is an error naming it.\n\n"
               "Examples:\n  tarnvel config read 127.0.0.1:5150 site.ktxcfg\n"
               "  tarnvel config read COM5 - --text | less");
  read->callback([run, args, &p_roContext] {
    run([&] { return ConfigRead(p_roContext, args->strSensor, args->strFile, args->bText); });
  });

  CLI::App *write = p_roConfig.add_subcommand(
      "write", "Validate a configuration, download it, commit it to flash and reboot the sensor");
  write->add_option("SENSOR", args->strSensor, sensorHelp)->required();
  write->add_option("FILE", args->strFile, "a token file in either encoding")->required();
  write->add_flag("--no-validate", args->bNoValidate, "download without validating first");
  write->footer("The sensor keeps its previous configuration until the flash commit; Ctrl-C before it\n"
                "leaves the previous configuration in place.\n\nExample:\n  tarnvel config write COM5 site.ktxcfg");
  write->callback([run, args, &p_roContext] {
    run([&] { return ConfigWrite(p_roContext, args->strSensor, args->strFile, !args->bNoValidate); });
  });

  CLI::App *erase = p_roConfig.add_subcommand("erase", "Erase the sensor's stored configuration and reboot it");
  erase->add_option("SENSOR", args->strSensor, sensorHelp)->required();
  erase->footer("Example:\n  tarnvel config erase 127.0.0.1:5150");
  erase->callback([run, args, &p_roContext] { run([&] { return ConfigErase(p_roContext, args->strSensor); }); });

  CLI::App *snapshot = p_roApp.add_subcommand("snapshot", "Save a camera snapshot as a JPEG file");
  snapshot->add_option("SENSOR", args->strSensor, sensorHelp)->required();
  snapshot->add_option("FILE", args->strFile, "the JPEG file to write (.jpg), - for standard output")->required();
  snapshot->add_option("--quality", args->i32Quality, "JPEG quality 1..100 (default 50)")->check(CLI::Range(1, 100));
  snapshot->add_option("--camera", args->strCamera, "left, right or both (default: both, left above right)")
      ->check(CLI::IsMember({"left", "right", "both"}));
  snapshot->footer("A picture that does not decode is an error (KTX_RC_FILE_INVALID_FORMAT) and is not saved.\n\n"
                   "Examples:\n  tarnvel snapshot 127.0.0.1:5150 crossing.jpg --quality 80 --camera left\n"
                   "  tarnvel snapshot COM5 - > crossing.jpg");
  snapshot->callback([run, args, &p_roContext] {
    // Maps the validated name to the index that Snapshot expects: left 0, right 1, both 2.
    const int32_t camera = args->strCamera == "left" ? 0 : args->strCamera == "right" ? 1 : 2;
    run([&] { return Snapshot(p_roContext, args->strSensor, args->strFile, args->i32Quality, camera); });
  });

  // --out has its own shared string, so an empty value means the option was not given.
  auto out = std::make_shared<std::string>();
  CLI::App *oplog = p_roApp.add_subcommand("oplog", "Read the sensor's operation log, one entry per line");
  oplog->add_option("SENSOR", args->strSensor, sensorHelp)->required();
  oplog->add_option("--out", *out, "write the entries to FILE instead of standard output")->option_text("FILE");
  oplog->footer("Examples:\n  tarnvel oplog 127.0.0.1:5150\n  tarnvel oplog COM5 --out oplog.txt");
  oplog->callback([run, args, out, &p_roContext] {
    run([&] { return OperationLog(p_roContext, args->strSensor, *out); });
  });

  CLI::App *install = p_roApp.add_subcommand("install", "Install sensor software from a software file");
  install->add_option("SENSOR", args->strSensor, sensorHelp)->required();
  install->add_option("FILE", args->strFile, "a software file (.ktxbin)")->required();
  install->add_flag("--force", args->bForce, "install even when the sensor runs this version already");
  install->add_flag("--no-reboot", args->bNoReboot, "leave the sensor in its flash-writing program afterwards");
  install->footer("A sensor that runs the file's version already is left alone: reported as skipped (exit 0,\n"
                  "\"skipped\": true with a \"reason\" in JSON).\n\nExample:\n  tarnvel install COM5 ktxbin/Normal.ktxbin");
  install->callback([run, args, &p_roContext] {
    run([&] { return Install(p_roContext, args->strSensor, args->strFile, args->bForce, args->bNoReboot); });
  });

  CLI::App *reboot = p_roApp.add_subcommand("reboot", "Restart the sensor into its normal program or another mode");
  reboot->add_option("SENSOR", args->strSensor, sensorHelp)->required();
  CLI::Option *bootLoader = reboot->add_flag("--boot-loader", args->bBootLoader, "restart into the boot loader");
  // Only the modes the sensor knows: any other number would be sent as a program id.
  CLI::Option *modeOption = reboot->add_option("--mode", args->i32Mode,
                                               "the program mode to restart into: 1 flash-writing program of the "
                                               "link, 256 boot loader, 512 burn-in, 768 normal, 1024 flash writer")
                                ->check(CLI::IsMember(std::vector<int32_t>{1, 256, 512, 768, 1024}));
  // --boot-loader and --mode cannot be combined, so the mode choice below is never ambiguous.
  bootLoader->excludes(modeOption);
  reboot->add_flag("--force", args->bForce, "with --mode: restart even when the sensor runs that mode already")
      ->needs(modeOption);
  reboot->footer("Plain reboot and --boot-loader always restart the sensor (as the Front Panel page's buttons);\n"
                 "--mode N leaves a sensor that runs N already alone (reported as skipped) unless --force\n"
                 "is given.\n\n"
                 "Examples:\n  tarnvel reboot 127.0.0.1:5150\n  tarnvel reboot COM5 --boot-loader\n"
                 "  tarnvel reboot COM5 --mode 1024 --force");
  reboot->callback([run, args, modeOption, &p_roContext] {
    const bool byMode = modeOption->count() > 0;
    // --boot-loader sends 256, --mode sends its value, and a plain reboot sends 768.
    const int32_t mode = args->bBootLoader ? 256 : byMode ? args->i32Mode : 768;
    // For example, a plain reboot sends mode 768 with force true, so it always restarts; --mode
    // 1024 without --force may be skipped.
    const bool force = !byMode || args->bForce;
    run([&] { return Reboot(p_roContext, args->strSensor, mode, force); });
  });
}
