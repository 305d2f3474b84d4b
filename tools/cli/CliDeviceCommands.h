#pragma once
// The commands that find sensors and read their state: discover, info and time.

#include "CliCommand.h"

#include <string>
#include <vector>

namespace CLI {
class App;
}
class CCliContext;

class CCliDeviceCommands {
public:
  // Adds the commands to p_roApp; each stores its exit status in p_riStatus.
  static void Register(CLI::App &p_roApp, CCliContext &p_roContext, int &p_riStatus);

  // Every LINK is searched at once, each by a discovery of its own.
  static CCliCommand::Result Discover(CCliContext &p_roContext, const std::vector<std::string> &p_vstrLinks,
                                      bool p_bMisconfigured);
  static CCliCommand::Result Info(CCliContext &p_roContext, const std::string &p_strSensor);
  static CCliCommand::Result Time(CCliContext &p_roContext, const std::string &p_strSensor, bool p_bSet);
};
