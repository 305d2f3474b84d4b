#pragma once
// software-info: what a software file says about the program it carries.

#include <string>

namespace CLI {
class App;
}
class CCliContext;

class CCliSoftwareCommands {
public:
  static void Register(CLI::App &p_roApp, CCliContext &p_roContext, int &p_riStatus);
  static int Info(CCliContext &p_roContext, const std::string &p_strFile);
};
