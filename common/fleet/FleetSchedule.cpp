/*
 * Decides which fleet jobs start: Add queues a waiting job tagged with its line (null for
 * Ethernet), Next marks the earliest startable one running, and Finish or Cancel makes jobs Over.
 * Next and Finish keep both running counters in step.
 */
#include "fleet/FleetSchedule.h"

#include <algorithm>

KTX_FleetSchedule::KTX_FleetSchedule(uint32_t p_u32Parallel)
    : c_u32Parallel(std::clamp<uint32_t>(p_u32Parallel, 1, c_u32MaxRunning)) {}

size_t KTX_FleetSchedule::Add(const void *p_pvLine) {
  c_voJobs.push_back(Job{p_pvLine, Stage::Waiting});
  return c_voJobs.size() - 1;
}

bool KTX_FleetSchedule::IsLaneBusy(const void *p_pvLine) const {
  // Ethernet is busy once its counter reaches the parallel limit; a line is busy while any job
  // with the same pointer runs.
  if (p_pvLine == nullptr) return c_uEthernetRunning >= c_u32Parallel;
  return std::any_of(c_voJobs.begin(), c_voJobs.end(),
                     [p_pvLine](const Job &p_roJob) { return p_roJob.eStage == Stage::Running && p_roJob.pvLine == p_pvLine; });
}

size_t KTX_FleetSchedule::Next() {
  if (c_uRunning >= c_u32MaxRunning) return c_uNone;
  // Scanning from index 0 keeps the order of adding; a job whose lane is busy is passed over
  // without holding up later ones.
  for (size_t i = 0; i < c_voJobs.size(); ++i) {
    Job &job = c_voJobs[i];
    if (job.eStage != Stage::Waiting || IsLaneBusy(job.pvLine)) continue;
    job.eStage = Stage::Running;
    ++c_uRunning;
    if (job.pvLine == nullptr) ++c_uEthernetRunning;
    return i;
  }
  return c_uNone;
}

void KTX_FleetSchedule::Finish(size_t p_uJob) {
  // A repeated or unknown index changes nothing, so the counters cannot drift.
  if (p_uJob >= c_voJobs.size() || c_voJobs[p_uJob].eStage != Stage::Running) return;
  c_voJobs[p_uJob].eStage = Stage::Over;
  --c_uRunning;
  if (c_voJobs[p_uJob].pvLine == nullptr) --c_uEthernetRunning;
}

std::vector<size_t> KTX_FleetSchedule::Cancel() {
  std::vector<size_t> cancelled;
  for (size_t i = 0; i < c_voJobs.size(); ++i) {
    // Running jobs are left alone and still need Finish.
    if (c_voJobs[i].eStage != Stage::Waiting) continue;
    c_voJobs[i].eStage = Stage::Over;
    cancelled.push_back(i);
  }
  return cancelled;
}

bool KTX_FleetSchedule::IsIdle() const {
  // An empty schedule counts as idle.
  return std::all_of(c_voJobs.begin(), c_voJobs.end(), [](const Job &p_roJob) { return p_roJob.eStage == Stage::Over; });
}

size_t KTX_FleetSchedule::GetWaitingCount() const {
  size_t waiting = 0;
  for (const Job &job : c_voJobs) {
    if (job.eStage == Stage::Waiting) ++waiting;
  }
  return waiting;
}
