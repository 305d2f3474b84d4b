#pragma once
// The commands about the sensor's program: software-info (what a software file
// holds), install (write it to the sensor) and reboot (restart the sensor into
// its normal program or another mode).

#include "CliCommand.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace CLI {
class App;
}
class CCliContext;
class CCliOutput;
struct KTX_SoftwareFileHeader;

class CCliProgramCommands {
public:
  static void Register(CLI::App &p_roApp, CCliContext &p_roContext, int &p_riStatus);

  static CCliCommand::Result SoftwareInfo(CCliContext &p_roContext, const std::string &p_strFile);
  static CCliCommand::Result Install(CCliContext &p_roContext, const std::string &p_strSensor,
                                     const std::string &p_strFile, bool p_bForce, bool p_bNoReboot);
  // Reads a software file's header and the size of its image; the exit
  // status, errors reported (a file that cannot be read or holds no header).
  static int ReadSoftwareHeader(CCliOutput &p_roOutput, const std::string &p_strFile,
                                KTX_SoftwareFileHeader &p_roHeader, size_t &p_ruImageBytes);
  static CCliCommand::Result Reboot(CCliContext &p_roContext, const std::string &p_strSensor, int32_t p_i32Mode,
                                    bool p_bForce);
};
