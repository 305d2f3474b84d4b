/*
 * Keeps what a fleet run reports of one sensor: the row holds a reference on its device state for
 * its whole life, a backup until it is taken, the drift once set, and the outcome last set.
 */
#include "fleet/FleetRow.h"

#include "operations/DeviceState.h"

#include <utility>

KTX_FleetRow::KTX_FleetRow(std::string p_strLink, KTX_DeviceState *p_poDevice)
    : c_strLink(std::move(p_strLink)), c_poDevice(p_poDevice) {
  // Paired with the decrement in the destructor; a row without a device takes and drops nothing.
  if (c_poDevice != nullptr) c_poDevice->IncReferenceCount();
}

KTX_FleetRow::~KTX_FleetRow() {
  if (c_poDevice != nullptr) c_poDevice->DecReferenceCount();
}

std::string KTX_FleetRow::ConfigurationState() const {
  // Only the normal program reports a program mode that maps to a configuration state; any other
  // program gives "unknown" without reading the mode.
  if (c_poDevice == nullptr || c_poDevice->GetProgramId() != KTX_DeviceState::c_u32NormalProgramId) return "unknown";
  switch (c_poDevice->GetProgramMode()) {
  case KTX_PROGRAM_MODE_NORMAL_GOOD:
    return "configured";
  case KTX_PROGRAM_MODE_NORMAL_NO_CONFIG:
    return "no configuration";
  case KTX_PROGRAM_MODE_NORMAL_CRC_FAILED:
    return "configuration CRC failed";
  case KTX_PROGRAM_MODE_NORMAL_CORRUPTED:
    return "configuration corrupted";
  default:
    return "unknown";
  }
}

void KTX_FleetRow::SetDrift(int32_t p_i32Seconds) {
  c_bDriftKnown = true;
  c_i32Drift = p_i32Seconds;
}

void KTX_FleetRow::SetBackup(KTX_FleetBackup p_oBackup) {
  c_oBackup = std::move(p_oBackup);
  c_bHasBackup = true;
}

// The member is reset to a default backup, so after this the row holds no bytes and HasBackup is
// false.
KTX_FleetBackup KTX_FleetRow::TakeBackup() {
  c_bHasBackup = false;
  KTX_FleetBackup backup = std::move(c_oBackup);
  c_oBackup = KTX_FleetBackup{};
  return backup;
}

void KTX_FleetRow::SetOutcome(KTX_FleetOutcome p_eOutcome, int32_t p_i32Code, std::string p_strReason) {
  c_eOutcome = p_eOutcome;
  c_i32Code = p_i32Code;
  c_strReason = std::move(p_strReason);
}

// Pending breaks out to the text after the switch, which also covers any value outside the
// enumeration.
const char *KTX_FleetRow::OutcomeText(KTX_FleetOutcome p_eOutcome) {
  switch (p_eOutcome) {
  case KTX_FleetOutcome::Done:
    return "done";
  case KTX_FleetOutcome::Unchanged:
    return "unchanged";
  case KTX_FleetOutcome::Skipped:
    return "skipped";
  case KTX_FleetOutcome::Failed:
    return "failed";
  case KTX_FleetOutcome::Pending:
    break;
  }
  return "pending";
}
