#include "CliConfigCommands.h"

#include "CliConfigFile.h"
#include "CliContext.h"

#include "buffers/BufferToken.h"
#include "config/ConfigDevice.h"
#include "config/ConfigValidator.h"
#include "runtime/DateTime.h"
#include "runtime/ReturnCode.h"

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <unistd.h>

#include <cstdio>
#include <vector>

namespace {

const char *EncodingName(uint32_t p_u32Encoding) {
  return p_u32Encoding == KTX_BufferToken::c_u32EncodingText ? "text" : "binary";
}

// Collects every problem the validator finds, in its order.
class CollectingHandler : public KTX_ValidationHandler {
public:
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

int CCliConfigCommands::New(CCliContext &p_roContext, const std::string &p_strFile, bool p_bText, bool p_bForce) {
  CCliOutput &output = p_roContext.GetOutput();
  if (!p_bForce && ::access(p_strFile.c_str(), F_OK) == 0) {
    return output.FailWithMessage(KTX_RC_OPERATION_NOT_PERMITTED, p_strFile + " exists already; it was left as it is",
                                  "give --force to replace it, or choose another name");
  }
  KTX_ConfigDevice root;
  int32_t rc = root.Finalize();
  const uint32_t encoding = p_bText ? KTX_BufferToken::c_u32EncodingText : KTX_BufferToken::c_u32EncodingBinary;
  if (rc == KTX_RC_OK) rc = CCliConfigFile::Save(p_strFile, root, encoding);
  if (rc != KTX_RC_OK) return output.Fail(rc, "cannot write the configuration " + p_strFile);
  output.PrintLine("wrote a default configuration to " + p_strFile + " (" + EncodingName(encoding) + ")");
  if (output.IsJson()) output.PrintJson({{"file", p_strFile}, {"encoding", EncodingName(encoding)}});
  return CCliOutput::c_iExitOk;
}

int CCliConfigCommands::Show(CCliContext &p_roContext, const std::string &p_strFile) {
  CCliOutput &output = p_roContext.GetOutput();
  std::unique_ptr<KTX_ConfigDevice> root;
  uint32_t encoding = 0;
  KTX_DateTime fileDate;
  int32_t rc = CCliConfigFile::Load(p_strFile, root, &encoding, &fileDate);
  if (rc != KTX_RC_OK) return output.Fail(rc, "cannot read the configuration " + p_strFile, CCliConfigFile::RefusalHint(rc));
  std::vector<uint8_t> text;
  rc = CCliConfigFile::Encode(*root, KTX_BufferToken::c_u32EncodingText, text, &fileDate);
  if (rc != KTX_RC_OK) return output.Fail(rc, "cannot show the configuration " + p_strFile);
  if (output.IsJson()) {
    output.PrintJson({{"file", p_strFile},
                      {"encoding", EncodingName(encoding)},
                      {"text", std::string(text.begin(), text.end())}});
  } else {
    std::fwrite(text.data(), 1, text.size(), stdout);
  }
  return CCliOutput::c_iExitOk;
}

int CCliConfigCommands::Convert(CCliContext &p_roContext, const std::string &p_strIn, const std::string &p_strOut,
                                bool p_bText) {
  CCliOutput &output = p_roContext.GetOutput();
  std::unique_ptr<KTX_ConfigDevice> root;
  KTX_DateTime fileDate;
  int32_t rc = CCliConfigFile::Load(p_strIn, root, nullptr, &fileDate);
  if (rc != KTX_RC_OK) return output.Fail(rc, "cannot read the configuration " + p_strIn, CCliConfigFile::RefusalHint(rc));
  const uint32_t encoding = p_bText ? KTX_BufferToken::c_u32EncodingText : KTX_BufferToken::c_u32EncodingBinary;
  // The same configuration in another encoding: its file date stays.
  rc = CCliConfigFile::Save(p_strOut, *root, encoding, &fileDate);
  if (rc != KTX_RC_OK) return output.Fail(rc, "cannot write the configuration " + p_strOut);
  output.PrintLine("wrote " + p_strOut + " (" + EncodingName(encoding) + ")");
  if (output.IsJson()) output.PrintJson({{"file", p_strOut}, {"encoding", EncodingName(encoding)}});
  return CCliOutput::c_iExitOk;
}

int CCliConfigCommands::Validate(CCliContext &p_roContext, const std::string &p_strFile) {
  CCliOutput &output = p_roContext.GetOutput();
  std::unique_ptr<KTX_ConfigDevice> root;
  const int32_t rc = CCliConfigFile::Load(p_strFile, root, nullptr);
  if (rc != KTX_RC_OK) return output.Fail(rc, "cannot read the configuration " + p_strFile, CCliConfigFile::RefusalHint(rc));
  CollectingHandler handler;
  KTX_ValidationContext context;
  context.poConfiguration = root.get();
  KTX_ConfigValidator(&handler, &context).Validate();
  const bool valid = handler.c_vstrMessages.empty();
  if (output.IsJson()) {
    nlohmann::json problems = nlohmann::json::array();
    for (size_t i = 0; i < handler.c_vstrMessages.size(); ++i) {
      problems.push_back({{"code", handler.c_vi32Codes[i]}, {"message", handler.c_vstrMessages[i]}});
    }
    output.PrintJson({{"file", p_strFile}, {"valid", valid}, {"problems", problems}});
  } else if (valid) {
    output.PrintLine(p_strFile + ": valid");
  } else {
    for (const std::string &message : handler.c_vstrMessages) output.PrintLine(message);
  }
  return valid ? CCliOutput::c_iExitOk : CCliOutput::c_iExitFailed;
}

CLI::App *CCliConfigCommands::Register(CLI::App &p_roApp, CCliContext &p_roContext, int &p_riStatus) {
  CLI::App *config = p_roApp.add_subcommand(
      "config", "Configuration files: create, show, convert and validate them; read, write and erase a sensor's");
  config->require_subcommand(1);
  config->footer("Examples:\n  tarnvel config new site.ktxcfg\n  tarnvel config validate site.ktxcfg\n"
                 "  tarnvel config write 127.0.0.1:5150 site.ktxcfg\n  tarnvel config read COM5 backup.ktxcfg");

  struct Args {
    std::string strFile;
    std::string strOut;
    bool bText = false;
    bool bBinary = false;
    bool bForce = false;
  };
  auto args = std::make_shared<Args>();

  CLI::App *create = config->add_subcommand("new", "Write a default configuration");
  create->add_option("FILE", args->strFile, "the token file to write (.ktxcfg)")->required();
  create->add_flag("--text", args->bText, "in the text encoding (default: binary)");
  create->add_flag("--force", args->bForce, "replace FILE when it exists");
  create->footer("An existing FILE is left alone unless --force is given.\n\n"
                 "Example:\n  tarnvel config new NewConfiguration.ktxcfg");
  create->callback([&p_roContext, &p_riStatus, args] {
    p_riStatus = p_roContext.StartUp();
    if (p_riStatus == 0) p_riStatus = New(p_roContext, args->strFile, args->bText, args->bForce);
  });

  CLI::App *show = config->add_subcommand("show", "Print a configuration file in the text form");
  show->add_option("FILE", args->strFile, "a token file in either encoding")->required();
  show->footer("Example:\n  tarnvel config show site.ktxcfg");
  show->callback([&p_roContext, &p_riStatus, args] {
    p_riStatus = p_roContext.StartUp();
    if (p_riStatus == 0) p_riStatus = Show(p_roContext, args->strFile);
  });

  CLI::App *convert = config->add_subcommand("convert", "Write a configuration file in the other encoding");
  convert->add_option("IN", args->strFile, "a token file in either encoding")->required();
  convert->add_option("OUT", args->strOut, "the token file to write")->required();
  CLI::Option *text = convert->add_flag("--text", args->bText, "write the text encoding");
  CLI::Option *binary = convert->add_flag("--binary", args->bBinary, "write the binary encoding");
  text->excludes(binary);
  convert->footer("Example:\n  tarnvel config convert site.ktxcfg site.txt.ktxcfg --text");
  convert->callback([&p_roContext, &p_riStatus, args] {
    if (!args->bText && !args->bBinary) {
      p_riStatus = p_roContext.GetOutput().UsageError("config convert needs --text or --binary");
      return;
    }
    p_riStatus = p_roContext.StartUp();
    if (p_riStatus == 0) p_riStatus = Convert(p_roContext, args->strFile, args->strOut, args->bText);
  });

  CLI::App *validate = config->add_subcommand("validate", "Check a configuration as before a download");
  validate->add_option("FILE", args->strFile, "a token file in either encoding")->required();
  validate->footer("Exit status 0 when valid; otherwise the problems are listed and the status is 1.");
  validate->callback([&p_roContext, &p_riStatus, args] {
    p_riStatus = p_roContext.StartUp();
    if (p_riStatus == 0) p_riStatus = Validate(p_roContext, args->strFile);
  });
  return config;
}
