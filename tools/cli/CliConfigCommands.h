#pragma once
// The configuration commands: on files (config new, show, convert and
// validate) and on a sensor (config read, write and erase, each running the
// same state machines as the desktop program's pages).

#include "CliCommand.h"

#include "config/ConfigDiff.h"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace CLI {
class App;
}
class CCliContext;

class CCliConfigCommands {
public:
  // Adds the "config" command and its subcommands to p_roApp; each stores its exit status in p_riStatus.
  static void Register(CLI::App &p_roApp, CCliContext &p_roContext, int &p_riStatus);

  // An existing file is replaced only with p_bForce.
  static CCliCommand::Result New(CCliContext &p_roContext, const std::string &p_strFile, bool p_bText, bool p_bForce);
  static CCliCommand::Result Show(CCliContext &p_roContext, const std::string &p_strFile);
  static CCliCommand::Result Convert(CCliContext &p_roContext, const std::string &p_strIn, const std::string &p_strOut,
                                     bool p_bText);
  static CCliCommand::Result Validate(CCliContext &p_roContext, const std::string &p_strFile);
  // Exit status as diff's: 0 equal, 1 different, 2 a file that cannot be compared.
  static CCliCommand::Result Diff(CCliContext &p_roContext, const std::string &p_strFirst,
                                  const std::string &p_strSecond);
  static CCliCommand::Result Read(CCliContext &p_roContext, const std::string &p_strSensor, const std::string &p_strFile,
                                  bool p_bText);
  static CCliCommand::Result Write(CCliContext &p_roContext, const std::string &p_strSensor,
                                   const std::string &p_strFile, bool p_bValidate);
  static CCliCommand::Result Erase(CCliContext &p_roContext, const std::string &p_strSensor);

  // Differences as config diff gives them: one JSON object ({path, change,
  // first, second}) and one line ("~ path: a -> b", "+ path", "- path") each.
  static void DescribeDifferences(const std::vector<KTX_ConfigDifference> &p_rvoDifferences, nlohmann::json &p_roList,
                                  std::vector<std::string> &p_rvstrLines);
};
