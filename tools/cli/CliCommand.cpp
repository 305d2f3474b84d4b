/*
 * Turns a CCliCommand into a CLI11 subcommand whose callback records the command's name on the
 * output. The callback runs the start-up sequence unless it was turned off, calls the run, stores
 * the status and prints the result when the run asks for that.
 */
#include "CliCommand.h"

#include "CliContext.h"

#include <CLI/CLI.hpp>

CCliCommand::CCliCommand(std::string p_strName, std::string p_strDescription, AddOptions p_fnOptions, Run p_fnRun)
    : c_strName(std::move(p_strName)), c_strDescription(std::move(p_strDescription)),
      c_fnOptions(std::move(p_fnOptions)), c_fnRun(std::move(p_fnRun)) {}

CCliCommand &CCliCommand::Footer(std::string p_strFooter) {
  c_strFooter = std::move(p_strFooter);
  return *this;
}

CCliCommand &CCliCommand::WithoutStartUp() {
  c_bStartUp = false;
  return *this;
}

CLI::App *CCliCommand::Register(CLI::App &p_roParent, CCliContext &p_roContext, int &p_riStatus) const {
  // Only the last word becomes the subcommand name: "config read" is added as "read" under the
  // parent it is given.
  const size_t space = c_strName.rfind(' ');
  CLI::App *app = p_roParent.add_subcommand(space == std::string::npos ? c_strName : c_strName.substr(space + 1),
                                            c_strDescription);
  if (c_fnOptions) c_fnOptions(*app);
  if (!c_strFooter.empty()) app->footer(c_strFooter);
  // The command is copied into the callback, so the callback does not rely on this object
  // outliving Register.
  app->callback([command = *this, &p_roContext, &p_riStatus] {
    CCliOutput &output = p_roContext.GetOutput();
    output.SetCommand(command.c_strName);
    p_riStatus = command.c_bStartUp ? p_roContext.StartUp() : CCliOutput::c_iExitOk;
    // A failed start-up leaves its status in p_riStatus, and the run is never called.
    if (p_riStatus != CCliOutput::c_iExitOk) return;
    const Result result = command.c_fnRun(p_roContext);
    p_riStatus = result.iStatus;
    if (result.bPrint) p_roContext.GetOutput().PrintResult(result.oResult, result.vstrText);
  });
  return app;
}
