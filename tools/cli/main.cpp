// tarnvel: the command-line front of the wizard for scripted work. Every
// command runs inside the same start-up and shutdown as the desktop program, so
// it writes the same log file and reads and writes the same settings.

#include "CliBasicCommands.h"
#include "CliConfigCommands.h"
#include "CliContext.h"
#include "CliDeviceCommands.h"
#include "CliFleetCommands.h"
#include "CliInterrupt.h"
#include "CliProgramCommands.h"
#include "CliSensorFileCommands.h"

#include "app/RuntimeDriver.h"
#include "runtime/ReturnCode.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <cstring>
#include <exception>
#include <functional>
#include <string>
#include <vector>

namespace {


// The first p_iWords words that are not options or the global options'
// values: the command ("info"), or with 2 a command and its subcommand ("config read").
std::vector<std::string> FindCommand(int argc, char **argv, size_t p_uWords) {
  std::vector<std::string> words;
  for (int i = 1; i < argc && words.size() < p_uWords; ++i) {
    const char *arg = argv[i];
    if (std::strcmp(arg, "--settings") == 0 || std::strcmp(arg, "--device-id") == 0 || std::strcmp(arg, "--log") == 0 ||
        std::strcmp(arg, "--timeout") == 0) {
      ++i;
    } else if (arg[0] != '-') {
      words.emplace_back(arg);
    }
  }
  return words;
}

} // namespace

int main(int argc, char **argv) {
  CCliContext context;
  CCliContext::Options &options = context.GetOptions();
  int status = 0;

  CLI::App app{std::string("The command-line front of ") + KTX_RuntimeDriver::c_szApplicationTitle +
                   ": every device operation, scriptable.",
               "tarnvel"};
  app.require_subcommand(1);
  app.fallthrough();
  app.add_option("--settings", options.strSettings, "use FILE as the settings store instead of the per-user one")
      ->option_text("FILE");
  app.add_flag("--json", options.bJson, "print one JSON document on standard output");
  app.add_flag("--legacy", options.bLegacy, "legacy communication (the old message header)");
  app.add_option("--device-id", options.strDeviceId,
                 "reach the sensor through broadcast filtered by its device id (16 hexadecimal digits)")
      ->option_text("ID");
  app.add_flag("--quiet", options.bQuiet, "no progress bar");
  app.add_option("--log", options.strLog,
                 "write the debug log to FILE (default: a file of this run's own in $TMPDIR/tarnvel-UID/)")
      ->option_text("FILE");
  app.add_option("--timeout", options.u32TimeoutSeconds,
                 "stop a transfer, install, erase or reboot after SECONDS (the sensor is first brought back to its "
                 "normal program); without it each step has its own bound")
      ->option_text("SECONDS")
      ->check(CLI::Range(1u, 7u * 24u * 3600u));
  app.footer(std::string("SENSOR is 192.168.0.10, 127.0.0.1:5150 or COM5; discover and info also take the\n"
                         "simulated sensors offline:1 and offline:2. FILE - is standard output where a command\n"
                         "writes a file (snapshot, config read, oplog --out).\n"
                         "Exit status: 0 success, 1 the operation failed, 2 usage error, 130 interrupted.\n"
                         "Each run writes its debug log to a file of its own in $TMPDIR/tarnvel-UID/ (or --log FILE).\n\n"
             "Examples:\n"
             "  tarnvel discover 127.0.0.1:5150\n"
             "  tarnvel --json info 192.168.0.10\n"
             "  tarnvel config new NewConfiguration.ktxcfg\n"
             "  tarnvel config validate site.ktxcfg"));

  CCliBasicCommands::Register(app, context, status);
  CCliDeviceCommands::Register(app, context, status);
  CCliConfigCommands::Register(app, context, status);
  CCliSensorFileCommands::Register(app, context, status);
  CCliProgramCommands::Register(app, context, status);
  CCliFleetCommands::Register(app, context, status);
  // CLI11 hands the top-level footer (its examples) down to every subcommand;
  // a command's help shows only its own.
  std::function<void(CLI::App &)> ownFooters = [&](CLI::App &p_roParent) {
    for (CLI::App *sub : p_roParent.get_subcommands([](CLI::App *) { return true; })) {
      if (sub->get_footer() == app.get_footer()) sub->footer("");
      ownFooters(*sub);
    }
  };
  ownFooters(app);

  // The global options as far as they can be known before parsing: a
  // command line that does not parse still gets its error document.
  for (int i = 1; i < argc; ++i) options.bJson = options.bJson || std::strcmp(argv[i], "--json") == 0;
  const std::vector<std::string> words = FindCommand(argc, argv, 2);
  const std::string command = words.empty() ? std::string() : words.front();
  bool wantsHelp = false;
  for (int i = 1; i < argc; ++i) wantsHelp = wantsHelp || std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0;
  if (command.empty() && !wantsHelp) {
    std::fprintf(stderr, "%s", app.help().c_str());
    if (options.bJson) context.GetOutput().UsageError("a command is required");
    return CCliOutput::c_iExitUsage;
  }
  if (!command.empty()) {
    CLI::App *known = nullptr;
    for (CLI::App *sub : app.get_subcommands([](CLI::App *) { return true; })) {
      if (sub->get_name() == command) known = sub;
    }
    context.GetOutput().SetCommand(command);
    if (known == nullptr) return context.GetOutput().UsageError("unknown command " + command);
    std::string name = command;
    for (CLI::App *sub : known->get_subcommands([](CLI::App *) { return true; })) {
      if (words.size() > 1 && sub->get_name() == words[1]) name += " " + words[1];
    }
    context.GetOutput().SetCommand(name);
  }

  CCliInterrupt::Install();
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp &e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp &e) {
    return app.exit(e);
  } catch (const CLI::ParseError &e) {
    return context.GetOutput().UsageError(e.what());
  } catch (const std::exception &e) {
    // A fault of the program, not of the command line: still one error line
    // (and with --json one error document) and an orderly shutdown.
    status = context.GetOutput().FailWithMessage(KTX_RC_INTERNAL_ERROR, std::string("internal error: ") + e.what());
  } catch (...) {
    status = context.GetOutput().FailWithMessage(KTX_RC_INTERNAL_ERROR, "internal error");
  }
  context.ShutDown();
  return status;
}
