#include "CliSoftwareCommands.h"

#include "CliConfigFile.h"
#include "CliContext.h"
#include "CliSoftwareFile.h"
#include "CliValueTexts.h"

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
  CCliSoftwareFile file;
  rc = file.Parse(bytes.data(), bytes.size());
  if (rc != KTX_RC_OK) return output.Fail(rc, p_strFile + " is not a software file");
  char address[16];
  std::snprintf(address, sizeof address, "0x%08X", file.GetLoadAddress());
  if (output.IsJson()) {
    output.PrintJson({{"file", p_strFile},
                      {"program_id", file.GetProgramId()},
                      {"program_id_text", CCliValueTexts::ProgramId(file.GetProgramId())},
                      {"load_address", file.GetLoadAddress()},
                      {"version", file.GetVersion().GetDisplay()},
                      {"image_bytes", file.GetImageSize()}});
  } else {
    output.PrintLine("Program ID:    " + std::to_string(file.GetProgramId()) + " (" +
                     CCliValueTexts::ProgramId(file.GetProgramId()) + ")");
    output.PrintLine(std::string("Load address:  ") + address);
    output.PrintLine("Version:       " + file.GetVersion().GetDisplay());
    output.PrintLine("Image bytes:   " + std::to_string(file.GetImageSize()));
  }
  return CCliOutput::c_iExitOk;
}

void CCliSoftwareCommands::Register(CLI::App &p_roApp, CCliContext &p_roContext, int &p_riStatus) {
  auto file = std::make_shared<std::string>();
  CLI::App *info = p_roApp.add_subcommand(
      "software-info", "Show the program id, load address and version recorded in a software file");
  info->add_option("FILE", *file, "a software file (.ktxbin)")->required();
  info->footer("Example:\n  tarnvel software-info ktxbin/Normal.ktxbin");
  info->callback([&p_roContext, &p_riStatus, file] {
    p_riStatus = p_roContext.StartUp();
    if (p_riStatus == 0) p_riStatus = Info(p_roContext, *file);
  });
}
