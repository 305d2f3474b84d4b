#pragma once
// The commands that fetch what the sensor records: snapshot (a camera
// picture) and oplog (its operation log).

#include "CliCommand.h"

#include <cstdint>
#include <string>

namespace CLI {
class App;
}
class CCliContext;

class CCliSensorFileCommands {
public:
  static void Register(CLI::App &p_roApp, CCliContext &p_roContext, int &p_riStatus);

  // p_i32Camera: 0 left, 1 right, 2 both (the frame as the sensor sends it).
  static CCliCommand::Result Snapshot(CCliContext &p_roContext, const std::string &p_strSensor,
                                      const std::string &p_strFile, int32_t p_i32Quality, int32_t p_i32Camera);
  // p_strOut empty: the entries go to standard output.
  static CCliCommand::Result OperationLog(CCliContext &p_roContext, const std::string &p_strSensor,
                                          const std::string &p_strOut);
};
