#pragma once
// The configuration commands that work on files: config new, show, convert and
// validate.

#include <string>

namespace CLI {
class App;
}
class CCliContext;

class CCliConfigCommands {
public:
  // Adds the "config" command and its subcommands to p_roApp; returns it so
  // that the sensor-bound subcommands can be added beside these.
  static CLI::App *Register(CLI::App &p_roApp, CCliContext &p_roContext, int &p_riStatus);

  // An existing file is replaced only with p_bForce.
  static int New(CCliContext &p_roContext, const std::string &p_strFile, bool p_bText, bool p_bForce);
  static int Show(CCliContext &p_roContext, const std::string &p_strFile);
  static int Convert(CCliContext &p_roContext, const std::string &p_strIn, const std::string &p_strOut, bool p_bText);
  static int Validate(CCliContext &p_roContext, const std::string &p_strFile);
};
