/*
 * Keeps a block of live status lines at the bottom of standard error for a fleet run. Draw
 * rebuilds the whole block from the runner's running work and row outcomes, erases the previous
 * block with Clear and prints the new one. It then remembers how many lines it printed, so the
 * next Clear moves the cursor back exactly that far. The destructor clears as well, so no block is
 * left behind above later output.
 */
#include "CliFleetLive.h"

#include "CliValueTexts.h"

#include "fleet/FleetRow.h"
#include "fleet/FleetRunner.h"
#include "operations/DeviceState.h"
#include "operations/StateMachine.h"

#include <cstdio>
#include <unistd.h>

CCliFleetLive::CCliFleetLive(std::string p_strCommand, bool p_bQuiet)
    : c_strCommand(std::move(p_strCommand)), c_bEnabled(!p_bQuiet && isatty(STDERR_FILENO) == 1) {}

CCliFleetLive::~CCliFleetLive() { Clear(); }

void CCliFleetLive::Clear() {
  if (c_iLines == 0) return;
  // Up to the first line drawn, then everything below it goes.
  std::fprintf(stderr, "\r\033[%dA\033[J", c_iLines);
  std::fflush(stderr);
  c_iLines = 0;
}

void CCliFleetLive::Draw(const KTX_FleetRunner &p_roRunner, bool p_bNow) {
  if (!c_bEnabled) return;
  const auto now = std::chrono::steady_clock::now();
  // With p_bNow false, a call 150 ms after the last draw returns without drawing anything.
  if (!p_bNow && now - c_oLast < std::chrono::milliseconds(c_iRedrawMs)) return;
  c_oLast = now;
  const std::vector<KTX_FleetRunner::Running> running = p_roRunner.GetRunningWork();
  size_t ended = 0;
  size_t failed = 0;
  for (const KTX_FleetRow *row : p_roRunner.GetRows()) {
    // Any outcome other than Pending counts as ended; only Failed also counts as failed.
    if (row->GetOutcome() == KTX_FleetOutcome::Pending) continue;
    ++ended;
    if (row->GetOutcome() == KTX_FleetOutcome::Failed) ++failed;
  }
  std::string text;
  int lines = 0;
  for (const KTX_FleetRunner::Running &work : running) {
    // Beyond the cap, running work is still counted in the summary through running.size().
    if (lines == c_iMaxLines) break;
    std::string who = "searching " + work.strLink;
    if (work.poRow != nullptr && work.poRow->GetDevice() != nullptr) {
      who = CCliValueTexts::DeviceId(work.poRow->GetDevice()->GetDeviceId()) + " at " + work.strLink;
    }
    char line[256];
    // %-40.40s pads and truncates the sensor or link to exactly 40 columns, so the columns line
    // up.
    std::snprintf(line, sizeof line, "  %-40.40s %-26s %3d%%\n", who.c_str(),
                  work.poRow != nullptr ? KTX_FleetRunner::StepText(work.poMachine->GetState()) : "",
                  work.poMachine->GetProgress());
    text += line;
    ++lines;
  }
  char summary[160];
  std::snprintf(summary, sizeof summary, "%s: %zu running, %zu waiting, %zu ended (%zu failed)\n", c_strCommand.c_str(),
                running.size(), p_roRunner.GetWaitingCount(), ended, failed);
  text += summary;
  ++lines;
  // The text is built first, so the old block is erased and the new one printed back to back.
  Clear();
  std::fputs(text.c_str(), stderr);
  std::fflush(stderr);
  c_iLines = lines;
}
