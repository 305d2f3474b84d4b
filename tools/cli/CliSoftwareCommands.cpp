/*
 * Implements software-info, which describes a software file without contacting any sensor. Info
 * reads the whole file and parses the fixed-length header with KTX_SoftwareUpdater. It counts the
 * remaining bytes as the program image and prints either a JSON document or aligned text lines.
 * Register adds the subcommand directly to CLI11 and runs the context's StartUp before Info.
 */
#include "CliSoftwareCommands.h"

#include "CliConfigFile.h"
#include "CliContext.h"

#include "operations/DeviceValueTexts.h"
#include "operations/SoftwareUpdater.h"
#include "runtime/ReturnCode.h"

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <vector>

int CCliSoftwareCommands::Info(CCliContext &p_roContext, const std::string &p_strFile) {
  CCliOutput &output = p_roContext.GetOutput();
  std::vector<uint8_t> bytes;
  int32_t rc = CCliConfigFile::ReadBytes(p_strFile, bytes);
  if (rc != KTX_RC_OK) return output.Fail(rc, "cannot read " + p_strFile);
  KTX_SoftwareFileHeader header;
  // Files shorter than the header are rejected before ParseHeader, so the parser never reads past
  // the end of the bytes.
  rc = bytes.size() < static_cast<size_t>(KTX_SoftwareUpdater::c_i32HeaderLength)
           ? KTX_RC_FILE_INVALID_FORMAT
           : KTX_SoftwareUpdater::ParseHeader(bytes.data(), KTX_SoftwareUpdater::c_i32HeaderLength, header);
  if (rc != KTX_RC_OK) return output.Fail(rc, p_strFile + " is not a software file");
  // This cannot underflow because the size check above passed. For example, a header plus 4096
  // image bytes gives 4096.
  const size_t imageBytes = bytes.size() - static_cast<size_t>(KTX_SoftwareUpdater::c_i32HeaderLength);
  char address[16];
  // The load address is shown as eight uppercase hex digits, such as 0x00080000, in the text
  // output only.
  std::snprintf(address, sizeof address, "0x%08X", header.u32LoadAddress);
  if (output.IsJson()) {
    // In JSON, program_id and load_address stay numbers, and program_id_text gives the readable
    // name.
    output.PrintJson({{"file", p_strFile},
                      {"program_id", header.u32ProgramId},
                      {"program_id_text", KTX_DeviceValueTexts::ProgramId(static_cast<int32_t>(header.u32ProgramId))},
                      {"load_address", header.u32LoadAddress},
                      {"version", header.oVersion.GetDisplay()},
                      {"image_bytes", imageBytes}});
  } else {
    output.PrintLine("Program ID:    " + std::to_string(header.u32ProgramId) + " (" +
                     KTX_DeviceValueTexts::ProgramId(static_cast<int32_t>(header.u32ProgramId)) + ")");
    output.PrintLine(std::string("Load address:  ") + address);
    output.PrintLine("Version:       " + header.oVersion.GetDisplay());
    output.PrintLine("Image bytes:   " + std::to_string(imageBytes));
  }
  return CCliOutput::c_iExitOk;
}

void CCliSoftwareCommands::Register(CLI::App &p_roApp, CCliContext &p_roContext, int &p_riStatus) {
  auto file = std::make_shared<std::string>();
  // The subcommand is built with CLI11 directly, so its callback sets the status itself.
  CLI::App *info = p_roApp.add_subcommand(
      "software-info", "Show the program id, load address and version recorded in a software file");
  info->add_option("FILE", *file, "a software file (.ktxbin)")->required();
  info->footer("Example:\n  tarnvel software-info ktxbin/Normal.ktxbin");
  // The callback captures the context and status by reference, so both must outlive parsing.
  // StartUp runs first, and Info runs only when StartUp returned 0.
  info->callback([&p_roContext, &p_riStatus, file] {
    p_riStatus = p_roContext.StartUp();
    if (p_riStatus == 0) p_riStatus = Info(p_roContext, *file);
  });
}
