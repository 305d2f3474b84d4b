/*
 * Keeps a fleet backup run's sensor folders in the repository and turns the run's rows into
 * outcomes. StoreEnded is called after each job ends and turns every row holding a backup into a
 * list of files (configuration as read and as text, sensor.json, optionally a snapshot) written
 * under the sensor's id. Rows that fail are recorded once for the commit message through
 * c_vpoNoted. Commit stores what ended last, commits once, then relabels each Done row from the
 * commit's new and changed id lists.
 */
#include "CliFleetBackup.h"

#include "CliSnapshotImage.h"
#include "CliValueTexts.h"

#include "config/ConfigTokenFile.h"
#include "fleet/FleetRow.h"
#include "operations/DeviceState.h"
#include "runtime/ReturnCode.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace {

// The repository takes file contents as a string, so the bytes are copied into one unchanged.
KTX_FleetFile File(const char *p_szName, const std::vector<uint8_t> &p_rvu8Bytes) {
  return KTX_FleetFile{p_szName, std::string(p_rvu8Bytes.begin(), p_rvu8Bytes.end())};
}

} // namespace

int32_t CCliFleetBackup::Open(const std::string &p_strFolder) { return c_oRepository.Open(p_strFolder); }

// Keys are removed after CCliValueTexts::Device builds them, so two runs on an unchanged sensor
// give identical text; the configuration state is added last.
std::string CCliFleetBackup::Description(KTX_FleetRow &p_roRow) {
  nlohmann::json j = CCliValueTexts::Device(*p_roRow.GetDevice(), true);
  // What changes on every run (or at every reboot) stays out of the history.
  for (const char *key : {"sensor_time", "time_of_last_boot", "time_of_last_mode_change", "ticks_ms", "ticks_us",
                          "misconfigured", "last_error"}) {
    j.erase(key);
  }
  j["configuration"] = p_roRow.ConfigurationState();
  return j.dump(2) + "\n";
}

// This runs after every job end and again from Commit, so a row can be seen many times; the failed
// branch must not record twice.
void CCliFleetBackup::StoreEnded(const std::vector<KTX_FleetRow *> &p_rvpoRows) {
  for (KTX_FleetRow *row : p_rvpoRows) {
    if (row->GetDevice() == nullptr) continue;
    const std::string id = CCliValueTexts::DeviceId(row->GetDevice()->GetDeviceId());
    if (row->GetOutcome() == KTX_FleetOutcome::Failed) {
      // A failed row stays failed on later calls; the search in c_vpoNoted keeps it to one
      // RecordFailure.
      if (std::find(c_vpoNoted.begin(), c_vpoNoted.end(), row) != c_vpoNoted.end()) continue;
      c_vpoNoted.push_back(row);
      c_oRepository.RecordFailure(id, GetReturnCodeText(row->GetCode()));
      continue;
    }
    if (!row->HasBackup()) continue;
    const KTX_FleetBackup backup = row->TakeBackup();
    std::vector<KTX_FleetFile> files;
    std::string reason;
    int32_t rc = KTX_RC_OK;
    if (backup.bHasConfiguration) {
      std::vector<uint8_t> text;
      rc = KTX_ConfigTokenFile::ToText(backup.vu8Configuration, text);
      // rc stays non-OK, so nothing is written for this sensor and its folder keeps the previous
      // backup.
      if (rc != KTX_RC_OK) {
        reason = "the sensor's configuration does not decode; its last backup is kept";
      } else {
        files.push_back(File(KTX_FleetRepository::c_szConfigBinary, backup.vu8Configuration));
        files.push_back(File(KTX_FleetRepository::c_szConfigText, text));
      }
    }
    files.push_back(KTX_FleetFile{KTX_FleetRepository::c_szSensorJson, Description(*row)});
    std::string snapshotNote;
    // An empty snapshot means none was read; one that fails Check is left out without failing the
    // row, only noted.
    if (!backup.vu8Snapshot.empty()) {
      if (CCliSnapshotImage::Check(backup.vu8Snapshot) == KTX_RC_OK) {
        files.push_back(File(KTX_FleetRepository::c_szSnapshot, backup.vu8Snapshot));
      } else {
        snapshotNote = "the snapshot did not decode; the last one is kept";
      }
    }
    // Writing is skipped when the configuration failed to decode, so the reason set above is the
    // one recorded.
    if (rc == KTX_RC_OK) {
      rc = backup.bHasConfiguration ? c_oRepository.WriteSensor(id, files)
                                    : c_oRepository.WriteSensorWithoutConfiguration(id, files);
      if (rc != KTX_RC_OK) reason = c_oRepository.GetErrorText();
    }
    if (rc != KTX_RC_OK) {
      row->SetOutcome(KTX_FleetOutcome::Failed, rc, reason);
      // Added to c_vpoNoted so the failed branch above skips it on the next call.
      c_vpoNoted.push_back(row);
      c_oRepository.RecordFailure(id, reason);
      continue;
    }
    std::string note = backup.bHasConfiguration ? std::string() : "no configuration on the sensor";
    // With no configuration and a bad snapshot the note reads "no configuration on the sensor; the
    // snapshot did not decode; the last one is kept".
    if (!snapshotNote.empty()) note += (note.empty() ? "" : "; ") + snapshotNote;
    row->SetOutcome(KTX_FleetOutcome::Done, 0, note);
  }
}

int32_t CCliFleetBackup::Commit(const std::vector<KTX_FleetRow *> &p_rvpoRows, KTX_FleetCommitResult &p_roResult) {
  // Rows that ended in the run's last wait are written before the commit sees the folders.
  StoreEnded(p_rvpoRows);
  const int32_t rc = c_oRepository.Commit(p_roResult);
  if (rc != KTX_RC_OK) return rc;
  for (KTX_FleetRow *row : p_rvpoRows) {
    if (row->GetDevice() == nullptr || row->GetOutcome() != KTX_FleetOutcome::Done) continue;
    const std::string id = CCliValueTexts::DeviceId(row->GetDevice()->GetDeviceId());
    // binary_search needs vstrNew and vstrChanged sorted in id order; unsorted lists would miss
    // ids and mark them unchanged.
    const bool isNew = std::binary_search(p_roResult.vstrNew.begin(), p_roResult.vstrNew.end(), id);
    const bool changed = std::binary_search(p_roResult.vstrChanged.begin(), p_roResult.vstrChanged.end(), id);
    const std::string note = row->GetReason();
    const std::string what = isNew ? "new" : "changed";
    if (isNew || changed) {
      // A new sensor without configuration gets "new; no configuration on the sensor".
      row->SetOutcome(KTX_FleetOutcome::Done, 0, note.empty() ? what : what + "; " + note);
    } else {
      row->SetOutcome(KTX_FleetOutcome::Unchanged, 0, note);
    }
  }
  return rc;
}
