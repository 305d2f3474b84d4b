#pragma once
// One command of tarnvel: its name, its options, and a run that returns its
// exit status and result. The result is printed by the output in one place,
// as text lines or as the "result" of the command's JSON envelope; errors are
// reported by the run as they happen (CCliOutput::Fail and friends) and only
// their exit status comes back.

#include "CliOutput.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <string>
#include <vector>

namespace CLI {
class App;
}
class CCliContext;

class CCliCommand {
public:
  struct Result {
    int iStatus = CCliOutput::c_iExitOk;
    // Whether oResult and vstrText are to be printed: on success, and for a
    // finding that is a result all the same although the status is 1 (an
    // invalid configuration, a greeting that was not answered).
    bool bPrint = false;
    nlohmann::json oResult = nlohmann::json::object();
    std::vector<std::string> vstrText;

    // A failure already reported (or a file written to standard output): nothing more to print.
    static Result Status(int p_iStatus) {
      Result result;
      result.iStatus = p_iStatus;
      return result;
    }
    static Result Done(nlohmann::json p_oResult, std::vector<std::string> p_vstrText,
                       int p_iStatus = CCliOutput::c_iExitOk) {
      Result result;
      result.iStatus = p_iStatus;
      result.bPrint = true;
      result.oResult = std::move(p_oResult);
      result.vstrText = std::move(p_vstrText);
      return result;
    }
  };
  using AddOptions = std::function<void(CLI::App &)>;
  using Run = std::function<Result(CCliContext &)>;

  // p_strName is the command as the documents name it: "info", "config read".
  CCliCommand(std::string p_strName, std::string p_strDescription, AddOptions p_fnOptions, Run p_fnRun);
  // The command's own examples and notes under its --help.
  CCliCommand &Footer(std::string p_strFooter);
  // A command about the program itself, run without the start-up sequence.
  CCliCommand &WithoutStartUp();

  const std::string &GetName() const { return c_strName; }
  // Adds the command under p_roParent (named by the last word of its name);
  // its run stores the exit status in p_riStatus.
  CLI::App *Register(CLI::App &p_roParent, CCliContext &p_roContext, int &p_riStatus) const;

private:
  std::string c_strName;
  std::string c_strDescription;
  std::string c_strFooter;
  AddOptions c_fnOptions;
  Run c_fnRun;
  bool c_bStartUp = true;
};
