#pragma once
// Which fleet jobs may run now. Jobs over Ethernet share one lane of at most
// N at once; the sensors of one RS-485 line share its bus, so each line is a
// lane of its own that runs one job at a time. A job waits for its lane, in
// the order the jobs were added; no lane holds up another.

#include <cstddef>
#include <cstdint>
#include <vector>

class KTX_FleetSchedule {
public:
  // Below the number of children a state machine keeps (every running job is one).
  static constexpr uint32_t c_u32MaxRunning = 16;
  static constexpr size_t c_uNone = static_cast<size_t>(-1);

  // At most p_u32Parallel Ethernet jobs at once (1..c_u32MaxRunning; outside: clamped).
  explicit KTX_FleetSchedule(uint32_t p_u32Parallel);

  // A job on the Ethernet lane (p_pvLine null) or on the line p_pvLine stands
  // for (any pointer naming it, such as its channel); its index.
  size_t Add(const void *p_pvLine);
  // The next job that may start, marked running; c_uNone when none may.
  size_t Next();
  void Finish(size_t p_uJob);
  // Jobs not yet started never will be; their indexes.
  std::vector<size_t> Cancel();

  size_t GetRunningCount() const { return c_uRunning; }
  // Jobs that wait for their turn.
  size_t GetWaitingCount() const;
  // Nothing runs and nothing waits.
  bool IsIdle() const;

private:
  enum class Stage { Waiting, Running, Over };
  struct Job {
    const void *pvLine;
    Stage eStage;
  };
  bool IsLaneBusy(const void *p_pvLine) const;

  uint32_t c_u32Parallel;
  std::vector<Job> c_voJobs;
  size_t c_uRunning = 0;
  size_t c_uEthernetRunning = 0;
};
