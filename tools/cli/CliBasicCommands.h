#pragma once
// The commands about the program itself and the plain link check: version,
// settings, startup and hello.

namespace CLI {
class App;
}
class CCliContext;

class CCliBasicCommands {
public:
  // Adds the commands to p_roApp; each stores its exit status in p_riStatus.
  static void Register(CLI::App &p_roApp, CCliContext &p_roContext, int &p_riStatus);
};
