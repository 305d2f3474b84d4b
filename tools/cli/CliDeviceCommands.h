#pragma once
// The commands that talk to sensors through discovery and the device state:
// discover, info and time.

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

  static int Discover(CCliContext &p_roContext, const std::vector<std::string> &p_vstrLinks, bool p_bMisconfigured);
  static int Info(CCliContext &p_roContext, const std::string &p_strSensor);
  static int Time(CCliContext &p_roContext, const std::string &p_strSensor, bool p_bSet);
};
