#pragma once
// The commands that work on many sensors at once: fleet scan and fleet time.
// The sensors are those found on the LINKs given and in the inventory file
// (none: broadcast on every adapter, as discover does); each gets a row in
// one table or one JSON document, and a failing sensor never stops the others.

#include "CliCommand.h"

#include <cstdint>
#include <string>
#include <vector>

namespace CLI {
class App;
}
class CCliContext;

class CCliFleetCommands {
public:
  struct Args {
    std::vector<std::string> vstrLinks;
    std::string strInventory;
    uint32_t u32Parallel = 8;
    bool bSet = false;
    int32_t i32MaxDriftSeconds = 2;
  };

  // Adds the commands to p_roApp; each stores its exit status in p_riStatus.
  static void Register(CLI::App &p_roApp, CCliContext &p_roContext, int &p_riStatus);

  // p_bTime: fleet time (judge, and with --set set, the clocks); else fleet scan.
  static CCliCommand::Result Run(CCliContext &p_roContext, const Args &p_roArgs, bool p_bTime);
};
