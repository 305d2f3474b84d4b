/*
 * Implements the snapshot and oplog commands. Each one creates its own CCliRunner and a
 * CCliOperation for the sensor, and reads a file from the sensor through the operation's ReadFile.
 * Snapshot then checks the JPEG, or cuts out one camera's half, before writing it. OperationLog
 * splits the log into entries and converts them for JSON. Register binds the CLI11 options to
 * shared argument storage that the command lambdas read when they run.
 */
#include "CliSensorFileCommands.h"

#include "CliConfigFile.h"
#include "CliContext.h"
#include "CliOperation.h"
#include "CliOperationLog.h"
#include "CliRunner.h"
#include "CliSnapshotImage.h"
#include "CliValueTexts.h"

#include "operations/ComFileReaderGUI.h"
#include "runtime/ReturnCode.h"

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <vector>

using Result = CCliCommand::Result;

namespace {

// 0 gives "left", 1 gives "right", and any other value gives "both", matching the 0/1/2 mapping in
// Register.
const char *CameraName(int32_t p_i32Camera) {
  return p_i32Camera == 0 ? "left" : p_i32Camera == 1 ? "right" : "both";
}

} // namespace

Result CCliSensorFileCommands::Snapshot(CCliContext &p_roContext, const std::string &p_strSensor,
                                        const std::string &p_strFile, int32_t p_i32Quality, int32_t p_i32Camera) {
  CCliOutput &output = p_roContext.GetOutput();
  // A nonzero value is an already reported refusal of this FILE for the current output, and the
  // command ends with that status.
  if (const int refused = output.RefuseJsonToStandardOutput(p_strFile); refused != 0) return Result::Status(refused);
  // The requested quality is passed to the sensor's snapshot read as the second option.
  const int32_t options[2] = {8, p_i32Quality};
  std::vector<uint8_t> bytes;
  const std::string what = "Error reading a snapshot from " + p_strSensor;
  // The runner has to outlive the operation, which drives its machines through it; the declaration
  // order ensures this.
  CCliRunner runner;
  CCliOperation operation(p_roContext, runner, p_strSensor);
  const int status =
      operation.ReadFile(KTX_ComFileReaderGUI::c_u32FileSnapshot, options, "Reading snapshot", what, bytes);
  if (status != CCliOutput::c_iExitOk) return Result::Status(status);
  // A picture that does not decode is never saved as a success, whichever
  // camera was asked for.
  const std::string undecodable = "the sensor sent a picture that does not decode; nothing was saved; try again";
  int32_t rc = KTX_RC_OK;
  // For one camera the frame is decoded and that half re-encoded, and the swap puts the result
  // where WriteBytes reads it. For "both" the frame is only checked and written unchanged.
  if (p_i32Camera != 2) {
    std::vector<uint8_t> half;
    rc = CCliSnapshotImage::ExtractCamera(bytes, p_i32Camera, p_i32Quality, half);
    bytes.swap(half);
  } else {
    rc = CCliSnapshotImage::Check(bytes);
  }
  if (rc != KTX_RC_OK) {
    // Only a decode failure gets the extra hint; every other code is reported with an empty hint.
    return Result::Status(output.Fail(rc, what, rc == KTX_RC_FILE_INVALID_FORMAT ? undecodable : ""));
  }
  rc = CCliConfigFile::WriteBytes(p_strFile, bytes);
  if (rc != KTX_RC_OK) return Result::Status(output.Fail(rc, "cannot write " + p_strFile));
  // When FILE is standard output, the image bytes went there, so no document or summary line
  // follows; only the exit status does.
  if (CCliConfigFile::IsStandardOutput(p_strFile)) return Result::Status(CCliOutput::c_iExitOk);
  return Result::Done({{"file", p_strFile}, {"camera", CameraName(p_i32Camera)}, {"quality", p_i32Quality},
                       {"bytes", bytes.size()}},
                      {"saved a snapshot of " + p_strSensor + " to " + p_strFile + " (" +
                       std::to_string(bytes.size()) + " bytes)"});
}

Result CCliSensorFileCommands::OperationLog(CCliContext &p_roContext, const std::string &p_strSensor,
                                            const std::string &p_strOut) {
  CCliOutput &output = p_roContext.GetOutput();
  if (const int refused = output.RefuseJsonToStandardOutput(p_strOut); refused != 0) return Result::Status(refused);
  std::vector<uint8_t> bytes;
  CCliRunner runner;
  CCliOperation operation(p_roContext, runner, p_strSensor);
  const int status = operation.ReadFile(KTX_ComFileReaderGUI::c_u32FileLog, nullptr, "Uploading operation log",
                                        "Error uploading operation log", bytes);
  if (status != CCliOutput::c_iExitOk) return Result::Status(status);
  // Split turns the raw log bytes into separate entries.
  const std::vector<std::string> entries = CCliOperationLog::Split(bytes.data(), bytes.size());
  nlohmann::json list = nlohmann::json::array();
  // The entries are converted from Latin-1 to UTF-8 for the JSON list, which nlohmann::json needs
  // as UTF-8. The text lines keep the raw entries.
  for (const std::string &entry : entries) list.push_back(CCliValueTexts::Latin1ToUtf8(entry));
  // Without --out, the entries become the command's text lines and the JSON "entries" list.
  if (p_strOut.empty()) return Result::Done({{"entries", list}}, entries);
  std::vector<uint8_t> text;
  // Every entry, including the last, ends with a newline.
  for (const std::string &entry : entries) {
    text.insert(text.end(), entry.begin(), entry.end());
    text.push_back('\n');
  }
  const int32_t rc = CCliConfigFile::WriteBytes(p_strOut, text);
  if (rc != KTX_RC_OK) return Result::Status(output.Fail(rc, "cannot write " + p_strOut));
  // As with snapshot, standard output as the target receives only the log text and no document.
  if (CCliConfigFile::IsStandardOutput(p_strOut)) return Result::Status(CCliOutput::c_iExitOk);
  // The entries went to the file; the document lists them all the same.
  return Result::Done({{"file", p_strOut}, {"entries", list}}, {});
}

void CCliSensorFileCommands::Register(CLI::App &p_roApp, CCliContext &p_roContext, int &p_riStatus) {
  // The shared_ptr keeps the bound strings alive after Register returns. CLI11 writes the parsed
  // values into them, and the command lambdas read them later.
  struct Args {
    std::string strSensor;
    std::string strFile;
    int32_t i32Quality = 50;
    std::string strCamera = "both";
  };
  auto args = std::make_shared<Args>();
  const char *sensorHelp = "192.168.0.10, 127.0.0.1:5150 or COM5";

  CCliCommand(
      "snapshot", "Save a camera snapshot as a JPEG file",
      [args, sensorHelp](CLI::App &p_roCommand) {
        p_roCommand.add_option("SENSOR", args->strSensor, sensorHelp)->required();
        p_roCommand.add_option("FILE", args->strFile, "the JPEG file to write (.jpg), - for standard output")
            ->required();
        p_roCommand.add_option("--quality", args->i32Quality, "JPEG quality 1..100 (default 50)")
            ->check(CLI::Range(1, 100));
        p_roCommand.add_option("--camera", args->strCamera, "left, right or both (default: both, left above right)")
            ->check(CLI::IsMember({"left", "right", "both"}));
      },
      [args](CCliContext &p_roContext) {
        // CLI::IsMember already restricts --camera to these three texts, so the final branch means
        // "both".
        const int32_t camera = args->strCamera == "left" ? 0 : args->strCamera == "right" ? 1 : 2;
        return Snapshot(p_roContext, args->strSensor, args->strFile, args->i32Quality, camera);
      })
      .Footer("A picture that does not decode is an error (KTX_RC_FILE_INVALID_FORMAT) and is not saved.\n\n"
              "Examples:\n  tarnvel snapshot 127.0.0.1:5150 crossing.jpg --quality 80 --camera left\n"
              "  tarnvel snapshot COM5 - > crossing.jpg")
      .Register(p_roApp, p_roContext, p_riStatus);

  // --out is stored separately and stays empty unless given, which sends the entries to standard
  // output.
  auto out = std::make_shared<std::string>();
  CCliCommand(
      "oplog", "Read the sensor's operation log, one entry per line",
      [args, out, sensorHelp](CLI::App &p_roCommand) {
        p_roCommand.add_option("SENSOR", args->strSensor, sensorHelp)->required();
        p_roCommand.add_option("--out", *out, "write the entries to FILE instead of standard output")
            ->option_text("FILE");
      },
      [args, out](CCliContext &p_roContext) { return OperationLog(p_roContext, args->strSensor, *out); })
      .Footer("Examples:\n  tarnvel oplog 127.0.0.1:5150\n  tarnvel oplog COM5 --out oplog.txt")
      .Register(p_roApp, p_roContext, p_riStatus);
}
