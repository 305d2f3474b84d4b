#pragma once
// fleet restore's side of a fleet run: the backup repository (which must
// exist), the configuration of each sensor found there, from the working tree
// or from one revision, and for a dry run what would
// change, field by field, against what each sensor holds now.

#include "fleet/FleetRepository.h"
#include "link/DeviceAddress.h"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

class KTX_FleetRow;

class CCliFleetRestore {
public:
  // Opens the repository in p_strFolder and reads which sensors p_strRevision
  // (empty: the working tree) holds. KTX_RC_FILE_NOT_FOUND when there is no
  // repository there, KTX_RC_ITEM_NOT_FOUND when there is no such revision;
  // the text for the user in GetErrorText().
  int32_t Open(const std::string &p_strFolder, const std::string &p_strRevision);
  // The runner's source: the backed-up configuration of the sensor p_rau8Id.
  int32_t Source(const KTX_DeviceAddress::DeviceId &p_rau8Id, std::vector<uint8_t> &p_rvu8Bytes,
                 std::string &p_rstrWhy);
  // After a dry run: the differences of each row's sensor (what it holds ->
  // the backup) into its JSON row (p_roRows in the runner's order) and under
  // a heading per sensor into p_rvstrLines. A sensor that already holds the
  // backup becomes unchanged.
  void DescribeDryRun(const std::vector<KTX_FleetRow *> &p_rvpoRows, nlohmann::json &p_roRows,
                      std::vector<std::string> &p_rvstrLines);

  const std::string &GetErrorText() const { return c_strError; }

private:
  KTX_FleetRepository c_oRepository;
  std::string c_strFolder;
  std::string c_strRevision;
  std::vector<std::string> c_vstrSensors;
  std::string c_strError;
};
