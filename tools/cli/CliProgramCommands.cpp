/*
 * Implements software-info, install and reboot, and registers them with CLI11. software-info only
 * reads a software file's header. install and reboot open a sensor through CCliOperation and start
 * one state machine with the CCliRunner's parent: a software updater or a mode change. The
 * operation then waits for and reports that machine's end, and the machine's history is read to
 * tell a real run from a skip before the machine is deleted. Register binds all three commands'
 * options into one shared Args block.
 */
#include "CliProgramCommands.h"

#include "CliConfigFile.h"
#include "CliContext.h"
#include "CliOperation.h"
#include "CliRunner.h"
#include "CliValueTexts.h"

#include "link/DeviceAddress.h"
#include "operations/ComSetMode.h"
#include "operations/DeviceState.h"
#include "operations/DeviceValueTexts.h"
#include "operations/SoftwareUpdater.h"
#include "operations/StateMachineGUI.h"
#include "runtime/ReturnCode.h"

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <vector>

using Result = CCliCommand::Result;

int CCliProgramCommands::ReadSoftwareHeader(CCliOutput &p_roOutput, const std::string &p_strFile,
                                            KTX_SoftwareFileHeader &p_roHeader, size_t &p_ruImageBytes) {
  std::vector<uint8_t> bytes;
  // A failure to read the file is reported here, so callers only pass the returned status on.
  int32_t rc = CCliConfigFile::ReadBytes(p_strFile, bytes);
  if (rc != KTX_RC_OK) return p_roOutput.Fail(rc, "cannot read " + p_strFile);
  // A file shorter than the header is rejected as the wrong format before ParseHeader sees it,
  // since ParseHeader is always given the full header length.
  rc = bytes.size() < static_cast<size_t>(KTX_SoftwareUpdater::c_i32HeaderLength)
           ? KTX_RC_FILE_INVALID_FORMAT
           : KTX_SoftwareUpdater::ParseHeader(bytes.data(), KTX_SoftwareUpdater::c_i32HeaderLength, p_roHeader);
  if (rc != KTX_RC_OK) return p_roOutput.Fail(rc, p_strFile + " is not a software file");
  // Everything after the header counts as the image: a file of header length plus 4096 bytes
  // reports 4096.
  p_ruImageBytes = bytes.size() - static_cast<size_t>(KTX_SoftwareUpdater::c_i32HeaderLength);
  return CCliOutput::c_iExitOk;
}

Result CCliProgramCommands::SoftwareInfo(CCliContext &p_roContext, const std::string &p_strFile) {
  KTX_SoftwareFileHeader header;
  size_t imageBytes = 0;
  const int status = ReadSoftwareHeader(p_roContext.GetOutput(), p_strFile, header, imageBytes);
  if (status != CCliOutput::c_iExitOk) return Result::Status(status);
  char address[16];
  // Eight upper-case hex digits after 0x take 10 characters, which fits the 16-byte buffer with
  // its NUL.
  std::snprintf(address, sizeof address, "0x%08X", header.u32LoadAddress);
  const std::string programText = KTX_DeviceValueTexts::ProgramId(static_cast<int32_t>(header.u32ProgramId));
  // The JSON result gives the raw numbers with a program text beside them, while the text lines
  // show the load address in hex and the version's display form.
  return Result::Done({{"file", p_strFile},
                       {"program_id", header.u32ProgramId},
                       {"program_id_text", programText},
                       {"load_address", header.u32LoadAddress},
                       {"software_version", CCliValueTexts::Version(header.oVersion)},
                       {"bytes", imageBytes}},
                      {"Program ID:    " + std::to_string(header.u32ProgramId) + " (" + programText + ")",
                       std::string("Load address:  ") + address, "Version:       " + header.oVersion.GetDisplay(),
                       "Image bytes:   " + std::to_string(imageBytes)});
}

Result CCliProgramCommands::Install(CCliContext &p_roContext, const std::string &p_strSensor,
                                    const std::string &p_strFile, bool p_bForce, bool p_bNoReboot) {
  CCliRunner runner;
  CCliOperation operation(p_roContext, runner, p_strSensor);
  // Any failure to open the sensor has been reported already; only its status is passed on.
  if (const int status = operation.OpenRealSensor(); status != CCliOutput::c_iExitOk) return Result::Status(status);
  uint32_t options = 0;
  // --no-reboot and --force map to option bits; with neither, options stay 0.
  if (p_bNoReboot) options |= KTX_SoftwareUpdater::c_u32OptionNoFinalReboot;
  if (p_bForce) options |= KTX_SoftwareUpdater::c_u32OptionSkipVersionCheck;
  // Notifications of software-updater machines are the ones the runner collects for the wait in
  // Finish.
  runner.Watch(KTX_BASE_CLASS_SOFTWARE_UPDATER);
  // Allocated here and released through Delete below, after its history has been read.
  auto *updater = new KTX_SoftwareUpdater(options);
  const int32_t rc = updater->Start(&operation.Device(), p_strFile.c_str(), runner.GetParent());
  int status = CCliOutput::c_iExitOk;
  // Equal versions end the update before anything is sent.
  if ((rc == KTX_RC_OK || rc == KTX_RC_IN_PROGRESS) && updater->GetState() == KTX_SU_STATE_DONE) {
    // The update ended during Start, so there is nothing to wait for; the updater is only detached
    // from the runner's parent.
    updater->DeregisterParent(runner.GetParent());
  } else {
    // Finish waits for KTX_SU_STATE_DONE and reports any failure or interrupt with these two
    // texts.
    status = operation.Finish(updater, rc, KTX_SU_STATE_DONE, "Installing " + p_strFile + " on " + p_strSensor,
                              "Error installing " + p_strFile + " on " + p_strSensor);
  }
  // The updater goes from reading the versions straight to done only when the
  // sensor runs the file's version already.
  const bool skipped = !p_bForce && updater->GetHistory(1).i32State == KTX_SU_STATE_READING_VERSIONS;
  // Must come after GetHistory, which reads the updater.
  updater->Delete();
  // On failure no result is returned; the error has been printed by Finish or OpenRealSensor.
  if (status != CCliOutput::c_iExitOk) return Result::Status(status);
  const std::string reason = p_strSensor + " runs the version of " + p_strFile + " already";
  nlohmann::json result{{"file", p_strFile}, {"installed", !skipped}, {"skipped", skipped}};
  if (skipped) result["reason"] = reason;
  return Result::Done(result, {skipped ? "skipped: " + reason + "; nothing was installed (--force installs it again)"
                                       : "installed " + p_strFile + " on " + p_strSensor});
}

Result CCliProgramCommands::Reboot(CCliContext &p_roContext, const std::string &p_strSensor, int32_t p_i32Mode,
                                   bool p_bForce) {
  CCliRunner runner;
  CCliOperation operation(p_roContext, runner, p_strSensor);
  if (const int status = operation.OpenRealSensor(); status != CCliOutput::c_iExitOk) return Result::Status(status);
  // A local address filled from the open device and handed to the mode change by pointer.
  KTX_DeviceAddress address;
  address.SetStackVariable();
  operation.Device().GetAddress(address);
  // The force flag makes the mode change restart the sensor even when it runs p_i32Mode already.
  auto *mode = new KTX_ComSetMode(operation.Device().GetChannel(), &address, p_i32Mode,
                                  p_bForce ? KTX_ComSetMode::c_u32FlagForce : 0);
  const int32_t rc = operation.Start(mode, KTX_BASE_CLASS_COM_SET_MODE);
  // Finish waits for KTX_CSM_STATE_DONE and reports any failure or interrupt with these two texts.
  const int status =
      operation.Finish(mode, rc, KTX_CSM_STATE_DONE, "Rebooting " + p_strSensor, "Error rebooting " + p_strSensor);
  // The change goes from asking the sensor what it runs straight to done only
  // when it runs the mode asked for already (and no --force).
  const bool skipped = !p_bForce && mode->GetHistory(1).i32State == KTX_CSM_STATE_ASKING;
  // Deleted only after its history has been read for the skip test.
  mode->Delete();
  if (status != CCliOutput::c_iExitOk) return Result::Status(status);
  const std::string reason = p_strSensor + " runs mode " + std::to_string(p_i32Mode) + " already";
  nlohmann::json result{{"mode", p_i32Mode}, {"rebooted", !skipped}, {"skipped", skipped}};
  if (skipped) result["reason"] = reason;
  return Result::Done(result, {skipped ? "skipped: " + reason + "; it was not rebooted (--force reboots it)"
                                       : p_strSensor + ": mode change to " + std::to_string(p_i32Mode) + " done"});
}

// The three commands share one Args block held by a shared_ptr, so it stays alive as long as the
// parse and run callbacks that capture it.
void CCliProgramCommands::Register(CLI::App &p_roApp, CCliContext &p_roContext, int &p_riStatus) {
  struct Args {
    std::string strSensor;
    std::string strFile;
    bool bForce = false;
    bool bNoReboot = false;
    bool bBootLoader = false;
    // Read only when --mode was given; otherwise the run callback picks 256 or 768 itself.
    int32_t i32Mode = -1;
    // Kept so that the run callback can ask whether --mode appeared, and so that the other options
    // can name it in excludes and needs.
    CLI::Option *poMode = nullptr;
  };
  auto args = std::make_shared<Args>();
  const char *sensorHelp = "192.168.0.10, 127.0.0.1:5150 or COM5";

  CCliCommand(
      "software-info", "Show the program id, load address and version recorded in a software file",
      [args](CLI::App &p_roCommand) {
        p_roCommand.add_option("FILE", args->strFile, "a software file (.ktxbin)")->required();
      },
      [args](CCliContext &p_roContext) { return SoftwareInfo(p_roContext, args->strFile); })
      .Footer("Example:\n  tarnvel software-info ktxbin/Normal.ktxbin")
      .Register(p_roApp, p_roContext, p_riStatus);

  CCliCommand(
      "install", "Install sensor software from a software file",
      [args, sensorHelp](CLI::App &p_roCommand) {
        p_roCommand.add_option("SENSOR", args->strSensor, sensorHelp)->required();
        p_roCommand.add_option("FILE", args->strFile, "a software file (.ktxbin)")->required();
        p_roCommand.add_flag("--force", args->bForce, "install even when the sensor runs this version already");
        p_roCommand.add_flag("--no-reboot", args->bNoReboot,
                             "leave the sensor in its flash-writing program afterwards");
      },
      [args](CCliContext &p_roContext) {
        return Install(p_roContext, args->strSensor, args->strFile, args->bForce, args->bNoReboot);
      })
      .Footer("A sensor that runs the file's version already is left alone: reported as skipped (exit 0,\n"
              "\"skipped\": true with a \"reason\" in JSON).\n\nExample:\n  tarnvel install COM5 ktxbin/Normal.ktxbin")
      .Register(p_roApp, p_roContext, p_riStatus);

  CCliCommand(
      "reboot", "Restart the sensor into its normal program or another mode",
      [args, sensorHelp](CLI::App &p_roCommand) {
        p_roCommand.add_option("SENSOR", args->strSensor, sensorHelp)->required();
        CLI::Option *bootLoader = p_roCommand.add_flag("--boot-loader", args->bBootLoader, "restart into the boot loader");
        // Only the modes the sensor knows: any other number would be sent as a program id.
        args->poMode = p_roCommand
                           .add_option("--mode", args->i32Mode,
                                       "the program mode to restart into: 1 flash-writing program of the "
                                       "link, 256 boot loader, 512 burn-in, 768 normal, 1024 flash writer")
                           ->check(CLI::IsMember(std::vector<int32_t>{1, 256, 512, 768, 1024}));
        // --boot-loader and --mode cannot be given together.
        bootLoader->excludes(args->poMode);
        // --force is accepted only together with --mode.
        p_roCommand.add_flag("--force", args->bForce, "with --mode: restart even when the sensor runs that mode already")
            ->needs(args->poMode);
      },
      [args](CCliContext &p_roContext) {
        // For example: a plain reboot gives mode 768 with force; --boot-loader gives 256 with
        // force; --mode 1024 without --force gives 1024 without force, so it can be skipped.
        const bool byMode = args->poMode->count() > 0;
        const int32_t mode = args->bBootLoader ? 256 : byMode ? args->i32Mode : 768;
        // Force is on unless --mode was given, so a plain reboot or --boot-loader always restarts
        // the sensor.
        const bool force = !byMode || args->bForce;
        return Reboot(p_roContext, args->strSensor, mode, force);
      })
      .Footer("Plain reboot and --boot-loader always restart the sensor (as the Front Panel page's buttons);\n"
              "--mode N leaves a sensor that runs N already alone (reported as skipped) unless --force\n"
              "is given.\n\n"
              "Examples:\n  tarnvel reboot 127.0.0.1:5150\n  tarnvel reboot COM5 --boot-loader\n"
              "  tarnvel reboot COM5 --mode 1024 --force")
      .Register(p_roApp, p_roContext, p_riStatus);
}
