/*
 * Serves fleet restore from a git backup repository. Open must come first: it records the folder
 * and revision and lists the sensor ids that revision holds. Source then looks a sensor up by its
 * id text in that list and reads its configuration file from the same revision. DescribeDryRun
 * compares what each row recorded the sensor as holding with what Source would send. Open's errors
 * go to c_strError, and Source's errors go to the caller's why text for that sensor.
 */
#include "CliFleetRestore.h"

#include "CliConfigCommands.h"
#include "CliValueTexts.h"

#include "config/ConfigDevice.h"
#include "config/ConfigDiff.h"
#include "config/ConfigTokenFile.h"
#include "fleet/FleetRow.h"
#include "operations/DeviceState.h"
#include "runtime/ReturnCode.h"

#include <algorithm>
#include <filesystem>
#include <memory>

int32_t CCliFleetRestore::Open(const std::string &p_strFolder, const std::string &p_strRevision) {
  c_strFolder = p_strFolder;
  c_strRevision = p_strRevision;
  // Nothing is made here: a restore needs a backup.
  std::error_code error;
  // exists with an error_code answers false when the check itself fails, so an unreadable folder
  // is reported as holding no repository.
  if (!std::filesystem::exists(p_strFolder + "/.git", error)) {
    c_strError = "there is no backup repository in " + p_strFolder + " (fleet backup makes one)";
    return KTX_RC_FILE_NOT_FOUND;
  }
  int32_t rc = c_oRepository.Open(p_strFolder);
  // Listing runs only after a successful open; a failure from either step leaves the repository's
  // own text for the user.
  if (rc == KTX_RC_OK) rc = c_oRepository.ListSensors(p_strRevision, c_vstrSensors);
  if (rc != KTX_RC_OK) c_strError = c_oRepository.GetErrorText();
  return rc;
}

int32_t CCliFleetRestore::Source(const KTX_DeviceAddress::DeviceId &p_rau8Id, std::vector<uint8_t> &p_rvu8Bytes,
                                 std::string &p_rstrWhy) {
  const std::string id = CCliValueTexts::DeviceId(p_rau8Id);
  const std::string where = c_strRevision.empty() ? c_strFolder : c_strFolder + " at " + c_strRevision;
  // The id text must match the listed name exactly, and an unlisted sensor is answered before any
  // read.
  if (std::find(c_vstrSensors.begin(), c_vstrSensors.end(), id) == c_vstrSensors.end()) {
    p_rstrWhy = "no backup of it in " + where;
    return KTX_RC_ITEM_NOT_FOUND;
  }
  std::string bytes;
  const int32_t rc = c_oRepository.ReadSensorFile(id, KTX_FleetRepository::c_szConfigBinary, c_strRevision, bytes);
  // The sensor has an entry but no configuration file in it; this is reported as the item missing
  // rather than the file.
  if (rc == KTX_RC_FILE_NOT_FOUND) {
    p_rstrWhy = "its backup in " + where + " holds no configuration";
    return KTX_RC_ITEM_NOT_FOUND;
  }
  if (rc != KTX_RC_OK) {
    p_rstrWhy = c_oRepository.GetErrorText();
    return rc;
  }
  // Only a configuration goes to a sensor.
  std::unique_ptr<KTX_ConfigDevice> root;
  // The bytes are copied out before decoding, so on a decode failure p_rvu8Bytes still holds them;
  // only the status tells the caller not to use them.
  p_rvu8Bytes.assign(bytes.begin(), bytes.end());
  // The decoded tree is dropped at once; decoding here only checks that the bytes are a
  // configuration.
  if (KTX_ConfigTokenFile::Decode(p_rvu8Bytes, root, nullptr) != KTX_RC_OK) {
    p_rstrWhy = "its backup in " + where + " is no configuration";
    return KTX_RC_FILE_INVALID_FORMAT;
  }
  return KTX_RC_OK;
}

void CCliFleetRestore::DescribeDryRun(const std::vector<KTX_FleetRow *> &p_rvpoRows, nlohmann::json &p_roRows,
                                      std::vector<std::string> &p_rvstrLines) {
  // Rows and JSON rows are walked in step by index, and the shorter of the two bounds the walk.
  for (size_t i = 0; i < p_rvpoRows.size() && i < p_roRows.size(); ++i) {
    KTX_FleetRow &row = *p_rvpoRows[i];
    // Rows without a device or without a backup of what the sensor holds keep the outcome the run
    // gave them.
    if (row.GetDevice() == nullptr || !row.HasBackup()) continue;
    const KTX_FleetBackup before = row.TakeBackup();
    const std::string id = CCliValueTexts::DeviceId(row.GetDevice()->GetDeviceId());
    std::vector<uint8_t> backup;
    std::string why;
    // A sensor with nothing to restore is skipped, so its row keeps its outcome and gets no
    // differences.
    if (Source(row.GetDevice()->GetDeviceId(), backup, why) != KTX_RC_OK) continue;
    nlohmann::json list = nlohmann::json::array();
    std::vector<std::string> lines;
    // If the sensor holds nothing, the backup is written whole. Equal bytes leave lines empty.
    // Different bytes are decoded on both sides and compared field by field.
    if (!before.bHasConfiguration) {
      lines.push_back("  the sensor holds no configuration: the backup would be written whole");
    } else if (before.vu8Configuration != backup) {
      std::unique_ptr<KTX_ConfigDevice> held;
      std::unique_ptr<KTX_ConfigDevice> wanted;
      std::vector<KTX_ConfigDifference> differences;
      if (KTX_ConfigTokenFile::Decode(before.vu8Configuration, held, nullptr) != KTX_RC_OK) {
        lines.push_back("  what the sensor holds is no configuration: the backup would replace it");
      } else if (KTX_ConfigTokenFile::Decode(backup, wanted, nullptr) == KTX_RC_OK &&
                 KTX_ConfigDiff::Compare(*held, *wanted, differences) == KTX_RC_OK) {
        std::vector<std::string> described;
        CCliConfigCommands::DescribeDifferences(differences, list, described);
        for (const std::string &line : described) lines.push_back("  " + line);
        // The same values in other bytes (another file date or program version): written all the same.
        if (differences.empty()) lines.push_back("  the same values in other bytes (the file header)");
      }
    }
    // The differences key is always set, as an empty array when nothing was listed.
    p_roRows[i]["differences"] = list;
    // No line was produced, so the row is marked unchanged with a reason the user can read.
    if (lines.empty()) {
      row.SetOutcome(KTX_FleetOutcome::Unchanged, 0, "already holds the backup");
      p_roRows[i]["outcome"] = KTX_FleetRow::OutcomeText(KTX_FleetOutcome::Unchanged);
      p_roRows[i]["reason"] = row.GetReason();
      continue;
    }
    row.SetOutcome(KTX_FleetOutcome::Done, 0, "would change");
    p_roRows[i]["reason"] = row.GetReason();
    // A heading line per sensor, followed by its indented difference lines.
    p_rvstrLines.push_back(id + " at " + row.GetLink() + " would change:");
    p_rvstrLines.insert(p_rvstrLines.end(), lines.begin(), lines.end());
  }
}
