#pragma once
// The commands that work on many sensors at once: fleet scan, fleet time,
// fleet backup, fleet restore and fleet install.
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
    // fleet backup
    std::string strDirectory;
    bool bSnapshots = false;
    bool bPush = false;
    // fleet restore and install
    std::vector<std::string> vstrOnly;
    std::string strSoftwareFile;
    bool bForce = false;
    std::string strRevision;
    bool bDryRun = false;
  };
  enum class Kind { Scan, Time, Backup, Restore, Install };

  // Adds the commands to p_roApp; each stores its exit status in p_riStatus.
  static void Register(CLI::App &p_roApp, CCliContext &p_roContext, int &p_riStatus);

  // Scan reports, Time judges (and with --set sets) the clocks, Backup stores
  // every sensor's configuration in the repository and commits, Restore gives
  // each sensor its backed-up configuration back, Install puts a software
  // file on each sensor that runs its program.
  static CCliCommand::Result Run(CCliContext &p_roContext, const Args &p_roArgs, Kind p_eKind);
};
