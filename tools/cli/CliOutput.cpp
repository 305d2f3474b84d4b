/*
 * Formats everything the command line reports. Results go to standard output as text lines or,
 * with JSON on, as one envelope document. Errors go to standard error as one line and, with JSON
 * on, also as an error envelope on standard output. The command and sensor that each envelope
 * repeats are read at print time, so a document printed before they are set carries a null command
 * and no sensor. The failure helpers print and then return the exit status for the caller to
 * return, and HintFor supplies the default hint for a return code.
 */
#include "CliOutput.h"

#include "CliInterrupt.h"

#include "runtime/ReturnCode.h"

#include <cstdio>

void CCliOutput::PrintDocument(const char *p_szKey, const nlohmann::json &p_roBody) {
  // The envelope's keys in their documented order, command first; the body's
  // own keys stay sorted.
  const auto dump = [](const nlohmann::json &p_roValue) {
    // Compact dump that replaces bytes that are not valid UTF-8 instead of throwing, so a body
    // holding stray bytes still prints.
    return p_roValue.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  };
  nlohmann::ordered_json document;
  // An empty command name becomes JSON null rather than an empty string.
  document["command"] = c_strCommand.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(c_strCommand);
  // Dumping the sorted json and parsing it back as ordered_json keeps that sorted order, while the
  // envelope itself keeps insertion order.
  if (c_oSensor.IsSet()) document["sensor"] = nlohmann::ordered_json::parse(dump(c_oSensor.ToJson()));
  document[p_szKey] = nlohmann::ordered_json::parse(dump(p_roBody));
  // The whole envelope is indented by two spaces; the same replace handler covers the envelope's
  // own strings.
  const std::string text = document.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
  std::fprintf(stdout, "%s\n", text.c_str());
  std::fflush(stdout);
}

void CCliOutput::PrintResult(const nlohmann::json &p_roResult, const std::vector<std::string> &p_vstrText) {
  if (c_bJson) {
    PrintDocument("result", p_roResult);
    return;
  }
  // Text mode prints each line as given, ignoring the JSON result entirely.
  for (const std::string &line : p_vstrText) std::fprintf(stdout, "%s\n", line.c_str());
  std::fflush(stdout);
}

// Codes not listed here get an empty hint, which ErrorLine and the error document then leave out.
std::string CCliOutput::HintFor(int32_t p_i32Code) {
  switch (p_i32Code) {
  case KTX_RC_TIME_OUT:
    return "the sensor does not answer: check the address or try 'tarnvel discover'";
  case KTX_RC_COM_OPEN_FAILED:
    return "the serial port cannot be opened: check that it exists, that no other program uses it, "
           "and that you may open it (membership of the dialout group)";
  case KTX_RC_SOCKET_BIND_FAILED:
  case KTX_RC_SOCKET_CREATE_FAILED:
    return "no UDP socket could be opened: another program may hold the port";
  case KTX_RC_FILE_NOT_FOUND:
  case KTX_RC_FILE_OPEN_FAILED:
    return "check the file name and its permissions";
  case KTX_RC_FILE_INVALID_FORMAT:
    return "the file is not of the kind this command reads";
  default:
    return {};
  }
}

// For example, message "cannot read a.cfg", code N and hint H give "tarnvel: cannot read a.cfg:
// <name of N> (N); H".
std::string CCliOutput::ErrorLine(int32_t p_i32Code, const std::string &p_strMessage, const std::string &p_strHint) {
  std::string line = "tarnvel: " + p_strMessage + ": " + GetReturnCodeText(p_i32Code) + " (" +
                     std::to_string(p_i32Code) + ")";
  if (!p_strHint.empty()) line += "; " + p_strHint;
  return line;
}

void CCliOutput::PrintError(int32_t p_i32Code, const std::string &p_strMessage, const std::string &p_strHint) {
  // A hint passed in wins; only an empty one falls back to the code's default hint.
  const std::string hint = p_strHint.empty() ? HintFor(p_i32Code) : p_strHint;
  std::fprintf(stderr, "%s\n", ErrorLine(p_i32Code, p_strMessage, hint).c_str());
  // With JSON on, the error appears twice: the line on standard error and the document on standard
  // output.
  if (c_bJson) {
    nlohmann::json error;
    error["code"] = p_i32Code;
    error["name"] = GetReturnCodeText(p_i32Code);
    error["message"] = p_strMessage;
    if (!hint.empty()) error["hint"] = hint;
    PrintDocument("error", error);
  }
}

void CCliOutput::Warn(int32_t p_i32Code, const std::string &p_strMessage) {
  // No document is printed here, so standard output keeps the command's single result.
  std::fprintf(stderr, "%s\n", ErrorLine(p_i32Code, p_strMessage, HintFor(p_i32Code)).c_str());
}

int CCliOutput::Fail(int32_t p_i32Code, const std::string &p_strWhat, const std::string &p_strHint) {
  // KTX_RC_ABORTED counts as an interrupt only when the interrupt flag is set; otherwise it is
  // reported as a plain failure with exit status 1.
  if (p_i32Code == KTX_RC_ABORTED && CCliInterrupt::IsInterrupted()) {
    return Interrupted("the command");
  }
  PrintError(p_i32Code, p_strWhat, p_strHint);
  return c_iExitFailed;
}

int CCliOutput::FailWithMessage(int32_t p_i32Code, const std::string &p_strMessage, const std::string &p_strHint) {
  PrintError(p_i32Code, p_strMessage, p_strHint);
  return c_iExitFailed;
}

int CCliOutput::UsageError(const std::string &p_strMessage) {
  std::fprintf(stderr, "tarnvel: %s\nRun with --help for more information.\n", p_strMessage.c_str());
  if (c_bJson) {
    // Usage errors are always reported as KTX_RC_INVALID_PARAMETER, whatever went wrong on the
    // command line.
    PrintDocument("error", {{"code", KTX_RC_INVALID_PARAMETER},
                            {"name", GetReturnCodeText(KTX_RC_INVALID_PARAMETER)},
                            {"message", p_strMessage},
                            {"hint", "run with --help for more information"}});
  }
  // Exit status 2, unlike the status 1 of Fail and FailWithMessage.
  return c_iExitUsage;
}

int CCliOutput::Interrupted(const std::string &p_strActivity, const std::string &p_strAftermath) {
  std::string hint = "the operation was stopped through its state machines; run the command again to complete it";
  if (!p_strAftermath.empty()) hint += ". " + p_strAftermath;
  PrintError(KTX_RC_ABORTED, "interrupted while " + p_strActivity, hint);
  // The exit status comes from CCliInterrupt rather than c_iExitFailed.
  return CCliInterrupt::ExitStatus();
}

int CCliOutput::RefuseJsonToStandardOutput(const std::string &p_strFile) {
  // Only the combination of "-" and JSON is refused; any other file name, or "-" without JSON,
  // returns 0.
  if (p_strFile != "-" || !c_bJson) return c_iExitOk;
  return UsageError("--json and FILE - both write to standard output: give a file name");
}
