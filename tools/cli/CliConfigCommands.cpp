/*
 * Implements the config commands. The file commands (new, show, diff, convert, validate) load and
 * save through CCliConfigFile and the token file codec. The sensor commands (read, write, erase)
 * go through a CCliOperation and a CCliRunner, which open the sensor, run the transfer and turn
 * its end into an exit status. Each function returns a Result whose JSON and text lines carry the
 * same facts; errors are reported on the output as they happen, and only their status comes back.
 * Register builds the config group, which requires exactly one subcommand, and binds every
 * subcommand's options into one shared Args that the runs read after parsing.
 */
#include "CliConfigCommands.h"

#include "CliConfigFile.h"
#include "CliContext.h"
#include "CliOperation.h"
#include "CliRunner.h"

#include "buffers/BufferHeap.h"
#include "buffers/BufferToken.h"
#include "config/ConfigDevice.h"
#include "config/ConfigDiff.h"
#include "config/ConfigTokenFile.h"
#include "config/ConfigValidator.h"
#include "link/DeviceAddress.h"
#include "operations/ComEraseConfig.h"
#include "operations/ComFileReaderGUI.h"
#include "operations/ComFileWriterGUI.h"
#include "operations/DeviceState.h"
#include "operations/StateMachineGUI.h"
#include "runtime/DateTime.h"
#include "runtime/ReturnCode.h"

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <unistd.h>

#include <cstdio>
#include <vector>

using Result = CCliCommand::Result;

namespace {

// Any encoding other than the text one is named binary.
const char *EncodingName(uint32_t p_u32Encoding) {
  return p_u32Encoding == KTX_BufferToken::c_u32EncodingText ? "text" : "binary";
}

// Collects every problem the validator finds, in its order.
class CollectingHandler : public KTX_ValidationHandler {
public:
  // The message and its code are pushed at the same index, so Validate can pair them by position.
  bool OnValidationError(int32_t p_i32Code, int32_t p_i32ReturnCode) override {
    char text[512];
    KTX_ConfigValidator::FormatMessage(p_i32Code, p_i32ReturnCode, text, sizeof text);
    c_vstrMessages.emplace_back(text);
    c_vi32Codes.push_back(p_i32Code);
    return true;
  }
  std::vector<std::string> c_vstrMessages;
  std::vector<int32_t> c_vi32Codes;
};

} // namespace

Result CCliConfigCommands::New(CCliContext &p_roContext, const std::string &p_strFile, bool p_bText, bool p_bForce) {
  CCliOutput &output = p_roContext.GetOutput();
  // Without --force, an existing file is refused before anything is built. access with F_OK only
  // tests whether the file exists.
  if (!p_bForce && ::access(p_strFile.c_str(), F_OK) == 0) {
    return Result::Status(output.FailWithMessage(KTX_RC_OPERATION_NOT_PERMITTED,
                                                 p_strFile + " exists already; it was left as it is",
                                                 "give --force to replace it, or choose another name"));
  }
  KTX_ConfigDevice root;
  // A default root is finalized before it is saved. A failure there skips the save and is reported
  // as a write failure.
  int32_t rc = root.Finalize();
  const uint32_t encoding = p_bText ? KTX_BufferToken::c_u32EncodingText : KTX_BufferToken::c_u32EncodingBinary;
  if (rc == KTX_RC_OK) rc = CCliConfigFile::Save(p_strFile, root, encoding);
  if (rc != KTX_RC_OK) return Result::Status(output.Fail(rc, "cannot write the configuration " + p_strFile));
  return Result::Done({{"file", p_strFile}, {"encoding", EncodingName(encoding)}},
                      {"wrote a default configuration to " + p_strFile + " (" + EncodingName(encoding) + ")"});
}

Result CCliConfigCommands::Show(CCliContext &p_roContext, const std::string &p_strFile) {
  CCliOutput &output = p_roContext.GetOutput();
  std::unique_ptr<KTX_ConfigDevice> root;
  uint32_t encoding = 0;
  KTX_DateTime fileDate;
  // Load also returns the file's encoding and date. The date is handed to Encode, so the text that
  // is shown keeps it.
  int32_t rc = CCliConfigFile::Load(p_strFile, root, &encoding, &fileDate);
  if (rc != KTX_RC_OK) {
    return Result::Status(
        output.Fail(rc, "cannot read the configuration " + p_strFile, CCliConfigFile::RefusalHint(rc)));
  }
  std::vector<uint8_t> text;
  rc = KTX_ConfigTokenFile::Encode(*root, KTX_BufferToken::c_u32EncodingText, text, &fileDate);
  if (rc != KTX_RC_OK) return Result::Status(output.Fail(rc, "cannot show the configuration " + p_strFile));
  std::string shown(text.begin(), text.end());
  // The text form ends its last line itself: printed as it is.
  if (!shown.empty() && shown.back() == '\n') shown.pop_back();
  // The JSON "text" is built from the encoded bytes, so it keeps the final newline that the text
  // line has lost.
  return Result::Done({{"file", p_strFile}, {"encoding", EncodingName(encoding)}, {"text", std::string(text.begin(), text.end())}},
                      {shown});
}

// The exit status follows diff's: ok when the files are equal, failed when they differ, and usage
// (2) when either file cannot be read or compared.
Result CCliConfigCommands::Diff(CCliContext &p_roContext, const std::string &p_strFirst,
                                const std::string &p_strSecond) {
  CCliOutput &output = p_roContext.GetOutput();
  std::unique_ptr<KTX_ConfigDevice> roots[2];
  const std::string *files[2] = {&p_strFirst, &p_strSecond};
  for (int i = 0; i < 2; ++i) {
    // The files are loaded in turn. The first that fails ends the command, so the second is not
    // read when the first one is bad.
    const int32_t rc = CCliConfigFile::Load(*files[i], roots[i], nullptr);
    if (rc != KTX_RC_OK) {
      // As diff: trouble is 2, apart from "they differ".
      output.Fail(rc, "cannot read the configuration " + *files[i], CCliConfigFile::RefusalHint(rc));
      // The status that Fail returns is replaced by c_iExitUsage, so that every kind of trouble
      // gives 2.
      return Result::Status(CCliOutput::c_iExitUsage);
    }
  }
  std::vector<KTX_ConfigDifference> differences;
  const int32_t rc = KTX_ConfigDiff::Compare(*roots[0], *roots[1], differences);
  if (rc != KTX_RC_OK) {
    output.Fail(rc, "cannot compare " + p_strFirst + " with " + p_strSecond);
    return Result::Status(CCliOutput::c_iExitUsage);
  }
  nlohmann::json list = nlohmann::json::array();
  std::vector<std::string> lines;
  DescribeDifferences(differences, list, lines);
  const bool equal = differences.empty();
  return Result::Done({{"first", p_strFirst}, {"second", p_strSecond}, {"equal", equal}, {"differences", list}},
                      lines, equal ? CCliOutput::c_iExitOk : CCliOutput::c_iExitFailed);
}

// The output keeps the input's file date. p_bText false means binary, so the caller has to make
// sure that a choice was given; Register checks this.
Result CCliConfigCommands::Convert(CCliContext &p_roContext, const std::string &p_strIn, const std::string &p_strOut,
                                   bool p_bText) {
  CCliOutput &output = p_roContext.GetOutput();
  std::unique_ptr<KTX_ConfigDevice> root;
  KTX_DateTime fileDate;
  int32_t rc = CCliConfigFile::Load(p_strIn, root, nullptr, &fileDate);
  if (rc != KTX_RC_OK) {
    return Result::Status(output.Fail(rc, "cannot read the configuration " + p_strIn, CCliConfigFile::RefusalHint(rc)));
  }
  const uint32_t encoding = p_bText ? KTX_BufferToken::c_u32EncodingText : KTX_BufferToken::c_u32EncodingBinary;
  // The same configuration in another encoding: its file date stays.
  rc = CCliConfigFile::Save(p_strOut, *root, encoding, &fileDate);
  if (rc != KTX_RC_OK) return Result::Status(output.Fail(rc, "cannot write the configuration " + p_strOut));
  return Result::Done({{"file", p_strOut}, {"source", p_strIn}, {"encoding", EncodingName(encoding)}},
                      {"wrote " + p_strOut + " (" + EncodingName(encoding) + ")"});
}

Result CCliConfigCommands::Validate(CCliContext &p_roContext, const std::string &p_strFile) {
  CCliOutput &output = p_roContext.GetOutput();
  std::unique_ptr<KTX_ConfigDevice> root;
  const int32_t rc = CCliConfigFile::Load(p_strFile, root, nullptr);
  if (rc != KTX_RC_OK) {
    return Result::Status(
        output.Fail(rc, "cannot read the configuration " + p_strFile, CCliConfigFile::RefusalHint(rc)));
  }
  CollectingHandler handler;
  KTX_ValidationContext context;
  context.poConfiguration = root.get();
  KTX_ConfigValidator(&handler, &context).Validate();
  // Validity is judged by whether any message was collected; the return value of Validate is not
  // consulted.
  const bool valid = handler.c_vstrMessages.empty();
  nlohmann::json problems = nlohmann::json::array();
  // c_vi32Codes has one entry for each message, so the same index i pairs a code with its text.
  for (size_t i = 0; i < handler.c_vstrMessages.size(); ++i) {
    problems.push_back({{"code", handler.c_vi32Codes[i]}, {"message", handler.c_vstrMessages[i]}});
  }
  // Problems found are the command's answer, with exit status 1.
  return Result::Done({{"file", p_strFile}, {"valid", valid}, {"problems", problems}},
                      valid ? std::vector<std::string>{p_strFile + ": valid"} : handler.c_vstrMessages,
                      valid ? CCliOutput::c_iExitOk : CCliOutput::c_iExitFailed);
}

// Each difference goes into the JSON list and also becomes one text line. The JSON leaves out
// "first" for an added value and "second" for a removed one. The text forms are "~ path: old ->
// new", "+ path: new" and "- path: old", and an empty value drops the ": value" part. For example,
// an added value "3" at "mode" gives "+ mode: 3".
void CCliConfigCommands::DescribeDifferences(const std::vector<KTX_ConfigDifference> &p_rvoDifferences,
                                             nlohmann::json &p_roList, std::vector<std::string> &p_rvstrLines) {
  for (const KTX_ConfigDifference &d : p_rvoDifferences) {
    // Any kind that is neither added nor removed is named "changed" in the JSON.
    const char *change = d.eKind == KTX_ConfigDifference::c_eAdded     ? "added"
                         : d.eKind == KTX_ConfigDifference::c_eRemoved ? "removed"
                                                                         : "changed";
    nlohmann::json entry{{"path", d.strPath}, {"change", change}};
    if (d.eKind != KTX_ConfigDifference::c_eAdded) entry["first"] = d.strFirst;
    if (d.eKind != KTX_ConfigDifference::c_eRemoved) entry["second"] = d.strSecond;
    p_roList.push_back(std::move(entry));
    // A kind outside the three cases still gets a JSON entry, but no text line.
    switch (d.eKind) {
    case KTX_ConfigDifference::c_eChanged:
      p_rvstrLines.push_back("~ " + d.strPath + ": " + d.strFirst + " -> " + d.strSecond);
      break;
    case KTX_ConfigDifference::c_eAdded:
      p_rvstrLines.push_back("+ " + d.strPath + (d.strSecond.empty() ? std::string() : ": " + d.strSecond));
      break;
    case KTX_ConfigDifference::c_eRemoved:
      p_rvstrLines.push_back("- " + d.strPath + (d.strFirst.empty() ? std::string() : ": " + d.strFirst));
      break;
    }
  }
}

Result CCliConfigCommands::Read(CCliContext &p_roContext, const std::string &p_strSensor, const std::string &p_strFile,
                                bool p_bText) {
  CCliOutput &output = p_roContext.GetOutput();
  // A nonzero answer from RefuseJsonToStandardOutput for this file ends the command with that
  // status, before the sensor is contacted.
  if (const int refused = output.RefuseJsonToStandardOutput(p_strFile); refused != 0) return Result::Status(refused);
  std::vector<uint8_t> bytes;
  const std::string what = "Error reading configuration from " + p_strSensor;
  // The message and hint that the operation reports when the sensor holds no configuration.
  const CCliOperation::Missing missing{"No configuration on the sensor " + p_strSensor,
                                       "it keeps none yet (new or erased); write one with 'tarnvel config write " +
                                           p_strSensor + " FILE'"};
  CCliRunner runner;
  CCliOperation operation(p_roContext, runner, p_strSensor);
  int status = operation.ReadFile(KTX_ComFileReaderGUI::c_u32FileConfig, nullptr, "Reading configuration", what, bytes,
                                  missing);
  if (status != CCliOutput::c_iExitOk) return Result::Status(status);
  // The sensor's bytes are kept as they are unless the text form is asked
  // for; either way they must be a configuration.
  std::unique_ptr<KTX_ConfigDevice> root;
  KTX_DateTime fileDate;
  // Without --text, decoding is only a check: on success, the bytes the sensor sent are written
  // unchanged.
  int32_t rc = KTX_ConfigTokenFile::Decode(bytes, root, nullptr, &fileDate);
  if (rc != KTX_RC_OK) {
    return Result::Status(output.Fail(rc, what + ": not a configuration", CCliConfigFile::RefusalHint(rc)));
  }
  if (p_bText) rc = KTX_ConfigTokenFile::Encode(*root, KTX_BufferToken::c_u32EncodingText, bytes, &fileDate);
  if (rc == KTX_RC_OK) rc = CCliConfigFile::WriteBytes(p_strFile, bytes);
  if (rc != KTX_RC_OK) return Result::Status(output.Fail(rc, "cannot write the configuration " + p_strFile));
  // When the bytes went to standard output, nothing else is printed, so the piped configuration is
  // not mixed with a report.
  if (CCliConfigFile::IsStandardOutput(p_strFile)) return Result::Status(CCliOutput::c_iExitOk);
  // The encoding reported is the one asked for, binary when --text is absent, since the sensor's
  // bytes are then kept as they are.
  const char *encoding = EncodingName(p_bText ? KTX_BufferToken::c_u32EncodingText : KTX_BufferToken::c_u32EncodingBinary);
  return Result::Done({{"file", p_strFile}, {"encoding", encoding}, {"bytes", bytes.size()}},
                      {"read the configuration of " + p_strSensor + " into " + p_strFile + " (" +
                       std::to_string(bytes.size()) + " bytes, " + encoding + ")"});
}

Result CCliConfigCommands::Write(CCliContext &p_roContext, const std::string &p_strSensor,
                                 const std::string &p_strFile, bool p_bValidate) {
  CCliOutput &output = p_roContext.GetOutput();
  CCliRunner runner;
  CCliOperation operation(p_roContext, runner, p_strSensor);
  // A simulated sensor is refused before the file is even read.
  if (const int refused = operation.RefuseSimulated(); refused != 0) return Result::Status(refused);
  std::vector<uint8_t> bytes;
  int32_t rc = CCliConfigFile::ReadBytes(p_strFile, bytes);
  if (rc != KTX_RC_OK) return Result::Status(output.Fail(rc, "cannot read the configuration " + p_strFile));
  std::unique_ptr<KTX_ConfigDevice> root;
  uint32_t encoding = 0;
  KTX_DateTime fileDate;
  // Decode reports the file's encoding, which decides below whether the configuration must be
  // encoded again.
  rc = KTX_ConfigTokenFile::Decode(bytes, root, &encoding, &fileDate);
  if (rc != KTX_RC_OK) {
    return Result::Status(
        output.Fail(rc, "cannot read the configuration " + p_strFile, CCliConfigFile::RefusalHint(rc)));
  }
  if (p_bValidate) {
    // As the Verify Configuration page: the first problem stops the download.
    KTX_ValidationContext context;
    context.poConfiguration = root.get();
    // No handler is given, so after a failure the error code is read from the context and
    // formatted with KTX_RC_OPERATION_FAILED.
    if (KTX_ConfigValidator(nullptr, &context).Validate() != KTX_RC_OK) {
      char message[512];
      KTX_ConfigValidator::FormatMessage(context.i32ErrorCode, KTX_RC_OPERATION_FAILED, message, sizeof message);
      return Result::Status(
          output.FailWithMessage(KTX_RC_OPERATION_FAILED, std::string(message) + " (nothing was written)"));
    }
  }
  // The sensor takes the binary token stream; a binary file goes as it is.
  if (encoding != KTX_BufferToken::c_u32EncodingBinary) {
    rc = KTX_ConfigTokenFile::Encode(*root, KTX_BufferToken::c_u32EncodingBinary, bytes, &fileDate);
    if (rc != KTX_RC_OK) return Result::Status(output.Fail(rc, "Config download failed"));
  }
  // The sensor is opened only after the file has been read, decoded, validated and encoded, so a
  // bad file ends the command before the sensor is opened.
  if (const int status = operation.Open(); status != CCliOutput::c_iExitOk) return Result::Status(status);
  auto *buffer = new KTX_BufferHeap();
  // Write takes the count by address. An empty configuration skips the write and leaves the buffer
  // empty.
  uint32_t count = static_cast<uint32_t>(bytes.size());
  rc = count > 0 ? buffer->Write(bytes.data(), &count) : KTX_RC_OK;
  if (rc != KTX_RC_OK) {
    // When the write into the buffer fails, the buffer is released with Delete before the command
    // returns.
    buffer->Delete();
    return Result::Status(output.Fail(rc, "Config download failed"));
  }
  // Watch is given the writer's class before the writer is created and started.
  runner.Watch(KTX_BASE_CLASS_COM_FILE_WRITER_GUI);
  auto *writer = new KTX_ComFileWriterGUI(KTX_ComFileWriterGUI::c_u32FileConfig, buffer, &operation.Device());
  rc = writer->Start(nullptr, runner.GetParent());
  // Finish gets the start code, the end state KTX_CFWG_STATE_DONE and the progress and error
  // texts; its status decides the result.
  const int status = operation.Finish(writer, rc, KTX_CFWG_STATE_DONE, "Downloading configuration to " + p_strSensor,
                                      "An error occurred while downloading the configuration " + p_strFile + " to " +
                                          p_strSensor);
  // The writer is deleted whatever Finish returned.
  writer->Delete();
  if (status != CCliOutput::c_iExitOk) return Result::Status(status);
  return Result::Done({{"file", p_strFile}, {"bytes", bytes.size()}},
                      {"Configuration download complete: " + p_strFile + " (" + std::to_string(bytes.size()) +
                       " bytes) on " + p_strSensor});
}

Result CCliConfigCommands::Erase(CCliContext &p_roContext, const std::string &p_strSensor) {
  CCliRunner runner;
  CCliOperation operation(p_roContext, runner, p_strSensor);
  if (const int status = operation.OpenRealSensor(); status != CCliOutput::c_iExitOk) return Result::Status(status);
  KTX_DeviceAddress address;
  address.SetStackVariable();
  // The device's address is copied into a local address, and the erase operation is given a
  // pointer to that copy.
  operation.Device().GetAddress(address);
  auto *erase = new KTX_ComEraseConfig(operation.Device().GetChannel(), &address);
  const int32_t rc = operation.Start(erase, KTX_BASE_CLASS_COM_ERASE_CONFIG);
  const int status = operation.Finish(erase, rc, KTX_CEC_STATE_DONE, "Erasing configuration of " + p_strSensor,
                                      "Error erasing the configuration of " + p_strSensor);
  erase->Delete();
  if (status != CCliOutput::c_iExitOk) return Result::Status(status);
  return Result::Done({{"erased", true}}, {"erased the configuration of " + p_strSensor});
}

void CCliConfigCommands::Register(CLI::App &p_roApp, CCliContext &p_roContext, int &p_riStatus) {
  CLI::App *config = p_roApp.add_subcommand(
      "config",
      "Configuration files: create, show, compare, convert and validate them; read, write and erase a sensor's");
  // Exactly one subcommand must follow "config", and CLI11 enforces this while parsing.
  config->require_subcommand(1);
  config->footer("Examples:\n  tarnvel config new site.ktxcfg\n  tarnvel config validate site.ktxcfg\n"
                 "  tarnvel config write 127.0.0.1:5150 site.ktxcfg\n  tarnvel config read COM5 backup.ktxcfg");

  // One Args serves every config subcommand, and each binds only the fields it uses; diff reuses
  // strFile and strOut for A and B. The shared fields cannot clash, because only one subcommand
  // runs.
  struct Args {
    std::string strSensor;
    std::string strFile;
    std::string strOut;
    bool bText = false;
    bool bBinary = false;
    bool bForce = false;
    bool bNoValidate = false;
  };
  // Both lambdas of each command capture the shared_ptr, which keeps Args alive after Register
  // returns.
  auto args = std::make_shared<Args>();
  const char *sensorHelp = "192.168.0.10, 127.0.0.1:5150 or COM5";

  CCliCommand(
      "config new", "Write a default configuration",
      [args](CLI::App &p_roCommand) {
        p_roCommand.add_option("FILE", args->strFile, "the token file to write (.ktxcfg)")->required();
        p_roCommand.add_flag("--text", args->bText, "in the text encoding (default: binary)");
        p_roCommand.add_flag("--force", args->bForce, "replace FILE when it exists");
      },
      [args](CCliContext &p_roContext) { return New(p_roContext, args->strFile, args->bText, args->bForce); })
      .Footer("An existing FILE is left alone unless --force is given.\n\n"
              "Example:\n  tarnvel config new NewConfiguration.ktxcfg")
      .Register(*config, p_roContext, p_riStatus);

  CCliCommand(
      "config show", "Print a configuration file in the text form",
      [args](CLI::App &p_roCommand) {
        p_roCommand.add_option("FILE", args->strFile, "a token file in either encoding")->required();
      },
      [args](CCliContext &p_roContext) { return Show(p_roContext, args->strFile); })
      .Footer("Example:\n  tarnvel config show site.ktxcfg")
      .Register(*config, p_roContext, p_riStatus);

  CCliCommand(
      "config convert", "Write a configuration file in the other encoding",
      [args](CLI::App &p_roCommand) {
        p_roCommand.add_option("IN", args->strFile, "a token file in either encoding")->required();
        p_roCommand.add_option("OUT", args->strOut, "the token file to write")->required();
        CLI::Option *text = p_roCommand.add_flag("--text", args->bText, "write the text encoding");
        CLI::Option *binary = p_roCommand.add_flag("--binary", args->bBinary, "write the binary encoding");
        // excludes makes CLI11 reject --text and --binary given together. Giving neither is caught
        // by the run below.
        text->excludes(binary);
      },
      [args](CCliContext &p_roContext) {
        if (!args->bText && !args->bBinary) {
          return Result::Status(p_roContext.GetOutput().UsageError("config convert needs --text or --binary"));
        }
        return Convert(p_roContext, args->strFile, args->strOut, args->bText);
      })
      .Footer("Example:\n  tarnvel config convert site.ktxcfg site.txt.ktxcfg --text")
      .Register(*config, p_roContext, p_riStatus);

  CCliCommand(
      "config validate", "Check a configuration as before a download",
      [args](CLI::App &p_roCommand) {
        p_roCommand.add_option("FILE", args->strFile, "a token file in either encoding")->required();
      },
      [args](CCliContext &p_roContext) { return Validate(p_roContext, args->strFile); })
      .Footer("Exit status 0 when valid; otherwise the problems are listed and the status is 1.")
      .Register(*config, p_roContext, p_riStatus);

  CCliCommand(
      "config diff", "List the values in which two configuration files differ",
      [args](CLI::App &p_roCommand) {
        p_roCommand.add_option("A", args->strFile, "a token file in either encoding")->required();
        p_roCommand.add_option("B", args->strOut, "a token file in either encoding")->required();
      },
      [args](CCliContext &p_roContext) { return Diff(p_roContext, args->strFile, args->strOut); })
      .Footer("One line per value that differs, named by its path in the configuration:\n"
              "  ~ PATH: A's value -> B's value     + PATH: only in B     - PATH: only in A\n"
              "The file headers (versions, file date) are not compared. Exit status as diff's:\n"
              "0 equal, 1 different, 2 a file that cannot be read as a configuration.\n\n"
              "Example:\n  tarnvel config diff backup.ktxcfg site.ktxcfg")
      .Register(*config, p_roContext, p_riStatus);

  CCliCommand(
      "config read", "Read the sensor's configuration into a token file",
      [args, sensorHelp](CLI::App &p_roCommand) {
        p_roCommand.add_option("SENSOR", args->strSensor, sensorHelp)->required();
        p_roCommand.add_option("FILE", args->strFile, "the token file to write (.ktxcfg), - for standard output")
            ->required();
        p_roCommand.add_flag("--text", args->bText, "in the text encoding (default: as the sensor sends it, binary)");
      },
      [args](CCliContext &p_roContext) { return Read(p_roContext, args->strSensor, args->strFile, args->bText); })
      .Footer("No configuration on the sensor (a new or erased one) is an error naming it.\n\n"
              "Examples:\n  tarnvel config read 127.0.0.1:5150 site.ktxcfg\n"
              "  tarnvel config read COM5 - --text | less")
      .Register(*config, p_roContext, p_riStatus);

  CCliCommand(
      "config write", "Validate a configuration, download it, commit it to flash and reboot the sensor",
      [args, sensorHelp](CLI::App &p_roCommand) {
        p_roCommand.add_option("SENSOR", args->strSensor, sensorHelp)->required();
        p_roCommand.add_option("FILE", args->strFile, "a token file in either encoding")->required();
        // Validation is on unless --no-validate is given, so Write receives the inverted flag.
        p_roCommand.add_flag("--no-validate", args->bNoValidate, "download without validating first");
      },
      [args](CCliContext &p_roContext) {
        return Write(p_roContext, args->strSensor, args->strFile, !args->bNoValidate);
      })
      .Footer("The sensor keeps its previous configuration until the flash commit; Ctrl-C before it\n"
              "leaves the previous configuration in place.\n\nExample:\n  tarnvel config write COM5 site.ktxcfg")
      .Register(*config, p_roContext, p_riStatus);

  CCliCommand(
      "config erase", "Erase the sensor's stored configuration and reboot it",
      [args, sensorHelp](CLI::App &p_roCommand) {
        p_roCommand.add_option("SENSOR", args->strSensor, sensorHelp)->required();
      },
      [args](CCliContext &p_roContext) { return Erase(p_roContext, args->strSensor); })
      .Footer("Example:\n  tarnvel config erase 127.0.0.1:5150")
      .Register(*config, p_roContext, p_riStatus);
}
