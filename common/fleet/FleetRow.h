#pragma once
// What a fleet run reports of one sensor: the link it was found on, its device
// state (who it is, what it runs, its configuration state), its clock drift,
// what a backup read until it is stored, and how its job ended. A link on which no sensor could be reached has a row
// of its own, without a device.

#include "fleet/FleetBackup.h"

#include <cstdint>
#include <string>

class KTX_DeviceState;

enum class KTX_FleetOutcome {
  Pending,   // not ended yet
  Done,      // the job did its work
  Unchanged, // nothing needed doing
  Skipped,   // not worked on; the reason says why
  Failed,    // ended with the code
};

class KTX_FleetRow {
public:
  // Takes a reference to the device state when there is one.
  KTX_FleetRow(std::string p_strLink, KTX_DeviceState *p_poDevice);
  ~KTX_FleetRow();
  KTX_FleetRow(const KTX_FleetRow &) = delete;
  KTX_FleetRow &operator=(const KTX_FleetRow &) = delete;

  const std::string &GetLink() const { return c_strLink; }
  // None for a link where no sensor was reached.
  KTX_DeviceState *GetDevice() const { return c_poDevice; }

  // "configured", "no configuration", "configuration CRC failed",
  // "configuration corrupted", or "unknown" outside the normal program.
  std::string ConfigurationState() const;

  void SetDrift(int32_t p_i32Seconds);
  bool IsDriftKnown() const { return c_bDriftKnown; }
  // Sensor - computer, seconds.
  int32_t GetDrift() const { return c_i32Drift; }

  // A backup's bytes, kept until the repository takes them.
  void SetBackup(KTX_FleetBackup p_oBackup);
  bool HasBackup() const { return c_bHasBackup; }
  KTX_FleetBackup TakeBackup();

  void SetOutcome(KTX_FleetOutcome p_eOutcome, int32_t p_i32Code = 0, std::string p_strReason = {});
  KTX_FleetOutcome GetOutcome() const { return c_eOutcome; }
  // The return code of a failure.
  int32_t GetCode() const { return c_i32Code; }
  // Why the sensor was skipped or what failed.
  const std::string &GetReason() const { return c_strReason; }
  // "done", "unchanged", "skipped", "failed" ("pending" before the end).
  static const char *OutcomeText(KTX_FleetOutcome p_eOutcome);

private:
  std::string c_strLink;
  KTX_DeviceState *c_poDevice;
  bool c_bDriftKnown = false;
  int32_t c_i32Drift = 0;
  bool c_bHasBackup = false;
  KTX_FleetBackup c_oBackup;
  KTX_FleetOutcome c_eOutcome = KTX_FleetOutcome::Pending;
  int32_t c_i32Code = 0;
  std::string c_strReason;
};
