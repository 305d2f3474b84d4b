#pragma once
// fleet backup's side of a fleet run: the repository opened before the
// search, each sensor's folder written as its job ends (its configuration as
// read, its text form, a description without clocks, a snapshot when one was
// read), and the run's one commit and push at the end. Each row's outcome then
// says whether the sensor's folder was new, changed or unchanged.

#include "fleet/FleetRepository.h"

#include <string>
#include <vector>

class KTX_FleetRow;

class CCliFleetBackup {
public:
  // Opens (or makes) the repository; KTX_FleetRepository::Open's code, the
  // text in GetErrorText().
  int32_t Open(const std::string &p_strFolder);
  // Writes the folder of every row whose job has just ended with a backup, and
  // notes every failed sensor for the commit message.
  void StoreEnded(const std::vector<KTX_FleetRow *> &p_rvpoRows);
  // Commits the run and sets each stored row's outcome from what the commit
  // found; a sensor whose folder could not be written fails. The commit's code.
  int32_t Commit(const std::vector<KTX_FleetRow *> &p_rvpoRows, KTX_FleetCommitResult &p_roResult);
  // Pushes to the repository's remote; KTX_FleetRepository::Push's code.
  int32_t Push() { return c_oRepository.Push(); }

  const std::string &GetErrorText() const { return c_oRepository.GetErrorText(); }

  // The sensor's description as sensor.json holds it: who it is and what it
  // runs, without the values that change on every run (clocks and ticks).
  static std::string Description(KTX_FleetRow &p_roRow);

private:
  KTX_FleetRepository c_oRepository;
  // Rows already noted as failed, so that each is noted once.
  std::vector<const KTX_FleetRow *> c_vpoNoted;
};
