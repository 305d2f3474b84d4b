/*
 * Runs the fleet subcommands scan, time, backup, restore and install, which share one argument set
 * and one Run. Run checks every input first (repository, links, inventory, --only ids, software
 * header, restore source) and returns before any sensor is searched if one fails. It then
 * configures a KTX_FleetRunner, adds known sensors and links, and loops: each CCliRunner wait
 * returns one ended state machine, which goes to fleet.OnEnded and, for backup, to StoreEnded.
 * Afterwards the backup is committed and maybe pushed, each row becomes JSON through RowJson and a
 * text line through Table, and the exit status combines sensor failures, interruption and
 * repository errors.
 */
#include "CliFleetCommands.h"

#include "CliContext.h"
#include "CliFleetBackup.h"
#include "CliFleetLive.h"
#include "CliFleetRestore.h"
#include "CliInterrupt.h"
#include "CliProgramCommands.h"
#include "CliRunner.h"
#include "CliSensor.h"
#include "CliValueTexts.h"

#include "fleet/FleetInventory.h"
#include "fleet/FleetRow.h"
#include "fleet/FleetRunner.h"
#include "link/NetworkAdapters.h"
#include "operations/DeviceState.h"
#include "operations/DeviceValueTexts.h"
#include "operations/SoftwareUpdater.h"
#include "operations/StateMachineGUI.h"
#include "runtime/ReturnCode.h"

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <memory>

using Result = CCliCommand::Result;

namespace {

// One row's values, as the JSON document gives them.
nlohmann::json RowJson(const KTX_FleetRow &p_roRow) {
  // Both branches set the same keys, so every row in the document has one shape and unknown values
  // are null.
  nlohmann::json j;
  KTX_DeviceState *device = p_roRow.GetDevice();
  j["link"] = p_roRow.GetLink();
  if (device != nullptr) {
    KTX_DeviceAddress address;
    address.SetStackVariable();
    device->GetAddress(address);
    j["device_id"] = CCliValueTexts::DeviceId(device->GetDeviceId());
    // An offline address has no text form of its own, so the word "offline" stands in the
    // document.
    j["address"] = address.GetKind() == KTX_ADDRESS_OFFLINE ? std::string("offline") : CCliValueTexts::Address(address);
    j["hardware_model_text"] = KTX_DeviceValueTexts::HardwareModel(device->GetHardwareModel());
    j["program_id_text"] = KTX_DeviceValueTexts::ProgramId(static_cast<int32_t>(device->GetProgramId()));
    j["program_mode_text"] = KTX_DeviceValueTexts::ProgramMode(static_cast<int32_t>(device->GetProgramMode()));
    j["software_version"] = CCliValueTexts::Version(device->GetSoftwareVersion());
    j["configuration"] = p_roRow.ConfigurationState();
  } else {
    // A link where no sensor was reached: its address is the link, so that the
    // document read back as an inventory tries it again.
    j["device_id"] = nullptr;
    j["address"] = p_roRow.GetLink();
    j["hardware_model_text"] = nullptr;
    j["program_id_text"] = nullptr;
    j["program_mode_text"] = nullptr;
    j["software_version"] = nullptr;
    j["configuration"] = nullptr;
  }
  // Null when the row holds no known drift.
  j["clock_drift_seconds"] = p_roRow.IsDriftKnown() ? nlohmann::json(p_roRow.GetDrift()) : nlohmann::json();
  j["outcome"] = KTX_FleetRow::OutcomeText(p_roRow.GetOutcome());
  // An empty reason becomes null, so Table adds no empty parentheses.
  j["reason"] = p_roRow.GetReason().empty() ? nlohmann::json() : nlohmann::json(p_roRow.GetReason());
  // The error object exists only for failed rows; Table appends its name to the outcome column.
  if (p_roRow.GetOutcome() == KTX_FleetOutcome::Failed) {
    j["error"] = {{"code", p_roRow.GetCode()}, {"name", GetReturnCodeText(p_roRow.GetCode())}};
  } else {
    j["error"] = nullptr;
  }
  return j;
}

// Null prints as "-", strings without JSON quotes, anything else as JSON; a drift of 3 prints "3".
std::string Text(const nlohmann::json &p_roValue) {
  if (p_roValue.is_null()) return "-";
  if (p_roValue.is_string()) return p_roValue.get<std::string>();
  return p_roValue.dump();
}

// The table: a header and one line per row, columns as wide as their widest value.
std::vector<std::string> Table(const nlohmann::json &p_roRows) {
  const char *headers[] = {"DEVICE ID", "ADDRESS",       "MODEL",   "PROGRAM / MODE",
                           "VERSION",   "CONFIGURATION", "DRIFT S", "OUTCOME"};
  // Eight headers give kColumns 8; every line pushed into cells must hold that many values or the
  // width loop reads past it.
  constexpr size_t kColumns = sizeof headers / sizeof headers[0];
  std::vector<std::vector<std::string>> cells;
  cells.emplace_back(std::begin(headers), std::end(headers));
  for (const nlohmann::json &row : p_roRows) {
    std::string outcome = row["outcome"].get<std::string>();
    // The outcome column is the outcome text, then the error name for failed rows, then the reason
    // in parentheses.
    if (!row["error"].is_null()) outcome += " " + row["error"]["name"].get<std::string>();
    if (!row["reason"].is_null()) outcome += " (" + row["reason"].get<std::string>() + ")";
    const std::string program =
        row["program_id_text"].is_null() ? "-" : Text(row["program_id_text"]) + " / " + Text(row["program_mode_text"]);
    // Only the version's "number" field is shown in the table; the JSON keeps the whole object.
    const std::string version = row["software_version"].is_null() ? "-" : Text(row["software_version"]["number"]);
    cells.push_back({Text(row["device_id"]), Text(row["address"]), Text(row["hardware_model_text"]), program, version,
                     Text(row["configuration"]), Text(row["clock_drift_seconds"]), outcome});
  }
  // Widths start at zero and grow to the longest value, headers included.
  size_t widths[kColumns] = {};
  for (const std::vector<std::string> &line : cells) {
    for (size_t c = 0; c < kColumns; ++c) widths[c] = std::max(widths[c], line[c].size());
  }
  std::vector<std::string> lines;
  for (const std::vector<std::string> &line : cells) {
    std::string text;
    for (size_t c = 0; c < kColumns; ++c) {
      text += line[c];
      // Each column except the last is padded to its width plus two spaces: width 16 and value "-"
      // gives 17 spaces; the last column gets none, so lines have no trailing blanks.
      if (c + 1 < kColumns) text += std::string(widths[c] - line[c].size() + 2, ' ');
    }
    lines.push_back(text);
  }
  return lines;
}

} // namespace

Result CCliFleetCommands::Run(CCliContext &p_roContext, const Args &p_roArgs, Kind p_eKind) {
  CCliOutput &output = p_roContext.GetOutput();
  const bool time = p_eKind == Kind::Time;
  // The repository is opened (or made) before any sensor is searched: a
  // folder that cannot hold the backup stops the run before it starts.
  std::unique_ptr<CCliFleetBackup> backup;
  if (p_eKind == Kind::Backup) {
    backup = std::make_unique<CCliFleetBackup>();
    const int32_t rc = backup->Open(p_roArgs.strDirectory);
    if (rc != KTX_RC_OK) {
      return Result::Status(
          output.FailWithMessage(rc, "cannot back up into " + p_roArgs.strDirectory + ": " + backup->GetErrorText()));
    }
  }
  KTX_FleetInventory inventory;
  std::string error;
  for (const std::string &link : p_roArgs.vstrLinks) {
    // A link that does not parse is a usage error, found before any sensor is touched.
    if (inventory.AddLink(link, error) != KTX_RC_OK) return Result::Status(output.UsageError(error));
  }
  if (!p_roArgs.strInventory.empty()) {
    const int32_t rc = inventory.ReadFile(p_roArgs.strInventory, error);
    if (rc != KTX_RC_OK) return Result::Status(output.FailWithMessage(rc, error));
  }
  // With no links on the command line and none in the inventory, the run broadcasts on the
  // "ethernet" link.
  const bool broadcast = inventory.IsEmpty();
  const std::vector<std::string> links = broadcast ? std::vector<std::string>{"ethernet"} : inventory.GetLinks();

  std::vector<KTX_DeviceAddress::DeviceId> only;
  for (const std::string &id : p_roArgs.vstrOnly) {
    KTX_DeviceAddress::DeviceId parsed{};
    if (!KTX_DeviceAddress::DeviceIdFromText(id.c_str(), parsed)) {
      return Result::Status(output.UsageError("--only takes device ids of 16 hexadecimal digits, not " + id));
    }
    only.push_back(parsed);
  }
  KTX_SoftwareFileHeader software;
  if (p_eKind == Kind::Install) {
    size_t imageBytes = 0;
    // The software file's header is read up front; its program id goes into the settings so the
    // runner can compare each sensor's program.
    const int status = CCliProgramCommands::ReadSoftwareHeader(output, p_roArgs.strSoftwareFile, software, imageBytes);
    if (status != CCliOutput::c_iExitOk) return Result::Status(status);
  }
  std::unique_ptr<CCliFleetRestore> restore;
  if (p_eKind == Kind::Restore) {
    restore = std::make_unique<CCliFleetRestore>();
    // Opened only after the inventory and ids are checked, so a bad command line fails with its
    // own message first.
    const int32_t rc = restore->Open(p_roArgs.strDirectory, p_roArgs.strRevision);
    if (rc != KTX_RC_OK) {
      return Result::Status(
          output.FailWithMessage(rc, "cannot restore from " + p_roArgs.strDirectory + ": " + restore->GetErrorText()));
    }
  }

  CCliRunner runner;
  // The runner watches the state machine class types the fleet runner starts.
  for (int32_t type : KTX_FleetRunner::WatchedClassTypes()) runner.Watch(type);
  KTX_FleetRunner::Settings settings;
  settings.u32Parallel = p_roArgs.u32Parallel;
  // Scan and time both run the clock job; bCheckClocks, set only for time, tells them apart.
  settings.eJob = backup != nullptr          ? KTX_FleetJobKind::Backup
                  : restore != nullptr       ? KTX_FleetJobKind::Restore
                  : p_eKind == Kind::Install ? KTX_FleetJobKind::Install
                                             : KTX_FleetJobKind::Clock;
  settings.vOnly = only;
  settings.strSoftwareFile = p_roArgs.strSoftwareFile;
  settings.u32SoftwareProgramId = software.u32ProgramId;
  settings.bForce = p_roArgs.bForce;
  if (restore != nullptr) {
    CCliFleetRestore *source = restore.get();
    // The raw pointer stays valid: restore is declared before fleet, so it is destroyed after
    // fleet and outlives every call fleet can make.
    settings.fnRestoreSource = [source](const KTX_DeviceAddress::DeviceId &p_rau8Id, std::vector<uint8_t> &p_rvu8Bytes,
                                        std::string &p_rstrWhy) {
      return source->Source(p_rau8Id, p_rvu8Bytes, p_rstrWhy);
    };
    // Dry run is passed only for restore; the other jobs ignore the flag.
    settings.bDryRun = p_roArgs.bDryRun;
  }
  settings.bSnapshots = p_roArgs.bSnapshots;
  settings.bCheckClocks = time;
  settings.bSetClocks = p_roArgs.bSet;
  settings.i32MaxDriftSeconds = p_roArgs.i32MaxDriftSeconds;
  KTX_FleetRunner fleet(p_roContext.GetChannels(), runner.GetParent(), settings);
  // Sensors known by their id first, so that a search that finds one of them again lists it once.
  for (const KTX_FleetInventory::Sensor &sensor : inventory.GetSensors()) {
    KTX_DeviceAddress address;
    address.SetStackVariable();
    KTX_FleetInventory::ParseLink(sensor.strLink, address, error);
    // The device id is set after parsing, so the runner knows this sensor by id before any search
    // reports it.
    address.SetDeviceId(sensor.aId);
    fleet.AddSensor(sensor.strLink, address);
  }
  // The adapters' search addresses are computed once and shared by every link.
  const std::vector<uint32_t> broadcasts = KTX_NetworkAdapters::SearchAddresses(KTX_NetworkAdapters::List());
  for (const std::string &link : links) {
    std::vector<KTX_DeviceAddress *> addresses;
    const int32_t rc = CCliSensor::LinkAddresses(link, broadcasts, false, addresses, error);
    // A link that yields no addresses fails the whole run, before Start.
    if (rc != KTX_RC_OK) return Result::Status(output.FailWithMessage(rc, error));
    fleet.AddLink(link, addresses);
    for (KTX_DeviceAddress *address : addresses) address->Delete();
  }

  // One wait at a time for whichever search or job ends first; each end
  // starts what may start next. Ctrl-C aborts every running one the way the
  // single-sensor commands do (the wait does it) and starts nothing more.
  const std::vector<int32_t> ends = KTX_FleetRunner::EndStates();
  // Indexed by Kind, so this order must follow Kind's: scan, time, backup, restore, install.
  static const char *const names[] = {"fleet scan", "fleet time", "fleet backup", "fleet restore", "fleet install"};
  CCliFleetLive live(names[static_cast<int>(p_eKind)], output.IsQuiet());
  // The tick captures live and fleet by reference; it is removed before the loop's end and after
  // it, while both still exist.
  runner.SetTick([&live, &fleet] { live.Draw(fleet); });
  fleet.Start();
  live.Draw(fleet, true);
  bool interrupted = false;
  while (!fleet.IsFinished()) {
    // This branch runs at most once because it always ends the loop with break.
    if (interrupted || CCliInterrupt::IsInterrupted()) {
      interrupted = true;
      fleet.Stop("interrupted");
      // What the stop prints goes below no live lines.
      runner.SetTick(nullptr);
      live.Clear();
      const std::vector<KTX_StateMachine *> running = fleet.GetRunning();
      // With nothing running, stopping is all there is to do.
      if (running.empty()) break;
      const std::vector<CCliRunner::Outcome> outcomes =
          runner.WaitAll(running, ends, CCliRunner::c_u32NoTimeout, nullptr);
      for (size_t i = 0; i < outcomes.size(); ++i) {
        fleet.OnEnded(running[i], outcomes[i].poChild != nullptr ? outcomes[i].i32State : KTX_SM_STATE_ABORTED,
                      outcomes[i].i32Result);
      }
      break;
    }
    // A null child means the wait returns on whichever watched machine reaches an end state first.
    const CCliRunner::Outcome outcome = runner.Wait(nullptr, ends, CCliRunner::c_u32NoTimeout, nullptr);
    // Stopped before the end is booked, so that it starts nothing more.
    if (outcome.bInterrupted || CCliInterrupt::IsInterrupted()) {
      interrupted = true;
      fleet.Stop("interrupted");
    }
    if (outcome.poChild != nullptr) fleet.OnEnded(outcome.poChild, outcome.i32State, outcome.i32Result);
    // Each sensor's folder is written as its job ends, so that its bytes are not kept.
    if (backup != nullptr) backup->StoreEnded(fleet.GetRows());
  }

  // Both the break and the normal end of the loop pass here, so the live lines are always cleared
  // before the table.
  runner.SetTick(nullptr);
  live.Clear();

  // An interrupted backup commits what it stored: those sensors were backed up.
  KTX_FleetCommitResult commit;
  int32_t commitCode = KTX_RC_OK;
  int32_t pushCode = KTX_RC_OK;
  if (backup != nullptr) {
    commitCode = backup->Commit(fleet.GetRows(), commit);
    // Push is skipped when the commit failed or the run was interrupted; an interrupted run still
    // commits what it stored.
    if (commitCode == KTX_RC_OK && p_roArgs.bPush && !interrupted) pushCode = backup->Push();
  }

  nlohmann::json rows = nlohmann::json::array();
  std::vector<std::string> failed;
  for (const KTX_FleetRow *row : fleet.GetRows()) {
    rows.push_back(RowJson(*row));
    if (row->GetOutcome() == KTX_FleetOutcome::Failed) {
      const nlohmann::json &last = rows.back();
      // A row with a sensor is named "<device id> at <address>"; one where no sensor was reached
      // is named by its address, which is its link.
      failed.push_back(last["device_id"].is_null()
                           ? last["address"].get<std::string>()
                           : last["device_id"].get<std::string>() + " at " + last["address"].get<std::string>());
    }
  }
  std::vector<std::string> dryRun;
  // Dry-run lines describe each restore and go after the table.
  if (restore != nullptr && p_roArgs.bDryRun) restore->DescribeDryRun(fleet.GetRows(), rows, dryRun);
  std::vector<std::string> lines = Table(rows);
  lines.insert(lines.end(), dryRun.begin(), dryRun.end());
  nlohmann::json failedJson = nlohmann::json::array();
  for (const std::string &name : failed) failedJson.push_back(name);
  char summary[160];
  // Two counts fit the 160 bytes, e.g. "3 row(s), 1 failed".
  std::snprintf(summary, sizeof summary, "%zu row(s), %zu failed", rows.size(), failed.size());
  std::string summaryText = summary;
  if (!failed.empty()) {
    summaryText += ":";
    for (const std::string &name : failed) summaryText += " " + name + ";";
    // Removes the last ';': failures A and B give "2 row(s), 2 failed: A; B".
    summaryText.pop_back();
  }
  lines.push_back(summaryText);
  nlohmann::json searched = nlohmann::json::array();
  for (const std::string &link : links) searched.push_back(link);
  // The JSON result always holds the searched links, the rows and the failed names; each kind adds
  // its own keys below.
  nlohmann::json result = {{"links", searched}, {"sensors", rows}, {"failed", failedJson}};
  if (time) {
    result["set"] = p_roArgs.bSet;
    result["max_drift_seconds"] = p_roArgs.i32MaxDriftSeconds;
  }
  if (p_eKind == Kind::Install) {
    result["file"] = p_roArgs.strSoftwareFile;
    result["software_version"] = CCliValueTexts::Version(software.oVersion);
    result["force"] = p_roArgs.bForce;
  }
  if (restore != nullptr) {
    result["repository"] = p_roArgs.strDirectory;
    result["revision"] = p_roArgs.strRevision.empty() ? nlohmann::json() : nlohmann::json(p_roArgs.strRevision);
    result["dry_run"] = p_roArgs.bDryRun;
  }
  if (backup != nullptr) {
    result["repository"] = p_roArgs.strDirectory;
    result["committed"] = commit.bCommitted;
    result["commit"] = commit.bCommitted ? nlohmann::json(commit.strCommitId) : nlohmann::json();
    // The same condition as the push above, with the push's own code added, so "pushed" is true
    // only for a push that was made and succeeded.
    result["pushed"] = p_roArgs.bPush && commitCode == KTX_RC_OK && pushCode == KTX_RC_OK && !interrupted;
    if (commitCode == KTX_RC_OK) {
      // The commit id is cut to 12 characters and the message to its first line; with no newline
      // find gives npos and the whole message is kept.
      lines.push_back(commit.bCommitted ? "committed " + commit.strCommitId.substr(0, 12) + ": " +
                                              commit.strMessage.substr(0, commit.strMessage.find('\n'))
                                        : std::string("nothing changed: no commit"));
    }
    if (result["pushed"].get<bool>()) lines.push_back("pushed to the repository's remote");
  }
  int status = failed.empty() ? CCliOutput::c_iExitOk : CCliOutput::c_iExitFailed;
  if (interrupted) {
    output.Warn(KTX_RC_ABORTED, "interrupted: the running jobs were stopped and the waiting ones skipped");
    // Interruption sets its own exit status, which wins over the failure status.
    status = CCliInterrupt::ExitStatus();
  } else if (!failed.empty()) {
    output.Warn(KTX_RC_OPERATION_FAILED, summaryText);
  }
  // The repository's own failures fail the run, whatever the sensors did.
  if (commitCode != KTX_RC_OK) {
    output.Warn(commitCode, "the backup could not be committed: " + backup->GetErrorText());
    // A repository failure raises only a clean status to failed; an interrupt's status is left as
    // it is.
    if (status == CCliOutput::c_iExitOk) status = CCliOutput::c_iExitFailed;
  } else if (pushCode != KTX_RC_OK) {
    output.Warn(pushCode, "the backup was committed but could not be pushed: " + backup->GetErrorText());
    if (status == CCliOutput::c_iExitOk) status = CCliOutput::c_iExitFailed;
  }
  return Result::Done(result, lines, status);
}

// The fleet command needs exactly one subcommand, so the single Args object shared by all of them
// is filled by one parse only.
void CCliFleetCommands::Register(CLI::App &p_roApp, CCliContext &p_roContext, int &p_riStatus) {
  CLI::App *fleet = p_roApp.add_subcommand("fleet", "Work on many sensors at once, one row per sensor");
  fleet->require_subcommand(1);
  fleet->footer("Examples:\n  tarnvel fleet scan 127.0.0.1:5150 COM5\n"
                "  tarnvel --json fleet scan --inventory crossings.txt > crossings.json\n"
                "  tarnvel fleet time --inventory crossings.json --set\n"
                "  tarnvel fleet backup crossings-backup --inventory crossings.json");
  // Held by shared_ptr so the option and run lambdas, stored beyond Register, keep it alive.
  auto args = std::make_shared<Args>();
  auto common = [args](CLI::App &p_roCommand) {
    p_roCommand.add_option("LINK", args->vstrLinks,
                           "an IP address[:port], COMn, COMa-b or offline (none and no inventory: broadcast on "
                           "every adapter)");
    p_roCommand
        .add_option("--inventory", args->strInventory,
                    "read links from FILE: one a line (# comments), or a fleet scan's JSON document")
        ->option_text("FILE");
    p_roCommand.add_option("--parallel", args->u32Parallel, "at most N sensors at once over Ethernet (8)")
        ->option_text("N")
        ->check(CLI::Range(1u, KTX_FleetSchedule::c_u32MaxRunning));
  };
  CCliCommand("fleet scan", "Find the sensors and report each one's identity, software, configuration state and clock",
              common, [args](CCliContext &p_roContext) { return Run(p_roContext, *args, Kind::Scan); })
      .Footer("RS-485 sensors on one line are worked on one at a time. Exit status 1 when any sensor\n"
              "or link failed (the others are reported all the same).\n\n"
              "Examples:\n  tarnvel fleet scan 127.0.0.1:5150 127.0.0.2:5150 COM5\n"
              "  tarnvel --json fleet scan --inventory crossings.txt")
      .Register(*fleet, p_roContext, p_riStatus);
  CCliCommand(
      "fleet time",
      "Report each sensor's clock drift from the computer's UTC; with --set, set those beyond --max-drift",
      [args, common](CLI::App &p_roCommand) {
        common(p_roCommand);
        p_roCommand.add_flag("--set", args->bSet, "set the clocks further off than --max-drift");
        p_roCommand.add_option("--max-drift", args->i32MaxDriftSeconds, "the drift allowed, in seconds (2)")
            ->option_text("SECONDS")
            ->check(CLI::Range(0, 24 * 3600));
      },
      [args](CCliContext &p_roContext) { return Run(p_roContext, *args, Kind::Time); })
      .Footer("Examples:\n  tarnvel fleet time --inventory crossings.txt\n"
              "  tarnvel fleet time 127.0.0.1:5150 COM5 --set --max-drift 5")
      .Register(*fleet, p_roContext, p_riStatus);
  CCliCommand(
      "fleet backup", "Back up every sensor's configuration into a git repository, one commit per run that changed it",
      [args, common](CLI::App &p_roCommand) {
        // DIR is added before the common LINK positional, so the first positional word is the
        // repository and the rest are links.
        p_roCommand
            .add_option("DIR", args->strDirectory,
                        "the repository (made when missing or empty; any other folder is refused)")
            ->required();
        common(p_roCommand);
        p_roCommand.add_flag("--snapshots", args->bSnapshots, "also keep a snapshot of each sensor (snapshot.jpg)");
        p_roCommand.add_flag("--push", args->bPush, "then push to the repository's remote (origin, or its only one)");
      },
      [args](CCliContext &p_roContext) { return Run(p_roContext, *args, Kind::Backup); })
      .Footer("Each sensor gets DIR/<device id>/ with config.ktxcfg (as read), config.txt (its text form,\n"
              "for diffs) and sensor.json (identity, model, versions, program and mode; no clocks). A sensor\n"
              "without a configuration is recorded as such. A run that changed nothing makes no commit;\n"
              "read the history with git log -p DIR.\n\n"
              "Examples:\n  tarnvel fleet backup crossings-backup --inventory crossings.txt\n"
              "  tarnvel fleet backup crossings-backup 127.0.0.1:5150 COM5 --snapshots --push")
      .Register(*fleet, p_roContext, p_riStatus);
  CCliCommand(
      "fleet restore", "Give each sensor found its backed-up configuration back, checked by reading it back",
      [args, common](CLI::App &p_roCommand) {
        // As for backup, DIR comes first among the positionals.
        p_roCommand.add_option("DIR", args->strDirectory, "the backup repository fleet backup wrote")->required();
        common(p_roCommand);
        p_roCommand.add_option("--only", args->vstrOnly, "only the sensors of these device ids")->option_text("ID...");
        p_roCommand
            .add_option("--rev", args->strRevision,
                        "from this commit (an id, HEAD~2, a branch or tag) instead of the working tree")
            ->option_text("REV");
        p_roCommand.add_flag("--dry-run", args->bDryRun, "only print, per sensor, what would change, field by field");
      },
      [args](CCliContext &p_roContext) { return Run(p_roContext, *args, Kind::Restore); })
      .Footer("A sensor whose configuration already equals its backup (byte for byte) is left alone;\n"
              "one without a folder in DIR is skipped. Each write is committed to flash and the sensor\n"
              "rebooted into its normal program; a failed or stopped write brings it back there.\n\n"
              "Examples:\n  tarnvel fleet restore crossings-backup --inventory crossings.json --dry-run\n"
              "  tarnvel fleet restore crossings-backup 127.0.0.1:5150 --only 0A00000000000003 --rev HEAD~1")
      .Register(*fleet, p_roContext, p_riStatus);
  CCliCommand(
      "fleet install", "Install a software file on each sensor that runs its program and another version of it",
      [args, common](CLI::App &p_roCommand) {
        // FILE is added before LINK, so the software file is the first positional word.
        p_roCommand.add_option("FILE", args->strSoftwareFile, "a software file (.ktxbin)")->required();
        common(p_roCommand);
        p_roCommand.add_option("--only", args->vstrOnly, "only the sensors of these device ids")->option_text("ID...");
        p_roCommand.add_flag("--force", args->bForce, "install even on sensors that run the file's version");
      },
      [args](CCliContext &p_roContext) { return Run(p_roContext, *args, Kind::Install); })
      .Footer("A sensor that runs another program than the file holds is skipped; one that runs the\n"
              "file's version already is left alone (unchanged). Each install goes through the boot\n"
              "loader and ends with the sensor in its normal program; one that fails or is stopped\n"
              "brings the sensor back there and never stops the others (exit status 1 names it).\n\n"
              "Examples:\n  tarnvel fleet install Normal-2.4.0.ktxbin --inventory crossings.json\n"
              "  tarnvel fleet install Normal-2.4.0.ktxbin 127.0.0.1:5150 COM5 --only 0A00000000000003")
      .Register(*fleet, p_roContext, p_riStatus);
}
