#pragma once
// The commands that move files to and from a sensor or change its program:
// config read, write and erase, snapshot, oplog, install and reboot. Each runs
// the same state machines as the pages of the desktop program.

#include <cstdint>
#include <string>

namespace CLI {
class App;
}
class CCliContext;

class CCliFileCommands {
public:
  // p_poConfig is the "config" command the configuration subcommands join.
  static void Register(CLI::App &p_roApp, CLI::App &p_roConfig, CCliContext &p_roContext, int &p_riStatus);

  static int ConfigRead(CCliContext &p_roContext, const std::string &p_strSensor, const std::string &p_strFile,
                        bool p_bText);
  static int ConfigWrite(CCliContext &p_roContext, const std::string &p_strSensor, const std::string &p_strFile,
                         bool p_bValidate);
  static int ConfigErase(CCliContext &p_roContext, const std::string &p_strSensor);
  // p_i32Camera: 0 left, 1 right, 2 both (the frame as the sensor sends it).
  static int Snapshot(CCliContext &p_roContext, const std::string &p_strSensor, const std::string &p_strFile,
                      int32_t p_i32Quality, int32_t p_i32Camera);
  static int OperationLog(CCliContext &p_roContext, const std::string &p_strSensor, const std::string &p_strOut);
  static int Install(CCliContext &p_roContext, const std::string &p_strSensor, const std::string &p_strFile,
                     bool p_bForce, bool p_bNoReboot);
  static int Reboot(CCliContext &p_roContext, const std::string &p_strSensor, int32_t p_i32Mode, bool p_bForce);
};
