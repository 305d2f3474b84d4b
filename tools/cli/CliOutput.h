#pragma once
// Everything tarnvel tells the user: results as text or as one JSON document on
// standard output, errors as one line on standard error (and, with --json, as
// an error document on standard output), and the exit status that goes with
// each: 0 success, 1 failed, 2 usage error, 128 + the signal when interrupted.
//
// Every JSON document has one shape, the envelope:
//   {"command": "config read", "sensor": {"address": ..., "device_id": ...}, "result": {...}}
//   {"command": "config read", "sensor": {...}, "error": {"code", "name", "message"[, "hint"]}}
// "sensor" is left out by the commands that work on no sensor.

#include "CliSensorTarget.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

class CCliOutput {
public:
  static constexpr int c_iExitOk = 0;
  static constexpr int c_iExitFailed = 1;
  static constexpr int c_iExitUsage = 2;

  CCliOutput() = default;
  void SetJson(bool p_bJson) { c_bJson = p_bJson; }
  bool IsJson() const { return c_bJson; }
  void SetQuiet(bool p_bQuiet) { c_bQuiet = p_bQuiet; }
  bool IsQuiet() const { return c_bQuiet; }

  // The command the documents name ("info", "config read"), and the sensor
  // it works on once known.
  void SetCommand(const std::string &p_strCommand) { c_strCommand = p_strCommand; }
  const std::string &GetCommand() const { return c_strCommand; }
  void SetSensor(const CCliSensorTarget &p_roSensor) { c_oSensor = p_roSensor; }
  CCliSensorTarget &GetSensor() { return c_oSensor; }

  // The command's result in the envelope (with --json), or its text lines.
  void PrintResult(const nlohmann::json &p_roResult, const std::vector<std::string> &p_vstrText);
  // The envelope of p_roBody ("result" or "error"), printed as the one document.
  void PrintDocument(const char *p_szKey, const nlohmann::json &p_roBody);

  // An operation that failed with p_i32Code, while doing p_strWhat: the
  // error line with the code's name and number and a hint where one helps.
  // Returns the exit status (that of an interrupt when the code says the user
  // interrupted it). A hint given replaces the code's own.
  int Fail(int32_t p_i32Code, const std::string &p_strWhat, const std::string &p_strHint = {});
  // A failure without a return code of its own (a file that is not a
  // configuration, an invalid configuration): reported with p_i32Code all the
  // same so that scripts see one shape of error.
  int FailWithMessage(int32_t p_i32Code, const std::string &p_strMessage, const std::string &p_strHint = {});
  // A failure the command goes on after (one link of several that failed):
  // the error line on standard error only, so that standard output keeps the
  // command's one result.
  void Warn(int32_t p_i32Code, const std::string &p_strMessage);
  // A command line that cannot be carried out as written; with --json an
  // error document with KTX_RC_INVALID_PARAMETER.
  int UsageError(const std::string &p_strMessage);
  // FILE "-" with --json: both would write to standard output (a usage
  // error); 0 otherwise.
  int RefuseJsonToStandardOutput(const std::string &p_strFile);
  // Ctrl-C (or SIGTERM, SIGHUP) ended the operation; p_strActivity says what
  // it was doing ("reading the configuration of 127.0.0.1").
  int Interrupted(const std::string &p_strActivity, const std::string &p_strAftermath = {});

  // What to do about p_i32Code, or an empty text.
  static std::string HintFor(int32_t p_i32Code);

private:
  void PrintError(int32_t p_i32Code, const std::string &p_strMessage, const std::string &p_strHint);
  static std::string ErrorLine(int32_t p_i32Code, const std::string &p_strMessage, const std::string &p_strHint);

  bool c_bJson = false;
  bool c_bQuiet = false;
  std::string c_strCommand;
  CCliSensorTarget c_oSensor;
};
