#pragma once
// The commands about the sensor's program: software-info (what a software file
// holds), install (write it to the sensor) and reboot (restart the sensor into
// its normal program or another mode).

#include "CliCommand.h"

#include <cstdint>
#include <string>

namespace CLI {
class App;
}
class CCliContext;

class CCliProgramCommands {
public:
  static void Register(CLI::App &p_roApp, CCliContext &p_roContext, int &p_riStatus);

  static CCliCommand::Result SoftwareInfo(CCliContext &p_roContext, const std::string &p_strFile);
  static CCliCommand::Result Install(CCliContext &p_roContext, const std::string &p_strSensor,
                                     const std::string &p_strFile, bool p_bForce, bool p_bNoReboot);
  static CCliCommand::Result Reboot(CCliContext &p_roContext, const std::string &p_strSensor, int32_t p_i32Mode,
                                    bool p_bForce);
};
